#include "items/itemdetails.h"

#include "common/valuetext.h"
#include "items/detaillayouts.h"

#include <QCoreApplication>
#include <QDateTime>

namespace sonavell {

Result<MailSession *> OutlookSession::session()
{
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
    m_current[kind] = std::move(item);
}

namespace {

QVariant asLayoutType(const QVariant &v, DetailValue type)
{
    if (!v.isValid())
        return {};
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
        return v.toInt();
    }
    return {};
}

void processPendingMessages(ItemReadGuard &guard)
{
    const ItemReadGuard::Pause pause(guard);
    QCoreApplication::processEvents();
}

Status readDetails(OutlookSession &session, const RecID &recId, ItemArray &items, ItemKind kind,
                   std::span<const DetailRow> layout, bool pauses)
{
    // A read started from inside another one's pause would rebuild the table under it.
    if (session.guard().isPausing())
        return Status::failure(QStringLiteral("another item is being read"));
    const ItemReadGuard::Hold hold(session.guard());

    items.reset(static_cast<int>(layout.size()), DetailColumn::Count);
    auto mapi = session.session();
    if (!mapi)
        return Status::failure(mapi.error());
    auto found = (*mapi)->itemFromId(recId);
    if (!found)
        return Status::failure(found.error());
    auto taken = TakeAs(std::move(*found), kind);
    if (!taken)
        return Status::failure(taken.error());

    // Notes are held only while read; the other kinds stay the current item of their kind.
    StoreItemPtr note;
    const StoreItem *item = nullptr;
    if (kind == ItemKind::Note) {
        note = std::move(*taken);
        item = note.get();
    } else {
        session.setCurrent(kind, std::move(*taken));
        item = session.current(kind);
    }

    if (pauses)
        processPendingMessages(session.guard());
    for (size_t row = 0; row < layout.size(); ++row) {
        if (layout[row].value == DetailValue::None)
            continue;
        const QVariant v = item->property(QLatin1String(layout[row].name));
        items.setCell(static_cast<int>(row), DetailColumn::Value,
                      asLayoutType(v, layout[row].value));
    }
    for (size_t row = 0; row < layout.size(); ++row) {
        if (layout[row].name)
            items.setCell(static_cast<int>(row), DetailColumn::Name,
                          QString::fromLatin1(layout[row].name));
    }
    if (pauses)
        processPendingMessages(session.guard());
    return Status::success();
}

} // namespace

Status LoadMailDetails(OutlookSession &session, const RecID &recId, ItemArray &items)
{
    return readDetails(session, recId, items, ItemKind::Mail, MailDetailLayout(), false);
}

Status LoadTaskDetails(OutlookSession &session, const RecID &recId, ItemArray &items)
{
    return readDetails(session, recId, items, ItemKind::Task, TaskDetailLayout(), true);
}

Status LoadNoteDetails(OutlookSession &session, const RecID &recId, ItemArray &items)
{
    return readDetails(session, recId, items, ItemKind::Note, NoteDetailLayout(), false);
}

Status LoadAppointmentDetails(OutlookSession &session, const RecID &recId, ItemArray &items)
{
    return readDetails(session, recId, items, ItemKind::Appointment, AppointmentDetailLayout(),
                       false);
}

Status LoadContactDetails(OutlookSession &session, const RecID &recId, ItemArray &items)
{
    return readDetails(session, recId, items, ItemKind::Contact, ContactDetailLayout(), false);
}

Status LoadDetails(const MessageType &type, OutlookSession &session, const RecID &recId,
                   ItemArray &items)
{
    if (type == MessageTypes::Mail)
        return LoadMailDetails(session, recId, items);
    if (type == MessageTypes::Tasks)
        return LoadTaskDetails(session, recId, items);
    if (type == MessageTypes::Notes)
        return LoadNoteDetails(session, recId, items);
    if (type == MessageTypes::Appointments)
        return LoadAppointmentDetails(session, recId, items);
    if (type == MessageTypes::Contacts)
        return LoadContactDetails(session, recId, items);
    return Status::failure(QStringLiteral("no reader for items of type %1").arg(type));
}

QString LocateValueInItemArray(const ItemArray &items, const QString &strKey, const QLocale &locale)
{
    for (int row = 0; row < items.rowCount(); ++row) {
        if (items.cell(row, DetailColumn::Name).toString() != strKey)
            continue;
        const QString text = VariantToText(items.cell(row, DetailColumn::Value), locale);
        return text.isEmpty() ? QStringLiteral("Not Available") : text;
    }
    return QString();
}

} // namespace sonavell
