#include "CWindowCloserPlugin.h"

#include "CWindowCloser.h"

QObject* CWindowCloserPlugin::create(QString const&, QString const&)
{
    // The application deletes the objects of its generic plugins when it is destroyed.
    return new CWindowCloser;
}
