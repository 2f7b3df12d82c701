#include "platform/thunderbird/addressbook.h"
namespace sonavell::thunderbird {
Result<QByteArray> AddressBookAsVCards(const DatabaseSnapshot &)
{
    return Result<QByteArray>::failure(QStringLiteral("not read yet"));
}
} // namespace sonavell::thunderbird
