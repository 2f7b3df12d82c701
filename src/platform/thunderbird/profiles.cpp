#include "platform/thunderbird/profiles.h"

#include "common/filehelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace sonavell::thunderbird {

namespace {

// One [section] of profiles.ini with its keys as written; a key given twice keeps its last value.
struct IniSection
{
    QString name;
    QHash<QString, QString> keys;
};

// Thunderbird's own format: "key=value" lines under "[section]", ";" and "#" comments, UTF-8 as
// written, no quoting or escapes (a comma or backslash in a name or path is itself).
QList<IniSection> parseIni(const QByteArray &bytes)
{
    QList<IniSection> sections;
    QHash<QString, qsizetype> byName;
    IniSection *current = nullptr;
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QString line = QString::fromUtf8(text.sliced(start, end - start)).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            if (close < 0) {
                current = nullptr;
                continue;
            }
            const QString name = line.mid(1, close - 1).trimmed();
            // A section given twice is one section, as Thunderbird reads it.
            auto found = byName.constFind(name);
            if (found == byName.constEnd()) {
                found = byName.insert(name, sections.size());
                sections.append({name, {}});
            }
            current = &sections[*found];
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!current || equals <= 0)
            continue;
        current->keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return sections;
}

// "Profile" and a number, as Thunderbird names the sections it reads.
std::optional<int> profileNumber(const QString &section)
{
    static const QString prefix = QStringLiteral("Profile");
    if (!section.startsWith(prefix) || section.size() == prefix.size())
        return std::nullopt;
    bool ok = false;
    const int number = section.mid(prefix.size()).toInt(&ok);
    if (!ok || number < 0 ||
        !std::all_of(section.cbegin() + prefix.size(), section.cend(),
                     [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    return number;
}

struct Install
{
    const char *folder; // below home
    const char *name;
};

// Where each packaging of Thunderbird keeps profiles.ini, in the order they are offered.
// This Thunderbird writes ~/.thunderbird/profiles.ini whatever XDG_CONFIG_HOME says.
constexpr Install kInstalls[] = {
    {".thunderbird", "Thunderbird"},
    {"snap/thunderbird/common/.thunderbird", "Thunderbird (Snap)"},
    {".var/app/org.mozilla.Thunderbird/.thunderbird", "Thunderbird (Flatpak)"},
};

// The profiles of one installation whose folders exist, its default marked.
QList<FoundProfile> installProfiles(const QString &folder, const QString &install)
{
    const QString iniPath = folder + QStringLiteral("/profiles.ini");
    struct stat opened;
    auto read = ReadRegularFile(iniPath, ProfilesIniCap, OverCap::Head, &opened);
    if (!read)
        return {};
    QByteArray bytes = std::move(*read);
    // Beyond the cap only whole lines count.
    if (opened.st_size > ProfilesIniCap)
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    const QList<IniSection> sections = parseIni(bytes);

    struct Listed
    {
        int number;
        QString written; // Path= as written
        FoundProfile profile;
        bool markedDefault;
    };
    QList<Listed> listed;
    QStringList installDefaults;
    for (const IniSection &section : sections) {
        if (section.name.startsWith(QLatin1String("Install"))) {
            // Several builds may share the folder; the first that names a listed profile stands.
            if (const QString named = section.keys.value(QStringLiteral("Default"));
                !named.isEmpty())
                installDefaults.append(named);
            continue;
        }
        const std::optional<int> number = profileNumber(section.name);
        const QString written = section.keys.value(QStringLiteral("Path"));
        if (!number || written.isEmpty() || listed.size() >= MaxProfilesPerInstall)
            continue;
        // A relative path without IsRelative=1 would not open in Thunderbird either way; it is
        // taken below the folder, where it would be.
        const bool relative =
            section.keys.value(QStringLiteral("IsRelative")) == QLatin1String("1") ||
            QDir::isRelativePath(written);
        const QString path =
            CleanAbsolutePath(relative ? folder + QLatin1Char('/') + written : written);
        if (!QFileInfo(path).isDir())
            continue;
        const QString name = section.keys.value(QStringLiteral("Name"));
        listed.append(
            {*number, written,
             FoundProfile{name.isEmpty() ? QFileInfo(path).fileName() : name, path, install, false},
             section.keys.value(QStringLiteral("Default")) == QLatin1String("1")});
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Listed &a, const Listed &b) { return a.number < b.number; });

    // What Thunderbird opens: its installation's choice, else the profile marked, else the
    // only one.
    qsizetype chosen = -1;
    for (const QString &installDefault : installDefaults) {
        const QString resolved = CleanAbsolutePath(QDir::isRelativePath(installDefault)
                                                       ? folder + QLatin1Char('/') + installDefault
                                                       : installDefault);
        for (qsizetype i = 0; i < listed.size() && chosen < 0; ++i) {
            if (listed[i].written == installDefault || listed[i].profile.path == resolved)
                chosen = i;
        }
    }
    for (qsizetype i = 0; i < listed.size() && chosen < 0; ++i) {
        if (listed[i].markedDefault)
            chosen = i;
    }
    if (chosen < 0 && listed.size() == 1)
        chosen = 0;

    QList<FoundProfile> profiles;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        listed[i].profile.isDefault = i == chosen;
        profiles.append(listed[i].profile);
    }
    return profiles;
}

QList<FoundProfile> installProfiles(const QString &root, const Install &install)
{
    return installProfiles(root + QLatin1Char('/') + QLatin1String(install.folder),
                           QString::fromLatin1(install.name));
}

// One spelling per folder, however it is reached (a Snap or Flatpak folder may link to another).
QString identity(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

QList<FoundProfile> FindProfiles(const QString &home)
{
    if (home.isEmpty())
        return {};
    const QString root = CleanAbsolutePath(home);
    QList<FoundProfile> found;
    QSet<QString> seen;
    for (const Install &install : kInstalls) {
        // Listed once, as the first installation lists it.
        for (const FoundProfile &profile : installProfiles(root, install)) {
            if (!seen.contains(identity(profile.path))) {
                seen.insert(identity(profile.path));
                found.append(profile);
            }
        }
    }
    return found;
}

std::optional<FoundProfile> DefaultProfile(const QString &home)
{
    if (home.isEmpty())
        return std::nullopt;
    const QString root = CleanAbsolutePath(home);
    for (const Install &install : kInstalls) {
        for (const FoundProfile &profile : installProfiles(root, install)) {
            if (profile.isDefault)
                return profile;
        }
    }
    return std::nullopt;
}

bool IsThunderbirdProfile(const QString &path)
{
    return QFileInfo(path).isDir() && QFileInfo(path + QStringLiteral("/prefs.js")).isFile();
}

} // namespace sonavell::thunderbird
