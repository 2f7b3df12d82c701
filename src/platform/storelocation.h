#pragma once

#include "common/settings.h"
#include "platform/thunderbird/profiles.h"

#include <QString>

#include <functional>

namespace sonavell {

// The mail store a run opens, and how it came to be chosen.
struct StoreChoice
{
    // The store to open.
    QString path;
    // The store opened while "MailStore"/"Path" names none: the Thunderbird profile found, else
    // the program's store folder.
    QString unsetPath;
    // When path is a Thunderbird profile found for want of a setting, a sentence naming it for
    // the user; else empty.
    QString profileNote;
};

// The Thunderbird profiles a chooser offers (FindProfiles over the user's home, or a test's).
using ProfileFinder = std::function<QList<thunderbird::FoundProfile>()>;

// The one place that chooses the store: the settings' "MailStore"/"Path"; where that is absent or
// empty, the profile that Thunderbird under home opens itself; else storeFolder. Writes nothing.
StoreChoice ChooseStore(const SettingsStore &settings, const QString &home,
                        const QString &storeFolder);

} // namespace sonavell
