#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QString>

namespace sonavell {

// The kinds of source a desktop data server keeps for the user.
enum class ServerSource {
    Calendar,
    Tasks,
    Memos,
    Contacts,
};

// What one source holds, as text for the file readers.
struct ServerRecords
{
    QString sourceName; // as the user named it, for messages
    QString sourceUid;  // stays while the source does
    QByteArray revision;
    // Calendar, Tasks, Memos: one VCALENDAR with a VTIMEZONE for each zone its items name.
    // Contacts: the vCards one after the other.
    QByteArray text;
};

// The user's default mail account, as the desktop's settings name it.
struct MailAccount
{
    QString uid;     // stays while the account does; names its cache folder
    QString backend; // how its mail is fetched: "imapx" for IMAP; "maildir" for local folders
    QString name;    // as the user named it, for messages
};

// The desktop's data server (evolution-data-server on GNOME): calendars, task lists, memo lists
// and address books, including the online accounts the desktop set up. Each call reaches the
// user's default source of a kind. Calls may come from several threads at once.
class DataServer
{
public:
    virtual ~DataServer() = default;
    // The source's revision alone, which changes whenever its data does: cheap enough to ask
    // before every use of a listing.
    [[nodiscard]] virtual Result<QByteArray> revision(ServerSource source) = 0;
    [[nodiscard]] virtual Result<ServerRecords> records(ServerSource source) = 0;
    // The account Evolution opens its mail in; a failure when the server cannot say.
    [[nodiscard]] virtual Result<MailAccount> defaultMailAccount() = 0;
};

// A data server that cannot be reached, for what must not ask the desktop's: every call fails
// with the reason given.
class UnreachableDataServer : public DataServer
{
public:
    explicit UnreachableDataServer(QString reason) : m_reason(std::move(reason)) {}
    Result<QByteArray> revision(ServerSource) override
    {
        return Result<QByteArray>::failure(m_reason);
    }
    Result<ServerRecords> records(ServerSource) override
    {
        return Result<ServerRecords>::failure(m_reason);
    }
    Result<MailAccount> defaultMailAccount() override
    {
        return Result<MailAccount>::failure(m_reason);
    }

private:
    QString m_reason;
};

} // namespace sonavell
