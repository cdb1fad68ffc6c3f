#pragma once
// The server object "Pla00119.rdmConfigMes": its three methods called by name with
// positional arguments.
//   GetConfig(branch, service, month)  -> [config packet, card parameters packet]
//   GravaConfig(delta, note by ref)    -> "" or the reason nothing was stored
//   getEmbalagem(dist, distr)          -> packet of packaging choices
// Method names match without regard to case, like the late-bound calls of the client
// platform. Wrong argument counts or types and unknown methods throw host::Error (the
// caller turns it into an error reply). A database failure while reading comes back
// inside the result ({"serverError": text}, host/net/ServerResult.h).
#include "server/ConfigWriter.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace server {

class RdmConfigMes {
public:
    RdmConfigMes(QSqlDatabase db, WriteOptions writeOptions = {});

    QVariant invoke(const QString& method, QVariantList& args);

    QVariant GetConfig(const QString& branch, const QString& service, const QDate& month);
    QVariant GravaConfig(const QVariant& delta, QString& note);
    QVariant getEmbalagem(const QString& dist, const QString& distr);

private:
    QSqlDatabase m_db;
    WriteOptions m_writeOptions;
};

} // namespace server
