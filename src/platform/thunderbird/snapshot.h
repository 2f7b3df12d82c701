#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct sqlite3;

namespace sonavell::thunderbird {

// A consistent private copy of a SQLite database that Thunderbird may hold open, locked or be
// writing: the database is copied with its journal or write-ahead log into a folder of our own
// and opened there, so the profile's files are never opened by SQLite, locked or changed.
// Only regular files are copied, each no further than the size it had when opened and none
// larger than a database can be: a log that is a FIFO or a link to a device fails the snapshot.
// A copy whose files changed while it was taken is taken again, a few times; the copy is opened
// query-only, with SQLite's limits and defensive settings against a hostile file, and its
// folder (mode 0700) is removed with the snapshot.
class DatabaseSnapshot
{
public:
    [[nodiscard]] static Result<DatabaseSnapshot> take(const QString &path);
    // A database given as the bytes of its file (no log).
    [[nodiscard]] static Result<DatabaseSnapshot> fromBytes(const QByteArray &file);
    // Removes the copies that runs which were killed left in the temporary folder: only our
    // own folders, of processes that are gone. Done by the first snapshot of each run; returns
    // how many were removed.
    static int clearStaleCopies();

    DatabaseSnapshot(DatabaseSnapshot &&) noexcept;
    DatabaseSnapshot &operator=(DatabaseSnapshot &&) noexcept;
    ~DatabaseSnapshot();

    sqlite3 *handle() const;

private:
    struct Data;
    explicit DatabaseSnapshot(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

} // namespace sonavell::thunderbird
