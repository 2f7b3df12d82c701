#pragma once

#include <QString>

namespace sonavell {

// The category key of an item: the key of its tree root and the first argument of the commands
// that speak or save it.
using MessageType = QString;
// An item's entry identifier: key and tag of its tree node.
using RecID = QString;

namespace MessageTypes {
inline const MessageType Appointments = QStringLiteral("Appointments");
inline const MessageType Contacts = QStringLiteral("Contacts");
inline const MessageType Mail = QStringLiteral("Mail");
inline const MessageType Tasks = QStringLiteral("Tasks");
inline const MessageType Notes = QStringLiteral("Notes");
} // namespace MessageTypes

} // namespace sonavell
