#pragma once

// Read-only reader of Mork, the text format of Thunderbird's folder summaries (.msf) and of old
// address books. A file is a base followed by transactions (groups) that Thunderbird appends as
// it changes things; only committed groups count, so a summary being written or cut short gives
// the state of its last commit.

#include "common/result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <map>
#include <utility>
#include <vector>

namespace sonavell::mork {

// A row's or a table's identity: its scope (a name such as "ns:msg:db:row:scope:msgs:all", or
// "m") and its id within the scope.
using Oid = std::pair<QByteArray, quint64>;
// Column name to value, the value's bytes as stored (Thunderbird stores UTF-8 and hex numbers).
using Cells = std::map<QByteArray, QByteArray>;

struct Table
{
    QByteArray kind;       // the "k" of the table's meta, e.g. "ns:msg:db:table:kind:msgs"
    std::vector<Oid> rows; // in the order they were added
};

class Document
{
public:
    // Inputs larger than this are refused: memory use grows with the input (up to some twenty
    // times its size for hostile input), and the largest real summaries are far below it.
    static constexpr qsizetype kMaxBytes = qsizetype(256) * 1024 * 1024;

    [[nodiscard]] static Result<Document> parse(QByteArrayView text);

    // nullptr when no such row was written.
    const Cells *row(const Oid &oid) const;
    // Tables of one kind, by scope and id.
    std::vector<const Table *> tablesOfKind(QByteArrayView kind) const;
    // True when the text ends inside a transaction that was never committed (Thunderbird was
    // writing, or the file was cut); its changes are not in the document.
    bool endsInUnfinishedGroup() const { return m_unfinishedGroup; }

private:
    friend class Parser;
    std::map<Oid, Cells> m_rows;
    std::map<Oid, Table> m_tables;
    bool m_unfinishedGroup = false;
};

} // namespace sonavell::mork
