#pragma once

#include "common/itemarray.h"
#include "platform/mailstore.h"

namespace sonavell {

// Column layout of the header table.
namespace HeaderColumn {
constexpr int EntryID = 0;
constexpr int UnRead = 1;
constexpr int Caption = 2;
constexpr int Count = 3;
} // namespace HeaderColumn

// Each loader rebuilds items as the header table of one default folder: one row per position
// of the folder plus an empty last row. A row that is not listed keeps an empty caption. When
// the folder cannot be read the table is one empty row.
void GetAppointmentHeaders(MailClient &app, ItemArray &items);
void GetContactHeaders(MailClient &app, ItemArray &items);
void GetInboxHeaders(MailClient &app, ItemArray &items);
void GetTaskHeaders(MailClient &app, ItemArray &items);
void GetNoteHeaders(MailClient &app, ItemArray &items);

} // namespace sonavell
