#pragma once

#include "common/itemarray.h"
#include "common/result.h"
#include "platform/mailstore.h"

namespace sonavell {

struct ItemKindRow;

// Column layout of the header table.
namespace HeaderColumn {
constexpr int EntryID = 0;
constexpr int UnRead = 1;
constexpr int Caption = 2;
constexpr int Count = 3;
} // namespace HeaderColumn

// Rebuilds items as the header table of the kind's default folder: one row per position of the
// folder plus an empty last row. A row that is not listed keeps an empty caption. When the folder
// cannot be read the table is one empty row and the reason is returned.
Status LoadHeaders(const ItemKindRow &kind, MailClient &app, ItemArray &items);

// The loaders of the five kinds, as their rows name them.
Status GetAppointmentHeaders(MailClient &app, ItemArray &items);
Status GetContactHeaders(MailClient &app, ItemArray &items);
Status GetInboxHeaders(MailClient &app, ItemArray &items);
Status GetTaskHeaders(MailClient &app, ItemArray &items);
Status GetNoteHeaders(MailClient &app, ItemArray &items);

} // namespace sonavell
