#pragma once

// Thunderbird's profiles in a home folder of a test's own, listed in profiles.ini as Thunderbird
// writes it. Each profile folder holds the example profile's prefs.js, so that it is a profile,
// and its address book of two contacts, so that it holds something to read.

#include <QDir>
#include <QFile>
#include <QString>

namespace sonavell::test {

struct FakeProfile
{
    QString folder; // below the installation's folder
    QString name;
    bool isDefault = false;
};

// Writes install/profiles.ini below home (".thunderbird", the Snap or Flatpak folder) and makes
// the profiles' folders; gives the first profile's absolute path, or empty when something could
// not be written.
inline QString WriteProfiles(const QString &home, const QString &install,
                             const QList<FakeProfile> &profiles)
{
    const QString root = home + QLatin1Char('/') + install;
    QByteArray ini = "[General]\nStartWithLastProfile=1\nVersion=2\n\n";
    QString first;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        const QString path = root + QLatin1Char('/') + profiles[i].folder;
        if (!QDir().mkpath(path))
            return {};
        for (const char *name : {"prefs.js", "abook.sqlite"}) {
            if (!QFile::copy(QStringLiteral(SONAVELL_SOURCE_DIR "/tests/thunderbird/data/mbox/") +
                                 QLatin1String(name),
                             path + QLatin1Char('/') + QLatin1String(name)))
                return {};
        }
        ini += "[Profile" + QByteArray::number(i) + "]\nName=" + profiles[i].name.toUtf8() +
               "\nIsRelative=1\nPath=" + profiles[i].folder.toUtf8() + "\n" +
               (profiles[i].isDefault ? "Default=1\n" : "") + "\n";
        if (first.isEmpty())
            first = path;
    }
    QFile file(root + QStringLiteral("/profiles.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        return {};
    return first;
}

} // namespace sonavell::test
