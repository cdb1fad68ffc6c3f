/*
 * Builds the server's TLS configuration from two PEM files. The certificate chain and an
 * unencrypted private key are read, checked and placed on a copy of Qt's default configuration.
 * Any problem is thrown as a host::Error naming the file.
 */
#include "server/ServerTls.h"

#include "host/util/Errors.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace server {

namespace {

QByteArray readFile(const QString& path, const QString& what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw host::Error(QStringLiteral("Não foi possível ler %1 %2: %3.").arg(what, path, file.errorString()));
    return file.readAll();
}

} // namespace

QSslConfiguration loadServerTls(const QString& certificateFile, const QString& keyFile)
{
    if (!QSslSocket::supportsSsl())
        throw host::Error(QStringLiteral("Esta instalação do Qt não oferece TLS (falta a biblioteca OpenSSL)."));
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readFile(certificateFile, QStringLiteral("o certificado")),
                                                                   QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull())
        throw host::Error(QStringLiteral("O arquivo %1 não contém um certificado PEM.").arg(certificateFile));
    const QByteArray keyBytes = readFile(keyFile, QStringLiteral("a chave privada"));
    QSslKey key;
    // The key file does not say its algorithm, so RSA, then EC, then DSA are tried and the first
    // that parses wins; no pass phrase is given, so an encrypted key stays null for all three.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyBytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        throw host::Error(QStringLiteral("O arquivo %1 não contém uma chave privada PEM sem senha.").arg(keyFile));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are known by the token, not by certificates
    // Handshakes offering only protocol versions older than TLS 1.2 are refused.
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return config;
}

} // namespace server
