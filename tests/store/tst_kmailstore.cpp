// KMail's local files read as a store: homes laid out as KDE lays them out, with the Akonadi
// resources' settings as KDE writes them and as a hostile or broken file would have them.

#include "storefixture.h"

#include "common/programfolder.h"
#include "platform/kmail/kmailstore.h"

#include <QLocale>
#include <QStandardPaths>

#include <sys/stat.h>

using namespace sonavell;

namespace {

// Error text that itemFromId is expected to give once an item's file or record has gone.
// liveStore_data uses it as the "after" value, and liveStore checks for it to pick the failure
// branch.
const QString kGone = QStringLiteral("the item is no longer in the store");

// Builds one mail message whose Subject and Message-ID carry tag. With seen set, "-seen" goes into
// the Message-ID, so the two mails that a "mail" line writes get distinct IDs. The read copy also
// has "Hello" replaced by "Seen" in lay.
QByteArray mails(const QByteArray &tag, bool seen)
{
    return "From: Ann Example <ann@example.com>\nSubject: Hello " + tag + "\nMessage-ID: <hello-" +
           tag + (seen ? "-seen" : "") + "@example.com>\nMIME-Version: 1.0\n\nHi there.\n";
}

// One iCalendar text with CRLF line ends, holding an event, a task and a journal, each with a UID
// and summary built from tag. The event has date-only start and end, which detailsAsTheOpenStore
// expects to read as an all-day event. The task's DUE is the DueDate it compares.
QByteArray calendar(const QByteArray &tag)
{
    return "BEGIN:VCALENDAR\r\nPRODID:-//K Desktop Environment//NONSGML libkcal 4.3//EN\r\n"
           "VERSION:2.0\r\n"
           "BEGIN:VEVENT\r\nUID:event-" +
           tag + "\r\nSUMMARY:Meeting " + tag + "\r\nLOCATION:Room " + tag +
           "\r\nDTSTART;VALUE=DATE:20260106\r\nDTEND;VALUE=DATE:20260107\r\nEND:VEVENT\r\n"
           "BEGIN:VTODO\r\nUID:todo-" +
           tag + "\r\nSUMMARY:Task " + tag +
           "\r\nDUE;VALUE=DATE:20260201\r\nEND:VTODO\r\n"
           "BEGIN:VJOURNAL\r\nUID:journal-" +
           tag + "\r\nSUMMARY:Note " + tag +
           "\r\nDTSTART;VALUE=DATE:20260105\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n";
}

// The UID is put after VERSION, and lines is placed as given before END. Each of its lines must
// already end in CRLF, since nothing is added after it.
QByteArray card(const QByteArray &uid, const QByteArray &lines)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\n" + lines + "END:VCARD\r\n";
}

// A home laid out by lines of "what path [more]", paths under the home; "@HOME@" in settings
// stands for the home's path.
//   mail ROOT TAG    a Maildir ROOT/inbox with an unread and a read mail
//   cards DIR TAG    two contacts and a contact group, as the contacts resource keeps them
//   ics FILE TAG     an event, a task and a journal
//   rc NAME TEXT     a settings file in the configuration folder
//   big NAME         a settings file of 2 MiB
//   fifo PATH, dir PATH
// A "\s" in a path is a space.
struct Home
{
    // The members are initialized in declaration order, so dir must come first: path and user are
    // taken from it. QTemporaryDir removes the whole home when the Home goes out of scope.
    QTemporaryDir dir;
    QString path = dir.path();
    UserFolders user = UserFolders::ofHome(path);

    // Joins a path relative to the home onto the home's path. No check is made that relative stays
    // inside the home.
    QString at(const QString &relative) const { return path + QLatin1Char('/') + relative; }
    // Parent folders are made first, and an existing file is truncated. A failing QVERIFY or
    // QCOMPARE records the failure and returns from write only, so the calling test keeps running.
    void write(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(at(relative)).path());
        QFile f(at(relative));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    // Each line is cut at spaces into kind, path and the rest. The rest runs to the end of the
    // line and may hold spaces. "\s" becomes a space only after the cut, so "ics
    // cal/two\sfiles.ics b" writes ~/cal/two files.ics with tag b.
    void lay(const QStringList &layout) const
    {
        for (const QString &line : layout) {
            const QString what = line.section(QLatin1Char(' '), 0, 0);
            const QString where = line.section(QLatin1Char(' '), 1, 1)
                                      .replace(QStringLiteral("\\s"), QStringLiteral(" "));
            const QByteArray more = line.section(QLatin1Char(' '), 2).toUtf8();
            if (what == QLatin1String("mail")) {
                // An empty tmp is made so the Maildir has all three subfolders. The unread mail
                // goes into new, and the read one goes into cur with the ":2,S" flag suffix.
                QDir().mkpath(at(where + QStringLiteral("/inbox/tmp")));
                write(where + QStringLiteral("/inbox/new/1700000001.M1.host"), mails(more, false));
                write(where + QStringLiteral("/inbox/cur/1700000002.M2.host:2,S"),
                      mails(more, true).replace("Hello", "Seen"));
            } else if (what == QLatin1String("cards")) {
                // Gives two vCards and one contact group. Only the two vCards appear in the
                // expected Contacts rows, as "Jane TAG Doe" and "Acme TAG".
                write(
                    where + QStringLiteral("/a.vcf"),
                    card("a-" + more, "N:Doe;Jane " + more + ";;;\r\nEMAIL:jane@example.com\r\n"));
                write(where + QStringLiteral("/b.vcf"),
                      card("b-" + more, "ORG:Acme " + more + "\r\n"));
                write(where + QStringLiteral("/friends.ctg"),
                      "<?xml version=\"1.0\"?>\n<contactGroup name=\"Friends\" uid=\"g\">"
                      "<contactReference uid=\"a\"/></contactGroup>\n");
            } else if (what == QLatin1String("ics")) {
                write(where, calendar(more));
            } else if (what == QLatin1String("rc")) {
                // The settings text sits under .config in the home. "@HOME@" becomes the encoded
                // home path. The two characters backslash and n become a real newline, so a whole
                // settings file fits on one layout line.
                write(QStringLiteral(".config/") + where,
                      QByteArray(more)
                          .replace("@HOME@", QFile::encodeName(path))
                          .replace("\\n", "\n"));
            } else if (what == QLatin1String("big")) {
                // Starts as a readable General section with a Path, then adds 2 MiB of '#'. Only
                // its size can make the loader refuse it, with the skipped reason "too large for
                // settings".
                write(QStringLiteral(".config/") + where,
                      "[General]\nPath=" + QFile::encodeName(path) + "/Mail\n" +
                          QByteArray(2 * 1024 * 1024, '#'));
            } else if (what == QLatin1String("fifo")) {
                // Makes a named pipe with mode 0600. Opening it for reading with no writer would
                // block, which is why the expected results treat it as "not a regular file".
                QDir().mkpath(QFileInfo(at(where)).path());
                QCOMPARE(::mkfifo(QFile::encodeName(at(where)).constData(), 0600), 0);
            } else if (what == QLatin1String("dir")) {
                QVERIFY(QDir().mkpath(at(where)));
            } else {
                // An unknown kind fails the test with the whole line as the message. QFAIL also
                // returns from lay, so later lines are not laid.
                QFAIL(qPrintable(line));
            }
        }
    }
    // Replaces every occurrence of the temporary home path with "~", so expected messages do not
    // depend on the temporary folder's name.
    QString tilde(QString text) const { return text.replace(path, QStringLiteral("~")); }
};

// Pairs a folder label with the function that loads that folder's headers.
struct FolderLoader
{
    const char *name;
    Status (*load)(MailClient &, ItemArray &);
};

// The order of this table fixes the order of the lines listing returns: Inbox, Calendar, Contacts,
// Tasks, Notes. Every expected "listed" column follows that order.
const FolderLoader kLoaders[] = {
    {"Inbox", GetInboxHeaders},      {"Calendar", GetAppointmentHeaders},
    {"Contacts", GetContactHeaders}, {"Tasks", GetTaskHeaders},
    {"Notes", GetNoteHeaders},
};

// "Folder: caption" for every row of every folder, or "Folder: ! reason".
QStringList listing(MailClient &client, const Home &home)
{
    // A loader that fails adds one "Name: ! reason" line and the loop moves to the next folder, so
    // one failing folder does not hide the others. Otherwise each row from listedRows becomes one
    // line.
    QStringList lines;
    for (const FolderLoader &loader : kLoaders) {
        ItemArray items;
        const QString name = QLatin1String(loader.name);
        if (const Status status = loader.load(client, items); !status) {
            lines.append(name + QStringLiteral(": ! ") + home.tilde(status.error()));
            continue;
        }
        for (const QString &row : listedRows(items))
            lines.append(name + QStringLiteral(": ") + row);
    }
    return lines;
}

// Gives the folders' enum values as integers, joined by spaces in the order returned, or "! " and
// the tilde'd error when the result failed.
QString presentText(const Result<QList<DefaultFolder>> &present, const Home &home)
{
    if (!present)
        return QStringLiteral("! ") + home.tilde(present.error());
    QStringList names;
    for (const DefaultFolder f : *present)
        names.append(QString::number(int(f)));
    return names.join(QLatin1Char(' '));
}

// The item of a folder whose default text is text.
StoreItemPtr itemNamed(MailSession &session, DefaultFolder which, const QString &text)
{
    // Indexes run from 1 to count inclusive. A failed folder ends the loop at once, and an item
    // that fails to load is passed over. The first item whose default text matches is returned, or
    // null when none does.
    auto folder = session.defaultFolder(which);
    for (int i = 1; folder && i <= (*folder)->count(); ++i) {
        if (auto item = (*folder)->item(i); item && (*item)->defaultText() == text)
            return std::move(*item);
    }
    return nullptr;
}

// Mail and contacts in their default places under .local/share, all with tag a, plus one ical
// resource's settings that point at korganizer/std.ics.
const QStringList kDefaultLayout = {
    QStringLiteral("mail .local/share/local-mail a"),
    QStringLiteral("cards .local/share/contacts a"),
    QStringLiteral("ics .local/share/korganizer/std.ics a"),
    QStringLiteral("rc akonadi_ical_resource_0rc [General]\\nPath=@HOME@/.local/share/korganizer/"
                   "std.ics\\nDisplayName=Personal\\n"),
};

} // namespace

class TestKMailStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Test mode redirects QStandardPaths to test locations. The US English locale fixes how
        // the listed rows write dates: month first, without zero padding.
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void layouts_data()
    {
        QTest::addColumn<QStringList>("layout");
        // The "present" column is what presentText yields for KMailFoldersPresent. A leading "!"
        // makes layouts expect every folder to fail with that text.
        QTest::addColumn<QString>("present"); // folder numbers, or "! reason"
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("skipped");

        // An unread mail's row starts with "*", a read one's does not. The tag is appended to
        // either prefix.
        const QString inbox = QStringLiteral("Inbox: *Ann Example-Hello ");
        const QString seen = QStringLiteral("Inbox: Ann Example-Seen ");
        const auto calendarOf = [](const QString &tag) {
            // Only the event appears under Calendar, as its summary and its date range. The task
            // and the journal from the same file appear under Tasks and Notes.
            return QStringList{QStringLiteral("Calendar: Meeting %1 1/6/2026-1/7/2026").arg(tag)};
        };
        const auto contactsOf = [](const QString &tag) {
            return QStringList{QStringLiteral("Contacts: Jane %1 Doe").arg(tag),
                               QStringLiteral("Contacts: Acme %1").arg(tag)};
        };
        // With no calendar at all, Calendar, Tasks and Notes all fail with the same reason.
        const QString noCalendar = QStringLiteral("Calendar: ! KMail has no calendar");
        const QStringList noTasksNotes = {QStringLiteral("Tasks: ! KMail has no calendar"),
                                          QStringLiteral("Notes: ! KMail has no calendar")};

        // No settings at all: the default Maildir and contacts folder are used on their own, with
        // tag d.
        QTest::newRow("defaults, no settings")
            << QStringList{QStringLiteral("mail .local/share/local-mail d"),
                           QStringLiteral("cards .local/share/contacts d")}
            << QStringLiteral("6 10")
            << QStringList{inbox + 'd', seen + 'd', noCalendar} + contactsOf(QStringLiteral("d")) +
                   noTasksNotes
            << QStringList{};

        // Settings written in KDE's own forms: Path[$e] with $HOME and ${HOME}, trailing slashes,
        // a file URL with %20, "~" and an escaped character. The expected rows for tags b and c
        // show that each must resolve to the file laid out for it. The three ical resources'
        // events, tasks and notes appear as a, b, c in turn.
        QTest::newRow("KDE's own settings, calendar merged from three ical resources")
            << kDefaultLayout +
                   QStringList{
                       QStringLiteral("rc akonadi_maildir_resource_0rc [General]\\n"
                                      "Path[$e]=$HOME/.local/share/local-mail/\\n"
                                      "TopLevelIsContainer=true\\n"),
                       QStringLiteral("rc akonadi_contacts_resource_0rc [General]\\n"
                                      "Path[$e]=${HOME}/.local/share/contacts/\\n"),
                       QStringLiteral("ics cal/two\\sfiles.ics b"),
                       QStringLiteral("rc akonadi_ical_resource_1rc [General]\\n"
                                      "Path=file://@HOME@/cal/two%20files.ics\\n"),
                       QStringLiteral("ics cal/three.ics c"),
                       QStringLiteral("rc akonadi_ical_resource_10rc [General]\\n"
                                      "Path=~/cal/thr\\x65e.ics\\n"),
                   }
            << QStringLiteral("6 9 10 13 12")
            << QStringList{inbox + 'a', seen + 'a'} + calendarOf(QStringLiteral("a")) +
                   calendarOf(QStringLiteral("b")) + calendarOf(QStringLiteral("c")) +
                   contactsOf(QStringLiteral("a")) +
                   QStringList{QStringLiteral("Tasks: Task a"), QStringLiteral("Tasks: Task b"),
                               QStringLiteral("Tasks: Task c"), QStringLiteral("Notes: Note a"),
                               QStringLiteral("Notes: Note b"), QStringLiteral("Notes: Note c")}
            << QStringList{};

        // Each configured path beats its populated default, so only "mine" rows appear. The
        // contacts settings also check that Path in another group, the localized key Path[de],
        // spaces around "=" and a trailing space do not get in the way of the General Path.
        QTest::newRow("configured paths win over the defaults")
            << QStringList{QStringLiteral("mail .local/share/local-mail default"),
                           QStringLiteral("mail Mail/local mine"),
                           QStringLiteral("rc akonadi_maildir_resource_0rc [General]\\n"
                                          "Path[$e]=$XDG_DATA_HOME/../../Mail/local\\n"),
                           QStringLiteral("cards .local/share/contacts default"),
                           QStringLiteral("cards My\\sCards mine"),
                           QStringLiteral("rc akonadi_contacts_resource_0rc [Other]\\nPath=/x\\n"
                                          "[General]\\nPath[de]=/y\\n"
                                          "Path = file://@HOME@/My%20Cards/ \\n")}
            << QStringLiteral("6 10")
            << QStringList{inbox + "mine", seen + "mine", noCalendar} +
                   contactsOf(QStringLiteral("mine")) + noTasksNotes
            << QStringList{};

        // Two maildir resources are set. DefaultResourceId in specialmailcollectionsrc names
        // resource 1, so the Inbox lists b even though resource 0 exists. The missing default
        // contacts folder is named in its error.
        QTest::newRow("KMail's default resource first")
            << QStringList{QStringLiteral("mail Mail/a a"), QStringLiteral("mail Mail/b b"),
                           QStringLiteral("rc akonadi_maildir_resource_0rc [General]\\n"
                                          "Path=@HOME@/Mail/a\\n"),
                           QStringLiteral("rc akonadi_maildir_resource_1rc [General]\\n"
                                          "Path=@HOME@/Mail/b\\n"),
                           QStringLiteral("rc specialmailcollectionsrc [SpecialCollections]\\n"
                                          "DefaultResourceId=akonadi_maildir_resource_1\\n")}
            << QStringLiteral("6")
            << QStringList{inbox + 'b', seen + 'b', noCalendar,
                           QStringLiteral("Contacts: ! KMail has no contacts folder: "
                                          "~/.local/share/contacts: there is no folder "
                                          "~/.local/share/contacts")} +
                   noTasksNotes
            << QStringList{};

        // The icaldir resource lists cals' .ics files but not notes.txt, since no x rows appear.
        // a.ics is also an ical resource's, yet it is listed once. a comes before b although b.ics
        // was written first.
        QTest::newRow("icaldir resource, one of its files also an ical resource's")
            << QStringList{QStringLiteral("ics cals/b.ics b"), QStringLiteral("ics cals/a.ics a"),
                           QStringLiteral("ics cals/notes.txt x"),
                           QStringLiteral("rc akonadi_icaldir_resource_0rc [General]\\n"
                                          "Path=@HOME@/cals/\\n"),
                           QStringLiteral("rc akonadi_ical_resource_0rc [General]\\n"
                                          "Path=@HOME@/cals/a.ics\\n")}
            << QStringLiteral("9 13 12")
            << QStringList{QStringLiteral("Inbox: ! KMail has no local Inbox: "
                                          "~/.local/share/local-mail: there is no Maildir "
                                          "~/.local/share/local-mail/inbox")} +
                   calendarOf(QStringLiteral("a")) + calendarOf(QStringLiteral("b")) +
                   QStringList{QStringLiteral("Contacts: ! KMail has no contacts folder: "
                                              "~/.local/share/contacts: there is no folder "
                                              "~/.local/share/contacts"),
                               QStringLiteral("Tasks: Task a"), QStringLiteral("Tasks: Task b"),
                               QStringLiteral("Notes: Note a"), QStringLiteral("Notes: Note b")}
            << QStringList{};

        // The configured Mail folder holds only .inbox.directory, with no Maildir inbox. Its
        // settings still take over from the populated default, so the Inbox error names the
        // settings file and ~/Mail/inbox.
        QTest::newRow("configured mail folder without an inbox, contacts only")
            << QStringList{QStringLiteral("mail .local/share/local-mail default"),
                           QStringLiteral("dir Mail/.inbox.directory"),
                           QStringLiteral("rc akonadi_maildir_resource_0rc [General]\\n"
                                          "Path=@HOME@/Mail\\n"),
                           QStringLiteral("cards .local/share/contacts c")}
            << QStringLiteral("10")
            << QStringList{QStringLiteral("Inbox: ! KMail has no local Inbox: "
                                          "~/.config/akonadi_maildir_resource_0rc: there is no "
                                          "Maildir ~/Mail/inbox"),
                           noCalendar} +
                   contactsOf(QStringLiteral("c")) + noTasksNotes
            << QStringList{};

        // A pipe named as the only calendar still counts as present. Every calendar-based folder
        // then fails on reading it, and no file is reported as skipped.
        QTest::newRow("FIFO as the one calendar")
            << QStringList{QStringLiteral("fifo cal/pipe.ics"),
                           QStringLiteral("rc akonadi_ical_resource_0rc [General]\\n"
                                          "Path=@HOME@/cal/pipe.ics\\n")}
            << QStringLiteral("9 13 12")
            << QStringList{QStringLiteral(
                               "Inbox: ! KMail has no local Inbox: ~/.local/share/local-mail: "
                               "there is no Maildir ~/.local/share/local-mail/inbox"),
                           QStringLiteral(
                               "Calendar: ! ~/cal/pipe.ics cannot be read: not a regular file"),
                           QStringLiteral("Contacts: ! KMail has no contacts folder: "
                                          "~/.local/share/contacts: there is no folder "
                                          "~/.local/share/contacts"),
                           QStringLiteral(
                               "Tasks: ! ~/cal/pipe.ics cannot be read: not a regular file"),
                           QStringLiteral(
                               "Notes: ! ~/cal/pipe.ics cannot be read: not a regular file")}
            << QStringList{};

        // Each broken resource is skipped with its own reason while resource 0 still lists a. The
        // resource named "x1" gets no entry. The expected order puts settings 2 to 9 before 11 to
        // 13, then the icaldir resource, then the unreadable calendar file once.
        QTest::newRow("broken settings cost only their resource")
            << kDefaultLayout +
                   QStringList{
                       QStringLiteral("fifo cal/pipe.ics"),
                       QStringLiteral("rc akonadi_ical_resource_1rc [General]\\n"
                                      "Path=@HOME@/cal/pipe.ics\\n"),
                       QStringLiteral("dir .config/akonadi_ical_resource_2rc"),
                       QStringLiteral("dir cal/folder.ics"),
                       QStringLiteral("rc akonadi_ical_resource_3rc [General]\\n"
                                      "Path=@HOME@/cal/folder.ics\\n"),
                       QStringLiteral("rc akonadi_ical_resource_4rc [General]\\nPath=\\n"),
                       QStringLiteral("rc akonadi_ical_resource_5rc [General]\\n"
                                      "Path=cal/relative.ics\\n"),
                       QStringLiteral("rc akonadi_ical_resource_6rc [General]\\n"
                                      "Path=$HOME/cal/unexpanded.ics\\n"),
                       QStringLiteral("rc akonadi_ical_resource_7rc [General]\\n"
                                      "Path[$e]=$(touch ~/ran)/x.ics\\n"),
                       QStringLiteral("rc akonadi_ical_resource_8rc [General]\\n"
                                      "Path[$e]=$SHELL/x.ics\\n"),
                       QStringLiteral("rc akonadi_ical_resource_9rc [General]\\n"
                                      "Path=webdavs://example.com/x.ics\\n"),
                       QStringLiteral("big akonadi_ical_resource_11rc"),
                       QStringLiteral("fifo .config/akonadi_ical_resource_13rc"),
                       QStringLiteral("rc akonadi_ical_resource_12rc [General]\\n"
                                      "Path[$d]=@HOME@/cal/pipe.ics\\n"),
                       QStringLiteral("rc akonadi_ical_resource_x1rc [General]\\n"
                                      "Path=@HOME@/cal/pipe.ics\\n"),
                       QStringLiteral("rc akonadi_icaldir_resource_0rc [General]\\n"
                                      "Path=@HOME@/cal/pipe.ics\\n"),
                   }
            << QStringLiteral("6 9 10 13 12")
            << QStringList{inbox + 'a', seen + 'a'} + calendarOf(QStringLiteral("a")) +
                   contactsOf(QStringLiteral("a")) +
                   QStringList{QStringLiteral("Tasks: Task a"), QStringLiteral("Notes: Note a")}
            << QStringList{
                   QStringLiteral("~/.config/akonadi_ical_resource_2rc: the settings cannot be "
                                  "read: not a regular file"),
                   QStringLiteral("~/.config/akonadi_ical_resource_3rc: ~/cal/folder.ics is a "
                                  "folder, not a calendar file"),
                   QStringLiteral("~/.config/akonadi_ical_resource_4rc: its Path is empty"),
                   QStringLiteral("~/.config/akonadi_ical_resource_5rc: its Path "
                                  "cal/relative.ics is not an absolute path"),
                   QStringLiteral("~/.config/akonadi_ical_resource_6rc: its Path "
                                  "$HOME/cal/unexpanded.ics is not an absolute path"),
                   QStringLiteral("~/.config/akonadi_ical_resource_7rc: its Path cannot be "
                                  "used: it asks for a command to be run"),
                   QStringLiteral("~/.config/akonadi_ical_resource_8rc: its Path cannot be "
                                  "used: it names $SHELL, which is not expanded"),
                   QStringLiteral("~/.config/akonadi_ical_resource_9rc: its Path "
                                  "webdavs://example.com/x.ics is not a local file"),
                   QStringLiteral("~/.config/akonadi_ical_resource_11rc: the settings cannot be "
                                  "read: the file is too large for settings"),
                   QStringLiteral("~/.config/akonadi_ical_resource_12rc: it names no Path"),
                   QStringLiteral("~/.config/akonadi_ical_resource_13rc: the settings cannot be "
                                  "read: not a regular file"),
                   QStringLiteral("~/.config/akonadi_icaldir_resource_0rc: ~/cal/pipe.ics is "
                                  "not a folder"),
                   QStringLiteral("~/cal/pipe.ics: not a regular file"),
               };

        // No settings give an absolute path, and a folder named contacts.vcf is not taken as
        // contacts. The whole store then fails, and the bad Path is reported inside that error
        // rather than among the skipped files.
        QTest::newRow("nothing of KMail's")
            << QStringList{QStringLiteral("rc akonadi_maildir_resource_0rc [General]\\n"
                                          "Path=relative/mail\\n"),
                           QStringLiteral("dir .local/share/contacts.vcf")}
            << QStringLiteral("! No mail, contacts or calendar of KMail was found: neither the "
                              "settings in ~/.config nor the defaults under ~/.local/share lead "
                              "to any. ~/.config/akonadi_maildir_resource_0rc: its Path "
                              "relative/mail is not an absolute path.")
            << QStringList{} << QStringList{};
    }

    // Which folders the files give, what each lists and which files were left out, and why.
    void layouts()
    {
        QFETCH(QStringList, layout);
        QFETCH(QString, present);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, skipped);
        Home home;
        home.lay(layout);
        // The folder check is made on the bare UserFolders, before any client exists.
        QCOMPARE(presentText(KMailFoldersPresent(home.user), home), present);
        // The client gets its folders through this callback rather than as a fixed value.
        KMailClient client([&] { return home.user; });
        const QStringList lines = listing(client, home);
        // When the store cannot be opened, only the shared error is checked, not any expected
        // rows.
        if (present.startsWith(QLatin1Char('!'))) {
            // A store that cannot be opened fails every folder alike.
            QCOMPARE(lines.size(), 5);
            for (const QString &line : lines)
                QVERIFY2(line.endsWith(QStringLiteral(": ") + present), qPrintable(line));
        } else {
            QCOMPARE(lines, listed);
        }
        // Skipped files are collected after listing, so they reflect what loading the folders ran
        // into.
        QStringList told;
        for (const SkippedFile &file : client.skippedFiles())
            told.append(home.tilde(file.file + QStringLiteral(": ") + file.reason));
        QCOMPARE(told, skipped);
        // The $(touch ~/ran) Path in the broken-settings row must not have run. Every row checks
        // this.
        QVERIFY(!QFileInfo::exists(home.at(QStringLiteral("ran"))));
    }

    void foldersFound()
    {
        Home home;
        // Lays the default home plus an icaldir resource over cals, written without a trailing
        // slash.
        home.lay(kDefaultLayout + QStringList{QStringLiteral("ics cals/x.ics x"),
                                              QStringLiteral("rc akonadi_icaldir_resource_0rc "
                                                             "[General]\\nPath=@HOME@/cals\\n")});
        // The inbox found is the Maildir's inbox subfolder. calendars holds the files named by
        // ical resources, and calendarFolders the folders named by icaldir resources, each as an
        // absolute path under the home.
        const KMailFolders found = FindKMailFolders(home.user);
        QVERIFY(!found.empty());
        QCOMPARE(found.inbox, home.at(QStringLiteral(".local/share/local-mail/inbox")));
        QCOMPARE(found.contacts, home.at(QStringLiteral(".local/share/contacts")));
        QCOMPARE(found.calendars,
                 QStringList{home.at(QStringLiteral(".local/share/korganizer/std.ics"))});
        QCOMPARE(found.calendarFolders, QStringList{home.at(QStringLiteral("cals"))});
        // A home that does not exist gives an empty result rather than an error.
        QVERIFY(FindKMailFolders(UserFolders::ofHome(home.at(QStringLiteral("none")))).empty());
    }

    // Every record reads as the open-format store reads the same files, with the same ID.
    void detailsAsTheOpenStore()
    {
        Home home;
        home.lay(kDefaultLayout);
        // A second home whose Inbox, Contacts and Calendar.ics are links to the first home's
        // files, so both clients read identical bytes.
        Home open;
        QVERIFY(QFile::link(home.at(QStringLiteral(".local/share/local-mail/inbox")),
                            open.at(QStringLiteral("Inbox"))));
        QVERIFY(QFile::link(home.at(QStringLiteral(".local/share/contacts")),
                            open.at(QStringLiteral("Contacts"))));
        QVERIFY(QFile::link(home.at(QStringLiteral(".local/share/korganizer/std.ics")),
                            open.at(QStringLiteral("Calendar.ics"))));
        KMailClient kmail([&] { return home.user; });
        OpenFormatClient files([&] { return open.path; });
        auto session = kmail.getNamespace(QStringLiteral("MAPI"));
        auto openSession = files.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session && openSession);

        struct Detail
        {
            DefaultFolder folder;
            const char *text;
            const char *property;
            QVariant value;
        };
        // Each row names a folder, an item's default text, one property and the value both stores
        // must give for it.
        const Detail details[] = {
            {DefaultFolder::Inbox, "Hello a", "SenderName", QStringLiteral("Ann Example")},
            {DefaultFolder::Inbox, "Hello a", "Body", QStringLiteral("Hi there.\n")},
            {DefaultFolder::Inbox, "Seen a", "UnRead", false},
            {DefaultFolder::Calendar, "Meeting a", "Location", QStringLiteral("Room a")},
            {DefaultFolder::Calendar, "Meeting a", "AllDayEvent", true},
            {DefaultFolder::Tasks, "Task a", "DueDate", QDateTime(QDate(2026, 2, 1), QTime(0, 0))},
            {DefaultFolder::Notes, "Note a", "Subject", QStringLiteral("Note a")},
            {DefaultFolder::Contacts, "Jane a Doe", "Email1Address",
             QStringLiteral("jane@example.com")},
        };
        for (const Detail &d : details) {
            const QString text = QLatin1String(d.text);
            StoreItemPtr item = itemNamed(**session, d.folder, text);
            StoreItemPtr twin = itemNamed(**openSession, d.folder, text);
            QVERIFY2(item && twin, d.text);
            // Entry IDs must match across the two stores for the same file content.
            QCOMPARE(item->entryId(), twin->entryId());
            QCOMPARE(item->property(QLatin1String(d.property)), d.value);
            // Looking the item up again by its ID must give the same property value as the listed
            // item.
            auto again = (*session)->itemFromId(item->entryId());
            QVERIFY2(again, qPrintable(again ? QString() : again.error()));
            QCOMPARE((*again)->property(QLatin1String(d.property)), d.value);
        }
    }

    void liveStore_data()
    {
        QTest::addColumn<int>("folder");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("after"); // the item's text then, or the reason it fails

        // Paths are relative to the home. The change mini-language is "rename FROM TO", "remove
        // FILE" or "edit FILE OLD|NEW".
        const QString inbox = QStringLiteral(".local/share/local-mail/inbox/");
        const QString ics = QStringLiteral(".local/share/korganizer/std.ics");
        const int mail = int(DefaultFolder::Inbox);
        // Moving the mail from new to cur with the ":2,S" suffix marks it read. liveStore then
        // appends " (read)" to its text.
        QTest::newRow("mail marked read by KMail")
            << mail << QStringLiteral("Hello a")
            << QStringLiteral("rename %1new/1700000001.M1.host %1cur/1700000001.M1.host:2,S")
                   .arg(inbox)
            << QStringLiteral("Hello a (read)");
        QTest::newRow("mail deleted")
            << mail << QStringLiteral("Seen a")
            << QStringLiteral("remove %1cur/1700000002.M2.host:2,S").arg(inbox) << kGone;
        QTest::newRow("event edited") << int(DefaultFolder::Calendar) << QStringLiteral("Meeting a")
                                      << QStringLiteral("edit %1 Meeting a|Meeting moved").arg(ics)
                                      << QStringLiteral("Meeting moved");
        // Renaming the event's component to VFREEBUSY leaves no event with that UID, so the item
        // reads as gone.
        QTest::newRow("event deleted")
            << int(DefaultFolder::Calendar) << QStringLiteral("Meeting a")
            << QStringLiteral("edit %1 VEVENT|VFREEBUSY").arg(ics) << kGone;
        QTest::newRow("task edited")
            << int(DefaultFolder::Tasks) << QStringLiteral("Task a")
            << QStringLiteral("edit %1 Task a|Task done").arg(ics) << QStringLiteral("Task done");
        QTest::newRow("contact removed")
            << int(DefaultFolder::Contacts) << QStringLiteral("Jane a Doe")
            << QStringLiteral("remove .local/share/contacts/a.vcf") << kGone;
        QTest::newRow("contact edited")
            << int(DefaultFolder::Contacts) << QStringLiteral("Acme a")
            << QStringLiteral("edit .local/share/contacts/b.vcf Acme a|Acme b")
            << QStringLiteral("Acme b");
    }

    // An item changed or removed by another program since it was listed reads as it is now, or
    // fails as gone; the store's files are only read.
    void liveStore()
    {
        QFETCH(int, folder);
        QFETCH(QString, text);
        QFETCH(QString, change);
        QFETCH(QString, after);
        Home home;
        home.lay(kDefaultLayout);
        KMailClient client([&] { return home.user; });
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        StoreItemPtr item = itemNamed(**session, DefaultFolder(folder), text);
        QVERIFY(item);
        const QString id = item->entryId();

        // words[2] is used only by rename. edit takes everything after the second space, because
        // its replacement text may hold spaces.
        const QStringList words = change.split(QLatin1Char(' '));
        const QString file = home.at(words[1]);
        if (words[0] == QLatin1String("rename")) {
            QVERIFY(QFile::rename(file, home.at(words[2])));
        } else if (words[0] == QLatin1String("remove")) {
            QVERIFY(QFile::remove(file));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray bytes = f.readAll();
            f.close();
            const QStringList edit = change.section(QLatin1Char(' '), 2).split(QLatin1Char('|'));
            // QByteArray::replace changes every occurrence, not just the first.
            bytes.replace(edit[0].toUtf8(), edit[1].toUtf8());
            // Written as another file: a rewrite within the same second and size is still seen.
            QVERIFY(QFile::remove(file));
            home.write(words[1], bytes);
        }
        // The fingerprint is taken after the change and compared at the end, so any write made by
        // reading the store would fail the test.
        const auto before = fingerprint(home.path);

        auto now = (*session)->itemFromId(id);
        if (after == kGone) {
            QVERIFY(!now);
            QCOMPARE(now.error(), kGone);
        } else {
            QVERIFY2(now, qPrintable(now ? QString() : now.error()));
            QString seen = (*now)->defaultText();
            // Mail rows get " (read)" when UnRead is false, so the rename case can be told from an
            // unchanged unread mail.
            if ((*now)->kind() == ItemKind::Mail &&
                !(*now)->property(QStringLiteral("UnRead")).toBool())
                seen += QStringLiteral(" (read)");
            QCOMPARE(seen, after);
            // The ID stays the same after the item changes.
            QCOMPARE((*now)->entryId(), id);
        }
        // A new session on the changed files lists the change too.
        auto fresh = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(fresh);
        // The old text is found again only if the item is not gone and its new text starts with
        // it. "Hello a (read)" does; "Meeting moved", "Task done" and "Acme b" do not.
        QCOMPARE(bool(itemNamed(**fresh, DefaultFolder(folder), text)),
                 after != kGone && after.startsWith(text));
        QCOMPARE(fingerprint(home.path), before);
    }

    // The settings are read again for every session: a resource moved to another folder applies.
    void settingsChangeApplies()
    {
        Home home;
        // Two Maildirs, with the settings pointing at Mail/one.
        home.lay({QStringLiteral("mail Mail/one one"), QStringLiteral("mail Mail/two two"),
                  QStringLiteral("rc akonadi_maildir_resource_0rc [General]\\n"
                                 "Path=@HOME@/Mail/one\\n")});
        KMailClient client([&] { return home.user; });
        ItemArray items;
        QVERIFY(GetInboxHeaders(client, items));
        QCOMPARE(listedRows(items).value(0), QStringLiteral("*Ann Example-Hello one"));
        // Rewrites the same settings file, truncated, to point at Mail/two. The same client must
        // pick it up on its next load.
        home.lay({QStringLiteral("rc akonadi_maildir_resource_0rc [General]\\n"
                                 "Path=@HOME@/Mail/two\\n")});
        QVERIFY(GetInboxHeaders(client, items));
        QCOMPARE(listedRows(items).value(0), QStringLiteral("*Ann Example-Hello two"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestKMailStore)
#include "tst_kmailstore.moc"
