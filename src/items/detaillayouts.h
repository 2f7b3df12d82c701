#pragma once

#include "common/messagetype.h"

#include <QString>

#include <array>
#include <span>

namespace sonavell {

// What a detail row's value cell holds. Minutes is a whole number that is a length in minutes.
enum class DetailValue { None, Text, Date, Bool, Int, Minutes };

struct DetailRow
{
    const char *name; // nullptr: the row has no name
    DetailValue value;
};

// Column layout of the detail table.
namespace DetailColumn {
constexpr int Value = 0;
constexpr int Name = 1;
constexpr int Count = 2;
} // namespace DetailColumn

// The rows each detail reader fills, in row order.
std::span<const DetailRow> MailDetailLayout();
std::span<const DetailRow> TaskDetailLayout();
std::span<const DetailRow> NoteDetailLayout();
std::span<const DetailRow> AppointmentDetailLayout();
std::span<const DetailRow> ContactDetailLayout();

// The property names the options dialog offers per kind, one position per layout row.
using InboxPropArray = std::array<QString, 45>;
using TaskPropArray = std::array<QString, 35>;
using NotePropArray = std::array<QString, 6>;
using AppointmentPropArray = std::array<QString, 30>;
using ContactPropArray = std::array<QString, 127>;

void SetupInboxPropArray(InboxPropArray &catalogue);
void SetupTaskPropArray(TaskPropArray &catalogue);
void SetupNotePropArray(NotePropArray &catalogue);
void SetupAppointmentPropArray(AppointmentPropArray &catalogue);
void SetupContactPropArray(ContactPropArray &catalogue);

} // namespace sonavell
