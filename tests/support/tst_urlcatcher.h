#pragma once

// Takes the URLs that the program hands to the desktop, so that no browser or mail program
// starts. A test that uses it includes "moc_tst_urlcatcher.cpp" at its end.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(QUrl const& url) { opened.append(url); }
};
