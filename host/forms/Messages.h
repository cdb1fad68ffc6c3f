#pragma once
// A message table: a list of "KEY|text" strings. Forms never write their texts in code;
// they look them up here by key.
#include "host/forms/Dialogs.h"

#include <QObject>
#include <QStringList>

namespace host {

class TMessages : public QObject {
    Q_OBJECT
public:
    explicit TMessages(QObject* parent = nullptr);

    QStringList items() const { return m_items; }
    void setItems(const QStringList& items) { m_items = items; }
    void addItem(const QString& key, const QString& text);

    // The text after the first "|" of the first entry whose key matches exactly.
    // An unknown key gives the key itself, so a missing text is visible but harmless.
    QString Msg(const QString& key) const;
    bool hasKey(const QString& key) const;

    // Shows the key's text through the dialog service; returns the modal result.
    int ShowMsg(const QString& key, MsgDlgType type, MsgDlgButtons buttons, int helpContext) const;

private:
    QStringList m_items;
};

} // namespace host
