#pragma once

#include "formats/CServicePictureImport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QSize>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

// One import's session with the picture helper program, which decodes pictures in a process of
// its own (app/pictavo_picture.cpp). The helper starts with the first picture and serves the
// session's pictures one after another; when it takes longer than a picture's deadline, runs out
// of its memory limit, faults, answers out of turn, or the session's stop flag is set while it
// decodes, it is killed, the picture is not read, and the next picture starts a new helper; so it
// is when an exception (a failed allocation) leaves the exchange. It inherits no descriptor but
// its socket and the standard ones, and dies with the thread that started it. Usable from any one thread at a time, with or without an event loop.
class CServicePictureHelper
{
    Q_DECLARE_TR_FUNCTIONS(CServicePictureHelper)
public:
    // stop, when given, is watched while a picture decodes.
    explicit CServicePictureHelper(std::atomic<bool> const* stop = nullptr);
    // Runs another program as the helper, for tests of what the session does when it misbehaves.
    // The program gets the arguments and, last, this process's id, as the helper does.
    CServicePictureHelper(QByteArray program, QList<QByteArray> arguments, std::atomic<bool> const* stop = nullptr);
    ~CServicePictureHelper();
    CServicePictureHelper(CServicePictureHelper const&) = delete;
    CServicePictureHelper& operator=(CServicePictureHelper const&) = delete;

    // The helper program beside the running executable, and beside another one, as the file
    // system's bytes.
    static QByteArray DefaultProgram();
    static QByteArray ProgramBeside(QByteArray const& executable);
    // How much of the helper's processor time a picture of a file with that pixel budget may take,
    // and, whatever the machine's load, how long it may take at most, in milliseconds.
    static std::int64_t DeadlineMs(std::int64_t budget);
    static std::int64_t WallClockMs(std::int64_t budget);

    CServicePictureImport::_Result Import(QString const& path, QSize maxImageSize);

    // The running helper's process id, 0 when none runs.
    pid_t helperPid() const { return pid; }
    // The largest peak resident memory a helper of this session reported, in KiB.
    std::int64_t helperPeakKiB() const { return peakKiB; }
    // The processor time the running helper reported in its last reply, in microseconds.
    std::int64_t helperCpuAtReplyUs() const { return cpuAtReplyUs; }

private:
    enum class Wait { Done, Stopped, LateCpu, LateWall, Ended, NotStarted };

    bool Start(std::int64_t budget);
    void Kill();
    bool Send(QByteArray const& frame);
    // Sends the request, starting a helper for startBudget when none runs, and waits for the
    // reply within the budget's deadlines.
    Wait Exchange(QByteArray const& frame, std::int64_t startBudget, std::int64_t budget, std::string& payload);
    Wait Receive(std::string& payload, std::int64_t budget);
    CServicePictureImport::_Result Exchanged(QString const& path, QSize maxImageSize);
    Wait ReadSome(std::string& buffer, std::int64_t want, std::int64_t budget, class QElapsedTimer const& clock);
    // Whether the helper has used more processor time on this picture than its deadline.
    bool BeyondCpuDeadline(std::int64_t budget) const;
    QList<QByteArray> Environment(std::int64_t budget) const;

    QByteArray program;
    QList<QByteArray> arguments;
    std::atomic<bool> const* stop;
    pid_t pid = 0;
    int channel = -1;
    std::int64_t startedBudget = 0;
    std::int64_t peakKiB = 0;
    // The processor time the running helper had used when it sent its last reply.
    std::int64_t cpuAtReplyUs = 0;
    std::uint32_t lastNumber = 0;
};
