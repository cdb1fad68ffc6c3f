/*
 * A keyed message table stored as "KEY|text" strings. Msg and hasKey scan the list in order and
 * take the first entry whose key matches; ShowMsg shows the looked-up text through the replaceable
 * dialog service.
 */
#include "host/forms/Messages.h"

namespace host {

namespace {

// Splits "KEY|text" at the first bar; an entry without a bar has an empty text.
bool splitEntry(const QString& entry, QString* key, QString* text)
{
    // Only the first bar separates key from text, so the text itself may contain bars.
    const qsizetype bar = entry.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        *key = entry;
        text->clear();
        // Returning false makes lookups skip entries without a bar.
        return false;
    }
    *key = entry.left(bar);
    *text = entry.mid(bar + 1);
    return true;
}

} // namespace

TMessages::TMessages(QObject* parent)
    : QObject(parent)
{
}

void TMessages::addItem(const QString& key, const QString& text)
{
    // Duplicates are appended, not replaced, so the entry added first for a key is the one Msg
    // returns.
    m_items.append(key + QLatin1Char('|') + text);
}

QString TMessages::Msg(const QString& key) const
{
    QString entryKey;
    QString text;
    for (const QString& entry : m_items) {
        if (splitEntry(entry, &entryKey, &text) && entryKey == key)
            return text;
    }
    // An unknown key comes back as the text itself.
    return key;
}

bool TMessages::hasKey(const QString& key) const
{
    QString entryKey;
    QString text;
    for (const QString& entry : m_items) {
        if (splitEntry(entry, &entryKey, &text) && entryKey == key)
            return true;
    }
    return false;
}

int TMessages::ShowMsg(const QString& key, MsgDlgType type, MsgDlgButtons buttons, int helpContext) const
{
    // An unknown key is shown as is and returns the pressed button's ModalResult.
    return dialogs().messageDlg(Msg(key), type, buttons, helpContext);
}

} // namespace host
