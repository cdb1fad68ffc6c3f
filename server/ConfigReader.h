#pragma once
// Reading for the server object: the month's configuration rows, the branch's card
// parameters and the packaging choices, as data packets. Every function throws
// host::Error with the database's reason when a query fails.
#include "host/data/Packet.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

namespace server {

// Rows of the month that contains `month`, in menu order (order number, then sequence),
// read value by value through Qt SQL.
host::Packet readConfigPacket(QSqlDatabase& db, const QString& branch, const QString& service, const QDate& month);
// The same rows already encoded, read straight from the database's buffers into the
// packet's bytes where the engine's own library is at hand.
QByteArray readConfigBytes(QSqlDatabase& db, const QString& branch, const QString& service, const QDate& month);

// Always one row; both values null when the branch has no card parameters.
host::Packet readCardParamPacket(QSqlDatabase& db, const QString& branch);

// The two automatic-distribution choices labelled with the given texts, then the stored
// entries in NRORDEM order.
host::Packet readPackagingPacket(QSqlDatabase& db, const QString& autoLabel, const QString& autoRecursiveLabel);

} // namespace server
