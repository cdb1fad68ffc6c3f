#include "server/ServerLog.h"

#include <QDateTime>

#include <atomic>
#include <cstdio>

namespace server {

void logLine(const QString& text)
{
    // One entry, one line: line breaks and other control characters from the client or
    // the database could otherwise forge entries of their own.
    QString flat = text;
    for (QChar& c : flat)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + flat
                             + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

QString clipped(const QString& text, int max)
{
    if (text.size() <= max)
        return text;
    return text.left(max) + QStringLiteral("… (%1 caracteres)").arg(text.size());
}

QString reportIncident(const QString& userText, const QString& detail)
{
    // The start time keeps numbers of different server runs apart; the counter keeps
    // those of one run apart.
    static const QString run = QDateTime::currentDateTime().toString(QStringLiteral("MMdd-hhmm"));
    static std::atomic<unsigned> counter{0};
    const QString number = QStringLiteral("%1-%2").arg(run).arg(++counter);
    logLine(QStringLiteral("incident %1: %2").arg(number, clipped(detail, 2000)));
    return QStringLiteral("%1 (ocorrência %2)").arg(userText, number);
}

} // namespace server
