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

// How much of a profiles.ini is read, and how many of its profiles are taken: a garbled or
// hostile file costs no more.
constexpr qsizetype ProfilesIniCap = 1024 * 1024;
constexpr qsizetype MaxProfilesPerInstall = 1000;

// Every profile that the profiles.ini of each installation under home lists (~/.thunderbird,
// the Snap folder, the Flatpak folder), in that order; a profile listed twice is listed once.
// A profile folder that does not exist is left out. Each installation's default is marked: its
// [Install…] Default=, else its profile with Default=1, else its only profile.
QList<FoundProfile> FindProfiles(const QString &home);

// The profile that Thunderbird itself would open: the default of the first installation that has
// one (see FindProfiles).
std::optional<FoundProfile> DefaultProfile(const QString &home);

// Whether path is a Thunderbird profile folder: a folder that holds prefs.js.
bool IsThunderbirdProfile(const QString &path);

} // namespace sonavell::thunderbird
