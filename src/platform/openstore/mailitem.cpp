/*
 * Answers the named properties of a mail item, each taken from the parsed MIME headers or from the
 * item's MailState. One static table maps each field name to its type and, for most fields, a
 * reader lambda; property() and mailFields() both go through it, so the listed fields and the
 * readable ones come from the same entries. Helpers turn headers into values: priority headers
 * into an importance of 0 to 2, sensitivity words into 0 to 3, Received lines and file times into
 * a received date, and a base64 Thread-Index into hex.
 */
#include "platform/openstore/mailitem.h"

#include "common/textdecode.h"
#include "platform/openstore/fieldtable.h"

#include <QRegularExpression>

#include <initializer_list>

namespace sonavell::openstore {
namespace {

// ---- mail ----

int mailImportance(const mime::Message &m)
{
    // The first header with a known value decides, in this order: Importance, X-Priority,
    // X-MSMail-Priority, Priority; when none is known, the result is 1. Prefix matches let "high;
    // extra" count as high.
    const QString importance = LowerCase(m.header("Importance"));
    if (importance.startsWith(QLatin1String("low")))
        return 0;
    if (importance.startsWith(QLatin1String("normal")))
        return 1;
    if (importance.startsWith(QLatin1String("high")))
        return 2;
    const QString xPriority = m.header("X-Priority");
    // Only the first character counts. Example: "2 (High)" gives 2, "3" gives 1 and "5" gives 0,
    // while a first digit of 0 or 9 falls through to the next header.
    if (!xPriority.isEmpty() && xPriority.at(0).isDigit()) {
        const int p = xPriority.at(0).digitValue();
        if (p == 1 || p == 2)
            return 2;
        if (p == 4 || p == 5)
            return 0;
        if (p == 3)
            return 1;
    }
    const QString ms = LowerCase(m.header("X-MSMail-Priority"));
    if (ms.startsWith(QLatin1String("high")))
        return 2;
    if (ms.startsWith(QLatin1String("low")))
        return 0;
    const QString priority = LowerCase(m.header("Priority"));
    // "non-urgent" does not start with "urgent", so the order of these two tests does not matter.
    if (priority.startsWith(QLatin1String("urgent")))
        return 2;
    if (priority.startsWith(QLatin1String("non-urgent")))
        return 0;
    return 1;
}

int mailSensitivity(const mime::Message &m)
{
    // Values must match whole, unlike importance's prefixes: "private" gives 2, but "private note"
    // gives 0.
    const QString s = LowerCase(m.header("Sensitivity"));
    if (s == QLatin1String("personal"))
        return 1;
    if (s == QLatin1String("private"))
        return 2;
    if (s == QLatin1String("company-confidential"))
        return 3;
    return 0;
}

QDateTime receivedTime(const MimeItem &item)
{
    // The top Received line is the last hop: the user's own server taking the mail in.
    const QStringList received = item.message().headers("Received");
    // Only the first Received header is read, and only the text after its last semicolon; in "from
    // a by b; DATE" just DATE is parsed.
    if (!received.isEmpty()) {
        const QString &line = received.constFirst();
        const qsizetype semicolon = line.lastIndexOf(QLatin1Char(';'));
        if (semicolon >= 0) {
            const QDateTime d = mime::ParseDate(line.mid(semicolon + 1));
            // A date that fails isPlausible falls through as if the header were absent.
            if (isPlausible(d))
                return d;
        }
    }
    // Next comes the delivery time, from the Maildir file name or else the file's modification
    // time, and last the Date header.
    if (const QDateTime delivered = item.state().delivered(); isPlausible(delivered))
        return delivered;
    return item.message().date();
}

QVariant headerDate(const mime::Message &m, std::initializer_list<const char *> names)
{
    // The first non-empty header decides even if its date fails to parse, and later names are then
    // not tried; when no header is present, the result is an empty QVariant.
    for (const char *name : names) {
        const QString v = m.header(name);
        if (!v.isEmpty())
            return mime::ParseDate(v);
    }
    return {};
}

bool headerSaysTrue(const mime::Message &m, const char *name)
{
    // The value must equal one of these exactly after LowerCase: "True" and "YES" count, but "y"
    // or "on" do not.
    const QString v = LowerCase(m.header(name));
    return v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes");
}

QVariant conversationIndex(const mime::Message &m)
{
    // An absent Thread-Index gives empty bytes and so an empty QVariant. Example: the bytes 0x01
    // 0xAB come out as "01AB".
    const QByteArray raw = QByteArray::fromBase64(m.header("Thread-Index").toLatin1());
    if (raw.isEmpty())
        return {};
    return QString::fromLatin1(raw.toHex().toUpper());
}

using MimeField = Field<MimeItem>;

const FieldTable<MimeItem> &mailTable()
{
    // Built on first use; C++ runs this static's initialisation once even when several threads
    // call in together. Entries given nullptr carry no reader.
    static const FieldTable<MimeItem> table{
        {"AlternateRecipientAllowed", MT::Bool, nullptr},
        {"AutoForwarded", MT::Bool,
         [](const MimeItem &i) -> QVariant {
             const mime::Message &m = i.message();
             // Any of the three signs makes this true; Auto-Submitted is matched by prefix, so
             // parameters after "auto-forwarded" still count.
             return headerSaysTrue(m, "Autoforwarded") ||
                    headerSaysTrue(m, "X-MS-Exchange-Organization-AutoForwarded") ||
                    LowerCase(m.header("Auto-Submitted"))
                        .startsWith(QLatin1String("auto-forwarded"));
         }},
        {"BCC", MT::Text,
         [](const MimeItem &i) -> QVariant {
             return i.message().displayNames(mime::AddressField::Bcc);
         }},
        {"BillingInformation", MT::Text, nullptr},
        {"Body", MT::Text, [](const MimeItem &i) -> QVariant { return i.message().body(); }},
        {"Categories", MT::Text,
         [](const MimeItem &i) -> QVariant {
             QStringList all;
             // Each Keywords header adds its comma-separated words after nonEmpty, and all are
             // joined with ", ". Example: "work,home" and "urgent" give "work, home, urgent".
             for (const QString &k : i.message().headers("Keywords"))
                 all += nonEmpty(k.split(QLatin1Char(',')));
             return all.join(QStringLiteral(", "));
         }},
        {"CC", MT::Text,
         [](const MimeItem &i) -> QVariant {
             return i.message().displayNames(mime::AddressField::Cc);
         }},
        {"Companies", MT::Text, nullptr},
        {"ConversationIndex", MT::Text,
         [](const MimeItem &i) -> QVariant { return conversationIndex(i.message()); }},
        {"ConversationTopic", MT::Text,
         [](const MimeItem &i) -> QVariant {
             const QString topic = i.message().header("Thread-Topic");
             // Without a Thread-Topic header, the subject passed through normalizedSubject is
             // used.
             return topic.isEmpty() ? normalizedSubject(i.message().subject()) : topic;
         }},
        {"CreationTime", MT::Date,
         [](const MimeItem &i) -> QVariant {
             const QDateTime delivered = i.state().delivered();
             // CreationTime prefers the delivery time, while ReceivedTime prefers the Received
             // header, so the two can differ for one message.
             return isPlausible(delivered) ? delivered : receivedTime(i);
         }},
        {"DeferredDeliveryTime", MT::Date,
         [](const MimeItem &i) { return headerDate(i.message(), {"Deferred-Delivery"}); }},
        {"DeleteAfterSubmit", MT::Bool, nullptr},
        {"EntryID", MT::Text, [](const MimeItem &i) -> QVariant { return i.entryId(); }},
        {"ExpiryTime", MT::Date,
         [](const MimeItem &i) {
             // Expiry-Date is tried before Expires.
             return headerDate(i.message(), {"Expiry-Date", "Expires"});
         }},
        {"FlagDueBy", MT::Date,
         [](const MimeItem &i) { return headerDate(i.message(), {"Reply-By"}); }},
        {"FlagRequest", MT::Text,
         [](const MimeItem &i) -> QVariant { return i.message().header("X-Message-Flag"); }},
        // 0 no flag, 2 marked.
        {"FlagStatus", MT::Int,
         [](const MimeItem &i) -> QVariant { return i.state().flagged ? 2 : 0; }},
        {"HTMLBody", MT::Text,
         [](const MimeItem &i) -> QVariant { return i.message().htmlBody(); }},
        {"Importance", MT::Int,
         [](const MimeItem &i) -> QVariant { return mailImportance(i.message()); }},
        {"LastModificationTime", MT::Date,
         [](const MimeItem &i) -> QVariant { return i.state().modified(); }},
        {"Mileage", MT::Text, nullptr},
        {"NoAging", MT::Bool, nullptr},
        {"OriginatorDeliveryReportRequested", MT::Bool,
         [](const MimeItem &i) -> QVariant {
             // The presence of either header is enough; its value is not read.
             return i.message().hasHeader("Return-Receipt-To") ||
                    i.message().hasHeader("Generate-Delivery-Report");
         }},
        {"ReadReceiptRequested", MT::Bool,
         [](const MimeItem &i) -> QVariant {
             return i.message().hasHeader("Disposition-Notification-To") ||
                    i.message().hasHeader("X-Confirm-Reading-To");
         }},
        {"ReceivedByEntryID", MT::Text, nullptr},
        {"ReceivedByName", MT::Text,
         [](const MimeItem &i) -> QVariant {
             const QStringList to = i.message().headers("Delivered-To");
             // The first Delivered-To header, or else X-Original-To, which may itself be empty.
             return to.isEmpty() ? i.message().header("X-Original-To") : to.constFirst();
         }},
        {"ReceivedOnBehalfOfEntryID", MT::Text, nullptr},
        {"ReceivedOnBehalfOfName", MT::Text, nullptr},
        {"ReceivedTime", MT::Date, [](const MimeItem &i) -> QVariant { return receivedTime(i); }},
        {"RecipientReassignmentProhibited", MT::Bool, nullptr},
        {"ReplyRecipientNames", MT::Text,
         [](const MimeItem &i) -> QVariant {
             return i.message().displayNames(mime::AddressField::ReplyTo);
         }},
        {"SaveSentMessageFolder", MT::Text, nullptr},
        {"SenderName", MT::Text,
         [](const MimeItem &i) -> QVariant {
             const auto from = i.message().from();
             // The display form of the first From address; with no From, the result is an empty
             // string. SentOnBehalfOfName reads the same value.
             return from.isEmpty() ? QString() : from.first().display();
         }},
        {"Sensitivity", MT::Int,
         [](const MimeItem &i) -> QVariant { return mailSensitivity(i.message()); }},
        // Everything in a mailbox was sent, except drafts saved as files.
        {"Sent", MT::Bool,
         [](const MimeItem &i) -> QVariant { return !headerSaysTrue(i.message(), "X-Unsent"); }},
        {"SentOn", MT::Date, [](const MimeItem &i) -> QVariant { return i.message().date(); }},
        {"SentOnBehalfOfName", MT::Text,
         [](const MimeItem &i) -> QVariant {
             const auto from = i.message().from();
             return from.isEmpty() ? QString() : from.first().display();
         }},
        {"Size", MT::Int,
         [](const MimeItem &i) -> QVariant {
             // Clamped so that a size past INT_MAX does not wrap: a 3 GiB message gives
             // 2147483647.
             return static_cast<int>(std::min<qint64>(i.state().size, INT_MAX));
         }},
        {"Subject", MT::Text, [](const MimeItem &i) -> QVariant { return i.message().subject(); }},
        {"Submitted", MT::Bool, nullptr},
        {"To", MT::Text,
         [](const MimeItem &i) -> QVariant {
             return i.message().displayNames(mime::AddressField::To);
         }},
        {"UnRead", MT::Bool, [](const MimeItem &i) -> QVariant { return i.state().unread; }},
        {"VotingOptions", MT::Text, nullptr},
        {"VotingResponse", MT::Text, nullptr},
    };
    return table;
}

} // namespace

QVariant MimeItem::property(const QString &name) const
{
    // Every property is looked up by name in the same table that mailFields lists.
    return mailTable().read(*this, name);
}

std::vector<FieldInfo> mailFields()
{
    return mailTable().fields();
}

} // namespace sonavell::openstore
