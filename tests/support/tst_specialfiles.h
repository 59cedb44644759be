#pragma once

// Named pipes for the tests of the readers: opening one for reading blocks until a writer comes,
// so a reader that opens it would hang the test without a bound.

#include <QFile>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace specialfiles {

inline bool MakeFifo(QString const& path)
{
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs read on a thread of its own; true when it ends within the bound. A read still blocked
// on the pipe after that is released by a writer that opens and closes it, again until the
// thread ends, so the reader sees the end of the data and the test can go on.
inline bool EndsWithin(QString const& fifo, std::function<void()> const& read, int milliseconds = 10000)
{
    std::unique_ptr<QThread> const thread(QThread::create(read));
    thread->start();
    if (thread->wait(milliseconds))
        return true;
    QByteArray const name = QFile::encodeName(fifo);
    while (!thread->wait(50)) {
        int const writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return false;
}

} // namespace specialfiles
