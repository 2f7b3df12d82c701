#pragma once

#include "common/result.h"
#include "platform/mailstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace sonavell::mime {

struct Mailbox
{
    QString name;
    QString address;
    // The display name, else the address.
    QString display() const { return name.isEmpty() ? address : name; }
};

enum class AddressField { To, Cc, Bcc, ReplyTo };

// One parsed RFC 5322 message, decoded to text on demand.
class Message
{
public:
    // Fails on data that holds no message (empty, or no header at all). The message shares
    // data rather than copying it: bytes from QByteArray::fromRawData must outlive it.
    static Result<Message> parse(const QByteArray &data);

    ItemKind kind() const;
    QString subject() const;
    QList<Mailbox> from() const;
    QList<Mailbox> to() const;
    QList<Mailbox> cc() const;
    QList<Mailbox> bcc() const;
    QList<Mailbox> replyTo() const;
    // The display names of a field's mailboxes, "; " between them.
    QString displayNames(AddressField field) const;
    QDateTime date() const;
    // A raw header, decoded (RFC 2047) and unfolded; empty when absent.
    QString header(const char *name) const;
    // Every occurrence of a header, top to bottom, decoded and unfolded.
    QStringList headers(const char *name) const;
    bool hasHeader(const char *name) const;
    // The first text/plain part that is no attachment, else the HTML part turned into text.
    QString body() const;
    // The first text/html part that is no attachment.
    QString htmlBody() const;
    QStringList attachmentNames() const;

private:
    struct Data;
    explicit Message(std::shared_ptr<Data> d) : d(std::move(d)) {}
    std::shared_ptr<Data> d;
};

// GLib 2.74's slice allocator keeps on each thread what it freed: a mail of 255,000 addresses
// leaves tens of MB behind. Later GLib releases always allocate slices with malloc; this asks
// for the same, unless G_SLICE is set. Call before anything in the process uses GLib.
void UseMallocForGLibSlices();

// An RFC 5322 date in local time; invalid when it cannot be read.
QDateTime ParseDate(const QString &text);

// Text of HTML markup: tags dropped, block ends as line breaks, entities decoded, script and
// style contents left out.
QString HtmlToText(const QString &html);

// Bytes in a named charset to text; unknown or absent charsets: UTF-8 when valid, else
// windows-1252.
QString DecodeText(const QByteArray &bytes, const QByteArray &charset);

} // namespace sonavell::mime
