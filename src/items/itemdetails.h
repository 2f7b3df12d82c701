#pragma once

#include "common/itemarray.h"
#include "common/itemreadguard.h"
#include "common/messagetype.h"
#include "common/result.h"
#include "platform/mailstore.h"

#include <QHash>
#include <QLocale>
#include <QString>

#include <map>
#include <memory>

namespace sonavell {

struct ItemKindRow;

// The session the detail readers share: opened by the first read and kept, with the item most
// recently read of each kind and the guard that keeps a second read out of a running one.
class OutlookSession
{
public:
    explicit OutlookSession(MailClient &app) : m_app(app) {}
    OutlookSession(const OutlookSession &) = delete;
    OutlookSession &operator=(const OutlookSession &) = delete;

    // Opens the session on first use; later calls give the same one.
    Result<MailSession *> session();
    bool isOpen() const { return m_session != nullptr; }

    ItemReadGuard &guard() { return m_guard; }
    const ItemReadGuard &guard() const { return m_guard; }

    // The last mail, task, appointment or contact read; null before the first of its kind.
    const StoreItem *current(ItemKind kind) const;
    void setCurrent(ItemKind kind, StoreItemPtr item);

private:
    MailClient &m_app;
    std::unique_ptr<MailSession> m_session;
    ItemReadGuard m_guard;
    std::map<ItemKind, StoreItemPtr> m_current;
};

// Rebuilds items as the detail table of the kind, filled from the item with that entry ID. A
// flag or number the item does not carry reads as False or 0. A failure (no store, no such item,
// an item of another kind, a read started while another one waits for window messages) is
// returned; the table may then be partly filled.
Status LoadDetails(const ItemKindRow &kind, OutlookSession &session, const RecID &recId,
                   ItemArray &items);

// The readers of the five kinds, as their rows name them.
Status LoadMailDetails(OutlookSession &session, const RecID &recId, ItemArray &items);
// Lets pending window messages run twice during the read.
Status LoadTaskDetails(OutlookSession &session, const RecID &recId, ItemArray &items);
Status LoadNoteDetails(OutlookSession &session, const RecID &recId, ItemArray &items);
Status LoadAppointmentDetails(OutlookSession &session, const RecID &recId, ItemArray &items);
Status LoadContactDetails(OutlookSession &session, const RecID &recId, ItemArray &items);

// The reader of a message type's row; a failure for a type that is none of the five.
Status LoadDetails(const MessageType &type, OutlookSession &session, const RecID &recId,
                   ItemArray &items);

// The value of the first detail row named strKey (exact case) as it was read; invalid when no
// row has that name.
QVariant ValueInItemArray(const ItemArray &items, const QString &strKey);
// The value of the first detail row named strKey (exact case) as text in the locale; "Not
// Available" when that text is empty; "" when no row has that name.
QString LocateValueInItemArray(const ItemArray &items, const QString &strKey,
                               const QLocale &locale = QLocale());
// For asking many names of one item: each name to its first detail row.
QHash<QString, int> DetailRowsByName(const ItemArray &items);
// A detail row's value as LocateValueInItemArray gives it; "" for a row that is not there (-1).
QString DetailText(const ItemArray &items, int row, const QLocale &locale = QLocale());

} // namespace sonavell
