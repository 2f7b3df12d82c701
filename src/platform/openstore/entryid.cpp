/*
 * Builds and parses item ids: ten hex digits naming the default folder and id scheme, followed by
 * either the hex of an item name or the SHA-1 digest of its identity. parseId checks the prefix,
 * folder and payload shape before handing the parts back, and separateTwins rewrites duplicate
 * keys so each stays distinct.
 */
#include "platform/openstore/entryid.h"

#include <QCryptographicHash>
#include <QHash>

#include <cctype>
#include <cstdio>

namespace sonavell::openstore {

namespace {

// Made for every item a listing gives: printed directly, not through QString::arg.
QString idPrefix(DefaultFolder folder, IdScheme scheme)
{
    // Eight hex digits of folder and two of scheme, so folder 3 with scheme 2 prints "0000000302".
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X%02X", static_cast<unsigned>(folder),
                  static_cast<unsigned>(scheme));
    return QString::fromLatin1(prefix);
}

} // namespace

QString nameId(DefaultFolder folder, const QByteArray &name)
{
    // The raw name bytes in upper-case hex, which parseId turns back into the same bytes.
    return idPrefix(folder, IdScheme::Name) + QString::fromLatin1(name.toHex().toUpper());
}

QString digestId(DefaultFolder folder, const QByteArray &identity)
{
    return idPrefix(folder, IdScheme::Digest) +
           QString::fromLatin1(
               QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex().toUpper());
}

QByteArray sha1Hex(const QByteArray &bytes)
{
    // Lower-case hex, unlike the upper-case digest inside ids.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

std::optional<ParsedId> parseId(const QString &id)
{
    // Ten prefix characters plus one payload byte need twelve; an even length keeps the payload in
    // whole hex pairs.
    if (id.size() < 12 || id.size() % 2 != 0)
        return std::nullopt;
    for (const QChar c : id) {
        if (!isxdigit(c.toLatin1()))
            return std::nullopt;
    }
    const int number = id.left(8).toInt(nullptr, 16);
    const int scheme = id.mid(8, 2).toInt(nullptr, 16);
    std::optional<DefaultFolder> folder;
    for (DefaultFolder f : {DefaultFolder::Inbox, DefaultFolder::Calendar, DefaultFolder::Contacts,
                            DefaultFolder::Notes, DefaultFolder::Tasks}) {
        if (static_cast<int>(f) == number)
            folder = f;
    }
    if (!folder || (scheme != int(IdScheme::Name) && scheme != int(IdScheme::Digest)))
        return std::nullopt;
    ParsedId parsed{*folder, IdScheme(scheme), QByteArray::fromHex(id.mid(10).toLatin1())};
    // A name payload must be non-empty, free of '/' and NUL, and not start with a dot; a digest
    // must be SHA-1's 20 bytes.
    if (parsed.scheme == IdScheme::Name &&
        (parsed.payload.isEmpty() || parsed.payload.contains('/') ||
         parsed.payload.contains('\0') || parsed.payload.startsWith('.')))
        return std::nullopt;
    if (parsed.scheme == IdScheme::Digest && parsed.payload.size() != 20)
        return std::nullopt;
    return parsed;
}

void separateTwins(std::vector<QByteArray> &keys, const std::vector<QByteArray> &digests)
{
    // Only keys seen twice or more are rewritten, and digests must line up with keys by index: two
    // keys "a" with digests d1 and d2 become "twin", "a" and their own digest joined by unit
    // separators.
    QHash<QByteArray, int> seen;
    for (const QByteArray &k : keys)
        ++seen[k];
    QHash<QByteArray, int> twin;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (seen.value(keys[i]) < 2)
            continue;
        QByteArray k = "twin\x1f" + keys[i] + '\x1f' + digests[i];
        // Byte-identical twins can only be told apart by their order.
        const int n = twin[k]++;
        // A repeat of the full rewritten key gets #1, #2 and so on in order of appearance.
        if (n > 0)
            k += '#' + QByteArray::number(n);
        keys[i] = k;
    }
}

} // namespace sonavell::openstore
