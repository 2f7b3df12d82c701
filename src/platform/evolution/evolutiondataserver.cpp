/*
 * Reads the user's default calendar, task list, memo list and address book, and the default mail
 * account, from the Evolution data server over the D-Bus session bus. A State behind a mutex holds
 * the bus, the source registry and one connected client per source kind. Each call reaches the
 * registry, connects or reuses the client, then does its work inside a private GLib main context.
 * Every blocking call gets a Deadline, whose cancellable one Watchdog thread cancels when its time
 * runs out. Calendar items are joined with the VTIMEZONE components their TZIDs need into one
 * VCALENDAR text; contacts come out as vCard 3.0 text.
 */
#include "platform/evolution/evolutiondataserver.h"

#include "platform/ical/builtinzones.h"
#include "platform/ical/icalreader.h"

#include <QFileInfo>
#include <QSet>

#include <libebook/libebook.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace sonavell {

namespace {

// Deleter for GPtr: drops one reference with g_object_unref, and does nothing on null.
template <typename T> struct GObjectFree
{
    void operator()(T *p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectFree<T>>;

// A GError taken over, freed when it goes.
class Error
{
public:
    // Hands over the address for a GLib call to fill. The pointer must still be null when passed,
    // since a set error is not cleared first.
    GError **out() { return &m_error; }
    ~Error()
    {
        if (m_error)
            g_error_free(m_error);
    }
    // False when no error was set, since g_error_matches accepts null.
    bool cancelled() const { return g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
    QString text() const
    {
        return m_error ? QString::fromUtf8(m_error->message) : QStringLiteral("unknown error");
    }

private:
    GError *m_error = nullptr;
};

// One thread that cancels each call's cancellable at its deadline: a sync call into GDBus then
// returns instead of waiting on a peer that never answers. The revision is asked before every
// use of a listing, too often for a thread of its own each time.
class Watchdog
{
public:
    using Clock = std::chrono::steady_clock;

    // Sets the stop flag under the lock, wakes the thread and waits for it to end; a thread that
    // never started is not joined.
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Registers a cancellable to cancel at the given time and returns the id to disarm it with.
    // The thread starts on the first arm, and the notify wakes it so it can work out its next
    // wake-up.
    quint64 arm(GCancellable *cancellable, Clock::time_point at)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        // Ids start at 1 and increase, so each arm gets a key of its own in the map.
        const quint64 id = ++m_last;
        m_armed.emplace(id, std::pair(at, cancellable));
        m_changed.notify_all();
        return id;
    }

    // After this the cancellable is not touched again.
    void disarm(quint64 id)
    {
        const std::lock_guard lock(m_mutex);
        m_armed.erase(id);
    }

private:
    // Each pass cancels and drops every entry whose time has come, then sleeps until the earliest
    // deadline left, or indefinitely when none is armed; arm and destruction wake it early.
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            auto next = Clock::time_point::max();
            const auto now = Clock::now();
            for (auto it = m_armed.begin(); it != m_armed.end();) {
                if (it->second.first <= now) {
                    // Cancelling runs GLib's handlers, which never come back here.
                    g_cancellable_cancel(it->second.second);
                    it = m_armed.erase(it);
                } else {
                    next = std::min(next, it->second.first);
                    ++it;
                }
            }
            // A spurious wake-up costs only another scan of the map.
            if (next == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Keyed by arm id; each value holds the deadline and the cancellable, which the Deadline that
    // armed it keeps alive until it disarms.
    std::map<quint64, std::pair<Clock::time_point, GCancellable *>> m_armed;
    quint64 m_last = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

// A cancellable that the watchdog cancels at a deadline.
class Deadline
{
public:
    // Member order matters: m_cancellable is created before m_id, whose initialiser arms the
    // watchdog with it.
    Deadline(Watchdog &watchdog, std::chrono::milliseconds after)
        : m_watchdog(watchdog), m_cancellable(g_cancellable_new()),
          m_id(watchdog.arm(m_cancellable, Watchdog::Clock::now() + after))
    {
    }
    // Disarms before the unref, so the watchdog thread cannot cancel a freed cancellable.
    ~Deadline()
    {
        m_watchdog.disarm(m_id);
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;
    GCancellable *get() const { return m_cancellable; }

private:
    Watchdog &m_watchdog;
    GCancellable *m_cancellable;
    quint64 m_id;
};

// Milliseconds as seconds for messages: 2500 ms gives "2.5".
QString seconds(std::chrono::milliseconds d)
{
    return QString::number(double(d.count()) / 1000.0);
}

// What differs between the four source kinds: the noun used in messages, the registry extension,
// the calendar client type, and whether an address book client is used.
struct Kind
{
    const char *noun;      // for messages
    const char *extension; // the ESource extension of its sources
    ECalClientSourceType calendarType;
    bool book;
};

Kind kindOf(ServerSource source)
{
    switch (source) {
    case ServerSource::Calendar:
        return {"calendar", E_SOURCE_EXTENSION_CALENDAR, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, false};
    case ServerSource::Tasks:
        return {"task list", E_SOURCE_EXTENSION_TASK_LIST, E_CAL_CLIENT_SOURCE_TYPE_TASKS, false};
    case ServerSource::Memos:
        return {"memo list", E_SOURCE_EXTENSION_MEMO_LIST, E_CAL_CLIENT_SOURCE_TYPE_MEMOS, false};
    case ServerSource::Contacts:
        break;
    }
    // Contacts, and any value outside the enumeration, fall to the address book; its calendarType
    // is never used, since book is true.
    return {"address book", E_SOURCE_EXTENSION_ADDRESS_BOOK, E_CAL_CLIENT_SOURCE_TYPE_LAST, true};
}

// The caller owns the reference returned, as connected shows by wrapping it in a GPtr; null means
// there is no default source of that kind.
ESource *defaultSource(ESourceRegistry *registry, ServerSource source)
{
    switch (source) {
    case ServerSource::Calendar:
        return e_source_registry_ref_default_calendar(registry);
    case ServerSource::Tasks:
        return e_source_registry_ref_default_task_list(registry);
    case ServerSource::Memos:
        return e_source_registry_ref_default_memo_list(registry);
    case ServerSource::Contacts:
        break;
    }
    return e_source_registry_ref_default_address_book(registry);
}

// Why the session bus cannot be used, without starting one: GDBus falls back to autolaunching
// a bus through X11 when no address is known, which may hang or leave a stray bus behind.
QString sessionBusMissing()
{
    // An autolaunch address is refused outright; any other non-empty address counts as usable
    // without connecting to it.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.startsWith("autolaunch:"))
        return QStringLiteral("no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS asks to start one");
    if (!address.isEmpty())
        return {};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With no address set, the per-user bus socket at $XDG_RUNTIME_DIR/bus counts as a bus.
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return {};
    return QStringLiteral("no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set and there "
                          "is no $XDG_RUNTIME_DIR/bus");
}

// Every TZID the component and its subcomponents name.
void collectTzids(icalcomponent *c, QSet<QByteArray> &tzids)
{
    // Gathers the TZID parameters of every property: DTSTART;TZID=Europe/Berlin adds
    // Europe/Berlin.
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
        for (icalparameter *t = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER); t;
             t = icalproperty_get_next_parameter(p, ICAL_TZID_PARAMETER)) {
            if (const char *tzid = icalparameter_get_tzid(t))
                tzids.insert(QByteArray(tzid));
        }
    }
    for (icalcomponent *sub = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        // VTIMEZONE children are skipped, since their TZIDs define zones rather than refer to
        // them; the recursion goes as deep as the components nest.
        if (icalcomponent_isa(sub) != ICAL_VTIMEZONE_COMPONENT)
            collectTzids(sub, tzids);
    }
}

QByteArray takeString(char *s)
{
    // Takes over a GLib-allocated string, copies it and frees it; null gives an empty array.
    QByteArray bytes(s ? s : "");
    g_free(s);
    return bytes;
}

} // namespace

struct EvolutionDataServer::State
{
    // A live client, with the uid and display name of the source it was opened for, used to tell
    // when the default source has changed.
    struct Connected
    {
        GPtr<EClient> client;
        QString uid;
        QString name;
    };

    std::chrono::milliseconds connectDeadline;
    std::chrono::milliseconds readDeadline;
    Watchdog watchdog;
    std::mutex mutex;
    // The clients' signals go to this context, pushed as the calling thread's own for each call
    // and emptied after it; no thread has to run a loop for it.
    GMainContext *context = g_main_context_new();
    GPtr<GDBusConnection> bus;
    GPtr<ESourceRegistry> registry;
    std::map<ServerSource, Connected> clients;
    bool timedOut = false; // the latest failure was a deadline's
    // The latest failure to reach the registry and when it happened, so reachRegistry can repeat
    // it for a short while.
    QString reachFailure;
    std::chrono::steady_clock::time_point reachFailedAt;

    // Runs one call in the data server's context, then lets the signals it queued go.
    template <typename F> auto inContext(F f)
    {
        // The lock puts every call on State in turn, whatever thread it comes from, so the shared
        // context and the members are used by one thread at a time.
        const std::lock_guard lock(mutex);
        g_main_context_push_thread_default(context);
        auto result = f();
        // Dispatches every pending source without blocking until none is left, so the signal
        // handlers queued by the call run before another thread takes the context.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        return result;
    }

    // Drops clients, registry and bus inside the context, so any signals their teardown queues are
    // dispatched before the context itself is released.
    ~State()
    {
        inContext([this] {
            clients.clear();
            registry.reset();
            bus.reset();
            return 0;
        });
        g_main_context_unref(context);
    }

    // A bus or server that just failed gives the same answer for a moment, without being asked
    // again: finding which folders exist asks for every source in a row.
    Status reachRegistry()
    {
        // Within two seconds of a failure the stored message is returned at once; after that, or
        // after a success, the registry is tried again. A failure at t=0 is repeated at t=1.5 s
        // and retried at t=2.5 s.
        constexpr auto kAskAgainAfter = std::chrono::seconds(2);
        const auto now = std::chrono::steady_clock::now();
        if (!reachFailure.isEmpty() && now - reachFailedAt < kAskAgainAfter)
            return Status::failure(reachFailure);
        Status reached = reachRegistryNow();
        // A success clears the message, so the next call goes straight to reachRegistryNow, which
        // returns at once while the registry exists.
        reachFailure = reached ? QString() : reached.error();
        reachFailedAt = std::chrono::steady_clock::now();
        return reached;
    }

    Status reachRegistryNow()
    {
        // A bus that went away takes everything reached through it along.
        if (bus && g_dbus_connection_is_closed(bus.get())) {
            clients.clear();
            registry.reset();
            bus.reset();
        }
        // A registry on an open bus is reused without asking anything.
        if (registry)
            return Status::success();
        // Checked before any connection is tried, so a missing bus fails here instead of GDBus
        // starting one.
        if (const QString missing = sessionBusMissing(); !missing.isEmpty())
            return Status::failure(missing);
        if (!bus) {
            // The bus gets a deadline of its own, and the registry a fresh one below, each
            // connectDeadline long.
            const Deadline deadline(watchdog, connectDeadline);
            Error error;
            bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.get(), error.out()));
            // A cancelled error means the watchdog fired, so the message gives the time allowed
            // instead of GLib's text.
            if (!bus)
                return Status::failure(
                    error.cancelled()
                        ? QStringLiteral("no D-Bus session bus: the bus did not answer within %1 s")
                              .arg(seconds(connectDeadline))
                        : QStringLiteral("no D-Bus session bus: ") + error.text());
            // The program stays when the bus goes; the next call tells why nothing is read.
            g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        }
        const Deadline deadline(watchdog, connectDeadline);
        Error error;
        // If this fails the bus is kept, so the next attempt has only the registry left to make.
        registry.reset(e_source_registry_new_sync(deadline.get(), error.out()));
        if (!registry) {
            return Status::failure(
                error.cancelled()
                    ? QStringLiteral("the Evolution data server did not answer within %1 s")
                          .arg(seconds(connectDeadline))
                    : QStringLiteral("the Evolution data server cannot be reached: ") +
                          error.text());
        }
        // A bus that cannot start the server still gives a registry, an empty one: a running
        // server always lists its built-in sources.
        if (GList *all = e_source_registry_list_sources(registry.get(), nullptr)) {
            // Only whether the list is empty matters; the list and its references are released at
            // once.
            g_list_free_full(all, g_object_unref);
        } else {
            // Dropping the empty registry makes the next attempt create a new one.
            registry.reset();
            return Status::failure(QStringLiteral(
                "the Evolution data server cannot be reached: it is not running and the session "
                "bus cannot start it"));
        }
        return Status::success();
    }

    Result<Connected *> connected(ServerSource source)
    {
        using R = Result<Connected *>;
        // Whether a registry existed before this call, to tell a stale registry from a new one
        // that simply found nothing.
        const bool known = bool(registry);
        if (Status reached = reachRegistry(); !reached)
            return R::failure(reached.error());
        const Kind kind = kindOf(source);
        GPtr<ESource> found(defaultSource(registry.get(), source));
        // A registry whose service went away lists nothing; a new one starts the service again.
        if (!found && known) {
            clients.clear();
            registry.reset();
            if (Status reached = reachRegistry(); !reached)
                return R::failure(reached.error());
            found.reset(defaultSource(registry.get(), source));
        }
        // Once the registry is fresh, no source means Evolution really has none of this kind, as
        // in "Evolution has no memo list".
        if (!found)
            return R::failure(QStringLiteral("Evolution has no %1").arg(QLatin1String(kind.noun)));
        const QString uid = QString::fromUtf8(e_source_get_uid(found.get()));
        const QString name = QString::fromUtf8(e_source_get_display_name(found.get()));
        auto it = clients.find(source);
        // The cached client is reused while the default source keeps its uid; only its display
        // name is refreshed, in case the user renamed it.
        if (it != clients.end() && it->second.uid == uid) {
            it->second.name = name;
            return R(&it->second);
        }
        // A different default source replaces the old client, whose reference the erase drops.
        clients.erase(source);
        const Deadline deadline(watchdog, connectDeadline);
        Error error;
        // (guint32) -1 opens the source without waiting for its account to come online;
        // 0 would wait for ever.
        constexpr guint32 kNoWait = guint32(-1);
        EClient *client =
            kind.book
                ? e_book_client_connect_sync(found.get(), kNoWait, deadline.get(), error.out())
                : e_cal_client_connect_sync(found.get(), kind.calendarType, kNoWait, deadline.get(),
                                            error.out());
        // Nothing is cached on failure, so the next call tries to connect again.
        if (!client)
            return R::failure(
                error.cancelled()
                    ? QStringLiteral("the Evolution %1 “%2” did not open within %3 s")
                          .arg(QLatin1String(kind.noun), name, seconds(connectDeadline))
                    : QStringLiteral("the Evolution %1 “%2” cannot be opened: %3")
                          .arg(QLatin1String(kind.noun), name, error.text()));
        // The map owns the client; the pointer returned stays valid until that entry is erased or
        // replaced.
        return R(&(clients[source] = Connected{GPtr<EClient>(client), uid, name}));
    }

    // The client's revision as the server has it now, not as its last signal told it.
    Result<QByteArray> revisionOf(const Connected &c, ServerSource source)
    {
        const Deadline deadline(watchdog, connectDeadline);
        Error error;
        gchar *value = nullptr;
        // The properties are fetched from the server first, so the revision is current. One Error
        // serves both calls, because the second runs only when the first succeeded and left it
        // unset.
        if (!e_client_retrieve_properties_sync(c.client.get(), deadline.get(), error.out()) ||
            !e_client_get_backend_property_sync(c.client.get(), CLIENT_BACKEND_PROPERTY_REVISION,
                                                &value, deadline.get(), error.out()))
            return Result<QByteArray>::failure(failed(c, source, "revision", error));
        // A null value gives an empty revision.
        return Result<QByteArray>(takeString(value));
    }

    QString failed(const Connected &c, ServerSource source, const char *what, const Error &error)
    {
        // Records for withClient whether this failure was a timeout, which keeps it from
        // reconnecting and trying again.
        timedOut = error.cancelled();
        return QStringLiteral("the Evolution %1 “%2” did not give its %3: %4")
            .arg(QLatin1String(kindOf(source).noun), c.name, QLatin1String(what),
                 error.cancelled() ? QStringLiteral("no answer within the time allowed")
                                   : error.text());
    }

    Result<QByteArray> calendarText(const Connected &c, ServerSource source)
    {
        using R = Result<QByteArray>;
        auto *client = E_CAL_CLIENT(c.client.get());
        GSList *objects = nullptr;
        {
            const Deadline deadline(watchdog, readDeadline);
            Error error;
            // "#t" is the query that matches every object; this read gets the longer readDeadline.
            if (!e_cal_client_get_object_list_sync(client, "#t", &objects, deadline.get(),
                                                   error.out()))
                return R::failure(failed(c, source, "items", error));
        }
        QByteArray items;
        QSet<QByteArray> tzids;
        for (GSList *o = objects; o; o = o->next) {
            auto *native =
                static_cast<icalcomponent *>(i_cal_object_get_native(I_CAL_OBJECT(o->data)));
            if (!native)
                continue;
            // Built by the client library from the server's text: cut to the depth that
            // libical's recursive writing and freeing, here and in g_object_unref, can bear.
            ical::pruneNesting(native);
            collectTzids(native, tzids);
            // Each item is serialised on its own and kept apart, to be spliced in after the
            // timezones.
            items += takeString(icalcomponent_as_ical_string_r(native));
        }
        g_slist_free_full(objects, g_object_unref);

        icalcomponent *calendar = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
        icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
        icalcomponent_add_property(
            calendar, icalproperty_new_prodid("-//Sonavell//Evolution data server//EN"));
        // Sorted so the VTIMEZONEs come out in the same order every time, for example
        // America/New_York before Europe/Paris, and the same data gives the same text.
        QList<QByteArray> names(tzids.cbegin(), tzids.cend());
        std::sort(names.begin(), names.end());
        ical::BuiltinZones builtin;
        for (const QByteArray &tzid : names) {
            // UTC needs no VTIMEZONE, and names that ical::mayNameZoneFile rejects get none at
            // all.
            if (tzid == "UTC" || !ical::mayNameZoneFile(tzid))
                continue;
            ICalTimezone *zone = nullptr;
            const Deadline deadline(watchdog, connectDeadline);
            Error error;
            if (e_cal_client_get_timezone_sync(client, tzid.constData(), &zone, deadline.get(),
                                               error.out()) &&
                zone) {
                if (auto *component = i_cal_timezone_get_component(zone)) {
                    auto *native = static_cast<icalcomponent *>(
                        i_cal_object_get_native(I_CAL_OBJECT(component)));
                    ical::pruneNesting(native);
                    // Cloned so the calendar owns a copy of its own, apart from the zone object,
                    // whose component reference is dropped next.
                    icalcomponent *copy = native ? icalcomponent_new_clone(native) : nullptr;
                    g_object_unref(component);
                    if (copy) {
                        icalproperty *p =
                            icalcomponent_get_first_property(copy, ICAL_TZID_PROPERTY);
                        // The TZID is set to the very name the items use, so their references
                        // resolve to this component.
                        if (p)
                            icalproperty_set_tzid(p, tzid.constData());
                        else
                            icalcomponent_add_property(copy,
                                                       icalproperty_new_tzid(tzid.constData()));
                        icalcomponent_add_component(calendar, copy);
                        // A zone the server supplied skips the built-in lookup below.
                        continue;
                    }
                }
            }
            // A zone the server lacks, or fails to give, comes from the built-in table when that
            // knows it; an unknown name gets no VTIMEZONE.
            QByteArray location;
            icaltimezone *known = builtin.find(QString::fromUtf8(tzid), &location);
            if (known && known != icaltimezone_get_utc_timezone())
                builtin.use(tzid, known);
        }
        // The built-in zones go after the server's.
        builtin.addTo(calendar);
        QByteArray text = takeString(icalcomponent_as_ical_string_r(calendar));
        icalcomponent_free(calendar);
        // The serialised calendar is cut just before its END:VCALENDAR so the items can follow and
        // the end line can be added back: "BEGIN:VCALENDAR…END:VTIMEZONE\r\nEND:VCALENDAR\r\n"
        // becomes "BEGIN:VCALENDAR…END:VTIMEZONE\r\n" + items + "END:VCALENDAR\r\n".
        const qsizetype end = text.lastIndexOf("END:VCALENDAR");
        if (end >= 0)
            text.truncate(end);
        return R(text + items + "END:VCALENDAR\r\n");
    }

    Result<QByteArray> cardsText(const Connected &c, ServerSource source)
    {
        using R = Result<QByteArray>;
        // Asks for any field containing the empty string, which matches every contact.
        EBookQuery *query = e_book_query_any_field_contains("");
        gchar *sexp = e_book_query_to_string(query);
        e_book_query_unref(query);
        GSList *contacts = nullptr;
        const Deadline deadline(watchdog, readDeadline);
        Error error;
        const bool ok = e_book_client_get_contacts_sync(E_BOOK_CLIENT(c.client.get()), sexp,
                                                        &contacts, deadline.get(), error.out());
        // The query string is freed whether or not the read succeeded.
        g_free(sexp);
        if (!ok)
            return R::failure(failed(c, source, "contacts", error));
        QByteArray text;
        for (GSList *o = contacts; o; o = o->next) {
            // Each card is written as vCard 3.0 and followed by CRLF, so the cards stand one after
            // the other.
            text += takeString(e_vcard_to_string(E_VCARD(o->data), EVC_FORMAT_VCARD_30));
            text += "\r\n";
        }
        g_slist_free_full(contacts, g_object_unref);
        return R(text);
    }

    // Runs f on the source's client; a client whose server went away is connected afresh once.
    template <typename T, typename F> Result<T> withClient(ServerSource source, F f)
    {
        return inContext([&] {
            // Starts as a failure with no message, and is overwritten by each attempt before it is
            // returned.
            Result<T> result = Result<T>::failure(QString());
            for (int attempt = 0; attempt < 2; ++attempt) {
                auto c = connected(source);
                if (!c)
                    return Result<T>::failure(c.error());
                // Cleared before each attempt, so only a timeout in this attempt counts.
                timedOut = false;
                result = f(**c);
                // A success or a timeout returns at once, so a server that did not answer in time
                // is not asked again.
                if (result || timedOut)
                    return result;
                // Any other failure drops the client and the registry, so the second attempt
                // reconnects both; whatever that attempt gives is returned.
                clients.erase(source);
                registry.reset();
            }
            return result;
        });
    }
};

EvolutionDataServer::EvolutionDataServer(std::chrono::milliseconds connectDeadline,
                                         std::chrono::milliseconds readDeadline)
    : m(std::make_unique<State>())
{
    // The deadlines are set right after State is built; the watchdog thread starts only on the
    // first arm, so nothing waits on them before they are set.
    m->connectDeadline = connectDeadline;
    m->readDeadline = readDeadline;
}

// Defined here, where State is complete, so unique_ptr can delete it.
EvolutionDataServer::~EvolutionDataServer() = default;

Result<QByteArray> EvolutionDataServer::revision(ServerSource source)
{
    // Reads only the revision, through the same cached client and retry as records.
    return m->withClient<QByteArray>(
        source, [&](const State::Connected &c) { return m->revisionOf(c, source); });
}

Result<ServerRecords> EvolutionDataServer::records(ServerSource source)
{
    return m->withClient<ServerRecords>(source, [&](const State::Connected &c) {
        using R = Result<ServerRecords>;
        // The revision first: a change made while the records are read shows as a newer one.
        auto revision = m->revisionOf(c, source);
        if (!revision)
            return R::failure(revision.error());
        // Address books give vCards; the three calendar kinds give one VCALENDAR.
        auto text = kindOf(source).book ? m->cardsText(c, source) : m->calendarText(c, source);
        if (!text)
            return R::failure(text.error());
        // The name and uid come from the source as connected last saw it.
        return R(ServerRecords{c.name, c.uid, *revision, *text});
    });
}

Result<MailAccount> EvolutionDataServer::defaultMailAccount()
{
    return m->inContext([&] {
        using R = Result<MailAccount>;
        // Needs only the registry, not a client, so withClient and its retry are not used.
        if (Status reached = m->reachRegistry(); !reached)
            return R::failure(reached.error());
        // The desktop's setting, or the local folders when it names no account that exists.
        GPtr<ESource> account(e_source_registry_ref_default_mail_account(m->registry.get()));
        // A default source without the mail account extension counts as no account.
        if (!account || !e_source_has_extension(account.get(), E_SOURCE_EXTENSION_MAIL_ACCOUNT))
            return R::failure(QStringLiteral("Evolution has no mail account"));
        auto *extension = static_cast<ESourceBackend *>(
            e_source_get_extension(account.get(), E_SOURCE_EXTENSION_MAIL_ACCOUNT));
        // A null backend name becomes an empty string.
        const char *backend = e_source_backend_get_backend_name(extension);
        return R(MailAccount{QString::fromUtf8(e_source_get_uid(account.get())),
                             QString::fromUtf8(backend ? backend : ""),
                             QString::fromUtf8(e_source_get_display_name(account.get()))});
    });
}

} // namespace sonavell
