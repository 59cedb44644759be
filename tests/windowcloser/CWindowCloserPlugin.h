#pragma once

#include <QGenericPlugin>

// Loaded into a program under test through QT_QPA_GENERIC_PLUGINS; the program itself is unchanged.
class CWindowCloserPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowcloser.json")

public:
    QObject* create(QString const& key, QString const& specification) override;
};
