/*
 * Reads one store item into a detail table of names and values laid out by its kind's row, and
 * finds values in such a table by name. OutlookSession opens the store session on first use and
 * keeps the last item read of each kind. LoadDetails holds the session's guard for the whole read,
 * and the per-kind readers reach it through their table rows. Values are cast to each layout row's
 * type as they go in, and DetailText turns them back into text for a locale.
 */
#include "items/itemdetails.h"

#include "common/valuetext.h"
#include "items/detaillayouts.h"
#include "items/itemkinds.h"

#include <QCoreApplication>
#include <QDateTime>

namespace sonavell {

Result<MailSession *> OutlookSession::session()
{
    // A failed open leaves m_session empty, so the next call tries again.
    if (!m_session) {
        auto opened = m_app.getNamespace(QStringLiteral("MAPI"));
        if (!opened)
            return Result<MailSession *>::failure(opened.error());
        m_session = std::move(*opened);
    }
    return Result<MailSession *>(m_session.get());
}

const StoreItem *OutlookSession::current(ItemKind kind) const
{
    const auto it = m_current.find(kind);
    return it == m_current.end() ? nullptr : it->second.get();
}

void OutlookSession::setCurrent(ItemKind kind, StoreItemPtr item)
{
    // Assigning over an existing entry replaces the item held for this kind, so only the latest
    // one is kept.
    m_current[kind] = std::move(item);
}

namespace {

QVariant asLayoutType(const QVariant &v, DetailValue type)
{
    // A flag or number the item never set reads as its unset value; only text and dates may be
    // missing.
    if (!v.isValid())
        return type == DetailValue::Bool                                  ? QVariant(false)
               : type == DetailValue::Int || type == DetailValue::Minutes ? QVariant(0)
                                                                          : QVariant();
    // A date that does not convert, such as text that is no date, becomes an invalid value, not a
    // default date. Minutes reads the same as Int, as a whole number.
    switch (type) {
    case DetailValue::None:
        return {};
    case DetailValue::Text:
        return v.toString();
    case DetailValue::Date: {
        const QDateTime d = v.toDateTime();
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case DetailValue::Bool:
        return v.toBool();
    case DetailValue::Int:
    case DetailValue::Minutes:
        return v.toInt();
    }
    return {};
}

void processPendingMessages(ItemReadGuard &guard)
{
    // The pause lasts only while queued events run. A handler that starts a detail read sees the
    // guard pausing and is turned away at the top of LoadDetails.
    const ItemReadGuard::Pause pause(guard);
    QCoreApplication::processEvents();
}

} // namespace

Status LoadDetails(const ItemKindRow &kind, OutlookSession &session, const RecID &recId,
                   ItemArray &items)
{
    const std::span<const DetailRow> layout = kind.layout;
    // A read started from inside another one's pause would rebuild the table under it.
    if (session.guard().isPausing())
        return Status::failure(QStringLiteral("another item is being read"));
    // Held until the return, so every exit, failing or not, releases it.
    const ItemReadGuard::Hold hold(session.guard());

    // The table is sized to the layout before anything below can fail.
    items.reset(static_cast<int>(layout.size()), DetailColumn::Count);
    auto mapi = session.session();
    if (!mapi)
        return Status::failure(mapi.error());
    auto found = (*mapi)->itemFromId(recId);
    if (!found)
        return Status::failure(found.error());
    auto taken = TakeAs(std::move(*found), kind.storeKind);
    if (!taken)
        return Status::failure(taken.error());

    StoreItemPtr heldWhileRead;
    const StoreItem *item = nullptr;
    // With keepsCurrentItem the item outlives the read as the session's current item of its kind;
    // otherwise heldWhileRead keeps it alive until the return. Either way the pointer stays valid
    // across the pauses, because no other read can replace the current item while this one is
    // paused.
    if (kind.keepsCurrentItem) {
        session.setCurrent(kind.storeKind, std::move(*taken));
        item = session.current(kind.storeKind);
    } else {
        heldWhileRead = std::move(*taken);
        item = heldWhileRead.get();
    }

    if (kind.pausesWhileReading)
        processPendingMessages(session.guard());
    // A row typed None gets no value even when it has a name.
    for (size_t row = 0; row < layout.size(); ++row) {
        if (layout[row].value == DetailValue::None)
            continue;
        const QVariant v = item->property(QLatin1String(layout[row].name));
        items.setCell(static_cast<int>(row), DetailColumn::Value,
                      asLayoutType(v, layout[row].value));
    }
    // A row with a null name keeps an empty name cell, which the lookups below read as "".
    for (size_t row = 0; row < layout.size(); ++row) {
        if (layout[row].name)
            items.setCell(static_cast<int>(row), DetailColumn::Name,
                          QString::fromLatin1(layout[row].name));
    }
    if (kind.pausesWhileReading)
        processPendingMessages(session.guard());
    return Status::success();
}

Status LoadMailDetails(OutlookSession &session, const RecID &recId, ItemArray &items)
{
    return LoadDetails(*ItemKindOf(ItemKind::Mail), session, recId, items);
}

Status LoadTaskDetails(OutlookSession &session, const RecID &recId, ItemArray &items)
{
    return LoadDetails(*ItemKindOf(ItemKind::Task), session, recId, items);
}

Status LoadNoteDetails(OutlookSession &session, const RecID &recId, ItemArray &items)
{
    return LoadDetails(*ItemKindOf(ItemKind::Note), session, recId, items);
}

Status LoadAppointmentDetails(OutlookSession &session, const RecID &recId, ItemArray &items)
{
    return LoadDetails(*ItemKindOf(ItemKind::Appointment), session, recId, items);
}

Status LoadContactDetails(OutlookSession &session, const RecID &recId, ItemArray &items)
{
    return LoadDetails(*ItemKindOf(ItemKind::Contact), session, recId, items);
}

Status LoadDetails(const MessageType &type, OutlookSession &session, const RecID &recId,
                   ItemArray &items)
{
    const ItemKindRow *kind = ItemKindOf(type);
    if (!kind)
        return Status::failure(QStringLiteral("no reader for items of type %1").arg(type));
    // detailReader is one of the per-kind readers above, which look the row up again by store kind
    // and call the row-based LoadDetails.
    return kind->detailReader(session, recId, items);
}

QVariant ValueInItemArray(const ItemArray &items, const QString &strKey)
{
    // A linear scan per call; DetailRowsByName suits asking many names of one item.
    for (int row = 0; row < items.rowCount(); ++row) {
        if (items.cell(row, DetailColumn::Name).toString() == strKey)
            return items.cell(row, DetailColumn::Value);
    }
    return {};
}

QString LocateValueInItemArray(const ItemArray &items, const QString &strKey, const QLocale &locale)
{
    for (int row = 0; row < items.rowCount(); ++row) {
        if (items.cell(row, DetailColumn::Name).toString() == strKey)
            return DetailText(items, row, locale);
    }
    return QString();
}

QHash<QString, int> DetailRowsByName(const ItemArray &items)
{
    QHash<QString, int> rows;
    rows.reserve(items.rowCount());
    // Backwards, so that the first row of a name is the one kept.
    for (int row = items.rowCount() - 1; row >= 0; --row)
        rows.insert(items.cell(row, DetailColumn::Name).toString(), row);
    return rows;
}

QString DetailText(const ItemArray &items, int row, const QLocale &locale)
{
    // The -1 that a missing name gives reads as "" here, not "Not Available".
    if (row < 0 || row >= items.rowCount())
        return QString();
    const QString text = VariantToText(items.cell(row, DetailColumn::Value), locale);
    return text.isEmpty() ? QStringLiteral("Not Available") : text;
}

} // namespace sonavell
