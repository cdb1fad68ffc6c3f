// TLS between the screen's connection and the server: a server given a certificate and
// key serves only TLS clients; a client trusts the server only when its certificate
// verifies (against the system's authorities or the one it is told to trust); the token
// travels inside the encrypted connection. Each case makes a throwaway self-signed
// certificate with the openssl command.
#include "ConfigTestKit.h"
#include "RawClient.h"

#include "host/util/Corvane.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kit;

namespace {

// The three GetConfig arguments: branch, service and a date-time at midnight on kMarch.
QVariantList marchArgs()
{
    return {kBranch, kService, QDateTime(kMarch, QTime(0, 0))};
}

// A certificate for 127.0.0.1 signed by its own key; the certificate is its own authority.
struct Certificate {
    // The temporary directory and both PEM files are deleted when the Certificate is destroyed.
    QTemporaryDir dir;
    QString cert() const { return dir.filePath(QStringLiteral("cert.pem")); }
    QString key() const { return dir.filePath(QStringLiteral("key.pem")); }

    bool make(QString& error)
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key(), QStringLiteral("-out"), cert(), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // Fails if openssl is still running after 60 seconds or exits with a nonzero code; the
        // error holds both the process error and openssl's own output.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            error = QStringLiteral("openssl failed: %1 %2").arg(openssl.errorString(),
                                                                QString::fromLocal8Bit(openssl.readAllStandardError()));
            return false;
        }
        return true;
    }
};

// Starts a server on a fresh SQLite database with the certificate and key passed either as
// environment variables or as flags, plus any extra flags, and points r.connection at it; the
// client side of TLS is left for each case to set.
bool startTlsServer(Running& r, const Certificate& c, bool fromEnvironment, const QStringList& extra = {})
{
    r.db = testsupport::DemoDatabase::create(Engine::Sqlite, kToday);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PLA_TOKEN is removed so a token set in the test's own environment cannot make the server
    // demand one.
    env.remove(QStringLiteral("PLA_TOKEN"));
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), r.db->url()};
    if (fromEnvironment) {
        env.insert(QStringLiteral("PLA_TLS_CERT"), c.cert());
        env.insert(QStringLiteral("PLA_TLS_KEY"), c.key());
    } else {
        args << QStringLiteral("--tls-cert") << c.cert() << QStringLiteral("--tls-key") << c.key();
    }
    if (!r.server.startProgram(testsupport::ServerProcess::appServerPath(), args + extra, env)) {
        qWarning("%s", qPrintable(r.server.errorString()));
        return false;
    }
    // aim sets the host and port of the connection only; TLS and the token remain off until a case
    // turns them on.
    r.aim(r.connection);
    return true;
}

} // namespace

class TestServerTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void servesTlsClients_data();
    void servesTlsClients();
    void refusesAnUnverifiableServer_data();
    void refusesAnUnverifiableServer();
    void refusesPlaintext();
    void tlsClientOfAPlaintextServerFails();
    void connectionTakesTlsFromTheHostSettings();
    void startupErrors_data();
    void startupErrors();

private:
    // Made once in initTestCase and shared by every case, including the paths that
    // startupErrors_data reads.
    Certificate m_cert;
};

void TestServerTls::initTestCase()
{
    QString error;
    QVERIFY2(m_cert.make(error), qPrintable(error));
}

void TestServerTls::servesTlsClients_data()
{
    QTest::addColumn<bool>("fromEnvironment");
    QTest::addColumn<QString>("token");
    QTest::newRow("--tls-cert and --tls-key") << false << QString();
    QTest::newRow("PLA_TLS_CERT and PLA_TLS_KEY") << true << QString();
    // With a token, it has to reach the server inside the TLS connection and be accepted there.
    QTest::newRow("with a token") << false << QStringLiteral("s3cret");
}

void TestServerTls::servesTlsClients()
{
    QFETCH(bool, fromEnvironment);
    QFETCH(QString, token);
    Running r;
    QVERIFY(startTlsServer(r, m_cert, fromEnvironment,
                           token.isEmpty() ? QStringList() : QStringList{QStringLiteral("--token"), token}));
    // The client turns TLS on and trusts the self-signed certificate as its only authority.
    r.connection.setTls(true);
    r.connection.setTlsCaFile(m_cert.cert());
    r.connection.setToken(token);
    QCOMPARE(readMonth(r.connection, kMarch).rows.size(), 8);
    // A write too, and a second connection after the first was closed.
    QCOMPARE(gravaConfig(r.connection, delta({})), QString());
    // Closing the connection forces the next call to make a new connection with a new handshake.
    r.connection.setConnected(false);
    QCOMPARE(readMonth(r.connection, kApril).rows.size(), 9);
    // The server marks TLS connections with "(TLS)" in its standard error.
    QVERIFY(r.server.standardError().contains(QLatin1String("(TLS)")));
}

void TestServerTls::refusesAnUnverifiableServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("trustCertificate");
    // The first row trusts no authority but the system's; the second trusts the certificate but
    // connects by a name the certificate does not contain.
    QTest::newRow("authority not trusted") << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("name not in the certificate") << QStringLiteral("localhost") << true;
}

void TestServerTls::refusesAnUnverifiableServer()
{
    QFETCH(QString, host);
    QFETCH(bool, trustCertificate);
    Running r;
    QVERIFY(startTlsServer(r, m_cert, false));
    r.connection.setHost(host);
    r.connection.setTls(true);
    if (trustCertificate)
        r.connection.setTlsCaFile(m_cert.cert());
    try {
        readMonth(r.connection, kMarch);
        QFAIL("a server whose certificate does not verify was trusted");
    } catch (const host::NetError& e) {
        // A certificate failure must not be reported as a network failure.
        QFAIL(qPrintable(QStringLiteral("reported as a passing network failure: ") + e.message()));
    } catch (const host::Error& e) {
        QVERIFY2(e.message().contains(QStringLiteral("o certificado não pôde ser verificado")), qPrintable(e.message()));
    }
    // A failed verification leaves the connection closed.
    QVERIFY(!r.connection.connected());
}

void TestServerTls::refusesPlaintext()
{
    Running r;
    // A 2-second frame timeout makes the server give up on the silent client well inside the
    // 20-second waits below.
    QVERIFY(startTlsServer(r, m_cert, false, {QStringLiteral("--frame-timeout"), QStringLiteral("2")}));
    // A plaintext request is not a TLS handshake: no answer, the connection is closed.
    RawClient raw;
    QVERIFY(raw.connectTo(r.server.host(), r.server.port()));
    raw.sendRequest(QStringLiteral("GetConfig"), marchArgs());
    QVERIFY(raw.closedByServer(20000));
    // The server logs the failed handshake on its standard error.
    QVERIFY2(r.server.waitForStandardError(QStringLiteral("TLS handshake"), 5000), qPrintable(r.server.standardError()));

    // A silent plaintext client is closed when the handshake time runs out.
    RawClient silent;
    QVERIFY(silent.connectTo(r.server.host(), r.server.port()));
    QVERIFY(silent.closedByServer(20000));

    // r.connection never had TLS turned on, so this plaintext client must fail within its
    // 10-second call timeout, and the server must still be running afterwards.
    r.connection.setCallTimeoutMs(10000);
    QVERIFY_THROWS_EXCEPTION(host::Error, readMonth(r.connection, kMarch));
    QVERIFY(r.server.isRunning());
}

void TestServerTls::tlsClientOfAPlaintextServerFails()
{
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    r.connection.setTls(true);
    r.connection.setTlsCaFile(m_cert.cert());
    // The 10-second connect timeout keeps a hanging handshake against a plaintext server from
    // stalling the case.
    r.connection.setConnectTimeoutMs(10000);
    QVERIFY_THROWS_EXCEPTION(host::Error, readMonth(r.connection, kMarch));
    QVERIFY(!r.connection.connected());
    // The server goes on serving plaintext clients.
    host::NetConnection plain;
    // A fresh plaintext connection to the same server shows that the failed handshake did not stop
    // it.
    r.aim(plain);
    QCOMPARE(readMonth(plain, kMarch).rows.size(), 8);
}

void TestServerTls::connectionTakesTlsFromTheHostSettings()
{
    Running r;
    QVERIFY(startTlsServer(r, m_cert, false));
    host::HostSettings& settings = host::hostSettings();
    // Saves the global settings so the test can restore them and leave no TLS setting for later
    // cases.
    const host::HostSettings saved = settings;
    settings.tls = true;
    settings.tlsCaFile = m_cert.cert();
    host::NetConnection c;
    // Restoring before the checks shows that the connection copied the TLS settings when it was
    // constructed and does not read them later.
    settings = saved;
    QVERIFY(c.tls());
    QCOMPARE(c.tlsCaFile(), m_cert.cert());
    r.aim(c);
    QCOMPARE(readMonth(c, kMarch).rows.size(), 8);
}

void TestServerTls::startupErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    const QString cert = m_cert.cert();
    const QString key = m_cert.key();
    QTest::newRow("certificate missing") << QStringList{"--tls-cert", "/nonexistent/cert.pem", "--tls-key", key}
                                         << QStringLiteral("Não foi possível ler o certificado /nonexistent/cert.pem");
    QTest::newRow("key missing") << QStringList{"--tls-cert", cert, "--tls-key", "/nonexistent/key.pem"}
                                 << QStringLiteral("Não foi possível ler a chave privada /nonexistent/key.pem");
    QTest::newRow("certificate without key") << QStringList{"--tls-cert", cert}
                                             << QStringLiteral("informe o certificado e a chave juntos");
    // The key file given as the certificate has to be rejected because it holds no PEM
    // certificate; the next row does the reverse.
    QTest::newRow("key in place of the certificate") << QStringList{"--tls-cert", key, "--tls-key", key}
                                                     << QStringLiteral("não contém um certificado PEM");
    QTest::newRow("certificate in place of the key") << QStringList{"--tls-cert", cert, "--tls-key", cert}
                                                     << QStringLiteral("não contém uma chave privada PEM");
}

void TestServerTls::startupErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // A real database is given so that the TLS flags are the only thing wrong in each row.
    auto db = testsupport::DemoDatabase::create(Engine::Sqlite, kToday);
    QProcess p;
    p.start(testsupport::ServerProcess::appServerPath(),
            QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db->url()} + args);
    // Each row must make the server exit with code 1 within 30 seconds and name the problem on its
    // standard error.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(error), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestServerTls)
#include "tst_servertls.moc"
