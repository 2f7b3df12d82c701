#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace sonavell::thunderbird {

// A profile that a Thunderbird installation lists in its profiles.ini.
struct FoundProfile
{
    QString name;           // as profiles.ini names it
    QString path;           // absolute and clean: the value for --store and [MailStore]/Path
    QString install;        // which Thunderbird lists it: "Thunderbird", "Thunderbird (Snap)", …
    bool isDefault = false; // the one that installation opens when started without a choice
    bool operator==(const FoundProfile &) const = default;
};

// Every profile that the profiles.ini of each installation under home lists (~/.thunderbird,
// the Snap folder, the Flatpak folder), in that order; a profile listed twice is listed once.
QList<FoundProfile> FindProfiles(const QString &home);

// The profile that Thunderbird itself would open: the first installation's [Install…] Default=,
// else its profile with Default=1; only a profile folder that exists.
std::optional<FoundProfile> DefaultProfile(const QString &home);

// Whether path is a Thunderbird profile folder: a folder that holds prefs.js.
bool IsThunderbirdProfile(const QString &path);

} // namespace sonavell::thunderbird
