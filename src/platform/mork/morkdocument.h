#pragma once

// Read-only reader of Mork, the text format of Thunderbird's folder summaries (.msf) and of old
// address books. A file is a base followed by transactions (groups) that Thunderbird appends as
// it changes things; only committed groups count, so a summary being written or cut short gives
// the state of its last commit.
//
// The document points into the text rather than copying it: values are offsets of what the text
// holds, read out when asked for, and a row keeps only the columns its reader asked for. So the
// text must outlive the document.

#include "common/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace sonavell::mork {

// What one reading may allocate, counted as it goes. The limit follows the input's size: a real
// file stays well inside it, and a hostile one is refused before it can take more.
class Budget
{
public:
    explicit Budget(qsizetype limit) : m_limit(limit) {}
    // Beside the input itself. A summary as Thunderbird writes it takes about its own size. One
    // written by a tool, a few short literal values to a message, takes about four times it, so
    // past some 20 MB such a one is refused. A small file has fixed costs.
    static Budget forInput(qsizetype inputBytes)
    {
        return Budget(3 * inputBytes + (qsizetype(16) << 20));
    }

    [[nodiscard]] bool take(qsizetype bytes)
    {
        if (bytes < 0 || bytes > m_limit - m_used)
            return false;
        m_used += bytes;
        return true;
    }
    void give(qsizetype bytes) { m_used -= bytes; }
    qsizetype used() const { return m_used; }
    // Why a reading that ran out of budget was refused.
    QString refusal() const;

private:
    qsizetype m_limit;
    qsizetype m_used = 0;
};

// A value as the text holds it: a literal (with or without escapes to undo) or one byte.
class Value
{
public:
    enum Kind : quint32 { Absent = 0, Plain = 1, Escaped = 2, Byte = 3 };
    Value() = default;
    Value(Kind kind, quint32 offset, quint32 length)
        : m_offset(offset), m_bits((quint32(kind) << 30) | length)
    {
    }
    Kind kind() const { return Kind(m_bits >> 30); }
    quint32 offset() const { return m_offset; }
    quint32 length() const { return m_bits & 0x3fffffff; }
    bool isAbsent() const { return kind() == Absent; }

private:
    quint32 m_offset = 0;
    quint32 m_bits = 0;
};

// Many small records without the copy a growing vector makes: chunks that never move.
template <typename T> class Chunked
{
public:
    static constexpr size_t kChunk = 4096;
    size_t size() const { return m_size; }
    T &operator[](size_t i) { return m_chunks[i / kChunk][i % kChunk]; }
    const T &operator[](size_t i) const { return m_chunks[i / kChunk][i % kChunk]; }
    // What it holds, as it was charged.
    qsizetype bytes() const
    {
        return qsizetype(m_chunks.size() * kChunk * sizeof(T) +
                         m_chunks.capacity() * sizeof(void *));
    }
    [[nodiscard]] bool push(Budget &budget, T value)
    {
        if (m_size == m_chunks.size() * kChunk) {
            if (m_chunks.size() == m_chunks.capacity()) {
                const size_t more = std::max<size_t>(16, m_chunks.capacity());
                if (!budget.take(qsizetype((m_chunks.capacity() + more) * sizeof(void *))))
                    return false;
                m_chunks.reserve(m_chunks.capacity() + more);
                budget.give(qsizetype((m_chunks.capacity() - more) * sizeof(void *)));
            }
            if (!budget.take(qsizetype(kChunk * sizeof(T))))
                return false;
            m_chunks.push_back(std::make_unique<T[]>(kChunk));
        }
        (*this)[m_size++] = std::move(value);
        return true;
    }

private:
    std::vector<std::unique_ptr<T[]>> m_chunks;
    size_t m_size = 0;
};

class Document
{
public:
    // Inputs larger than this are refused. Reading takes at most Budget::forInput of memory
    // beside the text, so this bounds what any summary can take (a little over 1 GB).
    static constexpr qsizetype kMaxBytes = qsizetype(256) * 1024 * 1024;

    // Rows keep the cells of `columns` only; the others are read and checked all the same. The
    // budget is charged for what the document holds, and reading stops with a reason when it
    // would be exceeded.
    [[nodiscard]] static Result<Document> parse(QByteArrayView text,
                                                const QList<QByteArray> &columns, Budget &budget);

    // Tables of one kind, ordered by scope and id.
    std::vector<quint32> tablesOfKind(QByteArrayView kind) const;
    // A table's rows in the order they were added.
    std::span<const quint32> rowsOf(quint32 table) const;
    quint64 rowId(quint32 row) const { return m_rows[row].id; }
    // The cell of columns[column], absent when the row has none (or was never written).
    Value cell(quint32 row, int column) const;
    // The value's bytes, at most `max` of them when that is not negative.
    QByteArray bytes(Value value, qsizetype max = -1) const;
    // True when the text ends inside a transaction that was never committed (Thunderbird was
    // writing, or the file was cut); its changes are not in the document.
    bool endsInUnfinishedGroup() const { return m_unfinishedGroup; }

private:
    friend class Parser;
    static constexpr quint32 kNone = 0xffffffff;

    struct Row
    {
        quint64 id = 0;
        quint32 scope = 0;
        quint32 cells = kNone; // the first of its block in m_cells, made at its first kept cell
    };
    struct Table
    {
        quint64 id = 0;
        quint32 scope = 0;
        quint32 live = 0;          // rows in it, not counting the holes cuts left
        Value kind;                // the "k" of its meta, e.g. "ns:msg:db:table:kind:msgs"
        std::vector<quint32> rows; // in the order they were added; kNone where one was cut
    };

    QByteArrayView m_text;
    int m_columns = 0;
    Chunked<Row> m_rows;
    Chunked<Value> m_cells; // m_columns a row
    Chunked<Table> m_tables;
    std::vector<QByteArray> m_scopes;
    bool m_unfinishedGroup = false;
};

} // namespace sonavell::mork
