/*
 * Reads Outlook data files (.pst and .ost) through libpff and serves them as a mail session whose
 * default folders hand out whole items. OutlookFileClient::getNamespace makes a PstSession over a
 * shared PstFile, and the PstFile reopens the file as a new OpenFile whenever its stamp changes.
 * OpenFile finds the default folders: the inbox from the receive folder table, and the others from
 * entry IDs or by class beside the inbox. It also turns libpff items into PstItems through
 * propertiesOf and valueOf. PstFolder reads messages by position, finds its folder again in a new
 * opening, and may replay or record a listing cache; libpff calls on a shared opening are made
 * holding the PstFile's mutex.
 */
#include "platform/pststore/pststore.h"

#include "common/filehelpers.h"
#include "platform/filestamp.h"
#include "platform/openstore/listingcache.h"
#include "platform/pststore/pstitem.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <libpff.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace sonavell {

using namespace pststore;

namespace {

// libpff reports in chains of "function: message." lines, the first one the cause.
class PffError
{
public:
    // Owns the error chain that libpff writes through operator& and frees it when the PffError
    // goes out of scope.
    ~PffError() { libpff_error_free(&m_error); }
    // Taking the address yields the inner pointer's address, so a PffError can be passed straight
    // where libpff wants a libpff_error_t **, as in libpff_check_file_signature(name, &error).
    libpff_error_t **operator&() { return &m_error; }
    // Keeps only the first backtrace line, stripped of its "function: " prefix and final period:
    // "libpff_file_open: unable to open file." becomes "unable to open file", which fits the
    // callers' "cannot be read: %2." messages.
    QString cause() const
    {
        if (!m_error)
            return QStringLiteral("unknown error");
        char buffer[2048] = {};
        libpff_error_backtrace_sprint(m_error, buffer, sizeof buffer);
        QString line = QString::fromUtf8(buffer).section(QLatin1Char('\n'), 0, 0).trimmed();
        // colon > 0 needs some text before the separator, so a line that begins with ": " is kept
        // whole.
        if (const qsizetype colon = line.indexOf(QLatin1String(": ")); colon > 0)
            line = line.mid(colon + 2);
        if (line.endsWith(QLatin1Char('.')))
            line.chop(1);
        return line;
    }

private:
    libpff_error_t *m_error = nullptr;
};

// Move-only owner of one libpff item that frees it on destruction; calls write into it through
// &h.item. Move assignment is deleted, so a held item is never overwritten in place.
struct ItemHandle
{
    libpff_item_t *item = nullptr;
    ItemHandle() = default;
    ItemHandle(ItemHandle &&other) noexcept : item(std::exchange(other.item, nullptr)) {}
    ItemHandle(const ItemHandle &) = delete;
    ItemHandle &operator=(const ItemHandle &) = delete;
    ItemHandle &operator=(ItemHandle &&) = delete;
    ~ItemHandle() { libpff_item_free(&item, nullptr); }
    // Tests false when the lookup that should have filled it failed or was never made.
    explicit operator bool() const { return item != nullptr; }
};

// How Outlook finds each default folder: the inbox as the receive folder, the others by the
// entry ID property the root folder carries (and by their class where that ID names no node).
struct FolderFacts
{
    DefaultFolder folder;
    // Used in PstSession::defaultFolder's error messages.
    const char *name;
    quint16 entryIdTag; // 0: the receive folder
    // Compared, ignoring case, with sub-folders' ContainerClass when the root or inbox names the
    // folder by a long-term ID.
    const char *containerClass;
};

// Inbox comes first, with tag 0, which find() takes as the receive-folder case;
// OutlookFoldersPresent reports folders in this order.
constexpr FolderFacts kFolders[] = {
    {DefaultFolder::Inbox, "Inbox", 0, "IPF.Note"},
    {DefaultFolder::Calendar, "Calendar", 0x36D0, "IPF.Appointment"},
    {DefaultFolder::Contacts, "Contacts", 0x36D1, "IPF.Contact"},
    {DefaultFolder::Notes, "Notes", 0x36D3, "IPF.StickyNote"},
    {DefaultFolder::Tasks, "Tasks", 0x36D4, "IPF.Task"},
};

// A value missing from the table gets the Inbox entry.
const FolderFacts &factsOf(DefaultFolder folder)
{
    for (const FolderFacts &facts : kFolders) {
        if (facts.folder == folder)
            return facts;
    }
    return kFolders[0];
}

// kRootFolder starts the searches in parentOf and special and is refused as an inbox;
// kReceiveFolderTable is the item findInbox scans; kReceiveFolderNid is the property holding each
// row's folder node.
constexpr uint32_t kRootFolder = 0x122;
constexpr uint32_t kReceiveFolderTable = 0x62B;
constexpr quint16 kReceiveFolderNid = 0x6605;
// 4 flag bytes, 16 of record key and 4 of node id: entryIdOf builds exactly this layout and
// itemById checks against it.
constexpr int kEntryIdSize = 24;
// Flags, provider, folder type, the server database's GUID and counter, padding.
constexpr int kLongTermEntryIdSize = 46;

// A folder's or message's node id from an entry ID: 4 flag bytes, the store's 16-byte record
// key, then the node id, little-endian.
std::optional<uint32_t> nodeOf(const QByteArray &entryId)
{
    // Any other length, including the 46-byte long-term form, yields no node id.
    if (entryId.size() != kEntryIdSize)
        return std::nullopt;
    // Bytes 20 to 23 hold the node id: 22 01 00 00 gives 0x122, the root folder's node. Node 0
    // gives nullopt, so such an ID names no item.
    const auto *b = reinterpret_cast<const uchar *>(entryId.constData()) + 20;
    const uint32_t nid =
        uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return nid ? std::optional<uint32_t>(nid) : std::nullopt;
}

// A named property from any other set gets nullopt, and propertiesOf drops it.
std::optional<PropertySet> setOf(const uint8_t guid[16])
{
    // Every set we read is {000620xx-0000-0000-C000-000000000046} or PS_PUBLIC_STRINGS
    // {00020329-...-46}: the first field, stored little-endian, tells them apart.
    static const uint8_t kTail[12] = {0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    // Bytes 4 to 15 must match the shared tail before the first four bytes are looked at.
    if (std::memcmp(guid + 4, kTail, sizeof kTail) != 0)
        return std::nullopt;
    // Little-endian: bytes 02 20 06 00 give 0x00062002, the Appointment set.
    const uint32_t first = uint32_t(guid[0]) | uint32_t(guid[1]) << 8 | uint32_t(guid[2]) << 16 |
                           uint32_t(guid[3]) << 24;
    switch (first) {
    case 0x00062002:
        return PropertySet::Appointment;
    case 0x00062003:
        return PropertySet::Task;
    case 0x00062004:
        return PropertySet::Address;
    case 0x00062008:
        return PropertySet::Common;
    case 0x0006200E:
        return PropertySet::Note;
    case 0x00020329:
        return PropertySet::PublicStrings;
    default:
        return std::nullopt;
    }
}

// Reads a string value as UTF-8 through libpff, whatever its stored encoding; a failed or
// zero-size read gives an empty QString.
QString utf8Of(libpff_record_entry_t *entry)
{
    size_t size = 0;
    if (libpff_record_entry_get_data_as_utf8_string_size(entry, &size, nullptr) != 1 || size == 0)
        return {};
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    if (libpff_record_entry_get_data_as_utf8_string(
            entry, reinterpret_cast<uint8_t *>(buffer.data()), size, nullptr) != 1)
        return {};
    // fromUtf8 on a bare pointer stops at the first NUL, so a terminator counted in size is not
    // kept.
    return QString::fromUtf8(buffer.constData());
}

// Values that cannot be read or are empty are skipped rather than kept as empty strings, so the
// list can be shorter than the count; an entry that is not multi-valued gives an empty list.
QStringList stringsOf(libpff_record_entry_t *entry)
{
    QStringList out;
    libpff_multi_value_t *values = nullptr;
    if (libpff_record_entry_get_multi_value(entry, &values, nullptr) != 1)
        return out;
    int count = 0;
    // If the count cannot be read it stays 0: the loop does nothing, and the multi value is still
    // freed.
    libpff_multi_value_get_number_of_values(values, &count, nullptr);
    for (int i = 0; i < count; ++i) {
        size_t size = 0;
        if (libpff_multi_value_get_value_utf8_string_size(values, i, &size, nullptr) != 1 ||
            size == 0)
            continue;
        QByteArray buffer(static_cast<qsizetype>(size), '\0');
        if (libpff_multi_value_get_value_utf8_string(
                values, i, reinterpret_cast<uint8_t *>(buffer.data()), size, nullptr) == 1)
            out.append(QString::fromUtf8(buffer.constData()));
    }
    libpff_multi_value_free(&values, nullptr);
    return out;
}

// FILETIMEs count 100 ns from 1601 in UTC; the program shows local time.
QVariant timeOf(uint64_t filetime)
{
    // 116444736000000000 (100 ns units) divided by 10000 is 11644473600000 ms, which this
    // difference turns into 0 ms since the Unix epoch.
    constexpr qint64 kEpochDifferenceMs = 11644473600000LL;
    // Zero and the top of the range are treated as no time: both give an invalid QVariant, which
    // reads as an absent value.
    if (filetime == 0 || filetime >= 0x7FFFFFFFFFFFFFFFULL)
        return {};
    // Dividing by 10000 turns 100 ns units into milliseconds and drops the part below a
    // millisecond.
    const qint64 ms = static_cast<qint64>(filetime / 10000) - kEpochDifferenceMs;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
}

// Gives each libpff value type the QVariant kind that Properties documents. A type not listed
// here, or a read that fails, gives an invalid QVariant, so callers cannot tell an unreadable
// value from an absent one.
QVariant valueOf(libpff_record_entry_t *entry, uint32_t type)
{
    switch (type) {
    case LIBPFF_VALUE_TYPE_INTEGER_16BIT_SIGNED: {
        uint16_t v = 0;
        // The 16 bits come back unsigned; casting through int16_t restores the sign, so 0xFFFF
        // becomes -1 rather than 65535.
        return libpff_record_entry_get_data_as_16bit_integer(entry, &v, nullptr) == 1
                   ? QVariant(int(static_cast<int16_t>(v)))
                   : QVariant();
    }
    case LIBPFF_VALUE_TYPE_INTEGER_32BIT_SIGNED: {
        uint32_t v = 0;
        return libpff_record_entry_get_data_as_32bit_integer(entry, &v, nullptr) == 1
                   ? QVariant(static_cast<int>(static_cast<int32_t>(v)))
                   : QVariant();
    }
    case LIBPFF_VALUE_TYPE_INTEGER_64BIT_SIGNED: {
        uint64_t v = 0;
        return libpff_record_entry_get_data_as_64bit_integer(entry, &v, nullptr) == 1
                   ? QVariant(static_cast<qint64>(v))
                   : QVariant();
    }
    case LIBPFF_VALUE_TYPE_BOOLEAN: {
        uint8_t v = 0;
        return libpff_record_entry_get_data_as_boolean(entry, &v, nullptr) == 1 ? QVariant(v != 0)
                                                                                : QVariant();
    }
    case LIBPFF_VALUE_TYPE_DOUBLE_64BIT:
    // A 32-bit float is read through the same floating-point call and stored as a double.
    case LIBPFF_VALUE_TYPE_FLOAT_32BIT: {
        double v = 0;
        return libpff_record_entry_get_data_as_floating_point(entry, &v, nullptr) == 1 ? QVariant(v)
                                                                                       : QVariant();
    }
    case LIBPFF_VALUE_TYPE_FILETIME: {
        uint64_t v = 0;
        return libpff_record_entry_get_data_as_filetime(entry, &v, nullptr) == 1 ? timeOf(v)
                                                                                 : QVariant();
    }
    case LIBPFF_VALUE_TYPE_STRING_ASCII:
    case LIBPFF_VALUE_TYPE_STRING_UNICODE:
        return utf8Of(entry);
    case LIBPFF_VALUE_TYPE_BINARY_DATA: {
        size_t size = 0;
        if (libpff_record_entry_get_data_size(entry, &size, nullptr) != 1)
            return {};
        QByteArray data(static_cast<qsizetype>(size), '\0');
        // Zero-size binary data skips the second call and gives an empty but valid QByteArray;
        // only a failed read gives an invalid value.
        if (size > 0 && libpff_record_entry_get_data(
                            entry, reinterpret_cast<uint8_t *>(data.data()), size, nullptr) != 1)
            return {};
        return data;
    }
    case LIBPFF_VALUE_TYPE_MULTI_VALUE_STRING_ASCII:
    case LIBPFF_VALUE_TYPE_MULTI_VALUE_STRING_UNICODE:
        return stringsOf(entry);
    default:
        return {};
    }
}

// Every property of an item's first record set; named properties of the sets we know by set and
// id (or name), the rest by id.
Properties propertiesOf(libpff_item_t *item)
{
    // Reads only record set 0; if it cannot be got, the item gets an empty Properties.
    Properties props;
    libpff_record_set_t *set = nullptr;
    if (libpff_item_get_record_set_by_index(item, 0, &set, nullptr) != 1)
        return props;
    int count = 0;
    libpff_record_set_get_number_of_entries(set, &count, nullptr);
    for (int i = 0; i < count; ++i) {
        libpff_record_entry_t *entry = nullptr;
        if (libpff_record_set_get_entry_by_index(set, i, &entry, nullptr) != 1)
            continue;
        uint32_t id = 0;
        uint32_t type = 0;
        // Entries whose id or type cannot be read are skipped, and they are still freed at the end
        // of the loop body.
        if (libpff_record_entry_get_entry_type(entry, &id, nullptr) == 1 &&
            libpff_record_entry_get_value_type(entry, &type, nullptr) == 1) {
            libpff_name_to_id_map_entry_t *name = nullptr;
            if (id == Tag::Subject) {
                // A subject may begin with U+0001 and the length of its prefix ("RE: ").
                QString subject = valueOf(entry, type).toString();
                if (subject.startsWith(QChar(1)))
                    subject.remove(0, 2);
                props.setTag(Tag::Subject, subject);
            } else if (id < 0x8000) {
                props.setTag(static_cast<quint16>(id), valueOf(entry, type));
            } else if (libpff_record_entry_get_name_to_id_map_entry(entry, &name, nullptr) == 1 &&
                       name) {
                uint8_t guid[16] = {};
                uint8_t kind = 0;
                if (libpff_name_to_id_map_entry_get_guid(name, guid, sizeof guid, nullptr) == 1 &&
                    libpff_name_to_id_map_entry_get_type(name, &kind, nullptr) == 1) {
                    // Dropped without a trace: named properties of sets that setOf does not know,
                    // and those whose map entry, GUID or kind cannot be read.
                    if (const auto known = setOf(guid)) {
                        // A numeric entry is keyed by set and number, any other by set and name,
                        // matching the two Properties::named lookups.
                        if (kind == LIBPFF_NAME_TO_ID_MAP_ENTRY_TYPE_NUMERIC) {
                            uint32_t number = 0;
                            if (libpff_name_to_id_map_entry_get_number(name, &number, nullptr) == 1)
                                props.setNamed(*known, number, valueOf(entry, type));
                        } else {
                            size_t size = 0;
                            if (libpff_name_to_id_map_entry_get_utf8_string_size(name, &size,
                                                                                 nullptr) == 1 &&
                                size > 0) {
                                QByteArray text(static_cast<qsizetype>(size), '\0');
                                if (libpff_name_to_id_map_entry_get_utf8_string(
                                        name, reinterpret_cast<uint8_t *>(text.data()), size,
                                        nullptr) == 1)
                                    props.setNamed(*known, QString::fromUtf8(text.constData()),
                                                   valueOf(entry, type));
                            }
                        }
                    }
                }
            }
        }
        libpff_record_entry_free(&entry, nullptr);
    }
    libpff_record_set_free(&set, nullptr);
    return props;
}

// One opening of one version of the file. libpff is not thread-safe: every call on it is made
// holding the PstFile's lock.
struct OpenFile
{
    libpff_file_t *file = nullptr;
    FileStamp stamp;
    // The message store's record key, written into bytes 4 to 19 of every entry ID this opening
    // makes and compared with them in itemById; it stays empty if the store item cannot be read.
    QByteArray recordKey;

    OpenFile() = default;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile()
    {
        if (file) {
            libpff_file_close(file, nullptr);
            libpff_file_free(&file, nullptr);
        }
    }

    // Checks in order, each with its own message: nothing at the path, not a readable regular
    // file, wrong signature, libpff open failure, size short of the header, unreadable root
    // folder. The record key is read last, and a failure to read it is not an error.
    static Result<std::shared_ptr<OpenFile>> open(const QString &path)
    {
        using R = Result<std::shared_ptr<OpenFile>>;
        const QFileInfo info(path);
        // exists() is tested on its own so that a missing file gets its own message before
        // RegularFile::open reports anything else.
        if (!info.exists())
            return R::failure(
                QStringLiteral("There is no mail store at %1: nothing is there.").arg(path));
        // libpff opens by name. It is given the name of a descriptor already proved to be a
        // regular file, so that a FIFO or device put in the file's place is never opened by it.
        auto held = RegularFile::open(path);
        if (!held)
            return R::failure(QStringLiteral("The Outlook data file %1 cannot be read: %2.")
                                  .arg(path, held.error()));
        // On systems with /proc, this name reaches the file behind held's descriptor rather than
        // whatever is at the path when libpff opens it.
        const QByteArray name = "/proc/self/fd/" + QByteArray::number(held->descriptor());
        // The stamp of what is opened: a change after it shows at the next look.
        const FileStamp stamp = FileStamp::fromStat(held->status());
        {
            PffError error;
            // Checked before any libpff file object is made: a negative result is a read error
            // with libpff's cause, zero is a file of another kind, and a positive result goes on.
            const int signature = libpff_check_file_signature(name.constData(), &error);
            if (signature < 0)
                return R::failure(QStringLiteral("The Outlook data file %1 cannot be read: %2.")
                                      .arg(path, error.cause()));
            if (signature == 0)
                return R::failure(
                    QStringLiteral("The mail store %1 is not an Outlook data file: it does not "
                                   "begin with the signature of a .pst or .ost file.")
                        .arg(path));
        }
        auto opened = std::make_shared<OpenFile>();
        PffError error;
        // initialize and open share one error chain; short-circuit evaluation means open is never
        // tried when initialize fails.
        if (libpff_file_initialize(&opened->file, &error) != 1 ||
            libpff_file_open(opened->file, name.constData(), LIBPFF_OPEN_READ, &error) != 1) {
            // A file that failed to open must not be closed.
            libpff_file_free(&opened->file, nullptr);
            return R::failure(QStringLiteral("The Outlook data file %1 cannot be read: %2.")
                                  .arg(path, error.cause()));
        }
        opened->stamp = stamp;
        // A copy still being made, or one cut short, is smaller than its header says; what
        // libpff reads past its end is not there.
        size64_t declared = 0;
        // If the size cannot be read, the test is skipped. A header declaring 10485760 bytes over
        // a file whose stamp holds 4194304 fails with "holds 4194304 of its 10485760 bytes".
        if (libpff_file_get_size(opened->file, &declared, nullptr) == 1 &&
            static_cast<qint64>(declared) > stamp.size)
            return R::failure(
                QStringLiteral("The Outlook data file %1 is incomplete: it holds %2 of its %3 "
                               "bytes (is it still being copied?).")
                    .arg(path)
                    .arg(stamp.size)
                    .arg(static_cast<qint64>(declared)));
        {
            // The root folder is fetched only to prove the folder tree can be read; its handle is
            // freed at the closing brace.
            ItemHandle root;
            if (libpff_file_get_root_folder(opened->file, &root.item, nullptr) != 1 || !root)
                return R::failure(
                    QStringLiteral(
                        "The Outlook data file %1 is damaged: its folders cannot be read.")
                        .arg(path));
        }
        ItemHandle store;
        // A missing message store is not an error; the record key then stays empty, and entryIdOf
        // puts 16 zero bytes in its place.
        if (libpff_file_get_message_store(opened->file, &store.item, nullptr) == 1 && store)
            opened->recordKey = propertiesOf(store.item).tag(Tag::RecordKey).toByteArray();
        return R(std::move(opened));
    }

    // Builds the 24-byte layout that nodeOf reads, written as 48 uppercase hex digits, with the
    // node id low byte first: node 0x200024 ends in "24002000".
    QString entryIdOf(uint32_t nid) const
    {
        QByteArray id(4, '\0');
        id += recordKey.size() == 16 ? recordKey : QByteArray(16, '\0');
        for (int shift = 0; shift < 32; shift += 8)
            id += static_cast<char>((nid >> shift) & 0xFF);
        return QString::fromLatin1(id.toHex().toUpper());
    }

    // On failure the handle is freed and returned empty, so callers test it with operator bool.
    ItemHandle item(uint32_t nid) const
    {
        ItemHandle h;
        if (libpff_file_get_item_by_identifier(file, nid, &h.item, nullptr) != 1)
            libpff_item_free(&h.item, nullptr);
        return h;
    }

    // An empty handle, or one whose type cannot be read, counts as not a folder.
    static bool isFolder(const ItemHandle &h)
    {
        uint8_t type = 0;
        return h && libpff_item_get_type(h.item, &type, nullptr) == 1 &&
               type == LIBPFF_ITEM_TYPE_FOLDER;
    }

    // The first sub-folder of a folder that the test accepts.
    template <typename Test>
    std::optional<uint32_t> childWhere(uint32_t parent, Test &&accepts) const
    {
        const ItemHandle folder = item(parent);
        if (!isFolder(folder))
            return std::nullopt;
        int count = 0;
        libpff_folder_get_number_of_sub_folders(folder.item, &count, nullptr);
        // child is a fresh ItemHandle on each pass, so each sub-folder looked at is freed before
        // the next. A sub-folder that cannot be got or identified is skipped, and the test's raw
        // item is valid only during its call.
        for (int i = 0; i < count; ++i) {
            ItemHandle child;
            uint32_t id = 0;
            if (libpff_folder_get_sub_folder(folder.item, i, &child.item, nullptr) == 1 &&
                libpff_item_get_identifier(child.item, &id, nullptr) == 1 &&
                accepts(id, child.item))
                return id;
        }
        return std::nullopt;
    }

    // Each call reads the child's whole first record set and then compares one string tag,
    // ignoring case; a missing tag reads as empty.
    static auto textIs(quint16 tag, const QString &wanted)
    {
        return [tag, wanted](uint32_t, libpff_item_t *child) {
            return propertiesOf(child).tag(tag).toString().compare(wanted, Qt::CaseInsensitive) ==
                   0;
        };
    }

    // The IPM subtree's folder of that name, any case.
    std::optional<uint32_t> subtreeChild(const QString &wanted) const
    {
        // The subtree's node comes from the store's IpmSubtree entry ID on every call; a failure
        // at any step gives nullopt.
        ItemHandle store;
        if (libpff_file_get_message_store(file, &store.item, nullptr) != 1 || !store)
            return std::nullopt;
        const auto subtree = nodeOf(propertiesOf(store.item).tag(Tag::IpmSubtree).toByteArray());
        return subtree ? childWhere(*subtree, textIs(Tag::DisplayName, wanted)) : std::nullopt;
    }

    // The inbox is where mail of the default class is received; a file that receives into its
    // root (as files never used for mail do) has the subtree's "Inbox" as its inbox.
    std::optional<uint32_t> inbox() const { return folder(DefaultFolder::Inbox); }

    // Each row of the receive folder table is a record set. The first row that has an empty
    // message class and names a folder other than the root is the inbox; failing that, the
    // subtree's folder named "Inbox", in any case.
    std::optional<uint32_t> findInbox() const
    {
        ItemHandle table = item(kReceiveFolderTable);
        if (table) {
            int sets = 0;
            libpff_item_get_number_of_record_sets(table.item, &sets, nullptr);
            for (int i = 0; i < sets; ++i) {
                libpff_record_set_t *set = nullptr;
                if (libpff_item_get_record_set_by_index(table.item, i, &set, nullptr) != 1)
                    continue;
                std::optional<uint32_t> nid;
                QString messageClass;
                libpff_record_entry_t *entry = nullptr;
                // Both lookups accept any value type for the tag; a row without a folder node
                // leaves nid unset and is passed over.
                if (libpff_record_set_get_entry_by_type(
                        set, kReceiveFolderNid, 0, &entry,
                        LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE, nullptr) == 1) {
                    uint32_t v = 0;
                    if (libpff_record_entry_get_data_as_32bit_integer(entry, &v, nullptr) == 1)
                        nid = v;
                    libpff_record_entry_free(&entry, nullptr);
                }
                if (libpff_record_set_get_entry_by_type(
                        set, Tag::MessageClass, 0, &entry,
                        LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE, nullptr) == 1) {
                    messageClass = utf8Of(entry);
                    libpff_record_entry_free(&entry, nullptr);
                }
                libpff_record_set_free(&set, nullptr);
                // An empty class is the default class. Skipped: rows for a class of their own,
                // rows pointing at the root, and ids that no longer name a folder.
                if (nid && *nid != kRootFolder && messageClass.isEmpty() && isFolder(item(*nid)))
                    return nid;
            }
        }
        return subtreeChild(QStringLiteral("Inbox"));
    }

    // The folder that holds the inbox, looked for from the root down a few levels.
    std::optional<uint32_t> parentOf(uint32_t wanted) const
    {
        // Searches breadth-first from the root, at most four levels. For root, then top of store,
        // then inbox: depth 0 collects the top folder, and depth 1 finds the inbox among its
        // children and returns the top folder.
        std::vector<uint32_t> level{kRootFolder};
        for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
            std::vector<uint32_t> next;
            for (uint32_t nid : level) {
                // The test collects each child id for the next level and accepts only the wanted
                // one; childWhere stops there, which ends the whole search.
                const auto found = childWhere(nid, [&](uint32_t id, libpff_item_t *) {
                    next.push_back(id);
                    return id == wanted;
                });
                if (found)
                    return nid;
            }
            level = std::move(next);
        }
        return std::nullopt;
    }

    // The first folder beside the inbox that holds items of that class.
    std::optional<uint32_t> besideInbox(const QString &containerClass) const
    {
        // No inbox, or an inbox more than four levels down, gives nullopt.
        const auto in = inbox();
        const auto parent = in ? parentOf(*in) : std::nullopt;
        return parent ? childWhere(*parent, textIs(Tag::ContainerClass, containerClass))
                      : std::nullopt;
    }

    // Calendar, contacts, notes and tasks are named by entry IDs on the root folder, or on the
    // inbox. An offline file (.ost) names them by the server's long-term IDs, which no node id
    // is made from: there the folder of the matching class beside the inbox is taken.
    std::optional<uint32_t> special(quint16 tag, const QString &containerClass) const
    {
        // The root is tried before the inbox. When a holder's tag is missing or names no folder,
        // the next holder is tried.
        std::vector<uint32_t> holders{kRootFolder};
        if (const auto in = inbox())
            holders.push_back(*in);
        for (uint32_t holder : holders) {
            const ItemHandle h = item(holder);
            if (!h)
                continue;
            const QByteArray entryId = propertiesOf(h.item).tag(tag).toByteArray();
            // A long-term ID ends the search at once with the class-based lookup, even if the
            // inbox would hold a usable ID.
            if (entryId.size() == kLongTermEntryIdSize)
                return besideInbox(containerClass);
            if (const auto nid = nodeOf(entryId); nid && isFolder(item(*nid)))
                return nid;
        }
        return std::nullopt;
    }

    // Found once per opening: every folder asks for the inbox first.
    std::optional<uint32_t> folder(DefaultFolder which) const
    {
        // Results are kept per opening, nullopt included, so a missing folder is not searched for
        // again until the file is reopened; the map is mutable because the lookups are const.
        const auto known = m_folders.find(which);
        if (known != m_folders.end())
            return known->second;
        // operator[] inserts the key, and the assignment stores find's result and returns it.
        return m_folders[which] = find(which);
    }

    mutable std::map<DefaultFolder, std::optional<uint32_t>> m_folders;

    std::optional<uint32_t> find(DefaultFolder which) const
    {
        const FolderFacts &facts = factsOf(which);
        // Tag 0 sends the inbox to findInbox; each other folder goes to special with its tag and
        // class.
        if (!facts.entryIdTag)
            return findInbox();
        return special(facts.entryIdTag, QLatin1String(facts.containerClass));
    }

    // A message of the file, read whole.
    Result<StoreItemPtr> message(libpff_item_t *m) const
    {
        using R = Result<StoreItemPtr>;
        uint32_t nid = 0;
        if (libpff_item_get_identifier(m, &nid, nullptr) != 1)
            return R::failure(QStringLiteral("the item cannot be read"));
        Properties props = propertiesOf(m);
        const QString messageClass = props.tag(Tag::MessageClass).toString();
        // Every message has a class; without one its data is not in this file (a split or
        // damaged file lists items it does not hold).
        if (messageClass.isEmpty())
            return R::failure(QStringLiteral("the item's data is missing from the file"));
        const auto kind = KindOfMessageClass(messageClass);
        if (!kind)
            return R::failure(QStringLiteral("an item of class %1, which Sonavell does not read")
                                  .arg(messageClass));
        // RTF is read only when neither body tag is present, matching Properties::rtfBody; an
        // empty or unreadable RTF body leaves rtfBody empty.
        if (!props.tag(Tag::PlainBody).isValid() && !props.tag(Tag::HtmlBody).isValid()) {
            size_t size = 0;
            if (libpff_message_get_rtf_body_size(m, &size, nullptr) == 1 && size > 0) {
                QByteArray rtf(static_cast<qsizetype>(size), '\0');
                if (libpff_message_get_rtf_body(m, reinterpret_cast<uint8_t *>(rtf.data()), size,
                                                nullptr) == 1)
                    props.rtfBody = rtf;
            }
        }
        // The PstItem holds only the properties and the entry ID, no libpff handle, so it needs no
        // opening once made.
        return R(std::make_unique<PstItem>(*kind, entryIdOf(nid), std::move(props)));
    }
};

// The one message for an item or folder that cannot be found in the current opening.
const QString kGone = QStringLiteral("the item is no longer in the store");

} // namespace

namespace pststore {

// The file at one path, opened again whenever it changed (size, modification time or inode):
// Outlook data files are usually copied over while the program runs, and reading old offsets
// in new contents gives garbage.
class PstFile
{
public:
    // Nothing is opened here; the first call to current() opens the file.
    explicit PstFile(QString path) : m_path(std::move(path)) {}
    const QString &path() const { return m_path; }
    std::mutex &mutex() { return m_mutex; }

    // The current opening; call holding the lock.
    Result<std::shared_ptr<OpenFile>> current()
    {
        // FileStamp::of looks at the path now, and an equal stamp reuses the opening with its
        // folder lookups. A failed reopen returns the failure and keeps the old opening, so the
        // next call tries again.
        if (m_open && FileStamp::of(m_path) == m_open->stamp)
            return Result<std::shared_ptr<OpenFile>>(m_open);
        auto opened = OpenFile::open(m_path);
        if (!opened)
            return opened;
        m_open = *opened;
        return opened;
    }

private:
    QString m_path;
    std::mutex m_mutex;
    // Folders may keep older openings alive through their own shared_ptrs after m_open moves on.
    std::shared_ptr<OpenFile> m_open;
};

} // namespace pststore

namespace {

// Checks in order: the text round-trips through hex, the 24 bytes carry a nonzero node, the record
// key matches this opening, and the node is an item rather than a folder.
Result<StoreItemPtr> itemById(PstFile &file, const QString &entryId)
{
    using R = Result<StoreItemPtr>;
    const QByteArray bytes = QByteArray::fromHex(entryId.toLatin1());
    // fromHex skips characters that are not hex digits, so an ID containing any of them no longer
    // equals its round trip and is refused; case is ignored on both sides.
    if (bytes.toHex().toUpper() != entryId.toUpper().toLatin1() || !nodeOf(bytes))
        return R::failure(
            QStringLiteral("%1 is not an entry ID of an Outlook data file").arg(entryId));
    const std::lock_guard lock(file.mutex());
    auto open = file.current();
    if (!open)
        return R::failure(open.error());
    // Bytes 4 to 19 must equal this opening's record key, so an ID made from another file, or from
    // one since replaced by another store, is refused.
    if (bytes.mid(4, 16) != (*open)->recordKey)
        return R::failure(QStringLiteral("the entry ID names an item of another store"));
    const ItemHandle item = (*open)->item(*nodeOf(bytes));
    // A node that is a folder is reported as gone, the same as one that is absent.
    if (!item || OpenFile::isFolder(item))
        return R::failure(kGone);
    return (*open)->message(item.item);
}

// With a cache, a file whose stamp and first and last blocks are as cached lists from the
// cache; any other is read and recorded.
struct PstListing
{
    openstore::CachedRecords cached;
    std::unique_ptr<openstore::ListingRecorder> recorder; // null: no cache
};

class PstFolder : public MailFolder
{
public:
    // Made holding the file's lock, with the folder as found in that opening.
    PstFolder(std::shared_ptr<PstFile> file, DefaultFolder which, int count,
              std::shared_ptr<OpenFile> open, ItemHandle folder, PstListing listing = {})
        : m_file(std::move(file)), m_which(which), m_count(count), m_open(std::move(open)),
          m_folder(std::make_unique<ItemHandle>(std::move(folder))), m_listing(std::move(listing))
    {
    }
    // Freed under the file's lock because freeing the handle, and possibly the last reference to
    // the opening, calls into libpff; the handle goes first because it belongs to that opening.
    ~PstFolder() override
    {
        const std::lock_guard lock(m_file->mutex());
        m_folder.reset();
        m_open.reset();
    }
    // The count taken when the folder was made; it stays the same when read() finds the folder
    // again in a new opening.
    int count() const override { return m_count; }
    Result<StoreItemPtr> item(int position) const override
    {
        using R = Result<StoreItemPtr>;
        // Positions are 1-based; cache keys and libpff indexes use position - 1.
        if (position < 1 || position > m_count)
            return R::failure(QStringLiteral("no item at that position"));
        if (!m_listing.recorder)
            return read(position);
        // Given to the cache's find as the test of a cached entry ID; it is the same test itemById
        // applies to an ID it is handed.
        const auto fits = [](const QString &id) {
            const QByteArray bytes = QByteArray::fromHex(id.toLatin1());
            return bytes.toHex().toUpper() == id.toUpper().toLatin1() && nodeOf(bytes);
        };
        if (auto found = m_listing.cached.find(QByteArray::number(position - 1), fits)) {
            QString id = found->record.entryId;
            // The replayed item reaches the file only through the lambda, which holds the PstFile
            // and the ID rather than this folder and goes through itemById with all its checks.
            return R(m_listing.recorder->replay(
                position - 1, std::move(*found),
                [file = m_file, id = std::move(id)] { return itemById(*file, id); }));
        }
        auto item = read(position);
        if (!item)
            return item;
        // A read failure is returned without being recorded.
        return R(m_listing.recorder->record(position - 1, std::move(*item)));
    }

private:
    Result<StoreItemPtr> read(int position) const
    {
        using R = Result<StoreItemPtr>;
        const std::lock_guard lock(m_file->mutex());
        auto open = m_file->current();
        if (!open)
            return R::failure(open.error());
        // Comparing pointers: a different opening means current() has reopened the file since this
        // folder last read.
        if (*open != m_open) {
            // The file changed: find the folder again in what is there now.
            m_folder.reset();
            m_open = *open;
            const auto nid = m_open->folder(m_which);
            if (!nid)
                return R::failure(kGone);
            m_folder = std::make_unique<ItemHandle>(m_open->item(*nid));
        }
        if (!m_folder || !*m_folder)
            return R::failure(kGone);
        ItemHandle message;
        // libpff numbers sub-messages from 0.
        if (libpff_folder_get_sub_message(m_folder->item, position - 1, &message.item, nullptr) !=
                1 ||
            !message)
            return R::failure(QStringLiteral("no item at that position"));
        return m_open->message(message.item);
    }

    std::shared_ptr<PstFile> m_file;
    DefaultFolder m_which;
    int m_count;
    // Guarded by the file's lock; the folder's handle belongs to that opening.
    mutable std::shared_ptr<OpenFile> m_open;
    // Held through a unique_ptr so that read() can drop and replace the handle, since ItemHandle
    // has no assignment.
    mutable std::unique_ptr<ItemHandle> m_folder;
    PstListing m_listing;
};

class PstSession : public MailSession
{
public:
    PstSession(std::shared_ptr<PstFile> file, std::shared_ptr<openstore::ListingCache> cache)
        : m_file(std::move(file)), m_cache(std::move(cache))
    {
    }

    Result<std::shared_ptr<MailFolder>> defaultFolder(DefaultFolder which) override
    {
        using R = Result<std::shared_ptr<MailFolder>>;
        // Finding the folder, counting it and building the listing all happen under one lock in
        // one opening, so the count, the handle and the cache key agree.
        const std::lock_guard lock(m_file->mutex());
        auto open = m_file->current();
        if (!open)
            return R::failure(open.error());
        const auto nid = (*open)->folder(which);
        if (!nid)
            return R::failure(QStringLiteral("the Outlook data file has no %1 folder")
                                  .arg(QLatin1String(factsOf(which).name)));
        ItemHandle folder = (*open)->item(*nid);
        int count = 0;
        if (libpff_folder_get_number_of_sub_messages(folder.item, &count, nullptr) != 1)
            return R::failure(QStringLiteral("the %1 folder cannot be read")
                                  .arg(QLatin1String(factsOf(which).name)));
        // The folder shares the PstFile and keeps this opening and its handle until read() sees a
        // new one.
        return R(std::make_shared<PstFolder>(m_file, which, count, *open, std::move(folder),
                                             listing(which, count)));
    }

    Result<StoreItemPtr> itemFromId(const QString &entryId) override
    {
        return itemById(*m_file, entryId);
    }

private:
    // Made holding the file's lock: the key is of the opening the folder lists.
    PstListing listing(DefaultFolder which, int count) const
    {
        // Without a cache there is no recorder, and PstFolder::item reads straight from the file.
        if (!m_cache)
            return {};
        const QByteArray native = QFile::encodeName(QFileInfo(m_file->path()).absoluteFilePath());
        const QByteArray sourceKey = openstore::fileContentKey(native);
        // An empty content key turns caching off for this folder.
        if (sourceKey.isEmpty())
            return {};
        // Joins "pst", the folder's enum value and the absolute path with 0x1F separators, so each
        // default folder of each file has its own cache entry.
        const QByteArray identity = "pst\x1f" + QByteArray::number(int(which)) + '\x1f' + native;
        PstListing listing;
        // A cached listing is used only if both the content key and the item count match;
        // otherwise the recorder starts with nothing cached.
        if (auto cached = m_cache->load(identity);
            cached && cached->sourceKey == sourceKey && cached->keys.size() == count)
            listing.cached = openstore::CachedRecords(std::move(*cached));
        QList<QByteArray> keys;
        keys.reserve(count);
        // Keys are the positions "0" to count - 1 as decimal text, the same keys that item() looks
        // up.
        for (int i = 0; i < count; ++i)
            keys.append(QByteArray::number(i));
        listing.recorder = std::make_unique<openstore::ListingRecorder>(
            m_cache, identity, sourceKey, keys, listing.cached);
        return listing;
    }

    std::shared_ptr<PstFile> m_file;
    std::shared_ptr<openstore::ListingCache> m_cache;
};

} // namespace

// Tests only the path: a regular file whose suffix is pst or ost in any case; the contents are not
// read.
bool IsOutlookDataFile(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    return info.isFile() && (suffix.compare(QLatin1String("pst"), Qt::CaseInsensitive) == 0 ||
                             suffix.compare(QLatin1String("ost"), Qt::CaseInsensitive) == 0);
}

// Opens a separate OpenFile, not shared with any PstFile and taken without any lock, and lists the
// default folders found in it in kFolders order; the opening is released on return.
Result<QList<DefaultFolder>> OutlookFoldersPresent(const QString &path)
{
    using R = Result<QList<DefaultFolder>>;
    auto open = OpenFile::open(path);
    if (!open)
        return R::failure(open.error());
    QList<DefaultFolder> present;
    for (const FolderFacts &facts : kFolders) {
        if ((*open)->folder(facts.folder))
            present.append(facts.folder);
    }
    return R(present);
}

// The path is a function, asked again on each getNamespace call, so a changed path takes effect
// with the next session.
OutlookFileClient::OutlookFileClient(std::function<QString()> path,
                                     std::shared_ptr<openstore::ListingCache> cache)
    : m_path(std::move(path)), m_cache(std::move(cache))
{
}

OutlookFileClient::~OutlookFileClient() = default;

Result<std::unique_ptr<MailSession>> OutlookFileClient::getNamespace(const QString &name)
{
    using R = Result<std::unique_ptr<MailSession>>;
    // MAPI is the only namespace answered.
    if (name != QLatin1String("MAPI"))
        return R::failure(QStringLiteral("unknown namespace %1").arg(name));
    const QString path = m_path();
    // The PstFile, with its opening, is reused while the path is unchanged; a new path gets a new
    // PstFile, and sessions still using the old one keep it.
    if (!m_file || m_file->path() != path)
        m_file = std::make_shared<PstFile>(path);
    {
        // The same test, and the same reason, as a folder read would give.
        const std::lock_guard lock(m_file->mutex());
        // Opening now makes a missing, foreign, incomplete or damaged file fail here, with the
        // same message a folder read would give.
        if (auto open = m_file->current(); !open)
            return R::failure(open.error());
    }
    return R(std::make_unique<PstSession>(m_file, m_cache));
}

} // namespace sonavell
