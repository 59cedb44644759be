#pragma once

#include "io/CServiceIcon.h"
#include "model/CDataIcon.h"
#include "model/CDataIconList.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class CServicePictureHelper;

// Imports files and folder trees on its own thread. The owner fills the input fields before
// start(); afterwards it only sets stop. The icons found are collected privately and handed to
// destination when the run ends, so no receiver of a progress report sees an icon deleted.
class CThreadImportIcons : public QThread
{
    Q_OBJECT
public:
    // What a run could not read, settled when it ends; the owner reads it after waiting for the
    // thread, as it reads the icons.
    struct _Report
    {
        QStringList notRead;
        QStringList readInPart;
        QStringList passedOver;             // pictures given by the user that no icon is made of
        int passedOverInWalk = 0;           // such pictures that a folder walk found
        int notLookedAt = 0;                // files of the walk that the size limit left untried
        unsigned long long limitBytes = 0;

        // Tells of one file of an import that added that many icons; a file the user gave is
        // named when it is passed over, one that a folder walk found only counted.
        void Add(QString const& path, int added, CServiceIcon::ReadOutcome outcome, QString reason, bool given);
        // A file of the lists, with why it was not read whole when that is known.
        static QString Line(QString const& path, QString const& reason);
        // One text for all of it, each list cut short; empty for a complete import.
        QString Message() const;
        // Every list in full, for the details of the box that shows Message; empty when Message
        // leaves no file out.
        QString Details() const;

    private:
        struct _List
        {
            QString heading;
            QStringList paths;
        };
        QList<_List> Lists() const;
    };

    CThreadImportIcons();
    ~CThreadImportIcons() override;

    // Sends the reports of a run to the receiver's slots of the same names, on its thread.
    template <class Receiver>
    void ReportTo(Receiver* receiver)
    {
        connect(this, &CThreadImportIcons::workBegin, receiver, &Receiver::workBegin, Qt::QueuedConnection);
        connect(this, &CThreadImportIcons::workProgress, receiver, &Receiver::workProgress,
                Qt::QueuedConnection);
        connect(this, &CThreadImportIcons::workFinal, receiver, &Receiver::workFinal, Qt::QueuedConnection);
        connect(this, &CThreadImportIcons::workAbort, receiver, &Receiver::workAbort, Qt::QueuedConnection);
    }
    // Asks a run to stop and waits until it has; at once when none runs.
    void StopAndWait();

    void ImportIconsInDir(QString path);
    void ImportIconsInFile(QString path);

    std::atomic<bool> stop;
    bool includeSubDirs;
    QStringList nameFilters;
    QStringList paths;
    unsigned long long maxBytes;
    QSize maxImageSize;
    CDataIconList* destination;
    bool limitReached;
    int filesSeen;
    int iconsFound;
    unsigned long long bytesFound;
    QElapsedTimer lastProgress;
    CDataIconList found;
    _Report report;

signals:
    void workBegin();
    void workProgress(int foundFiles, int foundIcons, QString currFileName, CDataIcon* icon);
    void workFinal(bool hasError = false, QString errorMsg = QString());
    void workAbort();

protected:
    void run() override;

private:
    // A file given to the run is named in the report when it is passed over; one that a folder
    // walk found is only counted.
    void ImportFile(QString const& path, bool given);
    static void NoIconMeansNotRead(bool given, CServiceIcon::ReadOutcome& outcome, QString& reason);
    void NameEntriesNotUtf8(QString const& folder);
    void ReportProgress(QString const& path);
    void CountBytesOfNewest(int count);

    // The picture helper of this run, started at its first picture; it watches stop while a
    // picture decodes.
    std::unique_ptr<CServicePictureHelper> pictures;
    // Canonical paths of the folders entered in this run; a folder is entered once, so
    // symbolic links that lead back up the tree end the descent.
    QSet<QString> enteredDirs;
};
