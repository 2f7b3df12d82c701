/*
 * Checks an item's kind before it is used as that kind; the item is returned on success and
 * destroyed on failure.
 */
#include "platform/mailstore.h"

namespace sonavell {

Result<StoreItemPtr> TakeAs(StoreItemPtr item, ItemKind kind)
{
    if (!item)
        return Result<StoreItemPtr>::failure(QStringLiteral("no item"));
    if (item->kind() != kind)
        return Result<StoreItemPtr>::failure(QStringLiteral("item is of another kind"));
    return Result<StoreItemPtr>(std::move(item));
}

} // namespace sonavell
