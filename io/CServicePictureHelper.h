#pragma once

#include "formats/CServicePictureImport.h"

#include <QCoreApplication>
#include <QSize>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <cstdint>

// One import's session with the picture helper program, which decodes pictures in a process of
// its own (app/pictavo_picture.cpp). The helper starts with the first picture and serves the
// session's pictures one after another; when it takes longer than a picture's deadline, runs out
// of its memory limit, faults, or the session's stop flag is set while it decodes, it is killed,
// the picture is not read, and the next picture starts a new helper. Usable from any one thread
// at a time, with or without an event loop.
class CServicePictureHelper
{
    Q_DECLARE_TR_FUNCTIONS(CServicePictureHelper)
public:
    // stop, when given, is watched while a picture decodes.
    explicit CServicePictureHelper(std::atomic<bool> const* stop = nullptr);
    // Runs another program as the helper, for tests of what the session does when it misbehaves.
    CServicePictureHelper(QString program, QStringList arguments, std::atomic<bool> const* stop = nullptr);
    ~CServicePictureHelper();
    CServicePictureHelper(CServicePictureHelper const&) = delete;
    CServicePictureHelper& operator=(CServicePictureHelper const&) = delete;

    // The helper program beside the running executable.
    static QString DefaultProgram();
    // How long a picture of a file with that pixel budget may take, in milliseconds.
    static std::int64_t DeadlineMs(std::int64_t budget);

    CServicePictureImport::_Result Import(QString const& path, QSize maxImageSize);

    // The running helper's process id, 0 when none runs.
    pid_t helperPid() const { return pid; }
    // The largest peak resident memory a helper of this session reported, in KiB.
    std::int64_t helperPeakKiB() const { return peakKiB; }

private:
    enum class Wait { Done, Stopped, Late, Ended, NotStarted };

    bool Start(std::int64_t budget);
    void Kill();
    bool Send(QByteArray const& frame);
    // Sends the request, starting a helper for startBudget when none runs, and waits for the
    // reply as long as the budget's deadline.
    Wait Exchange(QByteArray const& frame, std::int64_t startBudget, std::int64_t budget, QByteArray& payload);
    Wait Receive(QByteArray& payload, std::int64_t deadlineMs);
    Wait ReadSome(QByteArray& buffer, std::int64_t want, qint64 deadline, class QElapsedTimer const& clock);
    QStringList Environment(std::int64_t budget) const;

    QString program;
    QStringList arguments;
    std::atomic<bool> const* stop;
    pid_t pid = 0;
    int channel = -1;
    std::int64_t startedBudget = 0;
    std::int64_t peakKiB = 0;
};
