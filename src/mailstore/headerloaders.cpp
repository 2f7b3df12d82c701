/*
 * Fills a header table for one kind of item from one default folder of the MAPI namespace, one row
 * per folder position, holding the entry ID, a caption from a per-kind function and, for the inbox
 * only, the unread flag. The five public loaders differ only in folder, item kind and caption
 * function, and all go through loadHeaders. The inbox loader also leaves out non-delivery reports
 * and mails whose body starts with markup.
 */
#include "mailstore/headerloaders.h"

#include "common/valuetext.h"

namespace sonavell {

namespace {

using CaptionFn = QString (*)(const StoreItem &);

QString text(const StoreItem &item, const char *name)
{
    return item.property(QLatin1String(name)).toString();
}

QString subjectCaption(const StoreItem &item)
{
    return text(item, "Subject");
}

QString appointmentCaption(const StoreItem &item)
{
    // Gives "Subject Start-End", with both dates in DateToText's form.
    return text(item, "Subject") + QLatin1Char(' ') +
           DateToText(item.property(QStringLiteral("Start")).toDateTime()) + QLatin1Char('-') +
           DateToText(item.property(QStringLiteral("End")).toDateTime());
}

QString mailCaption(const StoreItem &item)
{
    return text(item, "SenderName") + QLatin1Char('-') + text(item, "Subject");
}

// Strips only space characters at both ends, not tabs or line breaks: "  <p> " gives "<p>".
QString trimSpaces(const QString &s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && s[from] == QLatin1Char(' '))
        ++from;
    while (to > from && s[to - 1] == QLatin1Char(' '))
        --to;
    return s.mid(from, to - from);
}

void loadHeaders(MailClient &app, ItemArray &items, DefaultFolder which, ItemKind kind,
                 CaptionFn caption)
{
    const bool inbox = which == DefaultFolder::Inbox;
    // A single empty row is what the caller gets when the namespace or folder cannot be had,
    // because the early returns leave it.
    items.reset(1, HeaderColumn::Count);
    auto session = app.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        return;
    auto folder = (*session)->defaultFolder(which);
    if (!folder)
        return;
    const int count = (*folder)->count();
    items.reset(count + 1, HeaderColumn::Count);
    for (int position = 1; position <= count; ++position) {
        // The row follows the folder's 1-based position, so a skipped item leaves its row empty
        // instead of closing the gap: with three items where the second is a report, rows 0 and 2
        // are filled, and row 1 and the extra row 3 stay empty.
        const int row = position - 1;
        // An item the store cannot read, or of another kind than its folder, costs only itself.
        auto item = (*folder)->item(position);
        if (!item)
            continue;
        // This runs on the raw item, before TakeAs, so a report is dropped before the kind check.
        if (inbox && (*item)->defaultText().contains(QLatin1String("Undeliverable:")))
            continue;
        auto taken = TakeAs(std::move(*item), kind);
        if (!taken)
            continue;
        const StoreItem &it = **taken;
        if (inbox && trimSpaces(text(it, "Body")).startsWith(QLatin1Char('<')))
            continue;
        items.setCell(row, HeaderColumn::EntryID, it.entryId());
        if (inbox)
            items.setCell(row, HeaderColumn::UnRead, it.property(QStringLiteral("UnRead")).toBool());
        items.setCell(row, HeaderColumn::Caption, caption(it));
    }
}

} // namespace

void GetAppointmentHeaders(MailClient &app, ItemArray &items)
{
    loadHeaders(app, items, DefaultFolder::Calendar, ItemKind::Appointment, appointmentCaption);
}

void GetContactHeaders(MailClient &app, ItemArray &items)
{
    loadHeaders(app, items, DefaultFolder::Contacts, ItemKind::Contact, subjectCaption);
}

void GetInboxHeaders(MailClient &app, ItemArray &items)
{
    loadHeaders(app, items, DefaultFolder::Inbox, ItemKind::Mail, mailCaption);
}

void GetTaskHeaders(MailClient &app, ItemArray &items)
{
    loadHeaders(app, items, DefaultFolder::Tasks, ItemKind::Task, subjectCaption);
}

void GetNoteHeaders(MailClient &app, ItemArray &items)
{
    loadHeaders(app, items, DefaultFolder::Notes, ItemKind::Note, subjectCaption);
}

} // namespace sonavell
