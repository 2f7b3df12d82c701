#include "platform/thunderbird/calendardb.h"

#include "platform/ical/builtinzones.h"
#include "platform/ical/icalreader.h"
#include "platform/thunderbird/sqlitestatement.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <optional>

namespace sonavell::thunderbird {

namespace {

using detail::RowBudget;
using detail::Statement;

// Thunderbird's item flags.
constexpr qint64 kFlagPrivate = 1;
// All-day: item() makes the start and end or due values DATE values with no zone.
constexpr qint64 kFlagAllDay = 8;
// Set on a changed occurrence whose RECURRENCE-ID is a DATE, independent of the item's own all-day
// flag.
constexpr qint64 kFlagRecurrenceIdAllDay = 512;

// 0001-01-01 to 9999-12-31, the years iCalendar can write.
constexpr qint64 kFirstSecond = -62135596800;
// In seconds since 1970 UTC; storedTime drops any instant outside this range before libical
// converts it.
constexpr qint64 kLastSecond = 253402300799;

// Deleter for ComponentPtr, so a component is freed on every early return unless release() has
// passed it to a parent that owns it from then on.
struct ComponentFree
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// libical reports malformed input as an error that may be set to abort; here it is data.
class NonFatalErrors
{
public:
    // Saves the current state so the destructor can put it back; copying is deleted so the state
    // is restored exactly once.
    NonFatalErrors() : m_saved(icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR))
    {
        icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    }
    ~NonFatalErrors() { icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, m_saved); }
    NonFatalErrors(const NonFatalErrors &) = delete;
    NonFatalErrors &operator=(const NonFatalErrors &) = delete;

private:
    // The malformed-data error state as it was before construction.
    icalerrorstate m_saved;
};

// Valid UTF-8 with line breaks as "\n" and no other control characters but tab: libical escapes
// "\n" in text, so a value never starts a line of its own.
QByteArray cleanText(const QByteArray &raw)
{
    // fromUtf8 turns invalid byte sequences into replacement characters, so the result is always
    // valid UTF-8.
    QString text = QString::fromUtf8(raw);
    // "\r\n" is replaced first so a CRLF becomes one "\n", not two; a lone "\r" left over after
    // that is also a line break.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // For example "a\x01b\tc\x7f" becomes "ab\tc": control bytes and DEL go, tab and "\n" stay.
    text.removeIf([](QChar c) {
        return (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) ||
               c.unicode() == 0x7f;
    });
    return text.toUtf8();
}

// A property or parameter name: letters, digits and "-".
bool isName(const QByteArray &name)
{
    // An empty name is rejected; so is any byte outside ASCII letters, digits and "-", since each
    // char is compared against ASCII ranges.
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

// One line of iCalendar text as Thunderbird keeps it in a row, unfolded; nothing when it holds
// more than one line.
std::optional<QByteArray> oneLine(const QByteArray &raw)
{
    QByteArray line = raw;
    // CRLF is turned into LF first, so a fold written as "\r\n " is caught by the next line as
    // well.
    line.replace("\r\n", "\n");
    // Removing a break together with the blank after it joins continuation lines: "ATTENDEE;CN=A\n
    // :mailto:a" becomes "ATTENDEE;CN=A:mailto:a".
    line.replace("\n ", "").replace("\n\t", "");
    line = line.trimmed();
    // A break that is still left after trimming starts a second line; a NUL would end the C string
    // handed to libical.
    if (line.isEmpty() || line.contains('\n') || line.contains('\r') || line.contains('\0'))
        return std::nullopt;
    return line;
}

// A time as Thunderbird stores it (microseconds since 1970 UTC; for a floating time, its wall
// time read as UTC) with its zone column.
struct StoredTime
{
    // Carries its zone, or none for a floating time or a date.
    icaltimetype time;
    QByteArray tzid; // empty for floating, UTC and dates
};

// Nothing for a NULL column, an instant out of range, or a year that conversion pushes outside 1
// to 9999.
std::optional<StoredTime> storedTime(std::optional<qint64> micros, const QString &zoneName,
                                     bool isDate, ical::BuiltinZones &zones)
{
    if (!micros)
        return std::nullopt;
    qint64 seconds = *micros / 1000000;
    // Rounds toward minus infinity: -1500000 micros gives -1 with remainder -500000, so seconds
    // becomes -2, the second that holds the instant.
    if (*micros % 1000000 < 0)
        --seconds;
    if (seconds < kFirstSecond || seconds > kLastSecond)
        return std::nullopt;
    // The instant is first built in UTC and then moved into the named zone, if there is one.
    icaltimezone *utc = icaltimezone_get_utc_timezone();
    StoredTime out;
    icaltimezone *zone = zones.find(zoneName, &out.tzid);
    out.time = icaltime_from_timet_with_zone(time_t(seconds), 0, utc);
    // The wall time is converted into the found zone; a UTC zone keeps the time as built.
    if (zone && zone != utc) {
        icaltimezone_convert_time(&out.time, utc, zone);
        out.time.zone = zone;
    } else if (!zone) {
        out.time.zone = nullptr;
    }
    // The zone conversion has already happened, so the date is the day in the item's zone; the
    // time of day, the zone and the TZID are then cleared.
    if (isDate) {
        out.time.is_date = 1;
        out.time.hour = out.time.minute = out.time.second = 0;
        out.time.zone = nullptr;
        out.tzid.clear();
    }
    // Checked after conversion, because a zone shift can move an instant at either end of the
    // range into year 0 or year 10000.
    if (out.time.year < 1 || out.time.year > 9999)
        return std::nullopt;
    // Records the zone so that a VTIMEZONE for it is later added to the calendar; dates and
    // zone-less times record none.
    if (!out.tzid.isEmpty())
        zones.use(out.tzid, zone);
    return out;
}

// A DATE or DATE-TIME property (DTSTART, DUE, RECURRENCE-ID) with its TZID.
void addTime(icalcomponent *c, icalproperty_kind kind, const std::optional<StoredTime> &t)
{
    // A missing time adds no property at all.
    if (!t)
        return;
    icalproperty *p = icalproperty_new(kind);
    // Whether the value is a DATE or a DATE-TIME follows is_date, which storedTime sets.
    icalproperty_set_value(p, t->time.is_date ? icalvalue_new_date(t->time)
                                              : icalvalue_new_datetime(t->time));
    if (!t->tzid.isEmpty())
        icalproperty_add_parameter(p, icalparameter_new_tzid(t->tzid.constData()));
    icalcomponent_add_property(c, p);
}

// CREATED, LAST-MODIFIED, DTSTAMP, COMPLETED: always UTC.
void addUtcTime(icalcomponent *c, icalproperty_kind kind, std::optional<qint64> micros,
                ical::BuiltinZones &zones)
{
    // Goes through storedTime with the zone name "UTC", so these times face the same range and
    // year checks.
    auto t = storedTime(micros, QStringLiteral("UTC"), false, zones);
    addTime(c, kind, t);
}

// The text is cleaned before libical escapes it; the name is used only for an X property and keeps
// the stored spelling.
icalproperty *textProperty(icalproperty_kind kind, const QByteArray &name, const QByteArray &text)
{
    icalproperty *p = icalproperty_new(kind);
    if (!p)
        return nullptr;
    icalproperty_set_value(p, icalvalue_new_text(cleanText(text).constData()));
    if (kind == ICAL_X_PROPERTY)
        icalproperty_set_x_name(p, name.constData());
    return p;
}

// Categories as Thunderbird joins them: "," between, "\" before "," and "\" inside.
QList<QByteArray> splitCategories(const QByteArray &joined)
{
    // A backslash copies the next byte literally; a backslash at the very end is kept as an
    // ordinary byte.
    QList<QByteArray> out;
    QByteArray current;
    for (qsizetype i = 0; i < joined.size(); ++i) {
        const char ch = joined[i];
        if (ch == '\\' && i + 1 < joined.size()) {
            current += joined[++i];
        } else if (ch == ',') {
            out << current;
            current.clear();
        } else {
            current += ch;
        }
    }
    // For example "a\,b,c\\d,,x" gives "a,b", "c\d", "" and "x", and the empty one is removed on
    // the next line.
    out << current;
    out.removeIf([](const QByteArray &c) { return c.trimmed().isEmpty(); });
    return out;
}

// What the item's columns already say, or what Thunderbird leaves out of its own export.
bool isColumnProperty(icalproperty_kind kind)
{
    // addProperties skips these kinds, so a property row cannot duplicate what item(),
    // addRecurrence and addLines write from columns and other tables.
    switch (kind) {
    case ICAL_UID_PROPERTY:
    case ICAL_SUMMARY_PROPERTY:
    case ICAL_DTSTART_PROPERTY:
    case ICAL_DTEND_PROPERTY:
    case ICAL_DUE_PROPERTY:
    case ICAL_DURATION_PROPERTY:
    case ICAL_COMPLETED_PROPERTY:
    case ICAL_DTSTAMP_PROPERTY:
    case ICAL_CREATED_PROPERTY:
    case ICAL_LASTMODIFIED_PROPERTY:
    case ICAL_CLASS_PROPERTY:
    case ICAL_STATUS_PROPERTY:
    case ICAL_PRIORITY_PROPERTY:
    case ICAL_RECURRENCEID_PROPERTY:
    case ICAL_RRULE_PROPERTY:
    case ICAL_EXRULE_PROPERTY:
    case ICAL_RDATE_PROPERTY:
    case ICAL_EXDATE_PROPERTY:
    case ICAL_ATTENDEE_PROPERTY:
    case ICAL_ORGANIZER_PROPERTY:
    case ICAL_ATTACH_PROPERTY:
    case ICAL_RELATEDTO_PROPERTY:
    case ICAL_TZID_PROPERTY:
        return true;
    default:
        return false;
    }
}

// A cal_properties row as a property; null when its value does not fit its kind.
icalproperty *storedProperty(const QByteArray &name, const Statement &row, int valueColumn,
                             ical::BuiltinZones &zones)
{
    // An unknown name becomes an X property under that same name, and its value is always read as
    // text.
    icalproperty_kind kind = icalproperty_string_to_kind(name.constData());
    if (kind == ICAL_NO_PROPERTY)
        kind = ICAL_X_PROPERTY;
    const icalvalue_kind valueKind =
        kind == ICAL_X_PROPERTY ? ICAL_TEXT_VALUE : icalproperty_kind_to_value_kind(kind);
    const QByteArray value = row.bytes(valueColumn);
    // Kinds with text values or no value kind are written as text through textProperty.
    if (valueKind == ICAL_TEXT_VALUE || valueKind == ICAL_NO_VALUE)
        return textProperty(kind, name, value);
    icalvalue *v = nullptr;
    // Thunderbird stores a date-time property as its microseconds.
    if (row.isInteger(valueColumn) &&
        (valueKind == ICAL_DATETIME_VALUE || valueKind == ICAL_DATETIMEDATE_VALUE ||
         valueKind == ICAL_DATETIMEPERIOD_VALUE)) {
        if (auto t = storedTime(row.integer(valueColumn), QStringLiteral("UTC"), false, zones))
            v = icalvalue_new_datetime(t->time);
    } else {
        // Any other value is parsed by libical for its kind; a value that still spans lines after
        // cleaning, or that libical cannot parse, gives no property.
        const QByteArray text = cleanText(value);
        if (!text.contains('\n'))
            v = icalvalue_new_from_string(valueKind, text.constData());
    }
    if (!v)
        return nullptr;
    icalproperty *p = icalproperty_new(kind);
    icalproperty_set_value(p, v);
    return p;
}

icalparameter *storedParameter(const QByteArray &name, const QByteArray &rawValue)
{
    // Names that fail isName give no parameter, and so do empty ones.
    if (!isName(name))
        return nullptr;
    // A parameter value cannot hold a quote or a line break, not even quoted.
    QByteArray value = cleanText(rawValue);
    // For example say "hi" followed by a line break and "there" becomes say hi there: quotes go
    // and each break becomes a blank.
    value.replace('"', "").replace('\n', ' ');
    const icalparameter_kind kind = icalparameter_string_to_kind(name.constData());
    // Unknown, X and IANA names become an X parameter that keeps the stored name.
    if (kind == ICAL_NO_PARAMETER || kind == ICAL_X_PARAMETER || kind == ICAL_IANA_PARAMETER) {
        icalparameter *p = icalparameter_new_x(value.constData());
        if (p)
            icalparameter_set_xname(p, name.constData());
        return p;
    }
    // Known kinds are parsed from the value string; libical may return null, and then no parameter
    // is added.
    return icalparameter_new_from_value_string(kind, value.constData());
}

// The reading of one database: its statements, prepared once.
class Reader
{
public:
    // Prepares all nine statements, or fails with the error of the first one that cannot be
    // prepared.
    static Result<Reader> open(sqlite3 *db)
    {
        Reader r;
        struct Query
        {
            std::optional<Statement> *statement;
            const char *sql;
        };
        // IS rather than = is used so that a NULL recurrence id or zone matches NULL rows, which =
        // would never match.
        static constexpr char kItemKey[] =
            " WHERE cal_id = ?1 AND item_id = ?2 AND recurrence_id IS ?3"
            " AND recurrence_id_tz IS ?4 ORDER BY rowid";
        const QByteArray withKey = QByteArray(kItemKey);
        // These arrays must stay alive until the prepare loop ends, because the queries hold
        // pointers into their data.
        const QByteArray properties = "SELECT key, value FROM cal_properties" + withKey;
        const QByteArray parameters = "SELECT key1, key2, value FROM cal_parameters" + withKey;
        const QByteArray attendees = "SELECT icalString FROM cal_attendees" + withKey;
        const QByteArray alarms = "SELECT icalString FROM cal_alarms" + withKey;
        const QByteArray relations = "SELECT icalString FROM cal_relations" + withKey;
        const QByteArray attachments = "SELECT icalString FROM cal_attachments" + withKey;
        // Each entry points at the optional that receives its prepared statement.
        const std::array<Query, 9> queries = {{
            {&r.events, "SELECT id, title, priority, privacy, ical_status, flags, time_created,"
                        " last_modified, event_stamp, recurrence_id, recurrence_id_tz,"
                        " event_start, event_start_tz, event_end, event_end_tz"
                        " FROM cal_events WHERE cal_id = ?1 ORDER BY rowid"},
            {&r.todos, "SELECT id, title, priority, privacy, ical_status, flags, time_created,"
                       " last_modified, todo_stamp, recurrence_id, recurrence_id_tz,"
                       " todo_entry, todo_entry_tz, todo_due, todo_due_tz, todo_completed,"
                       " todo_completed_tz, todo_complete"
                       " FROM cal_todos WHERE cal_id = ?1 ORDER BY rowid"},
            {&r.recurrence, "SELECT icalString FROM cal_recurrence"
                            " WHERE cal_id = ?1 AND item_id = ?2 ORDER BY rowid"},
            {&r.properties, properties.constData()},
            {&r.parameters, parameters.constData()},
            {&r.attendees, attendees.constData()},
            {&r.alarms, alarms.constData()},
            {&r.relations, relations.constData()},
            {&r.attachments, attachments.constData()},
        }};
        // One budget taken from the database is passed to each statement.
        const auto budget = RowBudget::forDatabase(db);
        for (const Query &q : queries) {
            auto s = Statement::prepare(db, q.sql, budget);
            if (!s)
                return Result<Reader>::failure(
                    QStringLiteral("Cannot read the calendar database: %1").arg(s.error()));
            q.statement->emplace(std::move(*s));
        }
        return r;
    }

    // Every item of one calendar, in the order Thunderbird added them.
    Status addItems(icalcomponent *calendar, const QByteArray &calId, bool todo)
    {
        // One statement per kind is reused for every calendar, so it is reset before the calendar
        // id is bound.
        Statement &s = todo ? *todos : *events;
        s.reset();
        s.bind(1, calId);
        // The calendar takes ownership of each released item.
        while (s.next())
            icalcomponent_add_component(calendar, item(s, calId, todo).release());
        // next() is false both at the end and on failure; a non-empty error is what tells the two
        // apart.
        if (!s.error().isEmpty())
            return Status::failure(
                QStringLiteral("Cannot read the calendar database: %1").arg(s.error()));
        return Status::success();
    }

    // Public so that CalendarAsICalendar can add the recorded VTIMEZONEs after every item has been
    // read.
    ical::BuiltinZones zones;

private:
    // Columns both kinds share, in this order.
    enum Column {
        Id,
        Title,
        Priority,
        Privacy,
        IcalStatus,
        Flags,
        TimeCreated,
        LastModified,
        Stamp,
        RecurrenceId,
        RecurrenceIdTz,
        First, // event_start / todo_entry, with its zone after it
    };

    ComponentPtr item(const Statement &row, const QByteArray &calId, bool todo)
    {
        ComponentPtr c(icalcomponent_new(todo ? ICAL_VTODO_COMPONENT : ICAL_VEVENT_COMPONENT));
        const QByteArray id = row.bytes(Id);
        // A NULL flags column counts as no flags.
        const qint64 flags = row.integer(Flags).value_or(0);
        const bool allDay = flags & kFlagAllDay;
        icalcomponent_add_property(c.get(), textProperty(ICAL_UID_PROPERTY, {}, id));
        // A NULL title gives no SUMMARY, while an empty title gives an empty one.
        if (!row.isNull(Title))
            icalcomponent_add_property(c.get(),
                                       textProperty(ICAL_SUMMARY_PROPERTY, {}, row.bytes(Title)));
        addUtcTime(c.get(), ICAL_DTSTAMP_PROPERTY, row.integer(Stamp), zones);
        addUtcTime(c.get(), ICAL_CREATED_PROPERTY, row.integer(TimeCreated), zones);
        addUtcTime(c.get(), ICAL_LASTMODIFIED_PROPERTY, row.integer(LastModified), zones);
        // A recurrence id marks the row as a changed occurrence; its zone comes from
        // recurrence_id_tz.
        const std::optional<qint64> recurrenceId = row.integer(RecurrenceId);
        addTime(c.get(), ICAL_RECURRENCEID_PROPERTY,
                storedTime(recurrenceId, row.text(RecurrenceIdTz), flags & kFlagRecurrenceIdAllDay,
                           zones));
        // at(c) reads the microseconds in column c and the zone name in c + 1; at(First) reads
        // columns 11 and 12.
        auto at = [&](int column) {
            return storedTime(row.integer(column), row.text(column + 1), allDay, zones);
        };
        if (todo) {
            addTime(c.get(), ICAL_DTSTART_PROPERTY, at(First));
            addTime(c.get(), ICAL_DUE_PROPERTY, at(First + 2));
            // COMPLETED is always UTC: its zone column, First + 5, is never read.
            addUtcTime(c.get(), ICAL_COMPLETED_PROPERTY, row.integer(First + 4), zones);
        } else {
            addTime(c.get(), ICAL_DTSTART_PROPERTY, at(First));
            addTime(c.get(), ICAL_DTEND_PROPERTY, at(First + 2));
        }
        // Priorities outside 0 to 9 and NULL priorities are dropped.
        if (auto priority = row.integer(Priority); priority && *priority >= 0 && *priority <= 9)
            icalcomponent_add_property(c.get(), icalproperty_new_priority(int(*priority)));
        addClass(c.get(), row.bytes(Privacy).trimmed().toUpper(), flags & kFlagPrivate);
        // Unknown status text maps to NONE or X and is dropped.
        const icalproperty_status status =
            icalproperty_string_to_status(row.bytes(IcalStatus).trimmed().toUpper().constData());
        if (status != ICAL_STATUS_NONE && status != ICAL_STATUS_X)
            icalcomponent_add_property(c.get(), icalproperty_new_status(status));

        // The third slot is unused, since bindKey binds recurrenceId itself; the fourth is the
        // occurrence's zone name.
        const std::array<QByteArray, 4> key = {calId, id, QByteArray(), row.bytes(RecurrenceIdTz)};
        const bool hasPercent = addProperties(c.get(), key, recurrenceId);
        // The column is read only when the property rows gave no PERCENT-COMPLETE, so the value is
        // never written twice.
        if (todo && !hasPercent) {
            // Thunderbird writes PERCENT-COMPLETE as a property; this column is its older place.
            if (auto percent = row.integer(First + 6); percent && *percent >= 0 && *percent <= 100)
                icalcomponent_add_property(c.get(),
                                           icalproperty_new_percentcomplete(int(*percent)));
        }
        // Only the master item gets recurrence rules, since cal_recurrence rows are keyed by item
        // id alone.
        if (!recurrenceId)
            addRecurrence(c.get(), calId, id);
        // Organizer and attendees come from the same table; lines of any other kind are dropped by
        // lineProperty.
        addLines(*attendees, c.get(), key, recurrenceId,
                 {ICAL_ORGANIZER_PROPERTY, ICAL_ATTENDEE_PROPERTY});
        addLines(*relations, c.get(), key, recurrenceId, {ICAL_RELATEDTO_PROPERTY});
        addLines(*attachments, c.get(), key, recurrenceId, {ICAL_ATTACH_PROPERTY});
        addAlarms(c.get(), key, recurrenceId);
        return c;
    }

    // An explicit privacy string wins over the flag: "PUBLIC" with the private flag gives PUBLIC,
    // and an empty privacy with the flag gives PRIVATE.
    static void addClass(icalcomponent *c, const QByteArray &privacy, bool privateFlag)
    {
        icalproperty_class value = ICAL_CLASS_NONE;
        if (privacy == "PUBLIC")
            value = ICAL_CLASS_PUBLIC;
        else if (privacy == "PRIVATE")
            value = ICAL_CLASS_PRIVATE;
        else if (privacy == "CONFIDENTIAL")
            value = ICAL_CLASS_CONFIDENTIAL;
        else if (privateFlag)
            value = ICAL_CLASS_PRIVATE;
        if (value != ICAL_CLASS_NONE)
            icalcomponent_add_property(c, icalproperty_new_class(value));
    }

    // Resets the statement and then binds the item key; the zone is bound only for a changed
    // occurrence.
    void bindKey(Statement &s, const std::array<QByteArray, 4> &key,
                 std::optional<qint64> recurrenceId)
    {
        s.reset();
        s.bind(1, key[0]);
        s.bind(2, key[1]);
        s.bind(3, recurrenceId);
        s.bind(4, recurrenceId ? key[3] : QByteArray());
    }

    // The cal_properties rows with their cal_parameters; true when one is PERCENT-COMPLETE.
    bool addProperties(icalcomponent *c, const std::array<QByteArray, 4> &key,
                       std::optional<qint64> recurrenceId)
    {
        bool hasPercent = false;
        // Only the first property of each name receives the parameter rows: with two X-FOO rows,
        // every X-FOO parameter goes to the first one.
        QMap<QByteArray, icalproperty *> byName;
        Statement &s = *properties;
        bindKey(s, key, recurrenceId);
        while (s.next()) {
            // Names are uppercased here and in the parameter lookup, so the two tables match
            // regardless of case.
            const QByteArray name = s.bytes(0).trimmed().toUpper();
            // Written as an unknown property, "END" with "VEVENT" would end the item early.
            if (!isName(name) || name == "BEGIN" || name == "END")
                continue;
            const icalproperty_kind kind = icalproperty_string_to_kind(name.constData());
            if (isColumnProperty(kind))
                continue;
            // Each category becomes a CATEGORIES property of its own, and empty ones are left out.
            if (kind == ICAL_CATEGORIES_PROPERTY) {
                for (const QByteArray &category : splitCategories(s.bytes(1)))
                    icalcomponent_add_property(
                        c, textProperty(ICAL_CATEGORIES_PROPERTY, name, category));
                continue;
            }
            icalproperty *p = storedProperty(name, s, 1, zones);
            if (!p)
                continue;
            // Counted only once the property has actually been built, so a PERCENT-COMPLETE that
            // failed to parse lets the column value be used.
            hasPercent = hasPercent || kind == ICAL_PERCENTCOMPLETE_PROPERTY;
            icalcomponent_add_property(c, p);
            if (!byName.contains(name))
                byName.insert(name, p);
        }
        Statement &ps = *parameters;
        bindKey(ps, key, recurrenceId);
        while (ps.next()) {
            // key1 names the property; parameters of skipped or unparsed properties find nothing
            // here and are dropped.
            icalproperty *p = byName.value(ps.bytes(0).trimmed().toUpper());
            if (!p)
                continue;
            const QByteArray name = ps.bytes(1).trimmed().toUpper();
            if (name == "VALUE")
                continue; // the value was made for its kind already
            if (icalparameter *param = storedParameter(name, ps.bytes(2)))
                icalproperty_add_parameter(p, param);
        }
        return hasPercent;
    }

    // One property from a stored line, with any TZID it names made one of ours.
    icalproperty *lineProperty(const QByteArray &raw,
                               std::initializer_list<icalproperty_kind> kinds)
    {
        // Parses one stored line as a property, keeping it only when its kind is in kinds.
        const auto line = oneLine(raw);
        if (!line)
            return nullptr;
        icalproperty *p = icalproperty_new_from_string(line->constData());
        if (!p)
            return nullptr;
        // A line that parses as a different kind, such as SUMMARY, is freed and dropped.
        if (std::find(kinds.begin(), kinds.end(), icalproperty_isa(p)) == kinds.end()) {
            icalproperty_free(p);
            return nullptr;
        }
        // Only the first TZID is looked at; a zone that find knows is renamed to our TZID so it
        // matches the VTIMEZONE we add, and any other keeps the stored text.
        if (icalparameter *tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
            QByteArray name;
            const char *value = icalparameter_get_tzid(tzid);
            icaltimezone *zone = zones.find(QString::fromUtf8(value ? value : ""), &name);
            if (zone && !name.isEmpty()) {
                icalparameter_set_tzid(tzid, name.constData());
                zones.use(name, zone);
            }
        }
        return p;
    }

    void addRecurrence(icalcomponent *c, const QByteArray &calId, const QByteArray &id)
    {
        // Matched on calendar and item only, with no recurrence key.
        Statement &s = *recurrence;
        s.reset();
        s.bind(1, calId);
        s.bind(2, id);
        while (s.next()) {
            if (icalproperty *p =
                    lineProperty(s.bytes(0), {ICAL_RRULE_PROPERTY, ICAL_EXRULE_PROPERTY,
                                              ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY}))
                icalcomponent_add_property(c, p);
        }
    }

    void addLines(Statement &s, icalcomponent *c, const std::array<QByteArray, 4> &key,
                  std::optional<qint64> recurrenceId,
                  std::initializer_list<icalproperty_kind> kinds)
    {
        bindKey(s, key, recurrenceId);
        while (s.next()) {
            if (icalproperty *p = lineProperty(s.bytes(0), kinds))
                icalcomponent_add_property(c, p);
        }
    }

    void addAlarms(icalcomponent *c, const std::array<QByteArray, 4> &key,
                   std::optional<qint64> recurrenceId)
    {
        Statement &s = *alarms;
        bindKey(s, key, recurrenceId);
        while (s.next()) {
            const QByteArray text = s.bytes(0);
            // Rows holding a NUL byte are skipped.
            if (text.contains('\0'))
                continue;
            // Through the depth-bounded path: a stored alarm may nest a million components.
            ComponentPtr alarm(ical::parseComponent(text));
            // A stored text whose root is not a VALARM is dropped.
            if (!alarm || icalcomponent_isa(alarm.get()) != ICAL_VALARM_COMPONENT)
                continue;
            // An alarm holds properties only; anything nested is no part of it.
            while (icalcomponent *inner =
                       icalcomponent_get_first_component(alarm.get(), ICAL_ANY_COMPONENT)) {
                icalcomponent_remove_component(alarm.get(), inner);
                icalcomponent_free(inner);
            }
            // The item takes ownership of the alarm.
            icalcomponent_add_component(c, alarm.release());
        }
    }

    // Optional so that a Reader exists before its statements are prepared; after a successful
    // open() every one holds a statement.
    std::optional<Statement> events, todos, recurrence, properties, parameters, attendees, alarms,
        relations, attachments;
};

Result<int> schemaVersion(sqlite3 *db)
{
    // One row is asked for: no budget to count it against.
    auto s = Statement::prepare(db, "SELECT version FROM cal_calendar_schema_version", nullptr);
    if (!s)
        return Result<int>::failure(
            QStringLiteral("Not a Thunderbird calendar database: %1").arg(s.error()));
    // Fails when there is no row or no integer version, naming a read error when there was one.
    if (!s->next() || !s->integer(0))
        return Result<int>::failure(
            s->error().isEmpty()
                ? QStringLiteral("The calendar database names no schema version")
                : QStringLiteral("Cannot read the calendar database: %1").arg(s->error()));
    // Clamped so a huge version cannot wrap in the int cast; it stays out of range and still fails
    // the version check.
    return int(std::clamp<qint64>(*s->integer(0), INT_MIN, INT_MAX));
}

} // namespace

Result<QByteArray> CalendarAsICalendar(const DatabaseSnapshot &db, const QSet<QString> &calendars)
{
    sqlite3 *handle = db.handle();
    if (!handle)
        return Result<QByteArray>::failure(QStringLiteral("The calendar database is not open"));
    auto version = schemaVersion(handle);
    if (!version)
        return Result<QByteArray>::failure(version.error());
    // Only the exact known version is read.
    if (*version != kCalendarSchemaVersion)
        return Result<QByteArray>::failure(
            QStringLiteral("The calendar database has schema version %1; this reader knows "
                           "version %2")
                .arg(*version)
                .arg(kCalendarSchemaVersion));
    auto reader = Reader::open(handle);
    if (!reader)
        return Result<QByteArray>::failure(reader.error());

    // Keeps malformed data non-fatal until the function returns, writing included.
    const NonFatalErrors nonFatal;
    // Items are collected here first because the VTIMEZONEs, known only once every item has been
    // read, must come before them.
    ComponentPtr items(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    QStringList ids(calendars.cbegin(), calendars.cend());
    ids.sort();
    for (const QString &id : std::as_const(ids)) {
        for (bool todo : {false, true}) {
            const Status read = reader->addItems(items.get(), id.toUtf8(), todo);
            if (!read)
                return Result<QByteArray>::failure(read.error());
        }
    }

    ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(),
                               icalproperty_new_prodid("-//Sonavell//Thunderbird calendar//EN"));
    reader->zones.addTo(calendar.get());
    // Moves each item out of the scratch calendar and into the final one, keeping their order.
    while (icalcomponent *item =
               icalcomponent_get_first_component(items.get(), ICAL_ANY_COMPONENT)) {
        icalcomponent_remove_component(items.get(), item);
        icalcomponent_add_component(calendar.get(), item);
    }
    // The _r variant returns a buffer the caller owns, freed once it has been copied into out.
    char *text = icalcomponent_as_ical_string_r(calendar.get());
    if (!text)
        return Result<QByteArray>::failure(
            QStringLiteral("Cannot write the calendar as iCalendar text"));
    QByteArray out(text);
    icalmemory_free_buffer(text);
    return out;
}

} // namespace sonavell::thunderbird
