#pragma once
// Small fixtures shared by the data-layer tests: a record set shaped like the month
// configuration rows, an event recorder and readers that look at rows without moving.
#include "host/data/DataSource.h"
#include "host/data/Packet.h"
#include "host/data/RecordSet.h"
#include "host/util/Errors.h"

#include <QStringList>
#include <QTest>

#include <cstring>
#include <memory>

namespace fixture {

using host::FieldDef;
using host::FieldType;

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Values equal to the bit and of the same type, so that -0.0 and 0.0 or a rounded float
// would be told apart.
inline bool identical(const QVariantList& a, const QVariantList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].isValid() != b[i].isValid() || a[i].typeId() != b[i].typeId())
            return false;
        if (a[i].typeId() == QMetaType::Double ? !sameBits(a[i].toDouble(), b[i].toDouble()) : a[i] != b[i])
            return false;
    }
    return true;
}

// A field definition in one call (designated initialisers would trip -Wextra).
inline FieldDef def(const QString& name, FieldType type, int size = 0, const QString& label = QString(),
                    bool visible = true, int displayWidth = 0)
{
    FieldDef d;
    d.name = name;
    d.type = type;
    d.size = size;
    d.displayLabel = label;
    d.visible = visible;
    d.displayWidth = displayWidth;
    return d;
}

// The configuration row reduced to what numbering, ordering and the change log touch.
inline host::FieldDefs configFields()
{
    return {
        def("CDFILIAL", FieldType::String, 4, QString(), false),
        def("CDSERVFILI", FieldType::String, 5, QString(), false),
        def("NRSEQCNFMES", FieldType::Float, 0, QString(), false),
        def("NRORDCNFMES", FieldType::Float, 0, "Ordem", false),
        def("DTREFECNFMES", FieldType::DateTime, 0, QString(), false),
        def("CDTIPOPRAT", FieldType::String, 2, "Tipo de Prato"),
        def("NMTIPOPRAT", FieldType::String, 15, "Nome do Tipo de Prato"),
        def("ID", FieldType::FixedString, 1, QString(), false),
        def("IDTPPRATSEGM", FieldType::FixedString, 4, "Seg", false, 1),
    };
}

inline host::PacketRow dataRow(const QVariantList& values)
{
    host::PacketRow row;
    row.values = values;
    return row;
}

constexpr double kApril2024 = 45383.0; // 1 April 2024 on the days-since-1899-12-30 scale

// One configuration row per order number; sequence numbers default to 1, 2, 3, ...
inline host::Packet configPacket(const QList<int>& orders, QList<int> seqs = {})
{
    if (seqs.isEmpty())
        for (int i = 0; i < orders.size(); ++i)
            seqs.append(i + 1);
    host::Packet p;
    p.fields = configFields();
    for (int i = 0; i < orders.size(); ++i) {
        host::PacketRow row;
        row.values = {QStringLiteral("0001"), QStringLiteral("001"), double(seqs[i]), double(orders[i]), kApril2024,
                      QString(2, QChar(char16_t(u'A' + i % 26))), QStringLiteral("Prato %1").arg(i + 1),
                      QStringLiteral("1"), QStringLiteral("S")};
        p.rows.append(row);
    }
    return p;
}

// A new row's branch, service and month, as the form's new-record rule gives them.
inline void fillKeys(host::RecordSet& rs)
{
    rs.fieldByName(QStringLiteral("CDFILIAL"))->setValue(QStringLiteral("0001"));
    rs.fieldByName(QStringLiteral("CDSERVFILI"))->setValue(QStringLiteral("001"));
    rs.fieldByName(QStringLiteral("DTREFECNFMES"))->setValue(kApril2024);
}

// The record set as the form sets it up: persistent fields, both indexes, CONFIG active.
inline std::unique_ptr<host::RecordSet> configSet(const QList<int>& orders, QList<int> seqs = {})
{
    auto rs = std::make_unique<host::RecordSet>();
    rs->setObjectName(QStringLiteral("cdsConfig"));
    rs->setFieldDefs(configFields());
    rs->addIndexDef(QStringLiteral("CONFIG"), QStringLiteral("CDFILIAL;CDSERVFILI;DTREFECNFMES;NRORDCNFMES").split(u';'));
    rs->addIndexDef(QStringLiteral("MAX"), QStringLiteral("CDFILIAL;CDSERVFILI;DTREFECNFMES;NRSEQCNFMES").split(u';'));
    rs->setIndexName(QStringLiteral("CONFIG"));
    rs->setData(configPacket(orders, std::move(seqs)));
    return rs;
}

// A field's values in the shown order, read without moving the cursor.
inline QList<int> column(const host::RecordSet& rs, const QString& field)
{
    const int f = rs.fieldByName(field)->index();
    QList<int> out;
    for (int r = 0; r < rs.recordCount(); ++r)
        out.append(int(rs.valueAt(r, f).toDouble()));
    return out;
}

inline QStringList textColumn(const host::RecordSet& rs, const QString& field)
{
    const int f = rs.fieldByName(field)->index();
    QStringList out;
    for (int r = 0; r < rs.recordCount(); ++r) {
        const QVariant v = rs.valueAt(r, f);
        out.append(v.isValid() ? v.toString() : QStringLiteral("<null>"));
    }
    return out;
}

inline QString stateName(host::DataSetState s)
{
    switch (s) {
    case host::DataSetState::Inactive: return QStringLiteral("Inactive");
    case host::DataSetState::Browse: return QStringLiteral("Browse");
    case host::DataSetState::Edit: return QStringLiteral("Edit");
    case host::DataSetState::Insert: return QStringLiteral("Insert");
    }
    return QString();
}

// Everything observable about a record set, as one text, to prove an aborted operation
// left it exactly as it was.
inline QString snapshot(const host::RecordSet& rs)
{
    QStringList parts;
    parts << stateName(rs.state()) << QString::number(rs.recNo()) << QString::number(rs.recordCount())
          << (rs.bof() ? "bof" : "-") << (rs.eof() ? "eof" : "-") << rs.indexName()
          << QString::number(rs.changeCount()) << (rs.modified() ? "modified" : "-")
          << QString::fromLatin1(rs.delta().encode().toHex());
    for (int r = 0; r < rs.recordCount(); ++r) {
        QStringList values;
        for (int f = 0; f < rs.fieldCount(); ++f) {
            const QVariant v = rs.valueAt(r, f);
            values << (v.isValid() ? v.toString() : QStringLiteral("<null>"));
        }
        parts << values.join(u'|');
    }
    if (rs.active() && rs.recordCount() > 0)
        for (int f = 0; f < rs.fieldCount(); ++f)
            parts << rs.currentValue(f).toString();
    return parts.join(u'\n');
}

// Runs a few words of record-set operations, so that tables can state scenarios briefly:
//   edit post cancel insert append delete first last next prior cancelupdates merge close
//   set (CDTIPOPRAT := "ZZ")   setord:N (NRORDCNFMES := N)   locate:N (by NRORDCNFMES)
//   recno:N   mark / goto (bookmark of the current row)   index:NAME (index:- = default)
//   reload (rows ordered 1,2,3 again)   loadempty   load1 (one row numbered 7)
struct Script {
    host::Bookmark mark = 0;

    void run(host::RecordSet& rs, const QString& words)
    {
        for (const QString& word : words.split(u' ', Qt::SkipEmptyParts)) {
            const QString arg = word.section(u':', 1);
            const QString cmd = word.section(u':', 0, 0);
            if (cmd == "edit") rs.edit();
            else if (cmd == "post") rs.post();
            else if (cmd == "cancel") rs.cancel();
            else if (cmd == "insert") rs.insert();
            else if (cmd == "append") rs.append();
            else if (cmd == "delete") rs.deleteRecord();
            else if (cmd == "first") rs.first();
            else if (cmd == "last") rs.last();
            else if (cmd == "next") rs.next();
            else if (cmd == "prior") rs.prior();
            else if (cmd == "cancelupdates") rs.cancelUpdates();
            else if (cmd == "merge") rs.mergeChangeLog();
            else if (cmd == "close") rs.close();
            else if (cmd == "set") rs.fieldByName(QStringLiteral("CDTIPOPRAT"))->setValue(QStringLiteral("ZZ"));
            else if (cmd == "setord") rs.fieldByName(QStringLiteral("NRORDCNFMES"))->setAsInteger(arg.toInt());
            else if (cmd == "locate") rs.locate(QStringLiteral("NRORDCNFMES"), arg.toInt());
            else if (cmd == "recno") rs.setRecNo(arg.toInt());
            else if (cmd == "mark") mark = rs.getBookmark();
            else if (cmd == "goto") rs.gotoBookmark(mark);
            else if (cmd == "index") rs.setIndexName(arg == "-" ? QString() : arg);
            else if (cmd == "reload") rs.setData(configPacket({1, 2, 3}));
            else if (cmd == "loadempty") rs.setData(configPacket({}));
            else if (cmd == "load1") rs.setData(configPacket({7}));
            else QTest::qFail(qPrintable("unknown script word " + word), __FILE__, __LINE__);
        }
    }
};

// Records every record-set event by name, and the state changes a data source reports.
class EventLog {
public:
    QStringList events;

    void attach(host::RecordSet& rs)
    {
        const auto rec = [this](const char* name) { return [this, name](host::RecordSet*) { events << name; }; };
        rs.beforeOpen = rec("beforeOpen");
        rs.afterOpen = rec("afterOpen");
        rs.beforeClose = rec("beforeClose");
        rs.afterClose = rec("afterClose");
        rs.beforeInsert = rec("beforeInsert");
        rs.onNewRecord = rec("onNewRecord");
        rs.afterInsert = rec("afterInsert");
        rs.beforeEdit = rec("beforeEdit");
        rs.afterEdit = rec("afterEdit");
        rs.beforePost = rec("beforePost");
        rs.afterPost = rec("afterPost");
        rs.beforeCancel = rec("beforeCancel");
        rs.afterCancel = rec("afterCancel");
        rs.beforeDelete = rec("beforeDelete");
        rs.afterDelete = rec("afterDelete");
        rs.beforeScroll = rec("beforeScroll");
        rs.afterScroll = rec("afterScroll");
    }

    void watch(host::DataSource& ds)
    {
        ds.onStateChange = [this](host::DataSource* s) { events << QStringLiteral("state:") + stateName(s->state()); };
    }
};

} // namespace fixture
