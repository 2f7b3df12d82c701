#pragma once

#include "common/result.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace sonavell {

// The default folders, numbered as the mail client's object model numbers them.
enum class DefaultFolder {
    Inbox = 6,
    Calendar = 9,
    Contacts = 10,
    Notes = 12,
    Tasks = 13,
};

// What an item is. Reports, read receipts and meeting requests live in the inbox but are not
// mails: taking one as a mail fails.
enum class ItemKind {
    Mail,
    Appointment,
    Contact,
    Task,
    Note,
    Report,
    ReadReceipt,
    MeetingRequest,
};

// One item of the store, read-only.
class StoreItem
{
public:
    virtual ~StoreItem() = default;
    virtual ItemKind kind() const = 0;
    virtual QString entryId() const = 0;
    // The item's default member as text (its subject).
    virtual QString defaultText() const = 0;
    // A property by its published name: text, QDateTime (local time), bool or int. An empty
    // (invalid) variant when the item's format does not carry it.
    virtual QVariant property(const QString &name) const = 0;
};

using StoreItemPtr = std::unique_ptr<StoreItem>;

// A default folder's items, in the collection's order.
class MailFolder
{
public:
    virtual ~MailFolder() = default;
    virtual int count() const = 0;
    // 1-based position, 1 to count().
    virtual Result<StoreItemPtr> item(int position) const = 0;
    // True when item() may be called from several threads at once and the items it returns
    // are independent of each other.
    virtual bool concurrentReads() const { return false; }
};

// A session on the store.
class MailSession
{
public:
    virtual ~MailSession() = default;
    virtual Result<std::shared_ptr<MailFolder>> defaultFolder(DefaultFolder folder) = 0;
    virtual Result<StoreItemPtr> itemFromId(const QString &entryId) = 0;
};

// A file of the store that a listing left out, and why.
struct SkippedFile
{
    QString file;
    QString reason;
    bool operator==(const SkippedFile &) const = default;
};

// The mail client: gives sessions on the user's store.
class MailClient
{
public:
    virtual ~MailClient() = default;
    virtual Result<std::unique_ptr<MailSession>> getNamespace(const QString &name) = 0;
    // The files that the latest listing of each folder left out, each once, in folder order.
    virtual QList<SkippedFile> skippedFiles() const { return {}; }
    // Keeps what the listings read for the next start, off the calling thread; where the client
    // keeps nothing, nothing happens.
    virtual void saveListingCache() {}
};

// Takes an item as a kind: a failure when it is of another kind.
Result<StoreItemPtr> TakeAs(StoreItemPtr item, ItemKind kind);

} // namespace sonavell
