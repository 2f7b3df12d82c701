#include "platform/thunderbird/snapshot.h"

namespace sonavell::thunderbird {
struct DatabaseSnapshot::Data
{
};
DatabaseSnapshot::DatabaseSnapshot(std::unique_ptr<Data> data) : m_data(std::move(data)) {}
DatabaseSnapshot::DatabaseSnapshot(DatabaseSnapshot &&) noexcept = default;
DatabaseSnapshot &DatabaseSnapshot::operator=(DatabaseSnapshot &&) noexcept = default;
DatabaseSnapshot::~DatabaseSnapshot() = default;
sqlite3 *DatabaseSnapshot::handle() const
{
    return nullptr;
}
Result<DatabaseSnapshot> DatabaseSnapshot::take(const QString &)
{
    return Result<DatabaseSnapshot>::failure(QStringLiteral("not read yet"));
}
Result<DatabaseSnapshot> DatabaseSnapshot::fromBytes(const QByteArray &)
{
    return Result<DatabaseSnapshot>::failure(QStringLiteral("not read yet"));
}
} // namespace sonavell::thunderbird
