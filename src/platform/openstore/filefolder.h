#pragma once

#include "platform/filestamp.h"
#include "platform/ical/icalreader.h"
#include "platform/mailstore.h"
#include "platform/openstore/listingcache.h"
#include "platform/vcard/vcardreader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace sonavell::openstore {

// Calendars and address books: files parsed whole.

// Calendar and contact files parsed once for all sessions and kept until they change on disk:
// one calendar file often feeds the calendar, the tasks and the notes.
class ParsedFiles
{
public:
    struct Calendar
    {
        FileStamp stamp;
        QList<ical::Component> components;
    };
    struct Cards
    {
        FileStamp stamp;
        QList<vcard::Card> cards;
    };

    Result<const Calendar *> calendar(const QByteArray &path);
    Result<const Cards *> cards(const QByteArray &path);

private:
    template <typename Entry, typename Parse>
    Result<const Entry *> get(QHash<QByteArray, Entry> &cache, const QByteArray &path, Parse parse,
                              const QString &format);

    QHash<QByteArray, Calendar> m_calendars; // by the file's path as the system spells it
    QHash<QByteArray, Cards> m_cards;
};

// What one default folder of calendar or contact files lists, in order, with each item's ID.
struct FileFolderIndex
{
    struct Entry
    {
        QByteArray file;
        QString id;
    };
    QStringList sources;
    // One per source: the file, or the folder (adding, removing or renaming files).
    QList<FileStamp> sourceStamps;
    QList<Entry> entries;
    // The records the IDs were made from, one per entry: the IDs and the items they give
    // come from one reading of the files.
    QList<ical::Component> components;
    QList<vcard::Card> cards;
    QHash<QString, int> byId;
    QHash<QByteArray, FileStamp> fileStamps;
    QList<SkippedFile> skipped;
};

enum class Records { Events, Todos, Journals, Cards };

// What a default folder other than the Inbox is made of: events, todos and journals of calendar
// files, or cards.
Records recordsOf(DefaultFolder which);

// Makes an index from records read elsewhere, source after source: each record's ID is made as
// the file folders make it, so the same event or card has the same ID whatever held it.
class FileFolderBuilder
{
public:
    FileFolderBuilder(DefaultFolder which, Records records);
    // The index being made, for what the sources add besides their records.
    FileFolderIndex &index() { return m_index; }
    // The components of the builder's kind; others are passed over.
    void add(const QByteArray &file, const QList<ical::Component> &components);
    void add(const QByteArray &file, const QList<vcard::Card> &cards);
    FileFolderIndex finish();

private:
    DefaultFolder m_which;
    Records m_records;
    FileFolderIndex m_index;
    std::vector<QByteArray> m_keys;
};

// The records of every source, a file or a folder of files, in the sources' order, as one folder.
FileFolderIndex indexFileFolder(DefaultFolder which, const QStringList &sources, Records records,
                                ParsedFiles &parsed);

// Why a listing is no folder at all: no source is a folder and not one of its files could be
// read. One unreadable file among others costs only itself.
[[nodiscard]] Status wholeFolderFailure(const FileFolderIndex &index);

// The item with the ID in the sources as they are now. known is the index of the last look,
// made again when a source or the item's file changed; an ID whose item is gone never answers
// with another item.
Result<StoreItemPtr> currentFileItem(FileFolderIndex &known, DefaultFolder which,
                                     const QStringList &sources, Records records,
                                     ParsedFiles &parsed, const QString &id);

StoreItemPtr makeFileItem(Records records, const FileFolderIndex &index, int i);

// The items as listed; later changes of the files do not reach a listing already made.
class FileFolder : public MailFolder
{
public:
    FileFolder(Records records, FileFolderIndex index,
               std::unique_ptr<ListingRecorder> recorder = {})
        : m_records(records), m_index(std::move(index)), m_recorder(std::move(recorder))
    {
    }
    int count() const override { return static_cast<int>(m_index.entries.size()); }
    Result<StoreItemPtr> item(int position) const override;

private:
    Records m_records;
    FileFolderIndex m_index;
    std::unique_ptr<ListingRecorder> m_recorder; // null: no cache
};

// A listed folder and the files it left out.
struct ListedFileFolder
{
    std::shared_ptr<MailFolder> folder;
    QList<SkippedFile> skipped;
};

// The folder of the sources as indexFileFolder() lists it, or, with a cache and while no source
// or file of them changed, as the cache tells it without parsing a file. Fails as
// wholeFolderFailure() says.
Result<ListedFileFolder> listFileFolder(DefaultFolder which, const QStringList &sources,
                                        Records records, ParsedFiles &parsed,
                                        const std::shared_ptr<ListingCache> &cache);

} // namespace sonavell::openstore
