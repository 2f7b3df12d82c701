/*
 * Reads a folder summary's Mork text into a FolderSummary. It takes the folder-information row's
 * size, date and expunged-byte count, and for each row of the single message table its key, flags,
 * message id, subject and storage place. The parse keeps only the columns in kColumns. One Budget,
 * sized from the input, bounds what the document and the message list allocate, and a bad_alloc
 * still ends as a failure. readFolderSummaryFile caps the file size, reads the file and prefixes
 * each error with the path.
 */
#include "platform/mork/foldersummary.h"

#include "common/filehelpers.h"
#include "platform/mork/morkdocument.h"

#include <limits>
#include <new>

namespace sonavell::mork {

namespace {

const QByteArrayView kMessagesKind("ns:msg:db:table:kind:msgs");
const QByteArrayView kFolderInfoKind("ns:msg:db:table:kind:dbfolderinfo");

// The columns the summary is read for; the document keeps no others.
enum Column {
    Flags,
    MessageId,
    Subject,
    StoreToken,
    MsgOffset,
    FolderSize,
    FolderDate,
    ExpungedBytes
};
// Must stay in the order of the Column enumerators, because Document::cell takes a column by its
// index in this list.
const QList<QByteArray> kColumns = {"flags",     "message-id", "subject",    "storeToken",
                                    "msgOffset", "folderSize", "folderDate", "expungedBytes"};

// Thunderbird writes numbers in hex; store tokens are text and in decimal.
std::optional<quint64> number(const QByteArray &text, int base)
{
    // Anything over 20 characters is refused before conversion; no 64-bit number is longer in
    // decimal. toULongLong fails on overflow and on stray bytes: "1f" in base 16 gives 31, while
    // "1g" fails.
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, base);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// No more of a value than makes it too long for a number is read out of the text.
std::optional<quint64> hexCell(const Document &doc, quint32 row, Column column)
{
    // Reading 21 bytes is enough for number() to reject a longer value, without copying the whole
    // cell. Both an absent cell and text that is not hex give nullopt.
    const Value value = doc.cell(row, column);
    return value.isAbsent() ? std::nullopt : number(doc.bytes(value, 21), 16);
}

// What a copy of a value costs: its bytes (never more than the text it was written as) and the
// allocator's share.
qsizetype copyCost(Value value)
{
    // 32 bytes per present value are counted as allocator overhead; an absent value costs nothing.
    return value.isAbsent() ? 0 : qsizetype(value.length()) + 32;
}

Result<SummaryMessage> message(const Document &doc, quint32 row, Budget &budget)
{
    using R = Result<SummaryMessage>;
    // Row ids are 64 bits but a message key is 32, so a larger id fails the whole summary rather
    // than being cut down.
    const quint64 key = doc.rowId(row);
    if (key > std::numeric_limits<quint32>::max())
        return R::failure(QStringLiteral("message key %1 is larger than 32 bits").arg(key));
    SummaryMessage m;
    m.key = quint32(key);
    if (const Value flags = doc.cell(row, Flags); !flags.isAbsent()) {
        // 40 bytes are kept so the error can quote what was found. A value wider than 32 bits also
        // fails.
        const QByteArray text = doc.bytes(flags, 40);
        const auto value = number(text, 16);
        if (!value || *value > std::numeric_limits<quint32>::max())
            return R::failure(QStringLiteral("message %1 has the flags \"%2\"")
                                  .arg(m.key)
                                  .arg(QString::fromLatin1(text.left(40))));
        m.flags = quint32(*value);
    }
    const Value id = doc.cell(row, MessageId);
    const Value subject = doc.cell(row, Subject);
    const Value token = doc.cell(row, StoreToken);
    // The three copies are charged in one take before any of them is made.
    if (!budget.take(copyCost(id) + copyCost(subject) + copyCost(token)))
        return R::failure(budget.refusal());
    m.messageId = doc.bytes(id);
    m.subject = doc.bytes(subject);
    m.storeToken = doc.bytes(token);
    // A missing or malformed offset stays nullopt instead of failing the message.
    m.msgOffset = hexCell(doc, row, MsgOffset);
    return m;
}

Result<FolderSummary> read(QByteArrayView text)
{
    using R = Result<FolderSummary>;
    // What the listing takes is counted with the document, both beside the text.
    Budget budget = Budget::forInput(text.size());
    auto doc = Document::parse(text, kColumns, budget);
    if (!doc)
        return R::failure(doc.error());
    // The first folder-information table and its first row supply size, date and expunged bytes.
    // Tables come back sorted by scope and id, so "first" does not depend on the order of the
    // text.
    const auto infoTables = doc->tablesOfKind(kFolderInfoKind);
    if (infoTables.empty())
        return R::failure(QStringLiteral("not a folder summary (it has no folder information)"));
    FolderSummary summary;
    summary.unfinishedTransaction = doc->endsInUnfinishedGroup();
    if (const auto info = doc->rowsOf(infoTables.front()); !info.empty()) {
        summary.folderSize = hexCell(*doc, info.front(), FolderSize);
        summary.folderDate = hexCell(*doc, info.front(), FolderDate);
        summary.expungedBytes = hexCell(*doc, info.front(), ExpungedBytes);
    }
    const auto messageTables = doc->tablesOfKind(kMessagesKind);
    // More than one message table counts as malformed; none counts as an empty folder.
    if (messageTables.size() > 1)
        return R::failure(
            QStringLiteral("the summary has %1 message tables").arg(messageTables.size()));
    if (messageTables.empty())
        return summary; // a folder that never held a message
    const auto rows = doc->rowsOf(messageTables.front());
    // The list's own storage is charged here; the byte arrays inside each message are charged by
    // message().
    if (!budget.take(qsizetype(rows.size() * sizeof(SummaryMessage))))
        return R::failure(budget.refusal());
    summary.messages.reserve(qsizetype(rows.size()));
    for (const quint32 row : rows) {
        auto m = message(*doc, row, budget);
        if (!m)
            return R::failure(m.error());
        summary.messages.append(std::move(*m));
    }
    return summary;
}

} // namespace

// Examples: a token "1234" gives 1234; an empty token with msgOffset 0x400 gives 1024, and an
// offset of 0 is used as well; with neither, the key. A token that is not decimal gives nullopt
// rather than falling back.
std::optional<quint64> SummaryMessage::mboxOffset() const
{
    if (!storeToken.isEmpty())
        return number(storeToken, 10);
    if (msgOffset)
        return msgOffset;
    return key;
}

Result<FolderSummary> readFolderSummary(QByteArrayView text)
{
    try {
        return read(text);
    } catch (const std::bad_alloc &) {
        return Result<FolderSummary>::failure(
            QStringLiteral("there is not enough memory to read the summary"));
    }
}

Result<FolderSummary> readFolderSummaryFile(const QString &path)
{
    using R = Result<FolderSummary>;
    auto file = RegularFile::open(path);
    if (!file)
        return R::failure(QStringLiteral("cannot read the summary %1: %2").arg(path, file.error()));
    // An oversized file is refused before any buffer is made for it. The read is still capped at
    // kMaxBytes in case the file grew after the check.
    if (file->size() > Document::kMaxBytes)
        return R::failure(QStringLiteral("the summary %1 is larger than %2 MB")
                              .arg(path)
                              .arg(Document::kMaxBytes / 1024 / 1024));
    // The text itself is the one allocation outside the budget; the cap bounds it.
    std::optional<Result<QByteArray>> bytes;
    // bytes is an optional so the read can sit inside the try while its result is used after it.
    try {
        bytes.emplace(file->read(Document::kMaxBytes));
    } catch (const std::bad_alloc &) {
        return R::failure(
            QStringLiteral("there is not enough memory to read the summary %1").arg(path));
    }
    if (!*bytes)
        return R::failure(
            QStringLiteral("cannot read the summary %1: %2").arg(path, (*bytes).error()));
    auto summary = readFolderSummary(**bytes);
    if (!summary)
        return R::failure(
            QStringLiteral("the summary %1 cannot be read: %2").arg(path, summary.error()));
    return summary;
}

} // namespace sonavell::mork
