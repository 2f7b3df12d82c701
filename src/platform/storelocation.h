#pragma once

#include "common/programfolder.h"
#include "common/settings.h"
#include "platform/dataserver.h"
#include "platform/thunderbird/profiles.h"

#include <QList>
#include <QString>

#include <functional>

namespace sonavell {

// The values of "MailStore"/"Path" (and --store) that name a mail program's data rather than a
// path: Evolution through the desktop's data server and its local mail, KMail's local files.
inline const QString EvolutionStore = QStringLiteral("evolution:");
inline const QString KMailStore = QStringLiteral("kmail:");

// Where the stores are looked for: the user's folders, the data server (null: none is asked)
// and the program's own store folder.
struct StoreLookup
{
    UserFolders user;
    DataServer *server = nullptr;
    QString storeFolder;
};

// A mail store found on this computer.
struct FoundStore
{
    enum class Program { Thunderbird, Evolution, KMail, Folder };
    Program program = Program::Folder;
    QString name;  // for the user: "Thunderbird profile "default-release"", "Evolution", …
    QString store; // the value for "MailStore"/"Path" and --store
    QString where; // where its data is, for the user
    bool operator==(const FoundStore &) const = default;
};

// What a found store holds; -1 where a folder cannot be read.
struct StoreCounts
{
    qsizetype mails = -1;
    qsizetype events = -1;
    qsizetype contacts = -1;
};

// Every mail store found, in this order: the Thunderbird profiles that hold mail, a calendar or
// contacts (each installation's default first), Evolution (its local mail, or a data server
// source that holds anything), KMail's local files, the program's own store folder. Writes
// nothing.
QList<FoundStore> FindStores(const StoreLookup &lookup);

// How many mails, events and contacts a store holds now.
StoreCounts CountStore(const QString &store, const StoreLookup &lookup);

// "1 mail, 3 events, 2 contacts".
QString DescribeCounts(const StoreCounts &counts);

// One line for the user: the store's name, what it holds when counted, and where it is.
QString DescribeStore(const FoundStore &found, const StoreCounts *counts = nullptr);

// The stores a chooser offers (FindStores over the user's folders, or a test's).
using StoreFinder = std::function<QList<FoundStore>()>;
// The Thunderbird profiles a chooser offers (FindProfiles over the user's home, or a test's).
using ProfileFinder = std::function<QList<thunderbird::FoundProfile>()>;

// The mail store a run opens, and how it came to be chosen.
struct StoreChoice
{
    // The store to open.
    QString path;
    // The store opened while "MailStore"/"Path" names none: the one store found, else the first
    // of several, else the program's store folder.
    QString unsetPath;
    // When path was found for want of a setting, a sentence naming it for the user, and what
    // was found; else empty.
    QString note;
    FoundStore found = {};
    // Several stores found and none set: the user is asked which to read. Each with its counts.
    QList<FoundStore> candidates = {};
    QList<StoreCounts> counts = {};
};

// The one place that chooses the store: the settings' "MailStore"/"Path"; where that is absent or
// empty, the one store found (FindStores), else the first of several (with candidates set so that
// the window may ask), else the program's store folder. Writes nothing.
StoreChoice ChooseStore(const SettingsStore &settings, const StoreLookup &lookup);

// Makes the found store the one opened, with the sentence that names it.
void OpenFound(StoreChoice &choice, const FoundStore &found);

} // namespace sonavell
