/*
 * Implements sonavell-inspect, which prints what the program reads from a mail store and never
 * writes to it. RunInspect parses the command line and picks one of four modes. --find lists
 * stores through listStores. With no entry ID, listItems gathers each kind's header rows and they
 * are printed grouped by kind. --all runs printDetails for every listed item. An entry ID resolves
 * the item's kind through the session and prints that item alone. Every text taken from the store
 * passes through oneLine, so each record stays on one output line, and listingExit turns a
 * Listing's failures into the exit status.
 */
#include "inspect/inspect.h"

#include "common/itemarray.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "items/headerloaders.h"
#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "platform/mailclient.h"
#include "platform/openstore/listingcache.h"
#include "platform/storelocation.h"
#include "platform/thunderbird/profiles.h"

#include <QCommandLineParser>
#include <QDir>
#include <QScopeGuard>

namespace sonavell {

namespace {

// One row per line, and nothing a terminal acts on: line breaks and tabs are shown as escapes,
// and so is every other control character (ESC would start a terminal sequence) and every
// mark that reorders text on screen.
QString oneLine(const QString &text)
{
    QString s;
    // Each input code point yields at least as many UTF-16 units as it had, so the input length is
    // a safe minimum to reserve.
    s.reserve(text.size());
    // Works on whole code points, so a character outside the basic plane is tested and copied as
    // one value, not as two surrogate halves.
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        // The backslash is doubled so that escapes stay unambiguous: a literal backslash followed
        // by n in the text comes out as \\n, while a real line break comes out as \n.
        case U'\\':
            s += QStringLiteral("\\\\");
            continue;
        case U'\r':
            s += QStringLiteral("\\r");
            continue;
        case U'\n':
            s += QStringLiteral("\\n");
            continue;
        case U'\t':
            s += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        // Tab, CR and LF have already left through the switch, so this catches the rest of 0x00 to
        // 0x1F and all of 0x7F to 0x9F.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        const bool reorders = c == 0x061C || c == 0x200E || c == 0x200F ||
                              (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        const bool breaks = c == 0x2028 || c == 0x2029;
        if (control)
            s += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (reorders || breaks)
            s += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            s += QString::fromUcs4(&c, 1);
    }
    return s;
}

// One listed item. kind points at the ItemKinds() row it was loaded under, and RunInspect groups
// items by comparing that address, so grouping relies on ItemKinds() yielding the same rows on
// each call.
struct Listed
{
    const ItemKindRow *kind;
    QString entryId;
    QString caption;
    bool unread;
};

// What the folders listed; unread counts the folders the store has that could not be read.
struct Listing
{
    QList<Listed> items;
    // present is how many folders the store has, and unread counts failures only among those. For
    // example, present 3 with unread 3 is none(), and present 3 with unread 1 is partial().
    qsizetype present = 0;
    qsizetype unread = 0;
    // Set once the client reports any skipped file.
    bool skipped = false;
    // Not everything could be read: a folder, or a file a listing left out.
    bool partial() const { return unread > 0 || skipped; }
    // None of the folders the store has could be read: there is no store to speak of.
    bool none() const { return present > 0 && unread == present; }
};

// A folder that cannot be read is reported and costs only itself, as in the tree; so is each
// file that a listing left out.
Listing listItems(MailClient &client, const QList<DefaultFolder> &present, QTextStream &err)
{
    Listing listing;
    listing.present = present.size();
    QList<Listed> &all = listing.items;
    ItemArray items;
    for (const ItemKindRow &kind : ItemKinds()) {
        // A failing loader is reported without ending the loop, so the other kinds are still
        // listed.
        if (const Status loaded = kind.headerLoader(client, items); !loaded) {
            err << "sonavell-inspect: " << kind.messageType << ": " << oneLine(loaded.error())
                << '\n';
            // A folder the store does not have stays empty, as in the tree; that is no failure.
            if (present.contains(kind.folder))
                ++listing.unread;
        }
        for (int row = 0; row < items.rowCount(); ++row) {
            const QString caption = items.cell(row, HeaderColumn::Caption).toString();
            // Rows without a caption stay out of the listing, and so out of --all as well.
            if (caption.isEmpty())
                continue;
            // Stores the address of the row being iterated, which is what the grouping in
            // RunInspect compares against.
            all.append({&kind, items.cell(row, HeaderColumn::EntryID).toString(), caption,
                        items.cell(row, HeaderColumn::UnRead).toBool()});
        }
    }
    // Asked once all loaders have run. Every skipped file is reported, and any one of them makes
    // the listing partial.
    for (const SkippedFile &skipped : client.skippedFiles()) {
        err << "sonavell-inspect: skipped " << oneLine(QDir::toNativeSeparators(skipped.file))
            << ": " << oneLine(skipped.reason) << '\n';
        listing.skipped = true;
    }
    return listing;
}

// The exit status of a run that listed the folders.
int listingExit(const Listing &listing)
{
    // none() is tested first, so a store whose every folder failed is NotFound rather than Failed.
    // A store with no folders at all (present 0) is never none().
    if (listing.none())
        return InspectExit::NotFound;
    return listing.partial() ? InspectExit::Failed : InspectExit::Ok;
}

// Reads one item with its kind's reader. It prints a "kind entryId" header, then one "Name =
// value" line per named layout row, in layout order. If the read fails, nothing is printed and the
// reader's status is returned.
Status printDetails(OutlookSession &session, const ItemKindRow &kind, const QString &entryId,
                    QTextStream &out)
{
    ItemArray items;
    const Status read = kind.detailReader(session, entryId, items);
    if (!read)
        return read;
    out << kind.messageType << ' ' << entryId << '\n';
    // A contact has over a hundred rows: each found once, not searched for.
    const QHash<QString, int> rows = DetailRowsByName(items);
    for (const DetailRow &row : kind.layout) {
        // Unnamed rows only hold a position in the layout and are never printed.
        if (!row.name)
            continue;
        const QString name = QString::fromLatin1(row.name);
        // A name the read item lacks is looked up as -1, and DetailText decides what that prints.
        out << name << " = " << oneLine(DetailText(items, rows.value(name, -1))) << '\n';
    }
    return Status::success();
}

// Prints one line per store found, with four tab-separated fields. oneLine escapes any tab inside
// a field, so every line keeps four columns. When no store is found, nothing goes to out and the
// status is NotFound.
int listStores(const StoreLookup &lookup, QTextStream &out, QTextStream &err)
{
    const QList<FoundStore> stores = FindStores(lookup);
    if (stores.isEmpty()) {
        err << "sonavell-inspect: no mail store found on this computer\n";
        return InspectExit::NotFound;
    }
    for (const FoundStore &store : stores) {
        out << oneLine(store.store) << '\t' << oneLine(store.name) << '\t'
            << DescribeCounts(CountStore(store.store, lookup)) << '\t' << oneLine(store.where)
            << '\n';
    }
    return InspectExit::Ok;
}

} // namespace

int RunInspect(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // Builds a StoreLookup from the current user's folders, no data server and the default store
    // path, then runs the full form.
    return RunInspect(arguments, {CurrentUserFolders(), nullptr, DefaultStorePath()}, out, err);
}

int RunInspect(const QStringList &arguments, const StoreLookup &lookup, QTextStream &out,
               QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Shows what Sonavell reads from a mail store, without changing it.\n\n"
            "Without an entry ID: each default folder with its listed items, one per line as\n"
            "entry ID and caption (unread mail marked [unread]).\n"
            "With an entry ID, or --all: every detail of the item as 'Name = value', the value\n"
            "as the narration reads it (line breaks shown as \\n).\n"
            "With --find: each mail store found on this computer (Thunderbird profiles,\n"
            "Evolution, KMail, the program's own store folder), one per line as the value to\n"
            "give --store, its name, how many mails, events and contacts it holds, and where\n"
            "its data is, separated by tabs.\n\n"
            "Without --store and without a store set in Options, the first store --find lists\n"
            "is read.\n\n"
            "Exit status (the same for sonavell-export):\n") +
        ToolExitHelp());
    parser.addHelpOption();
    const QCommandLineOption storeOption(QStringLiteral("store"), StoreOptionHelp(),
                                         QStringLiteral("store"));
    const QCommandLineOption allOption(QStringLiteral("all"),
                                       QStringLiteral("Print the details of every listed item."));
    const QCommandLineOption findOption(
        QStringLiteral("find"),
        QStringLiteral("List the mail stores found, with the value to give --store."));
    parser.addOption(storeOption);
    parser.addOption(allOption);
    parser.addOption(findOption);
    parser.addPositionalArgument(QStringLiteral("entry-id"),
                                 QStringLiteral("The item whose details to print."),
                                 QStringLiteral("[entry-id]"));
    // An unknown option or an option missing its value stops here with Usage, before any store is
    // touched.
    if (!parser.parse(arguments)) {
        err << parser.errorText() << '\n';
        return InspectExit::Usage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText();
        return InspectExit::Ok;
    }
    const QStringList ids = parser.positionalArguments();
    // For example, "a b" or "a --all" is Usage, while one ID alone or --all alone goes on.
    if (ids.size() > 1 || (ids.size() == 1 && parser.isSet(allOption))) {
        err << "sonavell-inspect: give one entry ID or --all\n";
        return InspectExit::Usage;
    }

    // --find is handled before any store is chosen or opened.
    if (parser.isSet(findOption)) {
        if (!ids.isEmpty() || parser.isSet(allOption) || parser.isSet(storeOption)) {
            err << "sonavell-inspect: --find takes no store, entry ID or --all\n";
            return InspectExit::Usage;
        }
        return listStores(lookup, out, err);
    }

    // Rejects --store given with an empty value, which would otherwise reach StoreArgument.
    if (parser.isSet(storeOption) && parser.value(storeOption).isEmpty()) {
        err << "sonavell-inspect: --store names no store\n";
        return InspectExit::Usage;
    }
    // An explicit --store wins; otherwise ChooseStore picks from the stored settings and the
    // lookup.
    const QString store = parser.isSet(storeOption) ? StoreArgument(parser.value(storeOption))
                                                    : ChooseStore(SettingsStore(), lookup).path;
    // The window's listing cache: an unchanged store is listed as quickly as the window lists
    // it, and from the same records.
    StoreClient client([store] { return store; }, lookup.user, lookup.server,
                       openstore::UserListingCache(lookup.user));
    // From here on, every return saves the listing cache, the error returns included.
    const auto saveListings = qScopeGuard([&client] { client.saveListingCache(); });
    // The same test, and the same reason, as the program's start-up.
    if (auto session = client.getNamespace(QStringLiteral("MAPI")); !session) {
        err << "sonavell-inspect: " << oneLine(session.error()) << '\n';
        return InspectExit::NotFound;
    }
    // A store that has none of the folders is none, as for sonavell-export.
    const auto present = StoreFoldersAt(store, lookup.user, lookup.server);
    if (!present) {
        err << "sonavell-inspect: " << oneLine(present.error()) << '\n';
        return InspectExit::NotFound;
    }

    if (ids.isEmpty() && !parser.isSet(allOption)) {
        const Listing listing = listItems(client, *present, err);
        if (listing.none()) {
            err << "sonavell-inspect: none of the store's folders can be read\n";
            return InspectExit::NotFound;
        }
        // Walks the kinds in ItemKinds() order and filters the flat list once per kind, so each
        // kind's heading prints even when it has no items.
        for (const ItemKindRow &kind : ItemKinds()) {
            out << kind.messageType << '\n';
            for (const Listed &item : listing.items) {
                if (item.kind != &kind)
                    continue;
                out << "  " << item.entryId << "  " << oneLine(item.caption)
                    << (item.unread ? "  [unread]" : "") << '\n';
            }
        }
        return listingExit(listing);
    }

    OutlookSession session(client);
    if (parser.isSet(allOption)) {
        const Listing listing = listItems(client, *present, err);
        if (listing.none()) {
            err << "sonavell-inspect: none of the store's folders can be read\n";
            return InspectExit::NotFound;
        }
        bool first = true;
        bool failed = false;
        for (const Listed &item : listing.items) {
            // A blank line goes between consecutive items, never before the first.
            if (!first)
                out << '\n';
            first = false;
            // A failed item is reported and the loop goes on with the next one.
            const Status read = printDetails(session, *item.kind, item.entryId, out);
            if (!read) {
                err << "sonavell-inspect: " << item.entryId << ": " << oneLine(read.error())
                    << '\n';
                failed = true;
            }
        }
        // Any unreadable item makes the run Failed; otherwise the folder results decide.
        return failed ? InspectExit::Failed : listingExit(listing);
    }

    // The kind decides the reader, as the tree's root does in the program.
    const QString entryId = ids.constFirst();
    // Looking up an ID needs the session itself, and if that cannot be had, the status is
    // NotFound.
    auto mapi = session.session();
    if (!mapi) {
        err << "sonavell-inspect: " << mapi.error() << '\n';
        return InspectExit::NotFound;
    }
    auto item = (*mapi)->itemFromId(entryId);
    if (!item) {
        err << "sonavell-inspect: no item with entry ID " << entryId << " (" << item.error()
            << ")\n";
        return InspectExit::Failed;
    }
    // An item whose kind has no row is Failed rather than NotFound, because the store itself was
    // read.
    const ItemKindRow *kind = ItemKindOf((*item)->kind());
    if (!kind) {
        err << "sonavell-inspect: " << entryId << ": an item of no kind that Sonavell reads\n";
        return InspectExit::Failed;
    }
    const Status read = printDetails(session, *kind, entryId, out);
    if (!read) {
        err << "sonavell-inspect: " << entryId << ": " << oneLine(read.error()) << '\n';
        return InspectExit::Failed;
    }
    return InspectExit::Ok;
}

} // namespace sonavell
