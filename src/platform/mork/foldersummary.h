#pragma once

// What a Thunderbird folder summary (.msf) says about its folder: which messages exist, where
// each is stored and which are read. The summary, not the mail file, is right about this:
// Thunderbird leaves deleted messages in an mbox until it compacts the folder, and keeps read
// state only here.

#include "common/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace sonavell::mork {

// Bits of a message's "flags" as Thunderbird stores them.
namespace MessageFlag {
constexpr quint32 Read = 0x1;
constexpr quint32 Marked = 0x4; // starred
constexpr quint32 Expunged = 0x8;
constexpr quint32 HasRe = 0x10;   // "Re: " was taken off the stored subject
constexpr quint32 Offline = 0x80; // an IMAP message whose copy is in the offline store
constexpr quint32 ImapDeleted = 0x200000;
} // namespace MessageFlag

struct SummaryMessage
{
    quint32 key = 0; // Thunderbird's message key; since 115 a counter, not an offset
    quint32 flags = 0;
    QByteArray messageId;  // without angle brackets, as stored
    QByteArray subject;    // the header as stored (UTF-8 or encoded words), "Re: " removed
    QByteArray storeToken; // mbox: decimal offset of the "From " line; maildir: file name in cur/
    std::optional<quint64> msgOffset; // summaries of older Thunderbirds: the mbox offset

    bool isRead() const { return flags & MessageFlag::Read; }
    // Marked deleted but kept (IMAP's "mark as deleted", an expunge not yet done).
    bool isDeleted() const { return flags & (MessageFlag::Expunged | MessageFlag::ImapDeleted); }
    // Where the message starts in an mbox: the store token, else the older offset column, else
    // the key (which was the offset before store tokens).
    std::optional<quint64> mboxOffset() const;
};

struct FolderSummary
{
    QList<SummaryMessage> messages; // in the summary's order
    // The mail file as the summary last saw it: Thunderbird compares these to decide whether the
    // summary is stale.
    std::optional<quint64> folderSize;
    std::optional<quint64> folderDate; // seconds since 1970
    std::optional<quint64> expungedBytes;
    bool unfinishedTransaction = false; // a trailing change was being written; it is left out
};

[[nodiscard]] Result<FolderSummary> readFolderSummary(QByteArrayView text);
// Reads the file without locking or changing it.
[[nodiscard]] Result<FolderSummary> readFolderSummaryFile(const QString &path);

} // namespace sonavell::mork
