#include "server/HistoryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace server {

namespace {

char hexDigit(unsigned u)
{
    return char(u < 10 ? '0' + u : 'a' + u - 10);
}

void appendEscaped(QByteArray& out, const QString& text)
{
    out += '"';
    const char16_t* p = QStringView(text).utf16();
    const char16_t* const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                out += char(u);
                continue;
            }
            out += '\\';
            switch (u) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '\b': out += 'b'; break;
            case '\f': out += 'f'; break;
            case '\n': out += 'n'; break;
            case '\r': out += 'r'; break;
            case '\t': out += 't'; break;
            default:
                out += "u00";
                out += hexDigit(u >> 4);
                out += hexDigit(u & 0xf);
            }
            continue;
        }
        if (u < 0x800) {
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
            continue;
        }
        if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
            continue;
        }
        if (QChar::isSurrogate(u)) {
            // A lone surrogate has no UTF-8: written as its escape.
            out += "\\u";
            out += hexDigit((u >> 12) & 0xf);
            out += hexDigit((u >> 8) & 0xf);
            out += hexDigit((u >> 4) & 0xf);
            out += hexDigit(u & 0xf);
            continue;
        }
        out += char(0xe0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3f));
        out += char(0x80 | (u & 0x3f));
    }
    out += '"';
}

// A value of another kind than a stored row holds (text, whole number, null) is written
// the way QJsonDocument writes it.
void appendOther(QByteArray& out, const QVariant& value)
{
    const QByteArray one = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    out += one.mid(1, one.size() - 2);
}

} // namespace

HistoryJson::HistoryJson(const QStringList& columns, int firstValue)
{
    QList<int> order;
    for (int i = firstValue; i < columns.size(); ++i)
        order << i;
    // The order a QJsonObject keeps its keys in.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return columns[a] < columns[b]; });
    for (int i : order) {
        QByteArray quoted;
        appendEscaped(quoted, columns[i]);
        quoted += ':';
        m_keys.push_back({i, quoted});
    }
}

QByteArray HistoryJson::values(const QVariantList& row) const
{
    QByteArray out;
    out.reserve(256);
    out += '{';
    bool first = true;
    for (const Key& key : m_keys) {
        if (key.column >= row.size())
            continue;
        if (!first)
            out += ',';
        first = false;
        out += key.quoted;
        const QVariant& v = row[key.column];
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            out += "null";
            break;
        case QMetaType::QString:
            appendEscaped(out, *static_cast<const QString*>(v.constData()));
            break;
        case QMetaType::LongLong:
            out += QByteArray::number(*static_cast<const qlonglong*>(v.constData()));
            break;
        case QMetaType::Int:
            out += QByteArray::number(*static_cast<const int*>(v.constData()));
            break;
        default:
            appendOther(out, v);
        }
    }
    out += '}';
    return out;
}

} // namespace server
