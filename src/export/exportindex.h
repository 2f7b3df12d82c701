#pragma once

#include "common/result.h"

#include <QHash>
#include <QString>

namespace sonavell {

// What the index knows of one file it made.
struct IndexEntry
{
    QString itemId;
    QString digest; // SHA-256 of the narration markup, hex
    QString voiceId;
    // The pace and the loudness it was spoken at, in percent.
    int rate = 100;
    int volume = 100;
    bool operator==(const IndexEntry &) const = default;
};

// The index beside the exported files: file name (no folder) -> the item it was made from.
class ExportIndex
{
public:
    static QString FileName();

    // The index of a folder; empty when it has none. A damaged index fails: the caller says so
    // and starts afresh rather than trusting it.
    [[nodiscard]] static Result<ExportIndex> Read(const QString &folder);
    // Replaces the folder's index whole or not at all; entries whose file is gone are left out.
    [[nodiscard]] Status write(const QString &folder) const;

    // True when the file exists and its entry is that one.
    bool unchanged(const QString &folder, const QString &fileName, const IndexEntry &entry) const;
    void set(const QString &fileName, const IndexEntry &entry)
    {
        m_entries.insert(fileName, entry);
    }
    void remove(const QString &fileName) { m_entries.remove(fileName); }
    const QHash<QString, IndexEntry> &entries() const { return m_entries; }

private:
    QHash<QString, IndexEntry> m_entries;
};

// The digest the index keeps of a narration's markup.
QString NarrationDigest(const QString &markup);

} // namespace sonavell
