#pragma once
// A relay between the screen and the real application server that records every request
// (method, write identifier, arguments) and can lose replies on the way back, as a broken
// network does after the server has done the work. It runs in its own thread because the
// screen's calls block the user-interface thread until the reply.
#include "host/net/Wire.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <memory>

class WriteRelay : public QThread {
public:
    struct Seen {
        QString method;
        QString writeId; // empty when the request carried none
        QVariantList args;
    };

    WriteRelay(QString serverHost, quint16 serverPort)
        : m_serverHost(std::move(serverHost))
        , m_serverPort(serverPort)
    {
        start();
        m_ready.acquire();
    }
    ~WriteRelay() override
    {
        quit();
        wait();
    }

    quint16 port() const { return m_port; }
    quint16 serverPort() const { return m_serverPort; }

    // The next `count` replies to a GravaConfig are lost: the connection to the screen is
    // cut instead of passing them on.
    void loseWriteReplies(int count) { m_repliesToLose = count; }

    QList<Seen> seen(const QString& method) const
    {
        QMutexLocker lock(&m_mutex);
        QList<Seen> matching;
        for (const Seen& s : m_seen)
            if (s.method == method)
                matching << s;
        return matching;
    }

protected:
    void run() override
    {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        m_port = listener.serverPort();
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this, &listener] {
            while (QTcpSocket* client = listener.nextPendingConnection())
                relay(client);
        });
        m_ready.release();
        exec();
    }

private:
    void relay(QTcpSocket* client)
    {
        auto* upstream = new QTcpSocket(client);
        upstream->connectToHost(m_serverHost, m_serverPort);
        if (!upstream->waitForConnected(5000)) {
            client->abort();
            client->deleteLater();
            return;
        }
        auto fromClient = std::make_shared<host::wire::FrameReader>();
        auto fromServer = std::make_shared<host::wire::FrameReader>();
        auto inFlight = std::make_shared<QList<bool>>(); // per request sent on: is it a write?
        QObject::connect(client, &QTcpSocket::readyRead, client, [=, this] {
            fromClient->append(client->readAll());
            while (auto payload = fromClient->next()) {
                const host::wire::Request request = host::wire::decodeRequest(*payload);
                {
                    QMutexLocker lock(&m_mutex);
                    m_seen << Seen{request.method, request.writeId.value_or(QString()), request.args};
                }
                inFlight->append(request.method == QLatin1String("GravaConfig"));
                upstream->write(host::wire::frame(*payload));
            }
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [=, this] {
            fromServer->append(upstream->readAll());
            while (auto payload = fromServer->next()) {
                // Replies come in request order.
                const bool write = !inFlight->isEmpty() && inFlight->takeFirst();
                if (write && m_repliesToLose > 0) {
                    --m_repliesToLose;
                    client->abort();
                    client->deleteLater();
                    return;
                }
                client->write(host::wire::frame(*payload));
            }
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    }

    QString m_serverHost;
    quint16 m_serverPort;
    QSemaphore m_ready;
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_repliesToLose{0};
    mutable QMutex m_mutex;
    QList<Seen> m_seen;
};
