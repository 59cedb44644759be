#include "io/CServicePictureHelper.h"

#include "formats/CPictureHelperProtocol.h"
#include "io/LogIo.h"
#include "model/CPixelBudget.h"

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
#include <climits>
#include <vector>

extern char** environ;

namespace {

// How often a wait looks at the stop flag and the helper's processor time: a stop ends a picture
// well within a second.
constexpr int theSliceMs = 20;
// A small picture comes back in well under a millisecond, and waking a sleeping thread on an idle
// core costs a good part of that: the first half millisecond of a wait is spent looking.
constexpr qint64 theLookingNs = 500000;

// The processor time a file of the floor budget may take: the crafted files of a few bytes that
// spin end in a second. Beyond it, the slowest real picture per word of its budget (a 16-bit PNG
// near its budget, whose decoding, conversion and scaling take about 20 million words a second)
// takes at most a quarter of its deadline on a quiet machine: processor time grows by up to four
// times when the other cores are busy, as hyperthreads and caches are shared.
constexpr std::int64_t theFloorDeadlineMs = 1000;
constexpr std::int64_t theWordsPerMs = 5000;
// The wall-clock bound, the last stop of a helper that sleeps, or that a busy machine leaves
// without a core: that many times its processor time.
constexpr std::int64_t theWallClockFactor = 4;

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
    return {CServicePictureImport::Kind::NotRead, QByteArray(), reason, QStringList()};
}

// The processor time, user and system, that the process has used, in microseconds; -1 when its
// /proc entry cannot be read.
std::int64_t CpuMicroseconds(pid_t process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    QByteArray const text = stat.readAll();
    // The name in parentheses may hold spaces; the fields after it start with the state (field 3),
    // and user and system time are fields 14 and 15, in clock ticks.
    QList<QByteArray> const fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    std::int64_t const ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000000 / sysconf(_SC_CLK_TCK);
}

QString Seconds(std::int64_t milliseconds)
{
    return QString::number(double(milliseconds) / 1000.0, 'f', 1);
}

} // namespace

CServicePictureHelper::CServicePictureHelper(std::atomic<bool> const* stop)
    : CServicePictureHelper(DefaultProgram(), {}, stop)
{
}

CServicePictureHelper::CServicePictureHelper(QByteArray program, QList<QByteArray> arguments,
                                             std::atomic<bool> const* stop)
    : program(std::move(program)),
      arguments(std::move(arguments)),
      stop(stop)
{
}

CServicePictureHelper::~CServicePictureHelper()
{
    Kill();
}

QByteArray CServicePictureHelper::DefaultProgram()
{
    // The executable's own folder, also for tests and tools that make no application object, as
    // the bytes the link holds: a folder's name need not be valid in any encoding.
    QByteArray self(PATH_MAX, Qt::Uninitialized);
    ssize_t const length = readlink("/proc/self/exe", self.data(), std::size_t(self.size()));
    self.resize(std::max<qsizetype>(0, length));
    return ProgramBeside(self);
}

QByteArray CServicePictureHelper::ProgramBeside(QByteArray const& executable)
{
    return executable.left(executable.lastIndexOf('/') + 1) + "pictavo_picture";
}

std::int64_t CServicePictureHelper::DeadlineMs(std::int64_t budget)
{
    std::int64_t const beyondFloor = std::max<std::int64_t>(0, budget - CPixelBudget::Floor);
    return (theFloorDeadlineMs + beyondFloor / theWordsPerMs) * theDeadlineFactor;
}

std::int64_t CServicePictureHelper::WallClockMs(std::int64_t budget)
{
    return theWallClockFactor * DeadlineMs(budget);
}

QList<QByteArray> CServicePictureHelper::Environment(std::int64_t budget) const
{
    // The environment's bytes as they are: a value need not be valid in any encoding.
    static QByteArray const sanitizerKey = "ASAN_OPTIONS=";
    QList<QByteArray> environment;
    QByteArray sanitizer;
    for (char** entry = environ; *entry; ++entry) {
        QByteArray const line(*entry);
        if (line.startsWith(sanitizerKey))
            sanitizer = line.mid(sanitizerKey.size());
        else
            environment += line;
    }
    if (theSanitized) {
        // An address-space limit cannot hold with the sanitizer's shadow memory: its own limits
        // refuse an allocation beyond the budget and end a helper that grows beyond it.
        std::int64_t const decodingMiB = CPictureHelperProtocol::DecodingBytes(budget) >> 20;
        sanitizer += QByteArray(sanitizer.isEmpty() ? "" : ":") + "allocator_may_return_null=1:max_allocation_size_mb="
            + QByteArray::number(decodingMiB) + ":hard_rss_limit_mb=" + QByteArray::number(theSanitizedRestMiB + decodingMiB);
    }
    if (!sanitizer.isEmpty())
        environment += sanitizerKey + sanitizer;
    return environment;
}

bool CServicePictureHelper::Start(std::int64_t budget)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    // The helper checks that this process is its parent, so that it cannot outlive one that died
    // before the helper asked to die with it.
    QList<QByteArray> words = QList<QByteArray>{program} + arguments + QList<QByteArray>{QByteArray::number(getpid())};
    QList<QByteArray> settings = Environment(budget);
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
    // Descriptors the program opened without close-on-exec (its files, other helpers' sockets)
    // stay with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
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
    cpuAtReplyUs = 0;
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

bool CServicePictureHelper::BeyondCpuDeadline(std::int64_t budget) const
{
    std::int64_t const used = CpuMicroseconds(pid);
    return used >= 0 && used - cpuAtReplyUs > DeadlineMs(budget) * 1000;
}

CServicePictureHelper::Wait CServicePictureHelper::ReadSome(std::string& buffer, std::int64_t want,
                                                            std::int64_t budget, QElapsedTimer const& clock)
{
    std::int64_t const wallClockMs = WallClockMs(budget);
    while (std::int64_t(buffer.size()) < want) {
        if (stop && *stop)
            return Wait::Stopped;
        qint64 const left = wallClockMs - clock.elapsed();
        if (left <= 0)
            return Wait::LateWall;
        pollfd ready = {channel, POLLIN, 0};
        bool const looking = clock.nsecsElapsed() < theLookingNs;
        int const events = poll(&ready, 1, looking ? 0 : int(std::min<qint64>(left, theSliceMs)));
        if (events < 0 && errno != EINTR)
            return Wait::Ended;
        if (events == 0 && !looking && BeyondCpuDeadline(budget))
            return Wait::LateCpu;
        if (events <= 0)
            continue;
        std::size_t const had = buffer.size();
        buffer.resize(std::size_t(want));
        ssize_t const got = recv(channel, buffer.data() + had, std::size_t(want) - had, 0);
        buffer.resize(had + std::size_t(std::max<ssize_t>(0, got)));
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return Wait::Ended;
    }
    return Wait::Done;
}

CServicePictureHelper::Wait CServicePictureHelper::Receive(std::string& payload, std::int64_t budget)
{
    QElapsedTimer clock;
    clock.start();
    std::string length;
    Wait const header = ReadSome(length, CPictureHelperProtocol::LengthBytes, budget, clock);
    if (header != Wait::Done)
        return header;
    std::int64_t const count = CPictureHelperProtocol::PayloadLength(
        reinterpret_cast<unsigned char const*>(length.data()), CPictureHelperProtocol::LargestReply);
    if (count < 0)
        return Wait::Ended;
    payload.clear();
    return ReadSome(payload, count, budget, clock);
}

CServicePictureHelper::Wait CServicePictureHelper::Exchange(QByteArray const& frame, std::int64_t startBudget,
                                                            std::int64_t budget, std::string& payload)
{
    if (pid <= 0 || !Send(frame)) {
        Kill();
        if (!Start(startBudget))
            return Wait::NotStarted;
        if (!Send(frame))
            return Wait::Ended;
    }
    Wait const wait = Receive(payload, budget);
    if (wait == Wait::Ended)
        Kill();
    return wait;
}

CServicePictureImport::_Result CServicePictureHelper::Import(QString const& path, QSize maxImageSize)
{
    // Whatever leaves the exchange (an allocation that failed while the reply was read, say)
    // leaves the rest of the reply in the socket: that helper can answer no further request.
    try {
        return Exchanged(path, maxImageSize);
    } catch (...) {
        Kill();
        throw;
    }
}

CServicePictureImport::_Result CServicePictureHelper::Exchanged(QString const& path, QSize maxImageSize)
{
    std::int64_t const budget = CPixelBudget::ForFile(QFileInfo(path).size());
    // A sanitized helper's limits are set as it starts: one started for a smaller budget is
    // replaced, and none starts below the budget of a megabyte's file, so that files of mixed
    // small sizes do not start one helper each.
    if (theSanitized && pid > 0 && budget > startedBudget)
        Kill();
    std::int64_t const startBudget = theSanitized ? std::max(budget, theSanitizedLeastBudget) : budget;
    std::uint32_t const number = ++lastNumber;
    QByteArray const frame = CPictureHelperProtocol::Frame(
        CPictureHelperProtocol::RequestPayload({number, path, maxImageSize}), CPictureHelperProtocol::LargestRequest);
    if (frame.isEmpty())
        return NotRead(tr("its path is too long for the picture decoder"));
    // A helper that ended since its last reply is started again; one that ends as it takes the
    // request may have ended before it, so the picture is tried once more in a new helper.
    bool const reused = pid > 0;
    std::string payload;
    Wait wait = Exchange(frame, startBudget, budget, payload);
    if (wait == Wait::Ended && reused)
        wait = Exchange(frame, startBudget, budget, payload);
    CPictureHelperProtocol::_Reply reply;
    bool const parsed = wait == Wait::Done && CPictureHelperProtocol::ParseReply(QByteArray(payload.data(), qsizetype(payload.size())), reply);
    // A reply to another request (one answered twice, say) says the helper can no longer be
    // trusted to answer this one.
    if (parsed && reply.number == number) {
        peakKiB = std::max(peakKiB, reply.peakKiB);
        cpuAtReplyUs = reply.cpuMicroseconds;
        if (reply.ending)
            Kill();
        if (!reply.result.messages.isEmpty())
            qCDebug(lcIo) << path << "decoder:" << reply.result.messages;
        return reply.result;
    }
    Kill();
    if (wait == Wait::NotStarted)
        return NotRead(tr("the picture decoder could not be started"));
    if (wait == Wait::Stopped)
        return NotRead(tr("the import was stopped"));
    if (wait == Wait::LateCpu)
        return NotRead(tr("took longer than %1 s of CPU time").arg(Seconds(DeadlineMs(budget))));
    if (wait == Wait::LateWall)
        return NotRead(tr("took longer than %1 s of wall-clock time").arg(Seconds(WallClockMs(budget))));
    if (parsed)
        return NotRead(tr("the picture decoder answered another request"));
    return NotRead(tr("the picture decoder stopped unexpectedly"));
}
