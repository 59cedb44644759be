#include "io/CServicePictureHelper.h"

#include "formats/CPictureHelperProtocol.h"
#include "model/CPixelBudget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

extern char** environ;

namespace {

// How often a wait looks at the stop flag: a stop ends a picture well within a second.
constexpr int theSliceMs = 20;
// A small picture comes back in well under a millisecond, and waking a sleeping thread on an idle
// core costs a good part of that: the first half millisecond of a wait is spent looking.
constexpr qint64 theLookingNs = 500000;

// The time one floor budget's picture may take; each further floor's worth of budget adds a
// quarter of it. The crafted files of a few bytes that spin or claim gigabytes end in about a
// second; a real picture of many megabytes decodes in a fraction of its deadline.
constexpr std::int64_t theFloorDeadlineMs = 1000;

#ifdef PICTAVO_ADDRESS_SANITIZER
constexpr bool theSanitized = true;
// Sanitized code runs several times slower.
constexpr std::int64_t theDeadlineFactor = 4;
#else
constexpr bool theSanitized = false;
constexpr std::int64_t theDeadlineFactor = 1;
#endif

constexpr std::int64_t theSanitizedLeastBudget = CPixelBudget::Floor + CPixelBudget::PerFileByte * (1 << 20);

// The sanitizer's own resident memory at rest, beyond which the helper's picture may grow.
constexpr std::int64_t theSanitizedRestMiB = 256;

CServicePictureImport::_Result NotRead(QString const& reason)
{
    return {CServicePictureImport::Kind::NotRead, QByteArray(), reason};
}

} // namespace

CServicePictureHelper::CServicePictureHelper(std::atomic<bool> const* stop)
    : CServicePictureHelper(DefaultProgram(), QStringList(), stop)
{
}

CServicePictureHelper::CServicePictureHelper(QString program, QStringList arguments, std::atomic<bool> const* stop)
    : program(std::move(program)),
      arguments(std::move(arguments)),
      stop(stop)
{
}

CServicePictureHelper::~CServicePictureHelper()
{
    Kill();
}

QString CServicePictureHelper::DefaultProgram()
{
    // The executable's own folder, also for tests and tools that make no application object.
    QString const self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(self).absolutePath() + QStringLiteral("/pictavo_picture");
}

std::int64_t CServicePictureHelper::DeadlineMs(std::int64_t budget)
{
    std::int64_t const floors = std::max<std::int64_t>(0, budget - CPixelBudget::Floor) / CPixelBudget::Floor;
    return (theFloorDeadlineMs + floors * theFloorDeadlineMs / 4) * theDeadlineFactor;
}

QStringList CServicePictureHelper::Environment(std::int64_t budget) const
{
    QStringList environment;
    QString sanitizer;
    for (char** entry = environ; *entry; ++entry) {
        QString const line = QString::fromLocal8Bit(*entry);
        if (line.startsWith(QLatin1String("ASAN_OPTIONS=")))
            sanitizer = line.mid(13);
        else
            environment += line;
    }
    if (theSanitized) {
        // An address-space limit cannot hold with the sanitizer's shadow memory: its own limits
        // refuse an allocation beyond the budget and end a helper that grows beyond it.
        std::int64_t const decodingMiB = CPictureHelperProtocol::DecodingBytes(budget) >> 20;
        sanitizer += QStringLiteral("%1allocator_may_return_null=1:max_allocation_size_mb=%2:hard_rss_limit_mb=%3")
                         .arg(sanitizer.isEmpty() ? QString() : QStringLiteral(":"))
                         .arg(decodingMiB)
                         .arg(theSanitizedRestMiB + decodingMiB);
    }
    if (!sanitizer.isEmpty())
        environment += QStringLiteral("ASAN_OPTIONS=") + sanitizer;
    return environment;
}

bool CServicePictureHelper::Start(std::int64_t budget)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    QList<QByteArray> words{QFile::encodeName(program)};
    for (QString const& argument : std::as_const(arguments))
        words += argument.toLocal8Bit();
    QList<QByteArray> settings;
    for (QString const& line : Environment(budget))
        settings += line.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& line : settings)
        envp.push_back(line.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t child = 0;
    int const failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        return false;
    }
    pid = child;
    channel = ends[0];
    startedBudget = budget;
    return true;
}

void CServicePictureHelper::Kill()
{
    if (channel >= 0)
        close(channel);
    channel = -1;
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = 0;
}

bool CServicePictureHelper::Send(QByteArray const& frame)
{
    char const* data = frame.constData();
    qsizetype left = frame.size();
    while (left > 0) {
        ssize_t const put = send(channel, data, size_t(left), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        left -= put;
    }
    return true;
}

CServicePictureHelper::Wait CServicePictureHelper::ReadSome(QByteArray& buffer, std::int64_t want, qint64 deadline,
                                                            QElapsedTimer const& clock)
{
    while (buffer.size() < want) {
        if (stop && *stop)
            return Wait::Stopped;
        qint64 const left = deadline - clock.elapsed();
        if (left <= 0)
            return Wait::Late;
        pollfd ready = {channel, POLLIN, 0};
        bool const looking = clock.nsecsElapsed() < theLookingNs;
        int const events = poll(&ready, 1, looking ? 0 : int(std::min<qint64>(left, theSliceMs)));
        if (events < 0 && errno != EINTR)
            return Wait::Ended;
        if (events <= 0)
            continue;
        qsizetype const had = buffer.size();
        buffer.resize(qsizetype(want));
        ssize_t const got = recv(channel, buffer.data() + had, size_t(want - had), 0);
        buffer.resize(had + std::max<qsizetype>(0, got));
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return Wait::Ended;
    }
    return Wait::Done;
}

CServicePictureHelper::Wait CServicePictureHelper::Receive(QByteArray& payload, std::int64_t deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray length;
    Wait const header = ReadSome(length, CPictureHelperProtocol::LengthBytes, deadlineMs, clock);
    if (header != Wait::Done)
        return header;
    std::int64_t const count = CPictureHelperProtocol::PayloadLength(
        reinterpret_cast<unsigned char const*>(length.constData()), CPictureHelperProtocol::LargestReply);
    if (count < 0)
        return Wait::Ended;
    payload.clear();
    return ReadSome(payload, count, deadlineMs, clock);
}

CServicePictureHelper::Wait CServicePictureHelper::Exchange(QByteArray const& frame, std::int64_t startBudget,
                                                            std::int64_t budget, QByteArray& payload)
{
    if (pid <= 0 || !Send(frame)) {
        Kill();
        if (!Start(startBudget))
            return Wait::NotStarted;
        if (!Send(frame))
            return Wait::Ended;
    }
    Wait const wait = Receive(payload, DeadlineMs(budget));
    if (wait == Wait::Ended)
        Kill();
    return wait;
}

CServicePictureImport::_Result CServicePictureHelper::Import(QString const& path, QSize maxImageSize)
{
    std::int64_t const budget = CPixelBudget::ForFile(QFileInfo(path).size());
    // A sanitized helper's limits are set as it starts: one started for a smaller budget is
    // replaced, and none starts below the budget of a megabyte's file, so that files of mixed
    // small sizes do not start one helper each.
    if (theSanitized && pid > 0 && budget > startedBudget)
        Kill();
    std::int64_t const startBudget = theSanitized ? std::max(budget, theSanitizedLeastBudget) : budget;
    QByteArray const frame = CPictureHelperProtocol::Frame(
        CPictureHelperProtocol::RequestPayload({path, maxImageSize}), CPictureHelperProtocol::LargestRequest);
    if (frame.isEmpty())
        return NotRead(QString());
    // A helper that ended since its last reply is started again; one that ends as it takes the
    // request may have ended before it, so the picture is tried once more in a new helper.
    bool const reused = pid > 0;
    QByteArray payload;
    Wait wait = Exchange(frame, startBudget, budget, payload);
    if (wait == Wait::Ended && reused)
        wait = Exchange(frame, startBudget, budget, payload);
    CPictureHelperProtocol::_Reply reply;
    if (wait == Wait::Done && CPictureHelperProtocol::ParseReply(payload, reply)) {
        peakKiB = std::max(peakKiB, reply.peakKiB);
        if (reply.ending)
            Kill();
        return reply.result;
    }
    Kill();
    if (wait == Wait::NotStarted)
        return NotRead(tr("the picture decoder could not be started"));
    if (wait == Wait::Stopped)
        return NotRead(tr("the import was stopped"));
    if (wait == Wait::Late)
        return NotRead(tr("took longer than %1 s").arg(double(DeadlineMs(budget)) / 1000.0, 0, 'f', 1));
    return NotRead(tr("the picture decoder stopped unexpectedly"));
}
