#include "platform/ical/icalreader.h"

#include "platform/ical/icaltimezones.h"

#include "common/textdecode.h"

#include <libical/ical.h>

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace sonavell::ical {

namespace detail {

// How a TZID of one calendar turned out: the calendar's own VTIMEZONE, else a zone found by
// name, else neither (the time is taken as local).
struct Zone
{
    icaltimezone *file = nullptr;
    QTimeZone named;
};

// A calendar file as read: the parsed roots with their zones and METHOD but without the items,
// each item's content lines, and the zones the TZIDs resolved to. A tree of every item at once
// would take some fifty times the file's size.
struct Document
{
    struct Item
    {
        qsizetype offset = 0; // in text
        qsizetype length = 0;
        icalcomponent *calendar = nullptr; // in roots
        Identity identity;
        bool isOverride = false; // has a RECURRENCE-ID
    };

    std::vector<icalcomponent *> roots;
    QHash<QPair<const icalcomponent *, QString>, Zone> zones;
    // The file's own zones that libical may expand.
    QSet<const icaltimezone *> expandable;
    QByteArray text; // the items' lines as the parser takes them, each ended by a newline
    std::vector<Item> items;

    Document() = default;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    ~Document()
    {
        for (icalcomponent *root : roots)
            icalcomponent_free(root);
    }
};

} // namespace detail

namespace {

using detail::Document;
using detail::Zone;

// Exchange has been seen to write DTSTART;TZID="Zone:20200609T090000", value inside the quotes,
// which leaves libical no value at all.
void repairQuotedTzid(QByteArray &line)
{
    if (!line.endsWith('"'))
        return;
    const qsizetype open = line.indexOf(";TZID=\"");
    if (open < 0 || line.indexOf('"', open + 7) != line.size() - 1)
        return;
    const qsizetype colon = line.lastIndexOf(':');
    if (colon < open + 7)
        return;
    const QByteArray value = line.mid(colon + 1, line.size() - colon - 2);
    if (value.size() < 8 || value.size() > 16 ||
        !std::isdigit(static_cast<unsigned char>(value[0])))
        return;
    line.truncate(colon);
    line.append("\":");
    line.append(value);
}

// Lines as libical wants them: one content line each, unfolded, valid UTF-8, no NUL. Folding is
// undone here so that a character split over two lines is still seen as UTF-8.
void forEachContentLine(QByteArray data, const std::function<void(QByteArray &)> &feed)
{
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                         : QStringDecoder::Utf16BE);
        data = QString(utf16.decode(QByteArrayView(data).sliced(2))).toUtf8();
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        data.remove(0, 3);
    }
    data.removeIf([](char c) { return c == '\0'; });

    // Files with no LF at all end their lines with a lone CR; elsewhere a lone CR is a space.
    const char separator = data.contains('\n') ? '\n' : '\r';
    QByteArray logical;
    auto flush = [&]() {
        if (logical.isEmpty())
            return;
        logical.replace('\r', ' ');
        repairQuotedTzid(logical);
        // The five bytes windows-1252 leaves unassigned come out as C1 codes; cleanText drops them.
        if (!QByteArrayView(logical).isValidUtf8())
            logical = DecodeWindows1252(logical).toUtf8();
        feed(logical);
        logical.clear();
    };

    const qsizetype size = data.size();
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype stop = data.indexOf(separator, pos);
        if (stop < 0)
            stop = size;
        QByteArrayView line(data.constData() + pos, stop - pos);
        pos = stop + 1;
        while (!line.isEmpty() && line.back() == '\r')
            line.chop(1);
        if (line.isEmpty()) {
            flush();
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (!logical.isEmpty())
                logical.append(line.sliced(1));
            continue;
        }
        flush();
        logical.append(line);
    }
    flush();
}

// A line that begins or ends a component as libical reads it: the name before the first ';' or
// ':', blanks after it dropped, is BEGIN or END in any case; the component's name follows that
// separator, parameters and all ("BEGIN;X=1:VALARM" begins an "X=1:VALARM").
struct ComponentLine
{
    bool begin = false;
    QByteArray name; // upper case
};

std::optional<ComponentLine> componentLine(QByteArrayView line)
{
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
    };
    for (const bool begin : {true, false}) {
        const QByteArrayView word = begin ? QByteArrayView("BEGIN") : QByteArrayView("END");
        if (line.size() <= word.size() || qstrnicmp(line.data(), word.data(), word.size()) != 0)
            continue;
        qsizetype at = word.size();
        while (at < line.size() && isBlank(line[at]))
            ++at;
        if (at < line.size() && (line[at] == ':' || line[at] == ';'))
            return ComponentLine{begin, line.sliced(at + 1).trimmed().toByteArray().toUpper()};
    }
    return std::nullopt;
}

// libical nests whatever follows a component that lacks its END inside it, and lets any END
// close the innermost component. Here a BEGIN of an item, a zone or a calendar first closes what
// cannot hold it, an END closes what was left open inside its own component, and an END of
// nothing open is dropped. Components nested beyond a sane depth are dropped with all they hold.
class Nesting
{
public:
    explicit Nesting(std::function<void(QByteArray &)> feed) : m_feed(std::move(feed)) {}

    // Whether the line itself is to be fed.
    bool admit(const QByteArray &line)
    {
        const auto component = componentLine(line);
        if (component && component->begin) {
            const QByteArray &name = component->name;
            if (name == "VCALENDAR") {
                closeAbove(0);
            } else if (isTopLevel(name)) {
                std::size_t keep = m_open.size();
                while (keep > 0 && m_open[keep - 1] != "VCALENDAR")
                    --keep;
                closeAbove(keep);
            } else if (m_dropped > 0 || m_open.size() >= kMaxDepth) {
                ++m_dropped;
                return false;
            }
            m_dropped = 0;
            m_open.push_back(name);
            return true;
        }
        if (component) {
            const QByteArray &name = component->name;
            // Calendars and items are never dropped: their END ends what was dropped in them.
            if (m_dropped > 0 && name != "VCALENDAR" && !isTopLevel(name)) {
                --m_dropped;
                return false;
            }
            m_dropped = 0;
            const auto it = std::find(m_open.rbegin(), m_open.rend(), name);
            if (it == m_open.rend())
                return false;
            closeAbove(std::size_t(m_open.rend() - it));
            m_open.pop_back();
            return true;
        }
        return m_dropped == 0;
    }

private:
    // What a calendar holds directly: a BEGIN of one closes whatever is open inside the calendar.
    static bool isTopLevel(const QByteArray &name)
    {
        return name == "VEVENT" || name == "VTODO" || name == "VJOURNAL" || name == "VTIMEZONE" ||
               name == "VFREEBUSY";
    }

    void closeAbove(std::size_t depth)
    {
        while (m_open.size() > depth) {
            QByteArray end = "END:" + m_open.back();
            m_open.pop_back();
            m_feed(end);
        }
    }

    static constexpr std::size_t kMaxDepth = MaxComponentDepth;

    std::function<void(QByteArray &)> m_feed;
    std::vector<QByteArray> m_open;
    std::size_t m_dropped = 0; // components begun beyond kMaxDepth and not yet ended
};

// Text that a reader can show: UTF-8 decoded, control characters other than tab and newline
// dropped.
QString cleanText(const char *s)
{
    if (!s)
        return {};
    return CleanText(QString::fromUtf8(s), ControlCharacters::Drop);
}

QString takeText(char *s)
{
    QString t = cleanText(s);
    if (s)
        icalmemory_free_buffer(s);
    return t;
}

QString valueText(icalproperty *p)
{
    icalvalue *v = p ? icalproperty_get_value(p) : nullptr;
    if (!v)
        return {};
    switch (icalvalue_isa(v)) {
    case ICAL_TEXT_VALUE:
        return cleanText(icalvalue_get_text(v));
    case ICAL_X_VALUE:
        return cleanText(icalvalue_get_x(v));
    case ICAL_NO_VALUE:
        return {};
    default:
        return takeText(icalvalue_as_ical_string_r(v));
    }
}

bool isExtensionKind(icalproperty_kind kind)
{
    return kind == ICAL_X_PROPERTY || kind == ICAL_NO_PROPERTY || kind == ICAL_ANY_PROPERTY;
}

// libical finds a property's kind by comparing the name with each name it knows, and the
// readers ask for the same names of every item: the known ones are looked up in a table.
icalproperty_kind propertyKind(const char *name)
{
    static const QHash<QByteArray, icalproperty_kind> known = [] {
        QHash<QByteArray, icalproperty_kind> kinds;
        for (int k = ICAL_ANY_PROPERTY + 1; k < ICAL_NO_PROPERTY; ++k) {
            if (const char *s = icalproperty_kind_to_string(icalproperty_kind(k)))
                kinds.insert(QByteArray(s).toUpper(), icalproperty_string_to_kind(s));
        }
        return kinds;
    }();
    const auto it = known.constFind(QByteArray(name).toUpper());
    return it != known.constEnd() ? *it : icalproperty_string_to_kind(name);
}

// Calls f for each property of that name until it returns false.
void forEachProperty(icalcomponent *c, const char *name,
                     const std::function<bool(icalproperty *)> &f)
{
    if (!c || !name || !*name)
        return;
    const icalproperty_kind kind = propertyKind(name);
    if (!isExtensionKind(kind)) {
        for (icalproperty *p = icalcomponent_get_first_property(c, kind); p;
             p = icalcomponent_get_next_property(c, kind)) {
            if (!f(p))
                return;
        }
        return;
    }
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        const char *x = icalproperty_get_x_name(p);
        if (x && qstricmp(x, name) == 0 && !f(p))
            return;
    }
}

icalproperty *firstProperty(icalcomponent *c, const char *name)
{
    icalproperty *found = nullptr;
    forEachProperty(c, name, [&](icalproperty *p) {
        found = p;
        return false;
    });
    return found;
}

QString parameterText(icalparameter *param)
{
    if (!param)
        return {};
    if (icalparameter_isa(param) == ICAL_X_PARAMETER ||
        icalparameter_isa(param) == ICAL_IANA_PARAMETER)
        return cleanText(icalparameter_get_xvalue(param));
    if (icalparameter_isa(param) == ICAL_CN_PARAMETER)
        return cleanText(icalparameter_get_cn(param));
    if (icalparameter_isa(param) == ICAL_TZID_PARAMETER)
        return cleanText(icalparameter_get_tzid(param));
    // "NAME=value" or NAME="value".
    QString text = takeText(icalparameter_as_ical_string_r(param));
    text = text.mid(text.indexOf(QLatin1Char('=')) + 1);
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

icalparameter *findParameter(icalproperty *p, const char *name)
{
    if (!p || !name || !*name)
        return nullptr;
    const icalparameter_kind kind = icalparameter_string_to_kind(name);
    if (kind != ICAL_X_PARAMETER && kind != ICAL_IANA_PARAMETER && kind != ICAL_NO_PARAMETER)
        return icalproperty_get_first_parameter(p, kind);
    for (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); param;
         param = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER)) {
        const icalparameter_kind k = icalparameter_isa(param);
        if (k != ICAL_X_PARAMETER && k != ICAL_IANA_PARAMETER)
            continue;
        const char *x = icalparameter_get_xname(param);
        if (x && qstricmp(x, name) == 0)
            return param;
    }
    return nullptr;
}

icalcomponent *enclosingCalendar(icalcomponent *c)
{
    for (icalcomponent *p = c ? icalcomponent_get_parent(c) : nullptr; p;
         p = icalcomponent_get_parent(p)) {
        if (icalcomponent_isa(p) == ICAL_VCALENDAR_COMPONENT)
            return p;
    }
    return nullptr;
}

bool plausible(const icaltimetype &t)
{
    if (t.year < 1 || t.year > 9999 || !QDate::isValid(t.year, t.month, t.day))
        return false;
    if (t.is_date)
        return true;
    return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
           t.second <= 60;
}

// libical expands a VTIMEZONE's rules from their DTSTART up to this year at most.
constexpr int kLastExpandedYear = 2037;
// Changes of zones that one file may have expanded. Outlook's zones (two rules from 1601) cost
// about 900 each; a hostile one, rules from year 1 that change every day, millions.
constexpr qint64 kZoneChangesPerFile = 50000;

qint64 ruleCount(const short *values, int size)
{
    int n = 0;
    while (n < size && values[n] != ICAL_RECURRENCE_ARRAY_MAX)
        ++n;
    return n;
}

// The changes libical works out to expand the zone, or nothing when its rules are not of the
// kind real zones use: broken or hostile ones must not make it spin.
std::optional<qint64> zoneChanges(icaltimezone *zone)
{
    icalcomponent *vtz = zone ? icaltimezone_get_component(zone) : nullptr;
    if (!vtz)
        return std::nullopt;
    int observances = 0;
    qint64 changes = 0;
    for (icalcomponent *c = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        ++observances;
        icalproperty *start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
        icalproperty *to = icalcomponent_get_first_property(c, ICAL_TZOFFSETTO_PROPERTY);
        if (!start || !to || !plausible(icalproperty_get_dtstart(start)))
            return std::nullopt;
        if (std::abs(icalproperty_get_tzoffsetto(to)) > 18 * 3600)
            return std::nullopt;
        const int years = std::max(1, kLastExpandedYear - icalproperty_get_dtstart(start).year + 1);
        ++changes;
        int rules = 0;
        for (icalproperty *r = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); r;
             r = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(r);
            if (++rules > 1 || rule.freq != ICAL_YEARLY_RECURRENCE || rule.interval != 1)
                return std::nullopt;
            for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX;
                 ++i) {
                if (rule.by_month[i] < 1 || rule.by_month[i] > 12)
                    return std::nullopt;
            }
            if (rule.by_month[0] == ICAL_RECURRENCE_ARRAY_MAX)
                return std::nullopt;
            // At most one change a day for each time of day the rule names.
            qint64 days = 366;
            if (rule.by_year_day[0] == ICAL_RECURRENCE_ARRAY_MAX &&
                rule.by_week_no[0] == ICAL_RECURRENCE_ARRAY_MAX) {
                qint64 perMonth = ruleCount(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
                if (perMonth == 0) {
                    // "-1SU" is one day of the month, "SU" up to five.
                    for (int i = 0;
                         i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
                        perMonth += icalrecurrencetype_day_position(rule.by_day[i]) == 0 ? 5 : 1;
                }
                days = std::min<qint64>(days, ruleCount(rule.by_month, ICAL_BY_MONTH_SIZE) *
                                                  std::max<qint64>(perMonth, 1));
            }
            const qint64 times =
                std::max<qint64>(1, ruleCount(rule.by_hour, ICAL_BY_HOUR_SIZE)) *
                std::max<qint64>(1, ruleCount(rule.by_minute, ICAL_BY_MINUTE_SIZE)) *
                std::max<qint64>(1, ruleCount(rule.by_second, ICAL_BY_SECOND_SIZE));
            changes += qint64(years) * days * times;
        }
        int dates = 0;
        for (icalproperty *r = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); r;
             r = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
            if (++dates > 1000)
                return std::nullopt;
        }
        changes += dates;
    }
    if (observances == 0)
        return std::nullopt;
    return changes;
}

bool usableVtimezone(icaltimezone *zone, const Document *document)
{
    if (document)
        return document->expandable.contains(zone);
    const auto changes = zoneChanges(zone);
    return changes && *changes <= kZoneChangesPerFile;
}

Zone resolveZone(icalcomponent *calendar, const QString &tzid, Document *document)
{
    const QPair<const icalcomponent *, QString> key(calendar, tzid);
    if (document) {
        auto it = document->zones.constFind(key);
        if (it != document->zones.constEnd())
            return it.value();
    }
    Zone zone;
    const QByteArray id = tzid.toUtf8();
    for (icalcomponent *cal = calendar; cal && !zone.file; cal = enclosingCalendar(cal)) {
        icaltimezone *own = icalcomponent_get_timezone(cal, id.constData());
        if (usableVtimezone(own, document))
            zone.file = own;
    }
    if (!zone.file)
        zone.named = detail::zoneFromTzid(tzid);
    if (document)
        document->zones.insert(key, zone);
    return zone;
}

// A time as written: wall clock, whether it was UTC, and its TZID.
struct Written
{
    QDate date;
    QTime time;
    bool isDate = false;
    bool isUtc = false;
    QString tzid;
};

std::optional<Written> readWritten(icalproperty *p)
{
    icalvalue *v = p ? icalproperty_get_value(p) : nullptr;
    if (!v)
        return std::nullopt;
    icaltimetype t = icaltime_null_time();
    switch (icalvalue_isa(v)) {
    case ICAL_DATE_VALUE:
    case ICAL_DATETIME_VALUE:
        t = icalvalue_get_datetime(v);
        break;
    case ICAL_PERIOD_VALUE:
        t = icalvalue_get_period(v).start;
        break;
    case ICAL_DATETIMEPERIOD_VALUE: {
        const icaldatetimeperiodtype dp = icalvalue_get_datetimeperiod(v);
        t = icaltime_is_null_time(dp.time) ? dp.period.start : dp.time;
        break;
    }
    case ICAL_X_VALUE:
    case ICAL_TEXT_VALUE: {
        // X- dates ("X-MOZ-LASTACK:20200101T100000Z") come as plain text.
        const char *s =
            icalvalue_isa(v) == ICAL_X_VALUE ? icalvalue_get_x(v) : icalvalue_get_text(v);
        const size_t n = s ? std::strlen(s) : 0;
        if (n != 8 && n != 15 && n != 16)
            return std::nullopt;
        t = icaltime_from_string(s);
        break;
    }
    default:
        return std::nullopt;
    }
    if (icaltime_is_null_time(t) || !plausible(t))
        return std::nullopt;
    Written w;
    w.date = QDate(t.year, t.month, t.day);
    w.isDate = t.is_date != 0;
    if (!w.isDate)
        w.time = QTime(t.hour, t.minute, std::min(t.second, 59));
    w.isUtc = icaltime_is_utc(t) != 0;
    if (icalparameter *tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
        w.tzid = cleanText(icalparameter_get_tzid(tz)).trimmed();
    return w;
}

QDateTime validOrNothing(const QDateTime &dt)
{
    if (!dt.isValid() || dt.date().year() < 1 || dt.date().year() > 9999)
        return {};
    return dt;
}

// A wall-clock time of that zone as local time.
QDateTime toLocal(QDate date, QTime time, bool isUtc, const QString &tzid, icalcomponent *calendar,
                  Document *document)
{
    if (isUtc)
        return validOrNothing(QDateTime(date, time, Qt::UTC).toLocalTime());
    if (tzid.isEmpty())
        return validOrNothing(QDateTime(date, time, Qt::LocalTime));
    const Zone zone = resolveZone(calendar, tzid, document);
    if (zone.file) {
        icaltimetype t = icaltime_null_time();
        t.year = date.year();
        t.month = date.month();
        t.day = date.day();
        t.hour = time.hour();
        t.minute = time.minute();
        t.second = time.second();
        t.zone = zone.file;
        const icaltimetype utc = icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone());
        if (plausible(utc) && !utc.is_date) {
            return validOrNothing(QDateTime(QDate(utc.year, utc.month, utc.day),
                                            QTime(utc.hour, utc.minute, std::min(utc.second, 59)),
                                            Qt::UTC)
                                      .toLocalTime());
        }
    }
    if (zone.named.isValid())
        return validOrNothing(QDateTime(date, time, zone.named).toLocalTime());
    return validOrNothing(QDateTime(date, time, Qt::LocalTime));
}

QDateTime toLocal(const Written &w, icalcomponent *calendar, Document *document)
{
    if (w.isDate)
        return validOrNothing(QDateTime(w.date, QTime(0, 0), Qt::LocalTime));
    return toLocal(w.date, w.time, w.isUtc, w.tzid, calendar, document);
}

AttendeeRole roleOf(icalproperty *p)
{
    icalparameter *param = icalproperty_get_first_parameter(p, ICAL_ROLE_PARAMETER);
    switch (param ? icalparameter_get_role(param) : ICAL_ROLE_REQPARTICIPANT) {
    case ICAL_ROLE_CHAIR:
        return AttendeeRole::Chair;
    case ICAL_ROLE_OPTPARTICIPANT:
        return AttendeeRole::Optional;
    case ICAL_ROLE_NONPARTICIPANT:
        return AttendeeRole::NonParticipant;
    default:
        return AttendeeRole::Required;
    }
}

Attendee personOf(icalproperty *p)
{
    Attendee a;
    a.address = valueText(p).trimmed();
    if (a.address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        a.address = a.address.mid(7);
    a.name = parameterText(icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER)).trimmed();
    a.role = roleOf(p);
    if (icalparameter *cu = icalproperty_get_first_parameter(p, ICAL_CUTYPE_PARAMETER)) {
        const icalparameter_cutype type = icalparameter_get_cutype(cu);
        a.isResource = type == ICAL_CUTYPE_RESOURCE || type == ICAL_CUTYPE_ROOM;
    }
    a.status =
        UpperCase(parameterText(icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER)));
    if (icalparameter *rsvp = icalproperty_get_first_parameter(p, ICAL_RSVP_PARAMETER))
        a.rsvp = icalparameter_get_rsvp(rsvp) == ICAL_RSVP_TRUE;
    return a;
}

bool isItemKind(icalcomponent_kind kind, ComponentKind *out)
{
    switch (kind) {
    case ICAL_VEVENT_COMPONENT:
        *out = ComponentKind::Event;
        return true;
    case ICAL_VTODO_COMPONENT:
        *out = ComponentKind::Todo;
        return true;
    case ICAL_VJOURNAL_COMPONENT:
        *out = ComponentKind::Journal;
        return true;
    default:
        return false;
    }
}

// Items below c in file order. Containers are entered (VCALENDAR, XROOT, unknown ones a broken
// BEGIN line made), and items too, since an item whose END is missing swallows the next one.
// Each calendar's own zones go to zones as (calendar, VTIMEZONE).
void collect(icalcomponent *c, int depth,
             std::vector<std::pair<ComponentKind, icalcomponent *>> &out,
             std::vector<std::pair<icalcomponent *, icalcomponent *>> &zones)
{
    if (depth > 32)
        return;
    for (icalcomponent *child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(child);
        ComponentKind item;
        if (isItemKind(kind, &item)) {
            out.emplace_back(item, child);
            collect(child, depth + 1, out, zones);
        } else if (kind == ICAL_VCALENDAR_COMPONENT || kind == ICAL_XROOT_COMPONENT ||
                   kind == ICAL_X_COMPONENT || kind == ICAL_XLICINVALID_COMPONENT) {
            collect(child, depth + 1, out, zones);
        } else if (kind == ICAL_VTIMEZONE_COMPONENT &&
                   icalcomponent_isa(c) == ICAL_VCALENDAR_COMPONENT) {
            zones.emplace_back(c, child);
        }
    }
}

// What a time reads as must not hang on which items were read first: the file's allowance of
// zone changes goes to its zones in the order collect() met them, and a zone beyond it is looked
// up by name.
void allowExpansion(Document &document,
                    const std::vector<std::pair<icalcomponent *, icalcomponent *>> &zones)
{
    qint64 left = kZoneChangesPerFile;
    for (const auto &[calendar, vtimezone] : zones) {
        icalproperty *tzid = icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY);
        const char *id = tzid ? icalproperty_get_tzid(tzid) : nullptr;
        icaltimezone *zone = id ? icalcomponent_get_timezone(calendar, id) : nullptr;
        if (!zone || document.expandable.contains(zone))
            continue;
        const auto changes = zoneChanges(zone);
        if (changes && *changes <= left) {
            left -= *changes;
            document.expandable.insert(zone);
        }
    }
}

// The component that lines, one per newline, make; null when they make none.
icalcomponent *parseLines(QByteArrayView text)
{
    std::unique_ptr<icalparser, void (*)(icalparser *)> parser(icalparser_new(), &icalparser_free);
    if (!parser)
        return nullptr;
    const icalerrorstate saved = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    icalcomponent *root = nullptr;
    std::string line;
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype stop = text.indexOf('\n', pos);
        if (stop < 0)
            stop = text.size();
        line.assign(text.data() + pos, size_t(stop - pos));
        pos = stop + 1;
        if (icalcomponent *made = icalparser_add_line(parser.get(), line.data())) {
            if (root)
                icalcomponent_free(made);
            else
                root = made;
        }
    }
    // An item cut off by the end of the file, as icalparser_clean closes it.
    icalcomponent *rest = icalparser_clean(parser.get());
    if (!root && rest && !icalcomponent_get_parent(rest))
        root = icalcomponent_new_clone(rest);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, saved);
    return root;
}

// Frees a component that has no parent, a leaf at a time: icalcomponent_free recurses.
void freeFlat(icalcomponent *root)
{
    icalcomponent *c = root;
    while (c) {
        if (icalcomponent *child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT)) {
            c = child;
            continue;
        }
        icalcomponent *parent = c == root ? nullptr : icalcomponent_get_parent(c);
        if (parent)
            icalcomponent_remove_component(parent, c);
        icalcomponent_free(c);
        c = parent;
    }
}

Identity identityOf(icalcomponent *c)
{
    return {valueText(icalcomponent_get_first_property(c, ICAL_UID_PROPERTY)),
            valueText(firstProperty(c, "RECURRENCE-ID")),
            parameterText(findParameter(firstProperty(c, "RECURRENCE-ID"), "TZID"))};
}

// A property line of that name, as libical reads names: up to the first ';' or ':'.
bool isProperty(QByteArrayView line, const char *name)
{
    const qsizetype n = qsizetype(qstrlen(name));
    return line.size() > n && (line[n] == ';' || line[n] == ':') &&
           qstrnicmp(line.data(), name, n) == 0;
}

std::optional<ComponentKind> itemKindOfBegin(QByteArrayView line)
{
    const auto component = componentLine(line);
    if (!component || !component->begin)
        return std::nullopt;
    const QByteArray &name = component->name;
    if (name == "VEVENT")
        return ComponentKind::Event;
    if (name == "VTODO")
        return ComponentKind::Todo;
    if (name == "VJOURNAL")
        return ComponentKind::Journal;
    return std::nullopt;
}

// Stands in the calendar's tree for an item whose lines are kept as text: its number.
constexpr char kItemMarker[] = "X-SONAVELL-ITEM";

std::optional<int> markedItem(icalcomponent *c)
{
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        const char *x = icalproperty_get_x_name(p);
        if (x && qstrcmp(x, kItemMarker) == 0) {
            bool ok = false;
            const int n = QByteArray(icalproperty_get_x(p)).toInt(&ok);
            return ok ? std::optional<int>(n) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Splits the lines given to the calendar's parser: an item's lines are kept in the document's
// text, and the parser gets its BEGIN, a marker with its number, its own UID and RECURRENCE-ID
// and its END, so that the item's place, its calendar and its identity are known.
class ItemSplitter
{
public:
    ItemSplitter(Document &document, std::function<void(char *)> feed)
        : m_document(document), m_feed(std::move(feed))
    {
    }

    void add(QByteArray &line)
    {
        if (m_depth == 0) {
            if (!itemKindOfBegin(line)) {
                m_feed(line.data());
                return;
            }
            m_start = m_document.text.size();
            append(line);
            m_depth = 1;
            m_feed(line.data());
            QByteArray marker = QByteArray(kItemMarker) + ':' +
                                QByteArray::number(qsizetype(m_document.items.size()));
            m_feed(marker.data());
            return;
        }
        append(line);
        if (const auto component = componentLine(line); component && component->begin) {
            ++m_depth;
        } else if (component) {
            if (--m_depth == 0) {
                finish();
                m_feed(line.data());
            }
        } else if (m_depth == 1 && (isProperty(line, "UID") || isProperty(line, "RECURRENCE-ID"))) {
            m_feed(line.data());
        }
    }

    // The end of the file: an item still open is cut off there.
    void close()
    {
        if (m_depth > 0)
            finish();
        m_depth = 0;
    }

private:
    void append(const QByteArray &line)
    {
        m_document.text += line;
        m_document.text += '\n';
    }

    void finish()
    {
        Document::Item item;
        item.offset = m_start;
        item.length = m_document.text.size() - m_start;
        m_document.items.push_back(std::move(item));
    }

    Document &m_document;
    std::function<void(char *)> m_feed;
    int m_depth = 0; // within the current item
    qsizetype m_start = 0;
};

} // namespace

Component::Component(ComponentKind kind, std::shared_ptr<icalcomponent_impl> component)
    : m_kind(kind), m_component(std::move(component))
{
}

Component::Component(ComponentKind kind, std::shared_ptr<detail::Document> document,
                     icalcomponent_impl *component)
    : m_kind(kind), m_component(document, component), m_document(std::move(document))
{
}

Component::Component(ComponentKind kind, std::shared_ptr<detail::Document> document, int item)
    : m_kind(kind), m_document(std::move(document)), m_item(item)
{
}

icalcomponent *Component::raw() const
{
    if (!m_component && m_item >= 0) {
        const Document::Item &item = m_document->items[size_t(m_item)];
        if (icalcomponent *c =
                parseLines(QByteArrayView(m_document->text).sliced(item.offset, item.length)))
            m_component.reset(c, &icalcomponent_free);
    }
    return m_component.get();
}

icalcomponent *Component::calendar() const
{
    if (m_item >= 0)
        return m_document->items[size_t(m_item)].calendar;
    return enclosingCalendar(raw());
}

Identity Component::identity() const
{
    if (m_item >= 0)
        return m_document->items[size_t(m_item)].identity;
    return identityOf(raw());
}

QString Component::uid() const
{
    return text("UID");
}

QString Component::summary() const
{
    return text("SUMMARY");
}

QString Component::description() const
{
    return text("DESCRIPTION");
}

QString Component::text(const char *propertyName) const
{
    return valueText(firstProperty(raw(), propertyName));
}

QStringList Component::texts(const char *propertyName) const
{
    QStringList out;
    forEachProperty(raw(), propertyName, [&](icalproperty *p) {
        out.append(valueText(p));
        return true;
    });
    return out;
}

QString Component::parameter(const char *propertyName, const char *parameterName) const
{
    return parameterText(findParameter(firstProperty(raw(), propertyName), parameterName));
}

bool Component::has(const char *propertyName) const
{
    return firstProperty(raw(), propertyName) != nullptr;
}

QDateTime Component::start() const
{
    return dateTime("DTSTART");
}

QDateTime Component::end() const
{
    if (m_kind == ComponentKind::Event) {
        if (icalproperty *p = icalcomponent_get_first_property(raw(), ICAL_DTEND_PROPERTY)) {
            if (const auto w = readWritten(p))
                return toLocal(*w, calendar(), m_document.get());
            return {};
        }
    }
    const auto start = readWritten(icalcomponent_get_first_property(raw(), ICAL_DTSTART_PROPERTY));
    if (!start)
        return {};
    if (icalproperty *p = icalcomponent_get_first_property(raw(), ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = icalproperty_get_duration(p);
        if (!icaldurationtype_is_bad_duration(d)) {
            qint64 seconds = (qint64(d.weeks) * 7 + d.days) * 86400 + qint64(d.hours) * 3600 +
                             qint64(d.minutes) * 60 + d.seconds;
            if (d.is_neg)
                seconds = -seconds;
            // Nominal: days keep the wall-clock time across a change of daylight saving.
            const QDateTime wall = QDateTime(start->date, start->time, Qt::UTC).addSecs(seconds);
            if (!wall.isValid() || wall.date().year() < 1 || wall.date().year() > 9999)
                return {};
            if (start->isDate && wall.time() == QTime(0, 0))
                return validOrNothing(QDateTime(wall.date(), QTime(0, 0), Qt::LocalTime));
            return toLocal(wall.date(), wall.time(), start->isUtc, start->tzid, calendar(),
                           m_document.get());
        }
    }
    if (start->isDate)
        return validOrNothing(QDateTime(start->date.addDays(1), QTime(0, 0), Qt::LocalTime));
    return toLocal(*start, calendar(), m_document.get());
}

QDateTime Component::due() const
{
    return dateTime("DUE");
}

QDateTime Component::dateTime(const char *propertyName) const
{
    icalproperty *p = firstProperty(raw(), propertyName);
    if (const auto w = readWritten(p))
        return toLocal(*w, calendar(), m_document.get());
    return {};
}

bool Component::isAllDay() const
{
    icalproperty *p = icalcomponent_get_first_property(raw(), ICAL_DTSTART_PROPERTY);
    if (!p && m_kind == ComponentKind::Todo)
        p = icalcomponent_get_first_property(raw(), ICAL_DUE_PROPERTY);
    const auto w = readWritten(p);
    return w && w->isDate;
}

std::optional<Attendee> Component::organizer() const
{
    icalproperty *p = icalcomponent_get_first_property(raw(), ICAL_ORGANIZER_PROPERTY);
    if (!p)
        return std::nullopt;
    Attendee a = personOf(p);
    a.role = AttendeeRole::Chair;
    return a;
}

QList<Attendee> Component::attendees() const
{
    QList<Attendee> out;
    for (icalproperty *p = icalcomponent_get_first_property(raw(), ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(raw(), ICAL_ATTENDEE_PROPERTY))
        out.append(personOf(p));
    return out;
}

QStringList Component::categories() const
{
    QStringList out;
    for (const QString &value : texts("CATEGORIES")) {
        for (const QString &part : value.split(QLatin1Char(','))) {
            const QString t = part.trimmed();
            if (!t.isEmpty())
                out.append(t);
        }
    }
    return out;
}

QString Component::status() const
{
    return UpperCase(text("STATUS").trimmed());
}

QString Component::classification() const
{
    return UpperCase(text("CLASS").trimmed());
}

std::optional<int> Component::priority() const
{
    icalproperty *p = icalcomponent_get_first_property(raw(), ICAL_PRIORITY_PROPERTY);
    if (!p)
        return std::nullopt;
    const int value = icalproperty_get_priority(p);
    if (value < 0 || value > 9)
        return std::nullopt;
    return value;
}

std::optional<int> Component::percentComplete() const
{
    icalproperty *p = icalcomponent_get_first_property(raw(), ICAL_PERCENTCOMPLETE_PROPERTY);
    if (!p)
        return std::nullopt;
    const int value = icalproperty_get_percentcomplete(p);
    if (value < 0 || value > 100)
        return std::nullopt;
    return value;
}

bool Component::isRecurring() const
{
    return icalcomponent_get_first_property(raw(), ICAL_RRULE_PROPERTY) ||
           icalcomponent_get_first_property(raw(), ICAL_RDATE_PROPERTY);
}

QString Component::recurrenceRule() const
{
    return text("RRULE");
}

QString Component::method() const
{
    return valueText(icalcomponent_get_first_property(calendar(), ICAL_METHOD_PROPERTY));
}

icalcomponent *parseComponent(const QByteArray &text)
{
    QByteArray lines;
    const auto add = [&](const QByteArray &line) {
        lines += line;
        lines += '\n';
    };
    Nesting nesting([&](QByteArray &end) { add(end); });
    forEachContentLine(text, [&](QByteArray &line) {
        if (nesting.admit(line))
            add(line);
    });
    return parseLines(lines);
}

int pruneNesting(icalcomponent *component)
{
    if (!component)
        return 0;
    // Walked with a list of its own, never by recursion; what lies below a cut is not walked.
    std::vector<std::pair<icalcomponent *, int>> todo{{component, 1}};
    std::vector<icalcomponent *> cut;
    while (!todo.empty()) {
        const auto [c, depth] = todo.back();
        todo.pop_back();
        for (icalcomponent *child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
             child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
            if (depth >= MaxComponentDepth)
                cut.push_back(child);
            else
                todo.emplace_back(child, depth + 1);
        }
    }
    for (icalcomponent *c : cut) {
        icalcomponent_remove_component(icalcomponent_get_parent(c), c);
        freeFlat(c);
    }
    return int(cut.size());
}

QList<Component> parseCalendar(const QByteArray &data)
{
    auto document = std::make_shared<Document>();
    document->text.reserve(data.size());
    {
        std::unique_ptr<icalparser, void (*)(icalparser *)> parser(icalparser_new(),
                                                                   &icalparser_free);
        if (!parser)
            return {};
        const icalerrorstate saved = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
        icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
        // The same loop as icalparser_parse, but over lines already repaired, and without its
        // cap on line length.
        ItemSplitter items(*document, [&](char *line) {
            if (icalcomponent *root = icalparser_add_line(parser.get(), line))
                document->roots.push_back(root);
        });
        Nesting nesting([&](QByteArray &end) { items.add(end); });
        forEachContentLine(data, [&](QByteArray &line) {
            if (nesting.admit(line))
                items.add(line);
        });
        items.close();
        // A calendar whose END is missing: icalparser_clean closes it, but the parser still owns
        // what it returns.
        icalcomponent *rest = icalparser_clean(parser.get());
        if (rest && !icalcomponent_get_parent(rest) &&
            std::find(document->roots.begin(), document->roots.end(), rest) ==
                document->roots.end())
            document->roots.push_back(icalcomponent_new_clone(rest));
        icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, saved);
    }
    document->text.squeeze();

    // Items and zones written without a VCALENDAR around them share one, so that the zones are
    // found.
    icalcomponent *loose = nullptr;
    std::vector<icalcomponent *> roots;
    for (icalcomponent *root : document->roots) {
        const icalcomponent_kind kind = icalcomponent_isa(root);
        ComponentKind item;
        if (!isItemKind(kind, &item) && kind != ICAL_VTIMEZONE_COMPONENT) {
            roots.push_back(root);
            continue;
        }
        if (!loose) {
            loose = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
            roots.push_back(loose);
        }
        icalcomponent_add_component(loose, root);
    }
    document->roots = roots;

    std::vector<std::pair<ComponentKind, icalcomponent *>> found;
    std::vector<std::pair<icalcomponent *, icalcomponent *>> zones;
    for (icalcomponent *root : document->roots) {
        ComponentKind item;
        if (isItemKind(icalcomponent_isa(root), &item))
            found.emplace_back(item, root);
        collect(root, 0, found, zones);
    }
    allowExpansion(*document, zones);

    // The marked stand-ins give their place to the items' text once their calendar and identity
    // are known; an item that only libical saw begin stays in the tree.
    std::vector<int> numbers(found.size(), -1);
    for (size_t i = 0; i < found.size(); ++i) {
        const std::optional<int> n = markedItem(found[i].second);
        if (!n || *n < 0 || size_t(*n) >= document->items.size())
            continue;
        numbers[i] = *n;
        Document::Item &item = document->items[size_t(*n)];
        item.calendar = enclosingCalendar(found[i].second);
        item.identity = identityOf(found[i].second);
        item.isOverride =
            icalcomponent_get_first_property(found[i].second, ICAL_RECURRENCEID_PROPERTY);
    }
    for (size_t i = 0; i < found.size(); ++i) {
        icalcomponent *standIn = found[i].second;
        icalcomponent *parent = icalcomponent_get_parent(standIn);
        if (numbers[i] < 0 || !parent)
            continue;
        icalcomponent_remove_component(parent, standIn);
        icalcomponent_free(standIn);
    }

    // An override of one occurrence shares its series' UID; the series stands for it.
    QSet<QString> series;
    std::vector<bool> isOverride(found.size());
    std::vector<QString> uids(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        if (numbers[i] >= 0) {
            const Document::Item &item = document->items[size_t(numbers[i])];
            uids[i] = item.identity.uid;
            isOverride[i] = item.isOverride;
        } else {
            uids[i] =
                valueText(icalcomponent_get_first_property(found[i].second, ICAL_UID_PROPERTY));
            isOverride[i] = icalcomponent_get_first_property(found[i].second,
                                                             ICAL_RECURRENCEID_PROPERTY) != nullptr;
        }
        if (!isOverride[i])
            series.insert(uids[i]);
    }

    QList<Component> out;
    out.reserve(qsizetype(found.size()));
    for (size_t i = 0; i < found.size(); ++i) {
        if (isOverride[i] && series.contains(uids[i]))
            continue;
        if (numbers[i] >= 0)
            out.append(Component(found[i].first, document, numbers[i]));
        else
            out.append(Component(found[i].first, document, found[i].second));
    }
    return out;
}

} // namespace sonavell::ical
