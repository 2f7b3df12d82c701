/*
 * Finds the mail stores on this computer and picks the one a run opens. FindStores gathers
 * Thunderbird profiles, Evolution, KMail's local files and the program's own store folder, in that
 * order. CountStore opens one store through a StoreClient and counts its mails, events and
 * contacts, and DescribeCounts and DescribeStore turn those results into text for the user.
 * ChooseStore prefers the settings' path and otherwise opens the first store found. When several
 * stores are found, it keeps all of them with their counts so that a caller can offer the choice.
 */
#include "platform/storelocation.h"

#include "platform/evolution/evolutionstore.h"
#include "platform/kmail/kmailstore.h"
#include "platform/mailclient.h"
#include "platform/openstore/openformatstore.h"
#include "platform/thunderbird/profilestore.h"

#include <QDir>

namespace sonavell {

namespace {

QList<FoundStore> thunderbirdStores(const QString &home)
{
    QList<thunderbird::FoundProfile> profiles = thunderbird::FindProfiles(home);
    // The one Thunderbird itself opens comes first: it is what a single choice falls to.
    if (const auto opened = thunderbird::DefaultProfile(home)) {
        // Only a positive index moves the profile: a default that is already first (0) or not
        // listed (-1) leaves the order as it is.
        if (const qsizetype at = profiles.indexOf(*opened); at > 0)
            profiles.move(at, 0);
    }
    QList<FoundStore> found;
    for (const thunderbird::FoundProfile &profile : profiles) {
        // A profile that was made and never used holds nothing to read.
        if (!ProfileFoldersPresent(profile.path))
            continue;
        // The text has the form `<install> profile "<name>"`, for example `Thunderbird profile
        // "default-release"`.
        const QString name = QStringLiteral("%1 profile \"%2\"").arg(profile.install, profile.name);
        found.append({FoundStore::Program::Thunderbird, name, profile.path,
                      QDir::toNativeSeparators(profile.path)});
    }
    return found;
}

bool holdsAnything(const QString &store, const StoreLookup &lookup)
{
    // The client's store provider always answers with this one store. A session that cannot be
    // opened, or a folder that cannot be opened, counts as holding nothing.
    StoreClient client([store] { return store; }, lookup.user, lookup.server);
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        return false;
    for (const DefaultFolder which :
         {DefaultFolder::Inbox, DefaultFolder::Calendar, DefaultFolder::Contacts,
          DefaultFolder::Tasks, DefaultFolder::Notes}) {
        // The first default folder with a positive count is enough for a yes, so the remaining
        // folders are not opened.
        if (auto folder = (*session)->defaultFolder(which); folder && (*folder)->count() > 0)
            return true;
    }
    return false;
}

QString plural(qsizetype n, const char *one, const char *many)
{
    // A negative count marks a folder that could not be read: -1 gives "mails not readable", 1
    // gives "1 mail", 0 gives "0 mails".
    if (n < 0)
        return QStringLiteral("%1 not readable").arg(QLatin1String(many));
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

QList<FoundStore> FindStores(const StoreLookup &lookup)
{
    QList<FoundStore> found = thunderbirdStores(lookup.user.home);
    // The data server keeps an empty personal calendar and address book for every desktop user:
    // only data of the user's own makes Evolution a store to offer.
    if (StoreFoldersAt(EvolutionStore, lookup.user, lookup.server) &&
        holdsAnything(EvolutionStore, lookup)) {
        found.append({FoundStore::Program::Evolution, QStringLiteral("Evolution"), EvolutionStore,
                      QDir::toNativeSeparators(
                          lookup.server ? EvolutionInboxLocation(lookup.user, *lookup.server)
                                        : EvolutionLocalMail(lookup.user)) +
                          QStringLiteral(" and the desktop's data server")});
    }
    if (const KMailFolders kmail = FindKMailFolders(lookup.user); !kmail.empty()) {
        // The location shown is the first one KMail has among inbox, contacts, calendars and
        // calendar folders; value(0) yields an empty string when that last list is empty too.
        const QString where = !kmail.inbox.isEmpty()       ? kmail.inbox
                              : !kmail.contacts.isEmpty()  ? kmail.contacts
                              : !kmail.calendars.isEmpty() ? kmail.calendars.first()
                                                           : kmail.calendarFolders.value(0);
        found.append({FoundStore::Program::KMail, QStringLiteral("KMail"), KMailStore,
                      QDir::toNativeSeparators(where)});
    }
    // The program's own folder is offered only when a folder is named and CheckStoreFolder accepts
    // it.
    if (!lookup.storeFolder.isEmpty() && CheckStoreFolder(lookup.storeFolder)) {
        found.append({FoundStore::Program::Folder, QStringLiteral("Sonavell's store folder"),
                      lookup.storeFolder, QDir::toNativeSeparators(lookup.storeFolder)});
    }
    return found;
}

StoreCounts CountStore(const QString &store, const StoreLookup &lookup)
{
    StoreCounts counts;
    const auto present = StoreFoldersAt(store, lookup.user, lookup.server);
    StoreClient client([store] { return store; }, lookup.user, lookup.server);
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    // Without the folder list or a session, all three counts keep their default of -1, meaning
    // unknown.
    if (!present || !session)
        return counts;
    // A folder the store does not have holds nothing; one it has that fails is unknown.
    const auto count = [&](DefaultFolder which) -> qsizetype {
        if (!present->contains(which))
            return 0;
        auto folder = (*session)->defaultFolder(which);
        // A folder the store lists but cannot open counts as -1, which plural shows as not
        // readable.
        return folder ? (*folder)->count() : -1;
    };
    counts.mails = count(DefaultFolder::Inbox);
    counts.events = count(DefaultFolder::Calendar);
    counts.contacts = count(DefaultFolder::Contacts);
    return counts;
}

QString DescribeCounts(const StoreCounts &counts)
{
    return QStringLiteral("%1, %2, %3")
        .arg(plural(counts.mails, "mail", "mails"), plural(counts.events, "event", "events"),
             plural(counts.contacts, "contact", "contacts"));
}

QString DescribeStore(const FoundStore &found, const StoreCounts *counts)
{
    if (!counts)
        return QStringLiteral("%1 — %2").arg(found.name, found.where);
    // For example "Evolution — 1 mail, 3 events, 2 contacts — " followed by the location.
    return QStringLiteral("%1 — %2 — %3").arg(found.name, DescribeCounts(*counts), found.where);
}

void OpenFound(StoreChoice &choice, const FoundStore &found)
{
    choice.path = found.store;
    choice.found = found;
    choice.note = QStringLiteral("Sonavell opened %1: %2. Choose another mail store on the Mail "
                                 "Store tab of Options.")
                      .arg(found.name, found.where);
}

StoreChoice ChooseStore(const SettingsStore &settings, const StoreLookup &lookup)
{
    StoreChoice choice;
    // A store the user chose stands, and nothing is looked for; an empty one names none.
    const QString set = settings.read(Section::MailStore, Key::Path, QString());
    if (!set.isEmpty()) {
        choice.path = choice.unsetPath = set;
        return choice;
    }
    const QList<FoundStore> found = FindStores(lookup);
    if (found.isEmpty()) {
        // When nothing is found, the program's store folder is used with no note and no found
        // store.
        choice.path = choice.unsetPath = lookup.storeFolder;
        return choice;
    }
    // unsetPath is the first store found, whether it was found alone or among several.
    choice.unsetPath = found.first().store;
    OpenFound(choice, found.first());
    // Counting opens every store, so it is done only when there is a choice to show.
    if (found.size() > 1) {
        choice.candidates = found;
        for (const FoundStore &store : found)
            choice.counts.append(CountStore(store.store, lookup));
    }
    return choice;
}

} // namespace sonavell
