#pragma once
// An application server that answers every call with the same canned result, for the
// replies the real server never gives (broken packets, wrong shapes). It runs in its own
// thread because the screen's calls block the user-interface thread until the reply.
#include "host/net/Wire.h"

#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <memory>

class CannedServer : public QThread {
public:
    explicit CannedServer(QVariant result)
        : m_result(std::move(result))
    {
        start();
        m_ready.acquire();
    }
    ~CannedServer() override
    {
        quit();
        wait();
    }

    quint16 port() const { return m_port; }
    int calls() const { return m_calls; }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto reader = std::make_shared<host::wire::FrameReader>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, reader] {
                    reader->append(socket->readAll());
                    while (auto payload = reader->next()) {
                        const host::wire::Request request = host::wire::decodeRequest(*payload);
                        ++m_calls;
                        socket->write(host::wire::frame(host::wire::encodeResult(m_result, request.args)));
                    }
                });
            }
        });
        m_ready.release();
        exec();
    }

private:
    QVariant m_result;
    QSemaphore m_ready;
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_calls{0};
};
