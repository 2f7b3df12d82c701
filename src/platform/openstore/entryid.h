#pragma once

#include "platform/mailstore.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace sonavell::openstore {

inline const QString kGone = QStringLiteral("the item is no longer in the store");
inline const QString kNotOurId = QStringLiteral("not an entry ID of this store");

// Eight hex digits of the folder's number, two of the scheme, then the item's identity: the
// Maildir name itself (so a renamed file is found without hashing the folder), or a digest of
// what the item is (Message-ID, UID and RECURRENCE-ID, or its content). Never where it sits.

enum class IdScheme { Name = 1, Digest = 2 };

QString nameId(DefaultFolder folder, const QByteArray &name);
QString digestId(DefaultFolder folder, const QByteArray &identity);
QByteArray sha1Hex(const QByteArray &bytes);

struct ParsedId
{
    DefaultFolder folder;
    IdScheme scheme;
    QByteArray payload; // the Maildir name for IdScheme::Name
};

std::optional<ParsedId> parseId(const QString &id);

// Keys repeated within one listing get the item's digest added, all of them, so that no key
// can point at another item once one of its twins is gone.
void separateTwins(std::vector<QByteArray> &keys, const std::vector<QByteArray> &digests);

} // namespace sonavell::openstore
