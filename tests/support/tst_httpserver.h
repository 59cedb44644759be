#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of network code: every path answers as the
// test has set it, and every request that arrives is recorded.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class LocalHttpServer : public QTcpServer
{
public:
    enum Mode {
        Answer,     // status line, headers and the whole body, then the connection closes
        Silent,     // reads the request and never answers
        Endless,    // answers 200 and sends body text without end while the client reads
        Trickle     // answers 200 and sends one byte every 20 ms while the client stays
    };

    struct Response
    {
        Mode mode = Answer;
        int status = 200;
        QByteArray body;
    };

    LocalHttpServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                Serve(socket);
        });
        listen(QHostAddress::LocalHost, 0);
    }

    QString url(QString const& path) const
    {
        return QString("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

    // Paths match the request target without its query; any other path gets the fallback.
    void set(QString const& path, Response response) { m_responses[path] = response; }
    void answer(QString const& path, QByteArray body, int status = 200)
    {
        set(path, Response{Answer, status, body});
    }

    Response fallback{Answer, 404, "no such page"};
    QStringList requests;        // request targets in arrival order, query included
    qint64 endlessBytesSent = 0; // bytes of endless bodies handed to the sockets
    int endlessClosed = 0;       // endless answers whose client closed the connection
    qint64 trickleBytesSent = 0; // bytes of trickled bodies handed to the sockets

private:
    void Serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            bool const seen = buffer->contains("\r\n\r\n");
            *buffer += socket->readAll();
            if (!seen && buffer->contains("\r\n\r\n"))
                Respond(socket, buffer->left(buffer->indexOf("\r\n")));
        });
    }

    void Respond(QTcpSocket* socket, QByteArray const& requestLine)
    {
        QString const target = QString::fromLatin1(requestLine.split(' ').value(1));
        requests.append(target);
        Response const response = m_responses.value(target.section('?', 0, 0), fallback);
        if (response.mode == Silent)
            return;
        if (response.mode == Endless)
            return SendEndless(socket, response.body);
        if (response.mode == Trickle)
            return SendTrickle(socket);
        QByteArray const head = "HTTP/1.1 " + QByteArray::number(response.status)
            + (response.status == 200 ? " OK" : " Not Found") + "\r\nContent-Type: text/plain"
            + "\r\nContent-Length: " + QByteArray::number(response.body.size())
            + "\r\nConnection: close\r\n\r\n";
        socket->write(head + response.body);
        socket->disconnectFromHost();
    }

    // Keeps a little data queued at all times, so the client alone decides when it ends.
    void SendEndless(QTcpSocket* socket, QByteArray const& start)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
                      + start);
        QByteArray const chunk(64 * 1024, 'x');
        auto refill = [this, socket, chunk] {
            if (socket->bytesToWrite() < chunk.size())
                endlessBytesSent += socket->write(chunk);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, refill);
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++endlessClosed; });
        refill();
    }

    // The timer goes with the socket, so the client's hanging up ends it.
    void SendTrickle(QTcpSocket* socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket] { trickleBytesSent += socket->write("x"); });
        timer->start(20);
    }

    QHash<QString, Response> m_responses;
};
