// The picture helper: decodes one picture file after another for the program's import, in a
// process of its own, so that the image library's decoders can neither take more memory than a
// picture's budget nor end the program when they fault. It reads requests on its standard input
// and writes replies on its standard output (formats/CPictureHelperProtocol.h) until the input
// ends, or its program ends: its one argument is the process id of that program. It links
// FreeImage and Qt Core only.

#include "formats/CPictureHelperProtocol.h"
#include "formats/CServicePictureImport.h"
#include "model/CPixelBudget.h"

#include <FreeImage.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>

namespace {

// AddressSanitizer reserves terabytes of shadow memory: there the client sets the sanitizer's own
// limits instead.
#ifdef PICTAVO_ADDRESS_SANITIZER
constexpr bool theAddressSpaceLimited = false;
#else
constexpr bool theAddressSpaceLimited = true;
#endif

bool ReadAll(int fd, char* data, std::int64_t count)
{
    while (count > 0) {
        ssize_t const got = read(fd, data, size_t(count));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        count -= got;
    }
    return true;
}

bool WriteAll(int fd, QByteArray const& bytes)
{
    char const* data = bytes.constData();
    std::int64_t count = bytes.size();
    while (count > 0) {
        ssize_t const put = write(fd, data, size_t(count));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        count -= put;
    }
    return true;
}

// The next request mostly follows a reply within a fraction of a millisecond: looking for it a
// while spares the wake-up of a sleeping process, which costs about as much as a small picture.
void AwaitRequest()
{
    auto const start = std::chrono::steady_clock::now();
    pollfd ready = {STDIN_FILENO, POLLIN, 0};
    while (poll(&ready, 1, 0) == 0 && std::chrono::steady_clock::now() - start < std::chrono::microseconds(300)) {
    }
}

bool ReadRequest(CPictureHelperProtocol::_Request& request)
{
    AwaitRequest();
    unsigned char length[CPictureHelperProtocol::LengthBytes];
    if (!ReadAll(STDIN_FILENO, reinterpret_cast<char*>(length), sizeof length))
        return false;
    std::int64_t const count = CPictureHelperProtocol::PayloadLength(length, CPictureHelperProtocol::LargestRequest);
    if (count < 0)
        return false;
    QByteArray payload(qsizetype(count), Qt::Uninitialized);
    return ReadAll(STDIN_FILENO, payload.data(), count) && CPictureHelperProtocol::ParseRequest(payload, request);
}

// The request being answered, whose number every reply repeats.
std::uint32_t theRequestNumber = 0;

bool Reply(CServicePictureImport::_Result const& result, bool ending)
{
    CPictureHelperProtocol::_Reply reply;
    reply.number = theRequestNumber;
    reply.result = result;
    reply.ending = ending;
    // The kernel's count of the peak, as /proc/self/status has it, without reading a file, and of
    // the processor time, from which the client counts the next picture's.
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    reply.peakKiB = usage.ru_maxrss;
    reply.cpuMicroseconds = CPictureHelperProtocol::OwnCpuMicroseconds();
    QByteArray const frame =
        CPictureHelperProtocol::Frame(CPictureHelperProtocol::ReplyPayload(reply), CPictureHelperProtocol::LargestReply);
    if (!frame.isEmpty())
        return WriteAll(STDOUT_FILENO, frame);
    CServicePictureImport::_Result const tooLong = {
        CServicePictureImport::Kind::NotRead, QByteArray(),
        QCoreApplication::translate("CServicePictureImport", "its icon would be larger than an icon file may be"), QStringList()};
    return Reply(tooLong, ending);
}

// Under bytes of address space, or the hard limit for -1.
void LimitAddressSpace(std::int64_t bytes)
{
    if (!theAddressSpaceLimited)
        return;
    rlimit limit = {};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = bytes < 0 ? limit.rlim_max : rlim_t(bytes);
    setrlimit(RLIMIT_AS, &limit);
}

// A decoder of C++ that runs out of the address space it may use gets here instead of throwing
// into code that may not expect it: the picture is refused and the helper ends, to be started
// again for the next file.
void RefuseForMemory()
{
    std::set_new_handler(nullptr);
    LimitAddressSpace(-1);
    Reply({CServicePictureImport::Kind::NotRead, QByteArray(), CServicePictureImport::BeyondBudgetReason(), QStringList()}, true);
    _exit(0);
}

// The helper is killed when the thread of its program that started it ends; a program that ended
// before the helper could ask for that has left it to another parent, and the helper ends at once.
bool FollowParent(char const* parentPid)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return QByteArray(parentPid).toLongLong() == getppid();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !FollowParent(argv[1]))
        return 2;
    FreeImage_Initialise(FALSE);
    std::set_new_handler(&RefuseForMemory);
    // The address space of the helper at rest, which every picture's limit starts from.
    std::int64_t const baseline = CPictureHelperProtocol::OwnStatusKiB("VmSize:") * 1024;
    CPictureHelperProtocol::_Request request;
    while (ReadRequest(request)) {
        theRequestNumber = request.number;
        std::int64_t const budget = CPixelBudget::ForFile(QFileInfo(request.path).size());
        LimitAddressSpace(baseline + CPictureHelperProtocol::DecodingBytes(budget));
        CServicePictureImport::_Result const result = CServicePictureImport::Import(request.path, request.maxImageSize);
        LimitAddressSpace(-1);
        if (!Reply(result, false))
            break;
    }
    FreeImage_DeInitialise();
    return 0;
}
