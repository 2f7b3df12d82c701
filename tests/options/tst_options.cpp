/*
 * Drives the options dialog through OptionsFixture and checks what it shows and what it writes.
 * The data-driven cases change the first-run settings, run perform() steps, and compare the file
 * text with a golden file under tests/options/data, or with the text from before the dialog when
 * no golden name is given. Other tests cover the store's state line and its background check, the
 * file and profile choosers, a settings file that cannot be written, values edited by hand, speed
 * and volume, the Phone tab and the manual's key table. cleanup waits until every top-level window
 * is gone, so a window a test leaves open fails there.
 */
#include "../thunderbird/fakehome.h"
#include "optionsfixture.h"

#include "../corpusfiles.h"
#include "../kdeconnectstandin.h"
#include "platform/feedaddress.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QThreadPool>

#include <sys/fsuid.h>
#include <unistd.h>

using namespace sonavell;
using namespace sonavell::test;

namespace {

// Fixed at build time from SONAVELL_SOURCE_DIR, so the golden files are read from, and written
// into, the source tree.
const QString kGoldenDir = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/options/data");

// Compares with a golden file, or writes it when SONAVELL_UPDATE_GOLDEN is set.
QString compareGolden(const QString &name, const QString &actual)
{
    const QString path = kGoldenDir + QLatin1Char('/') + name;
    // In update mode, every comparison passes once it has written its file, so a run with the
    // variable set checks nothing.
    if (qEnvironmentVariableIsSet("SONAVELL_UPDATE_GOLDEN")) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write ") + path;
        f.write(actual.toUtf8());
        return {};
    }
    const QString expected = fileText(path);
    // fileText gives an empty string both for a missing file and for an empty one, so an empty
    // golden file is reported as missing.
    if (expected.isEmpty())
        return QStringLiteral("no golden file ") + path;
    // On a difference the message carries the actual text, so the new content can be seen in full.
    return expected == actual ? QString() : QStringLiteral("%1 differs:\n%2").arg(name, actual);
}

// Picks path in the dialog's open file chooser of that name, once it is as expected; true when
// the chooser took it and went.
template <typename Check>
bool choose(QWidget *dialog, const char *chooserName, const QString &path, Check expected)
{
    QFileDialog *chooser = nullptr;
    // Waits until a chooser of that name exists under the dialog, then lets the caller's check
    // reject it, for example one not in directory mode.
    if (!QTest::qWaitFor(
            [&] { return (chooser = dialog->findChild<QFileDialog *>(chooserName)) != nullptr; }) ||
        !expected(chooser))
        return false;
    // The folder is set first so that selectFile names an entry inside the folder the chooser
    // shows.
    chooser->setDirectory(QFileInfo(path).absolutePath());
    chooser->selectFile(path);
    // The name typed in suggests completions; the user goes on without them.
    if (QWidget *completions = QApplication::activePopupWidget())
        completions->close();
    static_cast<QDialog *>(chooser)->accept();
    // True only once no file chooser at all is left under the dialog, that is, once it took the
    // path and went.
    return QTest::qWaitFor([&] { return !dialog->findChild<QFileDialog *>(); });
}

// The settings file made read-only for as long as this lives. Root writes it anyway, so a root
// test's file accesses are then made as nobody (the window thread's, and those of any thread it
// starts meanwhile).
class ReadOnlyFile
{
public:
    // The old permissions are saved before anything is changed, so restore() can put back exactly
    // what was there.
    explicit ReadOnlyFile(const QString &file)
        : m_file(file), m_permissions(QFile::permissions(file))
    {
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        // Root ignores the file's mode bits, so the file-system ids of this thread are switched as
        // well.
        if (::geteuid() == 0) {
            // Nobody must reach the file to read it.
            const QString folder = QFileInfo(file).absolutePath();
            m_folderPermissions = QFile::permissions(folder);
            // Read and search permission for others are added to the folder; the saved folder
            // permissions are set and read only when running as root.
            QFile::setPermissions(folder, m_folderPermissions | QFile::ReadOther | QFile::ExeOther);
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
    }
    // restore() clears m_file when done, so an explicit call followed by the destructor restores
    // only once.
    ~ReadOnlyFile() { restore(); }
    void restore()
    {
        if (m_file.isEmpty())
            return;
        if (::geteuid() == 0) {
            ::setfsuid(0);
            ::setfsgid(0);
            // A thread started meanwhile (the store check's) inherited nobody's ids for good:
            // the pool lets its threads go, and later work gets threads of root's.
            QThreadPool::globalInstance()->waitForDone();
            // The folder's permissions changed only in the root case, so only then are they put
            // back.
            QFile::setPermissions(QFileInfo(m_file).absolutePath(), m_folderPermissions);
        }
        QFile::setPermissions(m_file, m_permissions);
        m_file.clear();
    }

private:
    QString m_file;
    QFile::Permissions m_permissions;
    QFile::Permissions m_folderPermissions;
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // Gives exact bytes for comparing before and after, and an empty array when the file cannot be
    // opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds lines to the settings file as a user's editor would: nothing quoted.
void appendByHand(const QString &file, const QByteArray &lines)
{
    // Append mode writes after the current end without going through SettingsStore, so the lines
    // keep whatever characters the caller gives. QVERIFY in a void helper returns only from the
    // helper.
    QFile f(file);
    QVERIFY(f.open(QIODevice::Append));
    f.write(lines);
}

} // namespace

// Each private slot is a test, run in the order declared; a slot named X_data supplies the rows
// for X.
class TestOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Waits until no top-level window remains, so a dialog or message box a test leaves behind
    // fails here instead of disturbing the next test.
    void cleanup() { QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()); }

    void savedSettings_data();
    void savedSettings();
    void listEdits_data();
    void listEdits();
    void loadsFromTheStore();
    void reopeningStartsFromTheStore();
    void noInstalledVoice();
    void browseStorageFolder();
    void narrationSwitchesOnTheFieldsTab();
    void mailStoreState_data();
    void mailStoreState();
    void outlookFileState_data();
    void outlookFileState();
    void browseMailStore_data();
    void browseMailStore();
    void storeCheckedAfterAPauseOffTheWindowThread();
    void thunderbirdProfile_data();
    void thunderbirdProfile();
    void foundStores();
    void readOnlySettingsFileAtOk();
    void handWrittenCommas_data();
    void handWrittenCommas();
    void voiceKeptAsTyped_data();
    void voiceKeptAsTyped();
    void emptyListenStateIsNotRead();
    void voiceStyleShownAsRead_data();
    void voiceStyleShownAsRead();
    void voiceStyleRoundTrip();
    void manualListsTheSpeechTabKeys();
    void phoneTab_data();
    void phoneTab();
    void newAddress();
};

void TestOptions::savedSettings_data()
{
    // changes go to the fixture's constructor, steps to perform(), and golden names the file the
    // final settings text must equal.
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("steps");
    // Empty: the file must be left as it was.
    QTest::addColumn<QString>("golden");

    const QStringList none;
    // OK with no edits must write the first-run file back unchanged.
    QTest::newRow("untouched") << none << QStringList{"click:cmdOK"} << "firstrun.ini";
    QTest::newRow("add and remove with nothing selected")
        << none
        << QStringList{"choose:Mail Items", "click:cmdAdd", "click:cmdRemove", "click:cmdOK"}
        << "firstrun.ini";
    // A missing count, 0 and text that is no number all expect contacts-none.ini, while 2.9
    // expects a file of its own, contacts-two.ini.
    QTest::newRow("count missing") << QStringList{"-ContactItems/ItemCount"}
                                   << QStringList{"click:cmdOK"} << "contacts-none.ini";
    QTest::newRow("count 0") << QStringList{"ContactItems/ItemCount=0"}
                             << QStringList{"click:cmdOK"} << "contacts-none.ini";
    QTest::newRow("count not whole") << QStringList{"ContactItems/ItemCount=2.9"}
                                     << QStringList{"click:cmdOK"} << "contacts-two.ini";
    QTest::newRow("count no number") << QStringList{"ContactItems/ItemCount=many"}
                                     << QStringList{"click:cmdOK"} << "contacts-none.ini";
    QTest::newRow("key within N missing")
        << QStringList{"-TaskItems/2"} << QStringList{"click:cmdOK"} << "tasks-gap.ini";
    // Each removal takes the top row, and the next one moves up to row 0, so three "sel:0"
    // removals empty the mail list.
    QTest::newRow("remove all") << none << QStringList{"choose:Mail Items", "sel:0",
                                                       "click:cmdRemove",   "sel:0",
                                                       "click:cmdRemove",   "sel:0",
                                                       "click:cmdRemove",   "click:cmdOK"}
                                << "mail-none.ini";
    QTest::newRow("name outside the catalogue")
        << QStringList{"MailItems/2=Colour"} << QStringList{"click:cmdOK"} << "mail-colour.ini";
    QTest::newRow("duplicate") << QStringList{"MailItems/3=Subject"} << QStringList{"click:cmdOK"}
                               << "mail-twice.ini";
    // The empty argument picks the catalogue's nameless line, which loadsFromTheStore finds first
    // in the mail list.
    QTest::newRow("empty catalogue line")
        << none << QStringList{"choose:Mail Items", "avail:", "click:cmdAdd", "click:cmdOK"}
        << "mail-empty-line.ini";
    // The dialog opens on Appointment Items, as loadsFromTheStore checks, so these moves edit the
    // appointment list.
    QTest::newRow("move up and down")
        << none
        << QStringList{"sel:3", "click:cmdMoveUp", "sel:0", "click:cmdMoveDown", "click:cmdOK"}
        << "appointments-moved.ini";
    QTest::newRow("switching kinds keeps each kind's edits")
        << none
        << QStringList{"choose:Contact Items",
                       "sel:0",
                       "click:cmdRemove",
                       "choose:Task Items",
                       "sel:2",
                       "click:cmdMoveUp",
                       "choose:Contact Items",
                       "avail:Email2Address",
                       "click:cmdAdd",
                       "choose:Appointment Items",
                       "click:cmdOK"}
        << "kinds-switched.ini";
    // Choosing the kind already on show must keep its removal; the "Esc closes nothing" row
    // expects the same file, so Esc neither closed the dialog nor cancelled the removal.
    QTest::newRow("choosing the kind on show again")
        << none
        << QStringList{"sel:0", "click:cmdRemove", "choose:Appointment Items", "click:cmdOK"}
        << "appointments-no-subject.ini";
    // Typed, not chosen: the appointment list on show goes under the mail kind.
    QTest::newRow("typed kind name")
        << none << QStringList{"type:Mail Items", "click:cmdOK"} << "typed-mail.ini";
    // "Mail" matches no kind exactly, and the file afterwards equals the first run's.
    QTest::newRow("typed text that is no kind loses the edits")
        << none << QStringList{"type:Mail", "sel:0", "click:cmdRemove", "click:cmdOK"}
        << "firstrun.ini";
    // Access keys leave the focus in the box: the edit must survive the next choice.
    QTest::newRow("edit by access key while the box has the focus")
        << none
        << QStringList{"sel:3", "type:Appointment Items", "key:Alt+U", "choose:Task Items",
                       "click:cmdOK"}
        << "appointments-body-up.ini";
    QTest::newRow("storage folder unchecked")
        << none << QStringList{"click:chkUseDir", "click:cmdOK"} << "folder-unchecked.ini";
    QTest::newRow("storage folder typed")
        << none << QStringList{"text:txtStorageDir=/srv/talking mail", "click:cmdOK"}
        << "folder-typed.ini";
    // savedSettings writes the fixture's real folder in place of @PROGRAM@ before the step runs.
    QTest::newRow("storage folder empty, then checked")
        << QStringList{"Storage/MP3Folder="}
        << QStringList{"click:chkUseDir", "text:txtStorageDir=@PROGRAM@/spoken", "click:cmdOK"}
        << "folder-checked.ini";
    QTest::newRow("playlist name kept") << QStringList{"Storage/PlaylistName=Commute"}
                                        << QStringList{"click:cmdOK"} << "playlist-kept.ini";
    QTest::newRow("playlist name empty") << QStringList{"Storage/PlaylistName="}
                                         << QStringList{"click:cmdOK"} << "playlist-empty.ini";
    QTest::newRow("playlist unchecked")
        << none << QStringList{"click:chkStoreInPlaylist", "click:cmdOK"} << "playlist-empty.ini";
    QTest::newRow("playlist renamed")
        << none << QStringList{"text:txtPlaylistName=Morning commute", "click:cmdOK"}
        << "playlist-renamed.ini";
    QTest::newRow("playlist empty, then checked and named")
        << QStringList{"Storage/PlaylistName="}
        << QStringList{"click:chkStoreInPlaylist", "text:txtPlaylistName=Drive", "click:cmdOK"}
        << "playlist-checked.ini";
    QTest::newRow("dates as words checked")
        << none << QStringList{"click:chkSpeakDates", "click:cmdOK"} << "dates-checked.ini";
    // The stored " TRUE", with its leading space and capitals, loads as checked, so one click
    // unchecks it and the file ends as the first run left it.
    QTest::newRow("dates as words stored in another case, then unchecked")
        << QStringList{"Storage/SpeakDates= TRUE"}
        << QStringList{"click:chkSpeakDates", "click:cmdOK"} << "firstrun.ini";
    // Speed and volume: written once set or once present; a hand-written value out of range
    // or no number stays as written until OK writes what the dialog showed.
    QTest::newRow("speed and volume typed")
        << none << QStringList{"text:spnRate=150", "text:spnVolume=40", "click:cmdOK"}
        << "voice-style.ini";
    QTest::newRow("speed and volume by their sliders' keys")
        << none << QStringList{"focus:sldRate", "key:PgUp", "key:Right", "focus:sldVolume",
                               "key:PgDown",    "key:Left", "key:Left",  "click:cmdOK"}
        << "voice-style-keys.ini";
    QTest::newRow("speed and volume set back to the default")
        << QStringList{"Voice/Rate=150", "Voice/Volume=40"}
        << QStringList{"text:spnRate=100", "text:spnVolume=100", "click:cmdOK"}
        << "voice-style-default.ini";
    // Out-of-range and non-numeric values are written as the dialog showed them once OK is
    // pressed; the next row shows Cancel leaving them as written.
    QTest::newRow("hand-written out of range and no number, saved")
        << QStringList{"Voice/Rate=999", "Voice/Volume=loud"} << QStringList{"click:cmdOK"}
        << "voice-style-nearest.ini";
    // An empty golden name means the file text must equal its text from before the dialog opened.
    QTest::newRow("hand-written out of range, cancelled")
        << QStringList{"Voice/Rate=10", "Voice/Volume=-5"}
        << QStringList{"text:spnRate=120", "click:cmdCancel"} << QString();
    QTest::newRow("voice no voice bears")
        << none << QStringList{"text:cboVoice=Nobody Speaks Like This", "click:cmdOK"}
        << "voice-typed.ini";
    QTest::newRow("mail store") << none
                                << QStringList{"text:txtStorePath=@PROGRAM@/other", "click:cmdOK"}
                                << "store-other.ini";
    QTest::newRow("cancel after edits")
        << none << QStringList{"choose:Mail Items",   "sel:0",
                               "click:cmdRemove",     "click:chkUseDir",
                               "text:cboVoice=Other", "text:txtStorePath=/x",
                               "click:cmdCancel"}
        << QString();
    // "close" is no perform() verb; savedSettings closes the dialog itself, as a window's close
    // box would.
    QTest::newRow("close box after edits")
        << none << QStringList{"sel:0", "click:cmdRemove", "close"} << QString();
    QTest::newRow("Esc closes nothing")
        << none << QStringList{"sel:0", "click:cmdRemove", "key:Esc", "click:cmdOK"}
        << "appointments-no-subject.ini";
    // The mail switches of the fields tab.
    QTest::newRow("leave out quotes checked")
        << none << QStringList{"click:chkLeaveOutQuotes", "click:cmdOK"} << "mail-quotes-on.ini";
    QTest::newRow("voice by language checked")
        << none << QStringList{"click:chkVoiceByLanguage", "click:cmdOK"}
        << "mail-voice-by-language-on.ini";
    // A lower-case "true" loads as checked and ends in the same file as clicking the box.
    QTest::newRow("switch stored as true, any case, loads checked")
        << QStringList{"MailItems/VoiceByLanguage=true"} << QStringList{"click:cmdOK"}
        << "mail-voice-by-language-on.ini";
    QTest::newRow("both on, then both off again")
        << QStringList{"MailItems/LeaveOutQuotes=True", "MailItems/VoiceByLanguage=True"}
        << QStringList{"click:chkLeaveOutQuotes", "click:chkVoiceByLanguage", "click:cmdOK"}
        << "firstrun.ini";
    // Switches missing from the file end as the first-run file, so OK writes them as off.
    QTest::newRow("switches absent, as before they existed: written off")
        << QStringList{"-MailItems/LeaveOutQuotes", "-MailItems/VoiceByLanguage"}
        << QStringList{"click:cmdOK"} << "firstrun.ini";
    QTest::newRow("switch by its access key")
        << none << QStringList{"key:Alt+Q", "click:cmdOK"} << "mail-quotes-on.ini";
    QTest::newRow("switches clicked, then cancel")
        << none
        << QStringList{"click:chkLeaveOutQuotes", "click:chkVoiceByLanguage", "click:cmdCancel"}
        << QString();
}

void TestOptions::savedSettings()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, steps);
    QFETCH(QString, golden);
    OptionsFixture f(changes);
    // Read before the dialog opens, so the cancel rows compare with the untouched file.
    const QString before = f.iniText();
    QVERIFY(f.open());
    for (QString step : steps) {
        step.replace(QStringLiteral("@PROGRAM@"), f.program);
        // The close box closes without OK, and the rows using it expect the file unchanged.
        if (step == QLatin1String("close")) {
            f.dialog->close();
            continue;
        }
        const QString failed = f.perform(step);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    // Every row ends with the dialog gone, so the saved file is complete before it is read.
    QTRY_VERIFY(!f.dialog);
    if (golden.isEmpty()) {
        QCOMPARE(f.iniText(), before);
        return;
    }
    const QString failed = compareGolden(golden, f.iniText());
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestOptions::narrationSwitchesOnTheFieldsTab()
{
    // "TRUE" must load as checked and "no" as unchecked.
    OptionsFixture f({"MailItems/LeaveOutQuotes=TRUE", "MailItems/VoiceByLanguage=no"});
    QVERIFY(f.open());
    auto *page = child<QWidget>(f.dialog, "tabItemDetails");
    const QList<std::pair<const char *, QString>> switches = {
        {"chkLeaveOutQuotes", QStringLiteral("Leave out quoted text and signatures")},
        {"chkVoiceByLanguage", QStringLiteral("Choose the voice by the item's language")}};
    for (const auto &[name, caption] : switches) {
        // Looked up under the fields tab's page only, so a switch placed on another tab fails
        // here.
        auto *box = child<QCheckBox>(page, name);
        QVERIFY2(box, name);
        QCOMPARE(box->accessibleName(), caption);
        // The '&' that marks the access key is removed before the caption is compared.
        QCOMPARE(QString(box->text()).remove(QLatin1Char('&')), caption);
        QVERIFY(box->isVisible());
    }
    QVERIFY(child<QCheckBox>(page, "chkLeaveOutQuotes")->isChecked());
    QVERIFY(!child<QCheckBox>(page, "chkVoiceByLanguage")->isChecked());
    f.dialog->close();
}

void TestOptions::listEdits_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("steps");
    // selectedRow is -1 when nothing is selected; an empty availableHas or availableLacks skips
    // that check.
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<int>("selectedRow");
    QTest::addColumn<QString>("availableHas");
    QTest::addColumn<QString>("availableLacks");

    const QStringList none;
    // The first-run task list, in order.
    const QStringList abc{"Subject", "Body", "DueDate"};
    const QStringList tasks{"choose:Task Items"};
    // DueDate, row 2, moves up over Body, and the selection follows it to row 1; the removed names
    // are offered again and the selected ones are not.
    QTest::newRow("move up C") << none << tasks + QStringList{"sel:2", "click:cmdMoveUp"}
                               << QStringList{"Subject", "DueDate", "Body"} << 1 << "Categories"
                               << "DueDate";
    QTest::newRow("move down A") << none << tasks + QStringList{"sel:0", "click:cmdMoveDown"}
                                 << QStringList{"Body", "Subject", "DueDate"} << 1 << QString()
                                 << QString();
    QTest::newRow("move up B") << none << tasks + QStringList{"sel:1", "click:cmdMoveUp"}
                               << QStringList{"Body", "Subject", "DueDate"} << 0 << QString()
                               << QString();
    QTest::newRow("move down B") << none << tasks + QStringList{"sel:1", "click:cmdMoveDown"}
                                 << QStringList{"Subject", "DueDate", "Body"} << 2 << QString()
                                 << QString();
    // Moving the top row up, or the bottom row down, leaves the order and the selection as they
    // were.
    QTest::newRow("move up A") << none << tasks + QStringList{"sel:0", "click:cmdMoveUp"} << abc
                               << 0 << QString() << QString();
    QTest::newRow("move down C") << none << tasks + QStringList{"sel:2", "click:cmdMoveDown"} << abc
                                 << 2 << QString() << QString();
    QTest::newRow("move with nothing selected")
        << none << tasks + QStringList{"click:cmdMoveUp", "click:cmdMoveDown"} << abc << -1
        << QString() << QString();
    QTest::newRow("add") << none << tasks + QStringList{"avail:Owner", "click:cmdAdd"}
                         << abc + QStringList{"Owner"} << -1 << QString() << "Owner";
    QTest::newRow("remove") << none << tasks + QStringList{"sel:1", "click:cmdRemove"}
                            << QStringList{"Subject", "DueDate"} << -1 << "Body" << QString();
    // A name the catalogue lacks is listed among the selected, and never offered as available.
    QTest::newRow("name outside the catalogue")
        << QStringList{"TaskItems/2=Colour"} << tasks << QStringList{"Subject", "Colour", "DueDate"}
        << -1 << "Body"
        << "Colour";
    QTest::newRow("removed name outside the catalogue")
        << QStringList{"TaskItems/2=Colour"} << tasks + QStringList{"sel:1", "click:cmdRemove"}
        << QStringList{"Subject", "DueDate"} << -1 << "Colour" << QString();
    QTest::newRow("duplicate") << QStringList{"TaskItems/3=Subject"} << tasks
                               << QStringList{"Subject", "Body", "Subject"} << -1 << QString()
                               << "Subject";
    // A missing key inside the count leaves an empty entry in its place, and Body is offered
    // again.
    QTest::newRow("key within N missing")
        << QStringList{"-TaskItems/2"} << tasks << QStringList{"Subject", "", "DueDate"} << -1
        << "Body" << QString();
}

void TestOptions::listEdits()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, selected);
    QFETCH(int, selectedRow);
    QFETCH(QString, availableHas);
    QFETCH(QString, availableLacks);
    OptionsFixture f(changes);
    QVERIFY(f.open());
    for (const QString &step : steps) {
        const QString failed = f.perform(step);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    auto *lstSelected = child<QListWidget>(f.dialog, "lstSelected");
    auto *lstAvailible = child<QListWidget>(f.dialog, "lstAvailible");
    QCOMPARE(entries(lstSelected), selected);
    const QList<QListWidgetItem *> chosen = lstSelected->selectedItems();
    // A row number, or -1 when nothing is selected.
    QCOMPARE(chosen.isEmpty() ? -1 : lstSelected->row(chosen.first()), selectedRow);
    const QStringList available = entries(lstAvailible);
    if (!availableHas.isEmpty())
        QVERIFY2(available.contains(availableHas), qPrintable(available.join(u'|')));
    if (!availableLacks.isEmpty())
        QVERIFY2(!available.contains(availableLacks), qPrintable(available.join(u'|')));
    // Sorted alphabetically, letter case aside, whatever was put back.
    QStringList sorted = available;
    // The comparison ignores letter case, and the sort is stable, so entries equal apart from case
    // may stand in any order and still pass.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(available, sorted);
    f.dialog->close();
}

void TestOptions::loadsFromTheStore()
{
    // No appointment count, a voice no engine has, and an empty storage folder.
    OptionsFixture f(
        {"-AppointmentItems/ItemCount", "Voice/Name=Somebody Else", "Storage/MP3Folder="});
    QVERIFY(f.open());
    auto *tabs = child<QTabWidget>(f.dialog, "SSTab1");
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Sonavell Configuration"));
    QCOMPARE(tabs->count(), 5);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(3), QStringLiteral("Mail Store"));
    QCOMPARE(tabs->tabText(4), QStringLiteral("Phone"));
    auto *type = child<QComboBox>(f.dialog, "cboMessageType");
    QCOMPARE(type->currentText(), QStringLiteral("Appointment Items"));
    QStringList kinds;
    for (int i = 0; i < type->count(); ++i)
        kinds.append(type->itemText(i));
    QCOMPARE(kinds, (QStringList{"Appointment Items", "Contact Items", "Mail Items", "Task Items",
                                 "Note Items"}));
    // No count: nothing selected, the whole catalogue offered.
    QVERIFY(entries(child<QListWidget>(f.dialog, "lstSelected")).isEmpty());
    // The first kind's catalogue is taken to be the appointments' one, matching the first entry of
    // the kind box.
    QStringList catalogue = ItemKinds().front().catalogue;
    QCOMPARE(entries(child<QListWidget>(f.dialog, "lstAvailible")).size(), catalogue.size());
    // The mail catalogue's nameless position is the first line of its list.
    QVERIFY(f.perform(QStringLiteral("choose:Mail Items")).isEmpty());
    QCOMPARE(child<QListWidget>(f.dialog, "lstAvailible")->item(0)->text(), QString());

    auto *voice = child<QComboBox>(f.dialog, "cboVoice");
    QCOMPARE(voice->currentText(), QStringLiteral("Somebody Else"));
    QVERIFY(voice->count() > 0);
    // The stored name is shown as text even though no list entry has it.
    QCOMPARE(voice->findText(QStringLiteral("Somebody Else")), -1);
    QVERIFY(child<QPushButton>(f.dialog, "cmdListen")->isEnabled());
    // An empty storage folder loads unchecked, with its path box disabled.
    QVERIFY(!child<QCheckBox>(f.dialog, "chkUseDir")->isChecked());
    QVERIFY(!child<QLineEdit>(f.dialog, "txtStorageDir")->isEnabled());
    // The playlist controls are shown with their tab, checked by the name the store holds.
    for (const char *name : {"Label4", "chkStoreInPlaylist", "txtPlaylistName"}) {
        QWidget *w = f.dialog->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(w && !w->isHidden(), name);
    }
    QVERIFY(child<QCheckBox>(f.dialog, "chkStoreInPlaylist")->isChecked());
    QVERIFY(child<QLineEdit>(f.dialog, "txtPlaylistName")->isEnabled());
    // Every control a user reaches has a name to be found by and one to be read out.
    for (QWidget *w : f.dialog->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) ||
            qobject_cast<QListWidget *>(w) || qobject_cast<QTabWidget *>(w)) {
            // Parts that Qt's own controls make for themselves.
            if (qobject_cast<QComboBox *>(w->parentWidget()) ||
                qobject_cast<QTabBar *>(w->parentWidget()))
                continue;
            QVERIFY2(!w->objectName().isEmpty(), w->metaObject()->className());
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        }
    }
    f.dialog->close();
}

void TestOptions::reopeningStartsFromTheStore()
{
    OptionsFixture f;
    QVERIFY(f.open());
    // Cancel must discard the removal made in the Note list.
    for (const char *step : {"choose:Note Items", "sel:0", "click:cmdRemove", "click:cmdCancel"})
        QVERIFY(f.perform(QLatin1String(step)).isEmpty());
    QTRY_VERIFY(!f.dialog);
    QVERIFY(f.open());
    auto *tabs = child<QTabWidget>(f.dialog, "SSTab1");
    // Another tab is left current before OK, and the reopened dialog must open on tab 0 again.
    tabs->setCurrentIndex(2);
    QVERIFY(f.perform(QStringLiteral("choose:Note Items")).isEmpty());
    QCOMPARE(entries(child<QListWidget>(f.dialog, "lstSelected")),
             (QStringList{"Subject", "Body"}));
    for (const char *step : {"sel:0", "click:cmdRemove", "click:cmdOK"})
        QVERIFY(f.perform(QLatin1String(step)).isEmpty());
    QTRY_VERIFY(!f.dialog);
    QVERIFY(f.open());
    QCOMPARE(child<QTabWidget>(f.dialog, "SSTab1")->currentIndex(), 0);
    QVERIFY(f.perform(QStringLiteral("choose:Note Items")).isEmpty());
    // OK kept the removal of Subject, so only Body remains.
    QCOMPARE(entries(child<QListWidget>(f.dialog, "lstSelected")), QStringList{"Body"});
    f.dialog->close();
}

void TestOptions::noInstalledVoice()
{
    // No speech engines: the voice list is empty.
    OptionsFixture f({}, SpeechEngines{});
    QVERIFY(f.open());
    auto *voice = child<QComboBox>(f.dialog, "cboVoice");
    QCOMPARE(voice->count(), 0);
    // The stored name is shown even with nothing to choose from, and OK saves it back unchanged.
    QCOMPARE(voice->currentText(), QStringLiteral("Microsoft Mary"));
    QVERIFY(!child<QPushButton>(f.dialog, "cmdListen")->isEnabled());
    // Why there is nothing to choose from is on show.
    QVERIFY(!child<QLabel>(f.dialog, "lblListenState")->text().isEmpty());
    QVERIFY(f.perform(QStringLiteral("click:cmdOK")).isEmpty());
    QTRY_VERIFY(!f.dialog);
    QCOMPARE(f.settings.read(Section::Voice, Key::Name), QStringLiteral("Microsoft Mary"));
}

void TestOptions::browseStorageFolder()
{
    OptionsFixture f;
    QVERIFY(f.open());
    // The folder is made after the dialog opened; the chooser must still reach it.
    QDir(f.dir.path()).mkdir(QStringLiteral("chosen"));
    const QString chosen = f.dir.filePath(QStringLiteral("chosen"));
    child<QTabWidget>(f.dialog, "SSTab1")->setCurrentIndex(1);
    QVERIFY(f.perform(QStringLiteral("click:cmdBrowse")).isEmpty());
    // The chooser must be in directory mode, and the folder picked fills the path box.
    QVERIFY(choose(f.dialog, "dlgStorageFolder", chosen, [](QFileDialog *chooser) {
        return chooser->fileMode() == QFileDialog::Directory;
    }));
    QCOMPARE(child<QLineEdit>(f.dialog, "txtStorageDir")->text(), chosen);
    // Unchecked, there is no folder to choose.
    QVERIFY(f.perform(QStringLiteral("click:chkUseDir")).isEmpty());
    QVERIFY(!child<QPushButton>(f.dialog, "cmdBrowse")->isEnabled());
    f.dialog->close();
}

void TestOptions::mailStoreState_data()
{
    // "-" means nothing at the path and "=" a plain file there; otherwise the names are made
    // inside, those ending in '/' as folders.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("state");
    QTest::newRow("all five")
        << QStringList{"Inbox/", "Calendar.ics", "Contacts/", "Tasks.ics", "notes.ics"}
        << "Usable now. It holds: Appointments, Contacts, Mail, Tasks, Notes.";
    QTest::newRow("inbox and contacts")
        << QStringList{"Inbox.mbox", "Contacts.vcf", "Other.txt"}
        << "Usable now. It holds: Contacts, Mail. Empty: Appointments, Tasks, Notes.";
    QTest::newRow("none of them") << QStringList{"Other.txt"}
                                  << "Not usable now: The mail store @STORE@ holds none of Inbox, "
                                     "Calendar, Contacts, Tasks or Notes.";
    QTest::newRow("nothing there") << QStringList{"-"}
                                   << "Not usable now: There is no mail store at @STORE@: "
                                      "nothing is there.";
    QTest::newRow("a file") << QStringList{"="}
                            << "Not usable now: The mail store @STORE@ is not a folder of mail, "
                               "calendar and contact files.";
}

void TestOptions::mailStoreState()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, state);
    OptionsFixture f;
    const QString store = f.dir.filePath(QStringLiteral("mystore"));
    // "all five" makes two folders and three files inside the store; "-" makes nothing, so the
    // path does not exist.
    if (entries != QStringList{"-"} && entries != QStringList{"="}) {
        QVERIFY(QDir().mkpath(store));
        for (const QString &e : entries) {
            if (e.endsWith(u'/'))
                QVERIFY(QDir(store).mkdir(e.chopped(1)));
            else
                QVERIFY(QFile(store + u'/' + e).open(QIODevice::WriteOnly));
        }
    } else if (entries == QStringList{"="}) {
        QVERIFY(QFile(store).open(QIODevice::WriteOnly));
    }
    // Written after the fixture's sync and before opening, through the same store that is handed
    // to the dialog.
    f.settings.write(Section::MailStore, Key::Path, store);
    QVERIFY(f.open());
    auto *line = child<QLabel>(f.dialog, "lblStoreState");
    // The state comes from a check run apart from the window, so it is waited for.
    QTRY_COMPARE(line->text(), QString(state).replace(QStringLiteral("@STORE@"), store));
    // The accessible name must follow the text, so a screen reader reads what is shown.
    QCOMPARE(line->accessibleName(), line->text());
    // Follows the path as it is typed.
    QVERIFY(f.perform(QStringLiteral("text:txtStorePath=") + SONAVELL_SOURCE_DIR +
                      "/examples/sample-store")
                .isEmpty());
    QTRY_VERIFY2(line->text().startsWith(QLatin1String("Usable now.")), qPrintable(line->text()));
    f.dialog->close();
}

// Real Outlook data files, and an mbox that only bears the name of one.
void TestOptions::outlookFileState_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("statePrefix");
    QTest::newRow("data file") << "pst/aspose-email-net/Outlook.pst"
                               << "Usable now. It holds: ";
    QTest::newRow("mbox named .pst")
        << "pst/aspose-email-net/SMTP__Outlook.pst"
        << "Not usable now: The mail store @STORE@ is not an Outlook data file";
}

void TestOptions::outlookFileState()
{
    QFETCH(QString, file);
    QFETCH(QString, statePrefix);
    // corpus("") gives the corpus folder; the test is skipped when the data files are absent.
    const QString path = corpus("") + file;
    if (!QFileInfo::exists(path))
        QSKIP("needs the Outlook data files of ../shared/corpora/pst");
    OptionsFixture f;
    f.settings.write(Section::MailStore, Key::Path, path);
    QVERIFY(f.open());
    const QLabel *line = child<QLabel>(f.dialog, "lblStoreState");
    QTRY_VERIFY2(
        line->text().startsWith(QString(statePrefix).replace(QStringLiteral("@STORE@"), path)),
        qPrintable(line->text()));
    f.dialog->close();
}

void TestOptions::browseMailStore_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("chooserName");
    QTest::addColumn<QString>("chosen");
    // Each button opens its own named chooser.
    QTest::newRow("folder") << "cmdStoreFolder"
                            << "dlgStoreFolder"
                            << "folderstore";
    QTest::newRow("Outlook file") << "cmdStoreFile"
                                  << "dlgStoreFile"
                                  << "mail.pst";
}

void TestOptions::browseMailStore()
{
    QFETCH(QString, button);
    QFETCH(QString, chooserName);
    QFETCH(QString, chosen);
    OptionsFixture f;
    const QString path = f.dir.filePath(chosen);
    // An empty .pst file is enough for the chooser to pick.
    if (chosen.endsWith(QLatin1String(".pst")))
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    else
        QVERIFY(QDir().mkpath(path));
    QVERIFY(f.open());
    // The mail store tab is shown so its buttons are visible and clicked with the mouse.
    f.dialog->showTab(frmConfig::Tab::MailStore);
    QVERIFY(f.perform(QStringLiteral("click:") + button).isEmpty());
    // Only the file chooser is checked, and its filters must include *.ost.
    QVERIFY(choose(f.dialog, qPrintable(chooserName), path, [&](QFileDialog *chooser) {
        return !chosen.endsWith(QLatin1String(".pst")) ||
               chooser->nameFilters().join(u' ').contains(QLatin1String("*.ost"));
    }));
    QCOMPARE(child<QLineEdit>(f.dialog, "txtStorePath")->text(), path);
    QVERIFY(f.perform(QStringLiteral("click:cmdOK")).isEmpty());
    QTRY_VERIFY(!f.dialog);
    QCOMPARE(f.settings.read(Section::MailStore, Key::Path), path);
}

// The tab lists the stores found on this computer; choosing one fills the path box, and OK
// stores it.
void TestOptions::foundStores()
{
    OptionsFixture f;
    // One profile is written under the fixture's home.
    QVERIFY(!WriteProfiles(f.home, QStringLiteral(".thunderbird"),
                           {{QStringLiteral("q.Zoë, Post"), QStringLiteral("Zoë, Post"), true}})
                 .isEmpty());
    // cur, new and tmp subfolders make this folder a maildir.
    const QString inbox = f.home + QStringLiteral("/.local/share/local-mail/inbox");
    for (const char *sub : {"cur", "new", "tmp"})
        QVERIFY(QDir().mkpath(inbox + QLatin1Char('/') + QLatin1String(sub)));
    QVERIFY(f.open());
    f.dialog->showTab(frmConfig::Tab::MailStore);
    auto *list = child<QListWidget>(f.dialog, "lstFoundStores");
    QVERIFY(list && list->isVisible() && !list->accessibleName().isEmpty());
    // The list is enabled only once the search has finished, so that is awaited before its entries
    // are read.
    QTRY_VERIFY(list->isEnabled());
    const QString profile = f.home + QStringLiteral("/.thunderbird/q.Zoë, Post");
    QCOMPARE(entries(list),
             (QStringList{QStringLiteral("Thunderbird profile \"Zoë, Post\" — ") + profile,
                          QStringLiteral("KMail — ") + inbox}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    // Clicking the second entry fills the box with KMailStore, not with the folder path listed.
    QCOMPARE(child<QLineEdit>(f.dialog, "txtStorePath")->text(), KMailStore);
    QVERIFY(f.perform(QStringLiteral("click:cmdOK")).isEmpty());
    QTRY_VERIFY(!f.dialog);
    QCOMPARE(f.settings.read(Section::MailStore, Key::Path), KMailStore);
}

void TestOptions::thunderbirdProfile_data()
{
    QTest::addColumn<bool>("withProfiles");
    // chosen is a profile's name, or "other" for the folder chooser.
    QTest::addColumn<QString>("chosen"); // a profile's name, or "other"
    QTest::newRow("the default, offered first") << true << "Zoë, Post";
    QTest::newRow("another one listed") << true << "snappy";
    QTest::newRow("another profile folder") << true << "other";
    QTest::newRow("none found: another profile folder") << false << "other";
}

// "Thunderbird profile…" offers the profiles found (name, installation, path; the default
// marked and chosen at first); the one chosen fills the path box, and OK stores it.
void TestOptions::thunderbirdProfile()
{
    QFETCH(bool, withProfiles);
    QFETCH(QString, chosen);
    OptionsFixture f;
    const QString desktop = f.home + QStringLiteral("/.thunderbird");
    // Two installations under one home: a desktop one with two profiles and a snap one with one.
    const QString snap = f.home + QStringLiteral("/snap/thunderbird/common/.thunderbird");
    if (withProfiles) {
        QVERIFY(!WriteProfiles(f.home, QStringLiteral(".thunderbird"),
                               {{QStringLiteral("q.Zoë, Post"), QStringLiteral("Zoë, Post"), true},
                                {QStringLiteral("w.work"), QStringLiteral("work")}})
                     .isEmpty());
        QVERIFY(!WriteProfiles(f.home, QStringLiteral("snap/thunderbird/common/.thunderbird"),
                               {{QStringLiteral("s.default"), QStringLiteral("snappy")}})
                     .isEmpty());
    }
    const QString other = f.dir.filePath(QStringLiteral("moved profile"));
    QVERIFY(QDir().mkpath(other));
    QVERIFY(f.open());
    f.dialog->showTab(frmConfig::Tab::MailStore);
    auto *button = child<QPushButton>(f.dialog, "cmdStoreProfile");
    QVERIFY(button && button->isVisible());
    QVERIFY(!button->accessibleName().isEmpty());
    QVERIFY(f.perform(QStringLiteral("click:cmdStoreProfile")).isEmpty());
    QDialog *chooser = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        // The profile chooser is a named child of the options dialog.
        return (chooser = f.dialog->findChild<QDialog *>(QStringLiteral("dlgStoreProfile")));
    }));
    QTRY_VERIFY(chooser->isVisible());
    // Every label, list and push button in the chooser needs an object name and an accessible
    // name.
    for (QWidget *w : chooser->findChildren<QWidget *>()) {
        if (qobject_cast<QLabel *>(w) || qobject_cast<QListWidget *>(w) ||
            qobject_cast<QPushButton *>(w))
            QVERIFY2(!w->objectName().isEmpty() && !w->accessibleName().isEmpty(),
                     qPrintable(w->metaObject()->className() + (": " + w->objectName())));
    }
    auto *list = child<QListWidget>(chooser, "lstProfiles");
    auto *use = child<QPushButton>(chooser, "cmdUseProfile");
    // Each entry reads "name — installation — path". The first installation's default comes first,
    // then its other profile, then the second installation's.
    const QStringList expected =
        withProfiles ? QStringList{QStringLiteral("Zoë, Post (default) — Thunderbird — ") +
                                       desktop + QStringLiteral("/q.Zoë, Post"),
                                   QStringLiteral("work — Thunderbird — ") + desktop +
                                       QStringLiteral("/w.work"),
                                   QStringLiteral("snappy (default) — Thunderbird (Snap) — ") +
                                       snap + QStringLiteral("/s.default")}
                     : QStringList{};
    QCOMPARE(entries(list), expected);
    QCOMPARE(list->isEnabled(), withProfiles);
    QCOMPARE(use->isEnabled(), withProfiles);
    // With nothing found, the label starts with "No ", and the list and its button are disabled.
    QCOMPARE(child<QLabel>(chooser, "lblProfiles")->text().startsWith(QLatin1String("No ")),
             !withProfiles);
    if (withProfiles)
        QCOMPARE(list->currentRow(), 0);

    QString path;
    if (chosen == QLatin1String("other")) {
        QTest::mouseClick(child<QPushButton>(chooser, "cmdOtherProfile"), Qt::LeftButton);
        QVERIFY(choose(f.dialog, "dlgProfileFolder", other, [](QFileDialog *folder) {
            return folder->fileMode() == QFileDialog::Directory &&
                   !folder->accessibleName().isEmpty();
        }));
        path = other;
    } else {
        for (int row = 0; row < list->count(); ++row) {
            // A profile's name followed by a space must start the entry, so "work" would not match
            // an entry for "workshop"; if several match, the last one wins.
            if (list->item(row)->text().startsWith(chosen + QLatin1Char(' ')))
                list->setCurrentRow(row);
        }
        // section(" — ", 2) takes everything from the third field on: "work — Thunderbird —
        // /h/.thunderbird/w.work" gives "/h/.thunderbird/w.work", and a path holding " — " stays
        // whole.
        path = list->currentItem()->text().section(QStringLiteral(" — "), 2);
        QTest::mouseClick(use, Qt::LeftButton);
    }
    QTRY_VERIFY(!f.dialog->findChild<QDialog *>(QStringLiteral("dlgStoreProfile")));
    QCOMPARE(child<QLineEdit>(f.dialog, "txtStorePath")->text(), path);
    QVERIFY(f.perform(QStringLiteral("click:cmdOK")).isEmpty());
    QTRY_VERIFY(!f.dialog);
    QCOMPARE(f.settings.read(Section::MailStore, Key::Path), path);
}

// Typing in the store's path checks it once the typing pauses, never on the window's thread,
// and only the outcome for the path on show is shown, however slow a check.
void TestOptions::storeCheckedAfterAPauseOffTheWindowThread()
{
    OptionsFixture f;
    QMutex mutex;
    QStringList checked;
    bool onWindowThread = false;
    QThread *window = QThread::currentThread();
    // This check runs on other threads, so the path list and the thread flag are changed only
    // under the mutex.
    f.storeCheck = [&](const QString &path) -> Result<QList<DefaultFolder>> {
        {
            const QMutexLocker lock(&mutex);
            checked.append(path);
            onWindowThread = onWindowThread || QThread::currentThread() == window;
        }
        // A slow network path.
        QThread::msleep(200);
        // A failure carrying "checked " and the path shows, on the state line, which path the
        // outcome belongs to.
        return Result<QList<DefaultFolder>>::failure(QStringLiteral("checked ") + path);
    };
    QVERIFY(f.open());
    auto *line = child<QLabel>(f.dialog, "lblStoreState");
    const QString first = f.program + "/store";
    // The store path given at opening is checked first.
    QTRY_COMPARE(line->text(), QStringLiteral("Not usable now: checked ") + first);
    f.dialog->showTab(frmConfig::Tab::MailStore);
    // Typed a key at a time, each within the pause of the last.
    auto *path = child<QLineEdit>(f.dialog, "txtStorePath");
    path->setFocus();
    path->selectAll();
    // 20 ms between keys stays within the pause, so only the full "/srv/mail" is checked and no
    // shorter prefix.
    QTest::keyClicks(path, QStringLiteral("/srv/mail"), Qt::NoModifier, 20);
    // Right after typing, the line says a check is pending.
    QCOMPARE(line->text(), QStringLiteral("Checking…"));
    QCOMPARE(line->accessibleName(), line->text());
    QTRY_COMPARE(line->text(), QStringLiteral("Not usable now: checked /srv/mail"));
    // While a check runs, the path changes: its outcome is not shown, the new path's is.
    QTest::keyClick(path, Qt::Key_Backspace);
    // Three entries mean the "/srv/mai" check has started and is still sleeping when "x" is typed.
    QTRY_COMPARE(checked.size(), 3);
    QTest::keyClicks(path, QStringLiteral("x"));
    QTRY_COMPARE(line->text(), QStringLiteral("Not usable now: checked /srv/maix"));
    {
        const QMutexLocker lock(&mutex);
        // The exact list shows one check for each pause and none for each key.
        QCOMPARE(checked, (QStringList{first, "/srv/mail", "/srv/mai", "/srv/maix"}));
        QVERIFY(!onWindowThread);
    }
    f.dialog->close();
    // Pool threads may still run the check lambda, which captures this function's locals by
    // reference, so they are waited for before those locals go.
    QThreadPool::globalInstance()->waitForDone();
}

// OK with a settings file that cannot be written: the dialog says so and stays, with the edits
// on show and none in effect; once the file can be written, OK saves them.
void TestOptions::readOnlySettingsFileAtOk()
{
    OptionsFixture f;
    QVERIFY(f.open());
    // The edit is made while the file can still be written; only OK runs while it is read-only.
    QVERIFY(f.perform(QStringLiteral("text:txtPlaylistName=Morning")).isEmpty());
    const QByteArray before = fileBytes(f.iniFile);
    {
        ReadOnlyFile readOnly(f.iniFile);
        QVERIFY(f.perform(QStringLiteral("click:cmdOK")).isEmpty());
        QMessageBox *message = nullptr;
        QTRY_VERIFY((message = f.dialog->findChild<QMessageBox *>("msgSettingsNotSaved")));
        // The message must name the file and give the system's reason.
        QVERIFY2(message->text().contains(f.iniFile), qPrintable(message->text()));
        QVERIFY2(message->text().contains(QStringLiteral("Permission denied")),
                 qPrintable(message->text()));
        QVERIFY(!message->accessibleName().isEmpty());
        QVERIFY(f.dialog && f.dialog->isVisible());
        QCOMPARE(child<QLineEdit>(f.dialog, "txtPlaylistName")->text(), QStringLiteral("Morning"));
        // The store still holds the first-run playlist name, so nothing was taken into effect.
        QCOMPARE(f.settings.read(Section::Storage, Key::PlaylistName),
                 QStringLiteral("Outlook Items"));
        // The message is closed before readOnly goes out of scope and restores the permissions.
        message->accept();
        QTRY_VERIFY(!f.dialog->findChild<QMessageBox *>());
    }
    // The failed save left every byte of the file as it was.
    QCOMPARE(fileBytes(f.iniFile), before);
    // The second OK, now that the file can be written, must raise no message at all.
    QVERIFY(f.perform(QStringLiteral("click:cmdOK")).isEmpty());
    const auto *again = f.dialog ? f.dialog->findChild<QMessageBox *>() : nullptr;
    QVERIFY2(!again, again ? qPrintable(again->text()) : "");
    QTRY_VERIFY(!f.dialog);
    // A fresh store reads the file anew, as the next start of the program would.
    QCOMPARE(SettingsStore(f.iniFile).read(Section::Storage, Key::PlaylistName),
             QStringLiteral("Morning"));
}

// Values written by hand with commas in them, as the user's editor leaves them: the dialog shows
// them as written and OK keeps them so.
void TestOptions::handWrittenCommas_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("voice") << Section::Voice << Key::Name << "Flite slt, US English, female";
    QTest::newRow("field") << Section::MailItems << "1"
                           << "Subject, Start";
    QTest::newRow("no spaces") << Section::MailItems << "1"
                               << "Subject,Start";
    // @DIR@ becomes the fixture's folder, so the store path holds a comma and a space.
    QTest::newRow("store path") << Section::MailStore << Key::Path << "@DIR@/Mail, old";
}

void TestOptions::handWrittenCommas()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    // The key is removed first, so the appended lines hold the only value for it.
    OptionsFixture f({QStringLiteral("-") + section + u'/' + key});
    value.replace(QStringLiteral("@DIR@"), f.dir.path());
    if (key == Key::Path)
        QVERIFY(QDir().mkpath(value + QStringLiteral("/Inbox/cur")));
    // The value goes in unquoted, as a text editor would leave it.
    appendByHand(f.iniFile, QStringLiteral("\n[%1]\n%2=%3\n").arg(section, key, value).toUtf8());
    // Both a fresh store and the fixture's own store must read the comma value whole.
    QCOMPARE(SettingsStore(f.iniFile).read(section, key), value);
    QCOMPARE(f.settings.read(section, key), value);
    QVERIFY(f.open());
    if (key == Key::Name) {
        QCOMPARE(child<QComboBox>(f.dialog, "cboVoice")->currentText(), value);
    } else if (key == Key::Path) {
        QCOMPARE(child<QLineEdit>(f.dialog, "txtStorePath")->text(), value);
        QTRY_VERIFY2(child<QLabel>(f.dialog, "lblStoreState")->text().startsWith(u"Usable now."),
                     qPrintable(child<QLabel>(f.dialog, "lblStoreState")->text()));
    } else {
        QVERIFY(f.perform(QStringLiteral("choose:Mail Items")).isEmpty());
        QCOMPARE(child<QListWidget>(f.dialog, "lstSelected")->item(0)->text(), value);
    }
    QVERIFY(f.perform(QStringLiteral("click:cmdOK")).isEmpty());
    QTRY_VERIFY(!f.dialog);
    // Written back by us, read by a program started anew.
    QCOMPARE(SettingsStore(f.iniFile).read(section, key), value);
}

// Speed and volume as the settings file holds them, written by hand or not: shown as the
// program reads them, slider and spin box alike; closing without OK leaves the file as it was.
void TestOptions::voiceStyleShownAsRead_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("volume");
    QTest::newRow("absent") << QStringList{} << 100 << 100;
    QTest::newRow("in range") << QStringList{"Voice/Rate=150", "Voice/Volume=40"} << 150 << 40;
    // The ends of each range are kept as they are.
    QTest::newRow("the ends") << QStringList{"Voice/Rate=50", "Voice/Volume=0"} << 50 << 0;
    // " 75 %" reads as 75, and "62.6" rounds to 63.
    QTest::newRow("spaces, per cent signs, a fraction")
        << QStringList{"Voice/Rate= 75 %", "Voice/Volume=62.6"} << 75 << 63;
    // Out-of-range values are held to the nearest end: rate 20 gives 50, volume -3 gives 0, rate
    // 1000 gives 300, volume 300 gives 100.
    QTest::newRow("below range") << QStringList{"Voice/Rate=20", "Voice/Volume=-3"} << 50 << 0;
    QTest::newRow("above range") << QStringList{"Voice/Rate=1000", "Voice/Volume=300"} << 300
                                 << 100;
    // Text that is no number, or no text at all, gives the default of 100.
    QTest::newRow("no number") << QStringList{"Voice/Rate=fast", "Voice/Volume="} << 100 << 100;
}

void TestOptions::voiceStyleShownAsRead()
{
    QFETCH(QStringList, changes);
    QFETCH(int, rate);
    QFETCH(int, volume);
    OptionsFixture f(changes);
    const QString before = f.iniText();
    QVERIFY(f.open());
    f.dialog->showTab(frmConfig::Tab::Speech);
    const struct
    {
        const char *slider;
        const char *spin;
        const char *label;
        int value;
        QString name;
    } rows[] = {{"sldRate", "spnRate", "lblRate", rate, QStringLiteral("Speed")},
                {"sldVolume", "spnVolume", "lblVolume", volume, QStringLiteral("Volume")}};
    for (const auto &row : rows) {
        auto *slider = child<QSlider>(f.dialog, row.slider);
        auto *spin = child<QSpinBox>(f.dialog, row.spin);
        auto *label = child<QLabel>(f.dialog, row.label);
        QVERIFY(slider && spin && label);
        QVERIFY(slider->isVisible() && spin->isVisible());
        QCOMPARE(slider->value(), row.value);
        QCOMPARE(spin->value(), row.value);
        QCOMPARE(slider->accessibleName(), row.name);
        QCOMPARE(spin->accessibleName(), row.name + QStringLiteral(" in per cent"));
        // The label's buddy is the spin box, so the label's access key moves the focus to it.
        QCOMPARE(label->buddy(), spin);
    }
    // These ranges are the bounds that the out-of-range rows are held to.
    QCOMPARE(child<QSpinBox>(f.dialog, "spnRate")->minimum(), 50);
    QCOMPARE(child<QSpinBox>(f.dialog, "spnRate")->maximum(), 300);
    QCOMPARE(child<QSpinBox>(f.dialog, "spnVolume")->minimum(), 0);
    QCOMPARE(child<QSpinBox>(f.dialog, "spnVolume")->maximum(), 100);
    QVERIFY(f.perform(QStringLiteral("click:cmdCancel")).isEmpty());
    QTRY_VERIFY(!f.dialog);
    // Cancel leaves the file as written, even where the values shown differ from it.
    QCOMPARE(f.iniText(), before);
}

// Saved by OK, read by the speech at its next call, and shown at the next opening; the access
// keys reach both spin boxes.
void TestOptions::voiceStyleRoundTrip()
{
    OptionsFixture f;
    QVERIFY(f.open());
    f.dialog->showTab(frmConfig::Tab::Speech);
    // Alt+D must reach the rate spin box and, below, Alt+E the volume one.
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(QStringLiteral("Alt+D")));
    QTRY_COMPARE(QApplication::focusWidget(), child<QSpinBox>(f.dialog, "spnRate"));
    QVERIFY(f.perform(QStringLiteral("text:spnRate=250")).isEmpty());
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(QStringLiteral("Alt+E")));
    QTRY_COMPARE(QApplication::focusWidget(), child<QSpinBox>(f.dialog, "spnVolume"));
    QVERIFY(f.perform(QStringLiteral("text:spnVolume=30")).isEmpty());
    // The sliders follow the spin boxes.
    QCOMPARE(child<QSlider>(f.dialog, "sldRate")->value(), 250);
    QCOMPARE(child<QSlider>(f.dialog, "sldVolume")->value(), 30);
    // Not before OK.
    QCOMPARE(f.speech.configuredStyle(), (SpeechStyle{100, 100}));
    QVERIFY(f.perform(QStringLiteral("click:cmdOK")).isEmpty());
    QTRY_VERIFY(!f.dialog);
    // After OK the speech reads the new style without being rebuilt.
    QCOMPARE(f.speech.configuredStyle(), (SpeechStyle{250, 30}));
    QCOMPARE(SettingsStore(f.iniFile).read(Section::Voice, Key::Rate), QStringLiteral("250"));
    QVERIFY(f.open());
    QCOMPARE(child<QSpinBox>(f.dialog, "spnRate")->value(), 250);
    QCOMPARE(child<QSpinBox>(f.dialog, "spnVolume")->value(), 30);
    f.dialog->close();
}

// Every access key of the Speech tab is in the manual's table of the dialog's keys.
void TestOptions::manualListsTheSpeechTabKeys()
{
    QFile manual(QStringLiteral(SONAVELL_SOURCE_DIR "/docs/manual/index.html"));
    QVERIFY(manual.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(manual.readAll());
    // The table starts at its id and runs to the next </table>; without one, indexOf gives -1, the
    // length comes out negative, and mid then takes the rest of the page.
    const qsizetype start = html.indexOf(QLatin1String("id=\"keys-options\""));
    QVERIFY(start >= 0);
    const QString table = html.mid(start, html.indexOf(QLatin1String("</table>"), start) - start);
    QSet<QChar> listed;
    // The single character after "Alt+" is upper-cased, so the manual may write the key in either
    // case.
    static const QRegularExpression altKey(QStringLiteral("<kbd>Alt</kbd>\\+<kbd>(.)</kbd>"));
    for (const QRegularExpressionMatch &m : altKey.globalMatch(table))
        listed.insert(m.captured(1).at(0).toUpper());

    OptionsFixture f;
    QVERIFY(f.open());
    auto *page = child<QWidget>(f.dialog, "tabSpeech");
    QVERIFY(page);
    QStringList keyed;
    // Only labels with a buddy and buttons count; the character after the first '&' is the access
    // key.
    for (QWidget *w : page->findChildren<QWidget *>()) {
        QString text;
        if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy())
            text = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            text = b->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        // A trailing '&' has no character after it and is skipped.
        if (amp < 0 || amp + 1 >= text.size())
            continue;
        keyed.append(text);
        QVERIFY2(listed.contains(text.at(amp + 1).toUpper()), qPrintable(text));
    }
    // At least three keyed controls must be found.
    QVERIFY2(keyed.size() >= 3, qPrintable(keyed.join(u'|'))); // Listen, Speed, Volume
    f.dialog->close();
}

// What is typed in the voice box is the voice asked for, letter for letter.
void TestOptions::voiceKeptAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("beginning of a voice") << "flite a";
    QTest::newRow("a voice in other letter case") << "flite slt, us english, female";
    QTest::newRow("a voice as listed") << "Flite slt, US English, female";
}

void TestOptions::voiceKeptAsTyped()
{
    QFETCH(QString, typed);
    OptionsFixture f;
    QVERIFY(f.open());
    f.dialog->showTab(frmConfig::Tab::Speech);
    auto *voice = child<QComboBox>(f.dialog, "cboVoice");
    voice->setFocus(Qt::TabFocusReason);
    voice->lineEdit()->selectAll();
    QTest::keyClicks(voice->lineEdit(), typed);
    // Tab leaves the box, and only then is the text taken in; any completion offered while typing
    // must not replace what was typed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(!voice->hasFocus());
    // "flite a" must stay as typed, not become the full name of a voice it begins.
    QCOMPARE(voice->currentText(), typed);
    QVERIFY(f.perform(QStringLiteral("click:cmdOK")).isEmpty());
    QTRY_VERIFY(!f.dialog);
    QCOMPARE(f.settings.read(Section::Voice, Key::Name), typed);
}

// The Listen status says nothing while there is nothing to say; only the button is "Listen".
void TestOptions::emptyListenStateIsNotRead()
{
    OptionsFixture f;
    QVERIFY(f.open());
    f.dialog->showTab(frmConfig::Tab::Speech);
    auto *state = child<QLabel>(f.dialog, "lblListenState");
    QVERIFY(state->text().isEmpty());
    // An empty status is hidden, so a screen reader cannot land on it.
    QVERIFY(!state->isVisible());
    QStringList listens;
    for (const QWidget *w : f.dialog->findChildren<QWidget *>()) {
        if (w->isVisible() && w->accessibleName() == QLatin1String("Listen"))
            listens.append(w->objectName());
    }
    // Only one visible widget bears the accessible name "Listen".
    QCOMPARE(listens, QStringList{"cmdListen"});
    f.dialog->close();

    // With something to say, it is on show and read out as it reads.
    OptionsFixture none({}, SpeechEngines{});
    QVERIFY(none.open());
    none.dialog->showTab(frmConfig::Tab::Speech);
    state = child<QLabel>(none.dialog, "lblListenState");
    QVERIFY(!state->text().isEmpty());
    QVERIFY(state->isVisible());
    QCOMPARE(state->accessibleName(), state->text());
    none.dialog->close();
}

void TestOptions::phoneTab_data()
{
    QTest::addColumn<bool>("kdeConnect");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("steps");
    // The values in the file after, "-" for none; and whether feedChanged was emitted.
    QTest::addColumn<QString>("offerFeed");
    QTest::addColumn<QString>("sendWithKDEConnect");
    QTest::addColumn<bool>("feedChanged");

    const QStringList none;
    const QStringList ok{"click:cmdOK"};
    QTest::newRow("off at first, left unwritten") << true << none << ok << "-"
                                                  << "-" << false;
    QTest::newRow("feed turned on")
        << true << none << QStringList{"click:chkOfferFeed", "click:cmdOK"} << "True"
        << "-" << true;
    QTest::newRow("feed turned off") << true << QStringList{"Phone/OfferFeed=True"}
                                     << QStringList{"click:chkOfferFeed", "click:cmdOK"} << "False"
                                     << "-" << true;
    // OK with the feed left on emits no signal.
    QTest::newRow("feed on, kept") << true << QStringList{"Phone/OfferFeed=True"} << ok << "True"
                                   << "-" << false;
    QTest::newRow("feed turned on, then cancel")
        << true << none << QStringList{"click:chkOfferFeed", "click:cmdCancel"} << "-"
        << "-" << false;
    QTest::newRow("KDE Connect turned on")
        << true << none << QStringList{"click:chkSendWithKDEConnect", "click:cmdOK"} << "-"
        << "True" << false;
    QTest::newRow("KDE Connect on, kept")
        << true << QStringList{"Phone/SendWithKDEConnect=True"} << ok << "-"
        << "True" << false;
    QTest::newRow("KDE Connect turned off")
        << true << QStringList{"Phone/SendWithKDEConnect=True"}
        << QStringList{"click:chkSendWithKDEConnect", "click:cmdOK"} << "-"
        << "False" << false;
    // Without the helper program the box cannot be checked, and clicking it writes nothing.
    QTest::newRow("no KDE Connect: the box cannot be turned on")
        << false << none << QStringList{"click:chkSendWithKDEConnect", "click:cmdOK"} << "-"
        << "-" << false;
    // The stored choice stays in the file although the box shows it unchecked.
    QTest::newRow("no KDE Connect: the choice made before stays")
        << false << QStringList{"Phone/SendWithKDEConnect=True"} << ok << "-"
        << "True" << false;
}

void TestOptions::phoneTab()
{
    QFETCH(bool, kdeConnect);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, steps);
    QFETCH(QString, offerFeed);
    QFETCH(QString, sendWithKDEConnect);
    QFETCH(bool, feedChanged);
    // Without the stand-in, PATH holds only folders without the program.
    std::unique_ptr<KdeConnectStandIn> cli;
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir emptyPath;
    if (kdeConnect)
        cli = std::make_unique<KdeConnectStandIn>("");
    else
        qputenv("PATH", QFile::encodeName(emptyPath.path()));
    OptionsFixture f(changes);
    QVERIFY(f.open());
    // PATH is put back at once, before any step runs.
    if (!kdeConnect)
        qputenv("PATH", path);
    f.dialog->showTab(frmConfig::Tab::Phone);
    QCOMPARE(child<QTabWidget>(f.dialog, "SSTab1")->currentWidget()->objectName(),
             QStringLiteral("tabPhone"));
    auto *send = child<QCheckBox>(f.dialog, "chkSendWithKDEConnect");
    auto *offer = child<QCheckBox>(f.dialog, "chkOfferFeed");
    QVERIFY(send && offer && child<QPushButton>(f.dialog, "cmdNewAddress"));
    QCOMPARE(send->isEnabled(), kdeConnect);
    // The feed box is checked only when the changes stored it as true; the send box needs the
    // program as well.
    QCOMPARE(offer->isChecked(), changes.contains(QStringLiteral("Phone/OfferFeed=True")));
    QCOMPARE(send->isChecked(),
             kdeConnect && changes.contains(QStringLiteral("Phone/SendWithKDEConnect=True")));
    auto *why = child<QLabel>(f.dialog, "lblKdeConnect");
    QCOMPARE(why->text().contains(QStringLiteral("not installed")), !kdeConnect);
    // Every named widget on the Phone tab needs an accessible name.
    for (QWidget *w :
         f.dialog->findChild<QWidget *>(QStringLiteral("tabPhone"))->findChildren<QWidget *>())
        QVERIFY2(!w->accessibleName().isEmpty() || w->objectName().isEmpty(),
                 qPrintable(w->objectName()));
    // Set up after opening, so only emissions caused by the steps are counted.
    QSignalSpy changed(f.dialog.data(), &frmConfig::feedChanged);
    for (const QString &step : steps) {
        const QString failed = f.perform(step);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    QTRY_VERIFY(!f.dialog);
    SettingsStore after(f.iniFile);
    // Read through a fresh store once the dialog is gone; "-" stands for an absent key.
    const auto stored = [&](const QString &key) {
        return after.contains(Section::Phone, key) ? after.read(Section::Phone, key, QString())
                                                   : QStringLiteral("-");
    };
    QCOMPARE(stored(Key::OfferFeed), offerFeed);
    QCOMPARE(stored(Key::SendWithKDEConnect), sendWithKDEConnect);
    QCOMPARE(changed.count(), feedChanged ? 1 : 0);
    if (feedChanged)
        QCOMPARE(changed.first().at(0).toBool(), offerFeed == QLatin1String("True"));
}

// New Address makes a new token when OK saves; Cancel keeps the old one.
void TestOptions::newAddress()
{
    OptionsFixture f({"Phone/OfferFeed=True", "Phone/FeedPort=50123",
                      "Phone/FeedToken=0123456789abcdef0123456789abcdef"});
    // Each call reads the file anew, so what counts is what was written, not what is held in
    // memory.
    const auto token = [&] {
        return SettingsStore(f.iniFile).read(Section::Phone, Key::FeedToken, QString());
    };
    const QString old = token();
    QVERIFY(f.open());
    QVERIFY(f.perform(QStringLiteral("click:cmdNewAddress")).isEmpty());
    // The dialog states that a new address will be made.
    QVERIFY(!child<QLabel>(f.dialog, "lblNewAddress")->text().isEmpty());
    QVERIFY(f.perform(QStringLiteral("click:cmdCancel")).isEmpty());
    QTRY_VERIFY(!f.dialog);
    // Cancel kept the old token.
    QCOMPARE(token(), old);

    QVERIFY(f.open());
    QSignalSpy changed(f.dialog.data(), &frmConfig::feedChanged);
    QVERIFY(f.perform(QStringLiteral("click:cmdNewAddress")).isEmpty());
    QVERIFY(f.perform(QStringLiteral("click:cmdOK")).isEmpty());
    QTRY_VERIFY(!f.dialog);
    const QString made = token();
    QVERIFY(made != old);
    // OK stored a new, well-formed token, left the port unchanged and emitted feedChanged once,
    // with the feed on.
    QVERIFY(IsFeedToken(made));
    QCOMPARE(SettingsStore(f.iniFile).read(Section::Phone, Key::FeedPort, QString()),
             QStringLiteral("50123"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toBool(), true);
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
