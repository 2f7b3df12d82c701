#pragma once

// A prepared statement of a snapshot, for the readers in this folder; values only ever bound.

#include "common/result.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <utility>

namespace sonavell::thunderbird::detail {

// How many rows one reading of a database may step through in all. A damaged database can make
// SQLite hand out the same rows again and again, and every row becomes an item in memory; an
// intact one holds no more rows than its pages have room for, read a few times over.
class RowBudget
{
public:
    [[nodiscard]] static std::shared_ptr<RowBudget> forDatabase(sqlite3 *db)
    {
        qint64 bytes = 0;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT page_count * page_size FROM pragma_page_count(),"
                               " pragma_page_size()",
                               -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            bytes = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        // A row takes at least five bytes of its page.
        return std::make_shared<RowBudget>(4 * (bytes / 5) + 10000);
    }
    explicit RowBudget(qint64 rows) : m_left(rows) {}
    bool take() { return m_left-- > 0; }

private:
    qint64 m_left;
};

class Statement
{
public:
    // Rows are counted against budget, shared by the statements of one reading.
    [[nodiscard]] static Result<Statement> prepare(sqlite3 *db, const char *sql,
                                                   std::shared_ptr<RowBudget> budget)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK || !s) {
            sqlite3_finalize(s);
            return Result<Statement>::failure(QString::fromUtf8(sqlite3_errmsg(db)));
        }
        return Statement(s, std::move(budget));
    }
    Statement(Statement &&o) noexcept
        : m_s(std::exchange(o.m_s, nullptr)), m_budget(std::move(o.m_budget))
    {
    }
    Statement &operator=(Statement &&o) noexcept
    {
        std::swap(m_s, o.m_s);
        std::swap(m_budget, o.m_budget);
        return *this;
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(m_s); }

    // Starts over with new values; a null value binds NULL.
    void reset()
    {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    void bind(int index, const QByteArray &text)
    {
        if (text.isNull())
            sqlite3_bind_null(m_s, index);
        else
            sqlite3_bind_text(m_s, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, std::optional<qint64> value)
    {
        if (value)
            sqlite3_bind_int64(m_s, index, *value);
        else
            sqlite3_bind_null(m_s, index);
    }
    // True while there is a row; an error ends the rows and is kept for error().
    bool next()
    {
        const int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW) {
            if (!m_budget || m_budget->take())
                return true;
            m_error = QStringLiteral("the database hands out more rows than it can hold: it is "
                                     "damaged");
            return false;
        }
        if (rc != SQLITE_DONE)
            m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_s)));
        return false;
    }
    const QString &error() const { return m_error; }

    bool isNull(int column) const { return sqlite3_column_type(m_s, column) == SQLITE_NULL; }
    bool isInteger(int column) const { return sqlite3_column_type(m_s, column) == SQLITE_INTEGER; }
    std::optional<qint64> integer(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        return sqlite3_column_int64(m_s, column);
    }
    // The bytes of a text or blob value; null for NULL.
    QByteArray bytes(int column) const
    {
        if (isNull(column))
            return {};
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_s, column));
        const int size = sqlite3_column_bytes(m_s, column);
        return data ? QByteArray(data, size) : QByteArray("");
    }
    QString text(int column) const { return QString::fromUtf8(bytes(column)); }

private:
    Statement(sqlite3_stmt *s, std::shared_ptr<RowBudget> budget)
        : m_s(s), m_budget(std::move(budget))
    {
    }
    sqlite3_stmt *m_s = nullptr;
    std::shared_ptr<RowBudget> m_budget;
    QString m_error;
};

} // namespace sonavell::thunderbird::detail
