#pragma once
// The server object "Pla00119.rdmConfigMes": its three methods called by name with
// positional arguments.
//   GetConfig(branch, service, month)  -> [config packet, card parameters packet]
//   GravaConfig(delta, note by ref)    -> "" or the reason nothing was stored
//   getEmbalagem(dist, distr)          -> packet of packaging choices
//   GetMesesConfig(branch, service)    -> months with a configuration, with row counts
//   GetHistorico(branch, service, month, beforeId, pageSize) -> a page of the history
//   GetAlteracoesHistorico(id)         -> the changed rows of one history entry
//   GetUltimaAlteracao(branch, service, month) -> newest entry by another user, or null
// (the history shapes are in server/ConfigHistory.h)
// Method names match without regard to case, like the late-bound calls of the client
// platform. Wrong argument counts or types and unknown methods throw host::Error (the
// caller turns it into an error reply). A database failure while reading comes back
// inside the result ({"serverError": text}, host/net/ServerResult.h).
//
// The database connection outlives database restarts: before a write and after a request
// failed, a cheap query tells whether the connection still works, and a broken one is
// opened again. A failed read is then retried once; a write that failed is not (it
// reports the failure, and the client's next write goes through the new connection). A connection that cannot be opened again
// is tried again at the next request. An SQLite file that was replaced is followed; one
// that was removed is reported rather than silently written to.
#include "server/ConfigWriter.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

namespace server {

// What a request says besides its method and arguments.
struct CallContext {
    std::optional<QString> user;
    // GravaConfig only: the client's identifier for this write (server/WriteIds.h).
    std::optional<QString> writeId;
};

class RdmConfigMes {
public:
    RdmConfigMes(QSqlDatabase db, WriteOptions writeOptions = {});

    QVariant invoke(const QString& method, QVariantList& args, const CallContext& context = {});

    QVariant GetConfig(const QString& branch, const QString& service, const QDate& month);
    QVariant GravaConfig(const QVariant& delta, QString& note, const QString& writeId = QString());
    QVariant getEmbalagem(const QString& dist, const QString& distr);


private:
    enum class Link { Alive, Reopened, Down };

    // Before a request: opens a closed connection again and follows a replaced SQLite
    // file. Returns why the database cannot be used, or nothing.
    std::optional<QString> prepareConnection();
    // Before a write and after a failed request: is the connection still usable, was it opened again, or is
    // the database out of reach (m_downReason says why)?
    Link checkLink();
    bool reopen();
    QVariant readWithRetry(const std::function<QVariant()>& read);

    QSqlDatabase m_db;
    WriteOptions m_writeOptions;
    // SQLite: the file the connection has open (device and inode), to notice a file
    // that was removed or replaced under the server.
    std::optional<std::pair<quint64, quint64>> m_fileId;
    QString m_downReason;
    // The user name of the request being answered: written into the history, and the one
    // whose own writes the newest-entry question leaves out.
    QString m_caller;
};

} // namespace server
