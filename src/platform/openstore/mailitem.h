#pragma once

#include "platform/mailstore.h"
#include "platform/openstore/fieldtable.h"
#include "platform/openstore/mimemail.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

namespace sonavell::openstore {

struct MailState
{
    bool unread = false;
    bool flagged = false;
    qint64 size = 0;
    qint64 deliveredSecs = 0; // Maildir: the delivery time its file name begins with
    QString file;             // Maildir: the message's file

    // Made only when asked: local-time conversion takes a process-wide lock, which would
    // serialise the parallel folder reads.
    QDateTime modified() const
    {
        return file.isEmpty() ? QDateTime() : QFileInfo(file).lastModified();
    }
    QDateTime delivered() const
    {
        return deliveredSecs > 0 ? QDateTime::fromSecsSinceEpoch(deliveredSecs) : modified();
    }
};

class MimeItem : public StoreItem
{
public:
    MimeItem(mime::Message message, QString id, MailState state)
        : m_message(std::move(message)), m_id(std::move(id)), m_state(std::move(state))
    {
    }
    ItemKind kind() const override { return m_message.kind(); }
    QString entryId() const override { return m_id; }
    QString defaultText() const override { return m_message.subject(); }
    QVariant property(const QString &name) const override;

    const mime::Message &message() const { return m_message; }
    const MailState &state() const { return m_state; }

private:
    mime::Message m_message;
    QString m_id;
    MailState m_state;
};

// What the field table of the kind answers.
std::vector<FieldInfo> mailFields();

} // namespace sonavell::openstore
