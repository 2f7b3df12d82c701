#include "platform/storelocation.h"

#include "platform/thunderbird/profiles.h"

namespace sonavell {

StoreChoice ChooseStore(const SettingsStore &settings, const QString &home,
                        const QString &storeFolder)
{
    StoreChoice choice{storeFolder, storeFolder, {}};
    const auto profile = thunderbird::DefaultProfile(home);
    if (profile)
        choice.unsetPath = profile->path;
    // A store the user chose stands; an empty one names none.
    const QString set = settings.read(Section::MailStore, Key::Path, QString());
    if (!set.isEmpty()) {
        choice.path = set;
        return choice;
    }
    choice.path = choice.unsetPath;
    if (profile) {
        choice.profileNote =
            QStringLiteral("Sonavell opened your Thunderbird profile \"%1\" (%2): %3. Choose "
                           "another mail store on the Mail Store tab of Options.")
                .arg(profile->name, profile->install, profile->path);
    }
    return choice;
}

} // namespace sonavell
