#pragma once

#include "platform/filestamp.h"
#include "platform/mailstore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace sonavell::openstore {

class SkipLog;

// The message at root/relative ("cur/name" or "new/name"), its ID made from its unique name.
Result<StoreItemPtr> readMaildirMessage(DefaultFolder which, const QString &root,
                                        const QByteArray &relative);

// Where each message of a Maildir is now. A mail program renames files when it sets flags and
// moves them from new/ to cur/; the unique part of the name stays.
class MaildirLocator
{
public:
    MaildirLocator(DefaultFolder which, QString root) : m_which(which), m_root(std::move(root)) {}

    Result<StoreItemPtr> item(const QByteArray &unique);

private:
    std::optional<QByteArray> scanFor(const QByteArray &unique) const;
    void rebuild();

    DefaultFolder m_which;
    QString m_root;
    bool m_built = false;
    FileStamp m_cur, m_new;
    QHash<QByteArray, QByteArray> m_paths; // unique part -> "cur/name"
};

// The Maildir at root as it was when listed; a message that cannot be read goes to the skip log.
class MaildirFolder : public MailFolder
{
public:
    MaildirFolder(DefaultFolder which, const QString &root, std::shared_ptr<SkipLog> skipped);
    int count() const override { return static_cast<int>(m_files.size()); }
    bool concurrentReads() const override { return true; }
    Result<StoreItemPtr> item(int position) const override;

private:
    DefaultFolder m_which;
    QString m_root;
    std::shared_ptr<SkipLog> m_skipped;
    QList<QByteArray> m_files; // "cur/name"
};

} // namespace sonavell::openstore
