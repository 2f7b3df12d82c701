/*
 * Turns a TZID from a calendar file into a QTimeZone by trying, in order, a leading UTC/GMT
 * offset, an id of the system zone database (also with spaces as underscores, or the last two or
 * three path segments of a prefixed id), a Windows zone id, and then a display name, matched
 * against a fixed table or by its city names against the database's ids. Every id handed to Qt by
 * the ianaZone path is first checked against the zone database. The display-name and city tables
 * are built once, on first use, in function statics. An invalid QTimeZone means no step matched.
 */
#include "platform/ical/icaltimezones.h"

#include "common/textdecode.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace sonavell::ical::detail {

namespace {

// Outlook writes the display name of the user's zone when it has no other; these are the ones
// met in practice, by the name after the "(UTC+hh:mm) " prefix, lower case, "&" as "and".
struct DisplayName
{
    const char *name;
    const char *iana;
};

const DisplayName kDisplayNames[] = {
    {"international date line west", "Etc/GMT+12"},
    {"coordinated universal time-11", "Etc/GMT+11"},
    {"hawaii", "Pacific/Honolulu"},
    {"alaska", "America/Anchorage"},
    {"pacific time (us and canada)", "America/Los_Angeles"},
    {"pacific time (us and canada), tijuana", "America/Los_Angeles"},
    {"pacific time (us and canada); tijuana", "America/Los_Angeles"},
    {"tijuana, baja california", "America/Tijuana"},
    {"baja california", "America/Tijuana"},
    {"arizona", "America/Phoenix"},
    {"mountain time (us and canada)", "America/Denver"},
    {"chihuahua, la paz, mazatlan", "America/Chihuahua"},
    {"central time (us and canada)", "America/Chicago"},
    {"saskatchewan", "America/Regina"},
    {"guadalajara, mexico city, monterrey", "America/Mexico_City"},
    {"central america", "America/Guatemala"},
    {"eastern time (us and canada)", "America/New_York"},
    {"indiana (east)", "America/Indiana/Indianapolis"},
    {"bogota, lima, quito", "America/Bogota"},
    {"bogota, lima, quito, rio branco", "America/Bogota"},
    {"atlantic time (canada)", "America/Halifax"},
    {"caracas", "America/Caracas"},
    {"georgetown, la paz, manaus, san juan", "America/La_Paz"},
    {"santiago", "America/Santiago"},
    {"asuncion", "America/Asuncion"},
    {"newfoundland", "America/St_Johns"},
    {"brasilia", "America/Sao_Paulo"},
    {"brasília", "America/Sao_Paulo"},
    {"buenos aires", "America/Argentina/Buenos_Aires"},
    {"city of buenos aires", "America/Argentina/Buenos_Aires"},
    {"cayenne, fortaleza", "America/Cayenne"},
    {"montevideo", "America/Montevideo"},
    {"mid-atlantic", "Atlantic/South_Georgia"},
    {"azores", "Atlantic/Azores"},
    {"cabo verde is.", "Atlantic/Cape_Verde"},
    {"cape verde is.", "Atlantic/Cape_Verde"},
    {"coordinated universal time", "UTC"},
    {"casablanca", "Africa/Casablanca"},
    {"dublin, edinburgh, lisbon, london", "Europe/London"},
    {"greenwich mean time : dublin, edinburgh, lisbon, london", "Europe/London"},
    {"monrovia, reykjavik", "Atlantic/Reykjavik"},
    {"amsterdam, berlin, bern, rome, stockholm, vienna", "Europe/Berlin"},
    {"belgrade, bratislava, budapest, ljubljana, prague", "Europe/Budapest"},
    {"brussels, copenhagen, madrid, paris", "Europe/Paris"},
    {"sarajevo, skopje, warsaw, zagreb", "Europe/Warsaw"},
    {"west central africa", "Africa/Lagos"},
    {"amman", "Asia/Amman"},
    {"athens, bucharest", "Europe/Bucharest"},
    {"athens, bucharest, istanbul", "Europe/Bucharest"},
    {"beirut", "Asia/Beirut"},
    {"cairo", "Africa/Cairo"},
    {"damascus", "Asia/Damascus"},
    {"harare, pretoria", "Africa/Johannesburg"},
    {"helsinki, kyiv, riga, sofia, tallinn, vilnius", "Europe/Helsinki"},
    {"helsinki, kiev, riga, sofia, tallinn, vilnius", "Europe/Helsinki"},
    {"jerusalem", "Asia/Jerusalem"},
    {"istanbul", "Europe/Istanbul"},
    {"baghdad", "Asia/Baghdad"},
    {"kuwait, riyadh", "Asia/Riyadh"},
    {"moscow, st. petersburg", "Europe/Moscow"},
    {"moscow, st. petersburg, volgograd", "Europe/Moscow"},
    {"nairobi", "Africa/Nairobi"},
    {"tehran", "Asia/Tehran"},
    {"abu dhabi, muscat", "Asia/Dubai"},
    {"baku", "Asia/Baku"},
    {"tbilisi", "Asia/Tbilisi"},
    {"yerevan", "Asia/Yerevan"},
    {"kabul", "Asia/Kabul"},
    {"ekaterinburg", "Asia/Yekaterinburg"},
    {"islamabad, karachi", "Asia/Karachi"},
    {"tashkent", "Asia/Tashkent"},
    {"chennai, kolkata, mumbai, new delhi", "Asia/Kolkata"},
    {"sri jayawardenepura", "Asia/Colombo"},
    {"kathmandu", "Asia/Kathmandu"},
    {"astana", "Asia/Almaty"},
    {"dhaka", "Asia/Dhaka"},
    {"novosibirsk", "Asia/Novosibirsk"},
    {"yangon (rangoon)", "Asia/Yangon"},
    {"bangkok, hanoi, jakarta", "Asia/Bangkok"},
    {"krasnoyarsk", "Asia/Krasnoyarsk"},
    {"beijing, chongqing, hong kong, urumqi", "Asia/Shanghai"},
    {"irkutsk", "Asia/Irkutsk"},
    {"kuala lumpur, singapore", "Asia/Singapore"},
    {"perth", "Australia/Perth"},
    {"taipei", "Asia/Taipei"},
    {"ulaanbaatar", "Asia/Ulaanbaatar"},
    {"osaka, sapporo, tokyo", "Asia/Tokyo"},
    {"seoul", "Asia/Seoul"},
    {"yakutsk", "Asia/Yakutsk"},
    {"adelaide", "Australia/Adelaide"},
    {"darwin", "Australia/Darwin"},
    {"brisbane", "Australia/Brisbane"},
    {"canberra, melbourne, sydney", "Australia/Sydney"},
    {"guam, port moresby", "Pacific/Port_Moresby"},
    {"hobart", "Australia/Hobart"},
    {"vladivostok", "Asia/Vladivostok"},
    {"magadan", "Asia/Magadan"},
    {"solomon is., new caledonia", "Pacific/Guadalcanal"},
    {"auckland, wellington", "Pacific/Auckland"},
    {"fiji", "Pacific/Fiji"},
    {"nuku'alofa", "Pacific/Tongatapu"},
    {"samoa", "Pacific/Apia"},
};

// Puts a name into the form of the kDisplayNames keys: LowerCase applied, the iCalendar escapes
// "\," and "\;" undone, "&" spelled "and", and runs of white space collapsed to single spaces, so
// "Pacific Time (US & Canada)" meets the key "pacific time (us and canada)" once lowered.
QString normalisedName(QString name)
{
    name = LowerCase(name);
    name.replace(QLatin1String("\\,"), QLatin1String(","));
    name.replace(QLatin1String("\\;"), QLatin1String(";"));
    name.replace(QLatin1Char('&'), QLatin1String("and"));
    return name.simplified();
}

const QHash<QString, QByteArray> &displayNames()
{
    // A function-local static, so the table is built once, on first call, and C++ makes that first
    // build thread-safe; QHash::insert keeps the last value should a key repeat.
    static const QHash<QString, QByteArray> table = [] {
        QHash<QString, QByteArray> t;
        for (const DisplayName &d : kDisplayNames)
            t.insert(QString::fromUtf8(d.name), QByteArray(d.iana));
        return t;
    }();
    return table;
}

// Lower-case city ("new_york") to IANA id, for display names the table does not know, such as
// localised ones ("Amsterdam, Berlin, Bern, Rom, Stockholm, Wien").
const QHash<QString, QByteArray> &cities()
{
    static const QHash<QString, QByteArray> table = [] {
        QHash<QString, QByteArray> t;
        for (const QByteArray &id : QTimeZone::availableTimeZoneIds()) {
            // The city is the last segment only, so "America/Argentina/Buenos_Aires" gives
            // "buenos_aires"; ids without a slash and Etc/ ids name no city and are skipped.
            const int slash = id.lastIndexOf('/');
            if (slash < 0 || id.startsWith("Etc/"))
                continue;
            const QString city = QString::fromLatin1(id.mid(slash + 1)).toLower();
            // The first one wins; canonical Region/City ids come before most aliases.
            if (!t.contains(city))
                t.insert(city, id);
        }
        return t;
    }();
    return table;
}

// Accepts only zone-path shapes under 64 characters: a leading letter, then letters, digits, "_",
// "+" and "-" in segments joined by single slashes; dots are not allowed, so no segment can be "."
// or "..".
bool plausibleId(const QString &id)
{
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z][A-Za-z0-9_+\\-]*(/[A-Za-z0-9_+\\-]+)*$"));
    return id.size() < 64 && re.match(id).hasMatch();
}

// Qt takes an id it cannot find as a POSIX TZ rule, so "Eastern" would become UTC: only ids
// the zone database has are asked for.
bool inZoneDatabase(const QString &id)
{
    // Qt's own list is asked first; the folder list, with TZDIR ahead of the usual zoneinfo
    // folders when set, is built once and searched for a plain file named by the id.
    if (QTimeZone::isTimeZoneIdAvailable(id.toLatin1()))
        return true;
    static const QStringList folders = [] {
        QStringList d;
        const QByteArray env = qgetenv("TZDIR");
        if (!env.isEmpty())
            d << QFile::decodeName(env);
        d << QStringLiteral("/usr/share/zoneinfo") << QStringLiteral("/usr/lib/zoneinfo")
          << QStringLiteral("/usr/share/lib/zoneinfo");
        return d;
    }();
    for (const QString &folder : folders) {
        if (QFileInfo(folder + QLatin1Char('/') + id).isFile())
            return true;
    }
    return false;
}

QTimeZone ianaZone(const QString &id)
{
    if (!plausibleId(id) || !inZoneDatabase(id))
        return {};
    QTimeZone zone(id.toLatin1());
    return zone.isValid() ? zone : QTimeZone();
}

// "(UTC-05:00) Name", "(GMT +01:00)", "GMT+05:30", "UTC+11", "GMT +0100 (Standard) / ...":
// the offset in seconds and the text after a closing parenthesis.
bool splitOffset(const QString &tzid, int *offset, QString *rest)
{
    // Worked cases: "(UTC-05:00) Eastern Time" gives -18000 and rest "Eastern Time"; "GMT+05:30"
    // gives 19800 and an empty rest; a bare "UTC" has no sign and gives 0. Hours above 14 or
    // minutes above 59 fail the split.
    static const QRegularExpression re(
        QStringLiteral(
            "^\\(?\\s*(?:UTC|GMT)\\s*(?:([+\\-\u2212])\\s*(\\d{1,2})(?::?(\\d{2}))?)?\\s*"
            "(\\))?\\s*(.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(tzid);
    if (!m.hasMatch())
        return false;
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).toInt();
    if (hours > 14 || minutes > 59)
        return false;
    // Only "+" or no sign counts as east, so both "-" and the Unicode minus sign give a negative
    // offset.
    const int sign = m.captured(1) == QLatin1String("+") || m.captured(1).isEmpty() ? 1 : -1;
    *offset = sign * (hours * 3600 + minutes * 60);
    *rest = m.captured(4).isEmpty() ? QString() : m.captured(5).trimmed();
    return true;
}

// A table hit is returned as is, whatever the offset. Otherwise each comma-, semicolon- or
// slash-separated part is tried as a city with spaces as underscores: "amsterdam, berlin, bern,
// rom, stockholm, wien" finds "amsterdam" first, which is taken when no offset was given or its
// current standard offset equals the stated one.
QTimeZone displayNameZone(const QString &name, std::optional<int> offset)
{
    const QString key = normalisedName(name);
    if (key.isEmpty())
        return {};
    if (auto it = displayNames().constFind(key); it != displayNames().constEnd())
        return QTimeZone(it.value());
    // A city of the list whose zone has the stated standard offset.
    const QStringList parts = key.split(QRegularExpression(QStringLiteral("[,;/]")));
    for (QString city : parts) {
        city = city.trimmed().replace(QLatin1Char(' '), QLatin1Char('_'));
        auto it = cities().constFind(city);
        if (it == cities().constEnd())
            continue;
        QTimeZone zone(it.value());
        if (!zone.isValid())
            continue;
        if (!offset || zone.standardTimeOffset(QDateTime::currentDateTimeUtc()) == *offset)
            return zone;
    }
    return {};
}

} // namespace

// Surrounding double quotes are stripped; an empty TZID, or one over 200 characters, gives an
// invalid zone.
QTimeZone zoneFromTzid(const QString &raw)
{
    QString tzid = raw.trimmed();
    if (tzid.size() >= 2 && tzid.startsWith(QLatin1Char('"')) && tzid.endsWith(QLatin1Char('"')))
        tzid = tzid.mid(1, tzid.size() - 2).trimmed();
    if (tzid.isEmpty() || tzid.size() > 200)
        return {};

    int offset = 0;
    QString name;
    // "GMT+5" is a file of the zone database meaning five hours west; people mean east.
    static const QRegularExpression signedOffset(QStringLiteral("^(?:UTC|GMT)\\s*[+\\-]"),
                                                 QRegularExpression::CaseInsensitiveOption);
    // Checked before the database lookup because the database's Etc/GMT+5 is five hours west,
    // while "GMT+5" here becomes a fixed 18000 seconds east. Text starting with "(" does not match
    // and is left to the later steps.
    if (signedOffset.match(tzid).hasMatch() && splitOffset(tzid, &offset, &name))
        return QTimeZone(offset);

    if (QTimeZone zone = ianaZone(tzid); zone.isValid())
        return zone;
    if (tzid.contains(QLatin1Char(' '))) {
        QString underscored = tzid;
        underscored.replace(QLatin1Char(' '), QLatin1Char('_'));
        if (QTimeZone zone = ianaZone(underscored); zone.isValid())
            return zone;
    }
    // Old Evolution and libical ids: "/softwarestudio.org/Olson_20011030_5/America/New_York".
    if (tzid.contains(QLatin1Char('/'))) {
        const QStringList parts = tzid.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // For "/softwarestudio.org/Olson_20011030_5/America/New_York" (four parts), n = 3 tries
        // "Olson_20011030_5/America/New_York", then n = 2 tries "America/New_York". Three segments
        // cover ids like "America/Argentina/Buenos_Aires"; parts.size() - 1 always drops at least
        // the first part.
        for (int n = std::min<int>(3, parts.size() - 1); n >= 2; --n) {
            if (QTimeZone zone = ianaZone(parts.mid(parts.size() - n).join(QLatin1Char('/')));
                zone.isValid())
                return zone;
        }
    }

    // Qt's Windows mapping turns a name such as "Eastern Standard Time" into its default IANA id;
    // an unknown name gives an empty id and the lookup moves on.
    const QByteArray windows = QTimeZone::windowsIdToDefaultIanaId(tzid.toUtf8());
    if (!windows.isEmpty()) {
        QTimeZone zone(windows);
        if (zone.isValid())
            return zone;
    }

    // An offset with a display name, such as "(UTC+01:00) Amsterdam, Berlin, Bern, Rome,
    // Stockholm, Vienna", is looked up by name with the offset checking city matches; when nothing
    // matches, or the rest is empty, a fixed-offset zone is returned instead.
    if (splitOffset(tzid, &offset, &name)) {
        if (QTimeZone zone = displayNameZone(name, offset); zone.isValid())
            return zone;
        return QTimeZone(offset);
    }
    // With no offset, a city match is taken without any offset check.
    return displayNameZone(tzid, std::nullopt);
}

} // namespace sonavell::ical::detail
