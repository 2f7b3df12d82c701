#include "platform/mork/foldersummary.h"

#include "common/filehelpers.h"
#include "platform/mork/morkdocument.h"

#include <limits>

namespace sonavell::mork {

namespace {

const QByteArrayView kMessagesKind("ns:msg:db:table:kind:msgs");
const QByteArrayView kFolderInfoKind("ns:msg:db:table:kind:dbfolderinfo");

// Thunderbird writes numbers in hex; store tokens are text and in decimal.
std::optional<quint64> number(const QByteArray &text, int base)
{
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, base);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<quint64> hexCell(const Cells &cells, const char *column)
{
    const auto it = cells.find(column);
    return it == cells.end() ? std::nullopt : number(it->second, 16);
}

QByteArray textCell(const Cells &cells, const char *column)
{
    const auto it = cells.find(column);
    return it == cells.end() ? QByteArray() : it->second;
}

Result<SummaryMessage> message(const Oid &oid, const Cells &cells)
{
    using R = Result<SummaryMessage>;
    if (oid.second > std::numeric_limits<quint32>::max())
        return R::failure(QStringLiteral("message key %1 is larger than 32 bits").arg(oid.second));
    SummaryMessage m;
    m.key = quint32(oid.second);
    const auto flags = cells.find("flags");
    if (flags != cells.end()) {
        const auto value = number(flags->second, 16);
        if (!value || *value > std::numeric_limits<quint32>::max())
            return R::failure(QStringLiteral("message %1 has the flags \"%2\"")
                                  .arg(m.key)
                                  .arg(QString::fromLatin1(flags->second.left(40))));
        m.flags = quint32(*value);
    }
    m.messageId = textCell(cells, "message-id");
    m.subject = textCell(cells, "subject");
    m.storeToken = textCell(cells, "storeToken");
    m.msgOffset = hexCell(cells, "msgOffset");
    return m;
}

} // namespace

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
    using R = Result<FolderSummary>;
    auto doc = Document::parse(text);
    if (!doc)
        return R::failure(doc.error());
    const auto infoTables = doc->tablesOfKind(kFolderInfoKind);
    if (infoTables.empty())
        return R::failure(QStringLiteral("not a folder summary (it has no folder information)"));
    FolderSummary summary;
    summary.unfinishedTransaction = doc->endsInUnfinishedGroup();
    if (!infoTables.front()->rows.empty()) {
        if (const Cells *info = doc->row(infoTables.front()->rows.front())) {
            summary.folderSize = hexCell(*info, "folderSize");
            summary.folderDate = hexCell(*info, "folderDate");
            summary.expungedBytes = hexCell(*info, "expungedBytes");
        }
    }
    const auto messageTables = doc->tablesOfKind(kMessagesKind);
    if (messageTables.size() > 1)
        return R::failure(
            QStringLiteral("the summary has %1 message tables").arg(messageTables.size()));
    if (messageTables.empty())
        return summary; // a folder that never held a message
    for (const Oid &oid : messageTables.front()->rows) {
        const Cells *cells = doc->row(oid);
        static const Cells none;
        auto m = message(oid, cells ? *cells : none);
        if (!m)
            return R::failure(m.error());
        summary.messages.append(std::move(*m));
    }
    return summary;
}

Result<FolderSummary> readFolderSummaryFile(const QString &path)
{
    using R = Result<FolderSummary>;
    auto file = RegularFile::open(path);
    if (!file)
        return R::failure(QStringLiteral("cannot read the summary %1: %2").arg(path, file.error()));
    if (file->size() > Document::kMaxBytes)
        return R::failure(QStringLiteral("the summary %1 is larger than %2 MB")
                              .arg(path)
                              .arg(Document::kMaxBytes / 1024 / 1024));
    const auto bytes = file->read(Document::kMaxBytes);
    if (!bytes)
        return R::failure(
            QStringLiteral("cannot read the summary %1: %2").arg(path, bytes.error()));
    auto summary = readFolderSummary(*bytes);
    if (!summary)
        return R::failure(
            QStringLiteral("the summary %1 cannot be read: %2").arg(path, summary.error()));
    return summary;
}

} // namespace sonavell::mork
