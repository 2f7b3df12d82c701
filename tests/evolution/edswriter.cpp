/*
 * Writes calendar events, tasks, memos and contacts into the default Evolution Data Server
 * sources, and looks up the process that owns a session-bus name. EdsWriter keeps a private State
 * holding a source registry, created on first use, and one connected client per ServerSource; each
 * client is made the first time a write needs it and reused afterwards. Every write fetches its
 * client first, turns the given text (iCalendar component strings or vCards) into library objects,
 * runs one synchronous call, and frees what it made. Any GError is converted to a Status by
 * failure, and reconnect drops the registry and all clients so the next write connects afresh.
 */
#include "edswriter.h"

#include <libebook/libebook.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <map>

using namespace sonavell;

namespace {

// Builds "what: message", or "what: failed" when there is no GError. For example, ("connect",
// "Timeout") gives "connect: Timeout". The error is freed here, so callers must not touch it
// afterwards.
Status failure(const char *what, GError *error)
{
    const QString text = QString::fromUtf8(what) + QStringLiteral(": ") +
                         (error ? QString::fromUtf8(error->message) : QStringLiteral("failed"));
    if (error)
        g_error_free(error);
    return Status::failure(text);
}

} // namespace

struct EdsWriter::State
{
    // Created on the first client() call that misses the cache, and released in the destructor.
    ESourceRegistry *registry = nullptr;
    // One connected client per source, each holding a reference that the destructor releases.
    std::map<ServerSource, EClient *> clients;

    ~State()
    {
        // Clients are released before the registry they were found through.
        for (auto &[source, client] : clients)
            g_object_unref(client);
        if (registry)
            g_object_unref(registry);
    }

    // A cache hit returns at once without touching the registry. Otherwise the registry is created
    // if needed, the default source for the kind is referenced, and a book or calendar client is
    // connected. Any value other than Calendar, Tasks or Memos falls through to the address book.
    Result<EClient *> client(ServerSource source)
    {
        using R = Result<EClient *>;
        if (auto it = clients.find(source); it != clients.end())
            return R(it->second);
        GError *error = nullptr;
        if (!registry) {
            registry = e_source_registry_new_sync(nullptr, &error);
            // On failure the registry stays null, so the next call tries again.
            if (!registry)
                return R::failure(failure("registry", error).error());
        }
        ESource *found =
            source == ServerSource::Calendar ? e_source_registry_ref_default_calendar(registry)
            : source == ServerSource::Tasks  ? e_source_registry_ref_default_task_list(registry)
            : source == ServerSource::Memos  ? e_source_registry_ref_default_memo_list(registry)
                                             : e_source_registry_ref_default_address_book(registry);
        if (!found)
            return R::failure(QStringLiteral("no default source"));
        EClient *c = nullptr;
        if (source == ServerSource::Contacts)
            c = e_book_client_connect_sync(found, guint32(-1), nullptr, &error);
        else
            c = e_cal_client_connect_sync(
                found,
                source == ServerSource::Calendar ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS
                : source == ServerSource::Tasks  ? E_CAL_CLIENT_SOURCE_TYPE_TASKS
                                                 : E_CAL_CLIENT_SOURCE_TYPE_MEMOS,
                guint32(-1), nullptr, &error);
        // The source reference is dropped whether or not the connection succeeded.
        g_object_unref(found);
        if (!c)
            return R::failure(failure("connect", error).error());
        // Only successful connections are cached, so a failed source is tried again on the next
        // call.
        clients[source] = c;
        return R(c);
    }
};

EdsWriter::EdsWriter() : m(std::make_unique<State>()) {}
EdsWriter::~EdsWriter() = default;

void EdsWriter::reconnect()
{
    // Replacing State runs the old destructor, which releases every client and the registry. The
    // next write then connects again.
    m = std::make_unique<State>();
}

Result<qint64> EdsWriter::ownerPid(const QString &busName)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return Result<qint64>::failure(failure("bus", error).error());
    // Asks the bus daemon which process owns busName. The call waits at most 5000 ms and expects a
    // single uint32 in reply.
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", busName.toUtf8().constData()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (!reply)
        return Result<qint64>::failure(failure("owner", error).error());
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return Result<qint64>(pid);
}

Status EdsWriter::create(ServerSource source, const QList<QByteArray> &components)
{
    auto c = m->client(source);
    if (!c)
        return Status::failure(c.error());
    GSList *list = nullptr;
    for (const QByteArray &text : components) {
        ICalComponent *comp = i_cal_component_new_from_string(text.constData());
        if (!comp)
            return Status::failure(QStringLiteral("not a component: ") + QString::fromUtf8(text));
        // Prepending and then reversing keeps the components in input order while adding each in
        // constant time.
        list = g_slist_prepend(list, comp);
    }
    list = g_slist_reverse(list);
    GError *error = nullptr;
    GSList *uids = nullptr;
    // The server returns the new uids, which are freed unused.
    const bool ok = e_cal_client_create_objects_sync(
        E_CAL_CLIENT(*c), list, E_CAL_OPERATION_FLAG_NONE, &uids, nullptr, &error);
    g_slist_free_full(list, g_object_unref);
    g_slist_free_full(uids, g_free);
    return ok ? Status::success() : failure("create", error);
}

Status EdsWriter::modify(ServerSource source, const QByteArray &component)
{
    auto c = m->client(source);
    if (!c)
        return Status::failure(c.error());
    ICalComponent *comp = i_cal_component_new_from_string(component.constData());
    if (!comp)
        return Status::failure(QStringLiteral("not a component"));
    GError *error = nullptr;
    // E_CAL_OBJ_MOD_ALL applies the change to every instance of a recurring object.
    const bool ok = e_cal_client_modify_object_sync(E_CAL_CLIENT(*c), comp, E_CAL_OBJ_MOD_ALL,
                                                    E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
    g_object_unref(comp);
    return ok ? Status::success() : failure("modify", error);
}

Status EdsWriter::remove(ServerSource source, const QByteArray &uid)
{
    auto c = m->client(source);
    if (!c)
        return Status::failure(c.error());
    GError *error = nullptr;
    // The null recurrence id, together with E_CAL_OBJ_MOD_ALL, targets the whole object named by
    // uid.
    const bool ok = e_cal_client_remove_object_sync(E_CAL_CLIENT(*c), uid.constData(), nullptr,
                                                    E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                                    nullptr, &error);
    return ok ? Status::success() : failure("remove", error);
}

Status EdsWriter::addCards(const QList<QByteArray> &vcards)
{
    auto c = m->client(ServerSource::Contacts);
    if (!c)
        return Status::failure(c.error());
    GSList *list = nullptr;
    for (const QByteArray &text : vcards)
        list = g_slist_prepend(list, e_contact_new_from_vcard(text.constData()));
    list = g_slist_reverse(list);
    GError *error = nullptr;
    GSList *uids = nullptr;
    const bool ok = e_book_client_add_contacts_sync(
        E_BOOK_CLIENT(*c), list, E_BOOK_OPERATION_FLAG_NONE, &uids, nullptr, &error);
    g_slist_free_full(list, g_object_unref);
    g_slist_free_full(uids, g_free);
    return ok ? Status::success() : failure("add contacts", error);
}

Status EdsWriter::modifyCard(const QByteArray &vcard)
{
    auto c = m->client(ServerSource::Contacts);
    if (!c)
        return Status::failure(c.error());
    // The vCard's own uid picks the contact to replace.
    EContact *contact = e_contact_new_from_vcard(vcard.constData());
    GError *error = nullptr;
    const bool ok = e_book_client_modify_contact_sync(E_BOOK_CLIENT(*c), contact,
                                                      E_BOOK_OPERATION_FLAG_NONE, nullptr, &error);
    g_object_unref(contact);
    return ok ? Status::success() : failure("modify contact", error);
}

Status EdsWriter::removeCard(const QByteArray &uid)
{
    auto c = m->client(ServerSource::Contacts);
    if (!c)
        return Status::failure(c.error());
    GError *error = nullptr;
    // Removes the contact whose uid matches. A failure comes back through failure as "remove
    // contact: …".
    const bool ok = e_book_client_remove_contact_by_uid_sync(
        E_BOOK_CLIENT(*c), uid.constData(), E_BOOK_OPERATION_FLAG_NONE, nullptr, &error);
    return ok ? Status::success() : failure("remove contact", error);
}
