#pragma once

// Named pipes for the tests of the readers: opening one for reading blocks until a writer comes,
// so a reader that opens it would hang the test without a bound.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace specialfiles {

inline bool MakeFifo(QString const& path)
{
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs read on a thread of its own; true when it ends within the bound. A read still blocked
// on the pipe after that is released by a writer that opens and closes it, again until the
// thread ends, so the reader sees the end of the data and the test can go on. The thread is a
// std::thread that is always joined, and its end is told by an atomic: ThreadSanitizer sees both,
// so what read wrote may be read by the caller afterwards.
inline bool EndsWithin(QString const& fifo, std::function<void()> const& read, int milliseconds = 10000)
{
    using namespace std::chrono;
    std::atomic<bool> done{false};
    std::thread thread([&] {
        read();
        done.store(true, std::memory_order_release);
    });
    auto const deadline = steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done.load(std::memory_order_acquire) && steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool const ended = done.load(std::memory_order_acquire);
    QByteArray const name = QFile::encodeName(fifo);
    while (!done.load(std::memory_order_acquire)) {
        int const writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    thread.join();
    return ended;
}

} // namespace specialfiles
