#pragma once

#include "common/result.h"
#include "platform/thunderbird/snapshot.h"

#include <QByteArray>

namespace sonavell::thunderbird {

// Every contact of an address book database (abook.sqlite and its kind) as vCard text, one card
// after the other, in the order of the cards' first rows: each card's "_vCard" property, or
// for a card without one, a card made from its DisplayName, names and e-mail properties.
[[nodiscard]] Result<QByteArray> AddressBookAsVCards(const DatabaseSnapshot &db);

} // namespace sonavell::thunderbird
