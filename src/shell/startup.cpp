/*
 * Builds the program's services and main window in one object and brings them up in order. The
 * constructor wires each member from members made before it and hands them all to the window as
 * one Services record. Where no data server is given, it puts an unreachable one in its place.
 * start either shows the window at once or first asks, through a dialog, which of several found
 * stores to read. startWindow then shows the window, opens warnings about folders or settings, and
 * applies the phone feed. RunSonavell sets up the process and application and runs the event loop.
 */
#include "shell/startup.h"
#include "shell/messagebox.h"

#include "common/version.h"
#include "platform/evolution/evolutiondataserver.h"
#include "platform/openstore/listingcache.h"
#include "platform/processsetup.h"
#include "platform/speech/pulseaudiooutput.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

namespace sonavell {

namespace {
// The cover a phone's podcast app shows.
QByteArray programIcon()
{
    // Read from the compiled-in resources; an unreadable resource gives an empty array, which the
    // phone feed then carries as its cover.
    QFile icon(QStringLiteral(":/shell/sonavell.png"));
    return icon.open(QIODevice::ReadOnly) ? icon.readAll() : QByteArray();
}
} // namespace

Program::Program(ProgramFolders folders, const QString &home)
    : Program(std::move(folders), UserFolders::ofHome(home), nullptr)
{
}

// Members are made in the order the class declares them, so m_noServer exists before m_server
// binds to it. Each initialiser here uses only members declared earlier. The lambdas that capture
// this are called only later, once everything is built.
Program::Program(ProgramFolders folders, UserFolders user, DataServer *server)
    : m_noServer(server ? nullptr
                        : std::make_unique<UnreachableDataServer>(
                              QStringLiteral("no data server is asked here"))),
      m_server(server ? *server : *m_noServer), m_folders(std::move(folders)),
      m_foldersMade(MakeProgramFolders(m_folders)),
      // Chosen once: a store chosen in Options is opened at the next start.
      m_store(ChooseStore(m_settings, {user, &m_server, m_folders.store()})),
      m_client([this] { return m_store.path; }, user, &m_server, openstore::UserListingCache(user)),
      m_encoder([this] { return FindLame(m_folders.program); }), m_session(m_client),
      m_speech(m_settings, InstalledSpeechEngines(), std::make_unique<PulseAudioOutput>()),
      m_renderer(m_speech, [] { return FindRenderHelper(QCoreApplication::applicationDirPath()); }),
      m_writer(m_settings, m_renderer, m_encoder, m_folders), m_speaker(m_speech),
      m_phoneFeed(
          m_settings, [this] { return m_writer.StorageFolder(); }, programIcon()),
      m_window(Services{m_client, m_settings, m_items, m_registry, m_processes, m_desktop,
                        m_encoder, m_phone, m_folders, m_session, m_speech, m_writer, m_speaker,
                        m_store, [home = user.home] { return thunderbird::FindProfiles(home); },
                        StoreLookup{user, &m_server, m_folders.store()}, &m_phoneFeed})
{
}

namespace {
// open shows the box window-modally and returns at once; the box is returned so the caller can
// hold it in a QPointer that clears when the box goes.
QMessageBox *tell(QWidget *window, const QString &text, const char *name,
                  const QString &accessibleName)
{
    QMessageBox *message = NamedMessage(window, QMessageBox::Warning, text, name, accessibleName);
    message->open();
    return message;
}
} // namespace

void Program::start()
{
    // Fewer than two candidate stores leaves nothing to ask, so the window starts straight away.
    if (m_store.candidates.size() < 2) {
        startWindow();
        return;
    }
    // Before the window: its tree is the chosen store's.
    m_storeQuestion = new frmChooseStore(m_store.candidates, m_store.counts);
    // The dialog deletes itself on close, and m_storeQuestion, a QPointer, then reads null.
    m_storeQuestion->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog as context ends this connection when it is deleted. The window starts whether the
    // question is accepted or dismissed; only an accepted answer changes the store.
    QObject::connect(m_storeQuestion, &QDialog::finished, m_storeQuestion, [this](int result) {
        if (result == QDialog::Accepted)
            storeChosen(m_storeQuestion->chosen());
        startWindow();
    });
    m_storeQuestion->open();
}

void Program::storeChosen(const FoundStore &store)
{
    // m_store is brought to the chosen store first, so the window's useStore below gets the new
    // one.
    OpenFound(m_store, store);
    // Asked once: the answer is the setting from now on.
    m_settings.write(Section::MailStore, Key::Path, store.store);
    // A failed sync does not stop the start: its reason is added to the store's note, where the
    // window can show it.
    if (const Status saved = m_settings.sync(); !saved)
        m_store.note += QStringLiteral(" The choice could not be saved: %1").arg(saved.error());
    m_window.useStore(m_store);
}

void Program::startWindow()
{
    // Filled before it is shown, so the warning boxes below open over a visible, complete window.
    m_window.initialise();
    m_window.show();
    m_window.activateWindow();
    if (!m_foldersMade) {
        // The tree and speaking still work; saving MP3 files will not.
        m_folderMessage = tell(&m_window, m_foldersMade.error(), "msgProgramFolder",
                               QStringLiteral("Program folder"));
    }
    // Both warnings can be open at once; each is kept in its own QPointer.
    if (!m_window.firstRunProblem().isEmpty()) {
        m_settingsMessage = tell(&m_window,
                                 m_window.firstRunProblem() +
                                     QStringLiteral("\n\nSonavell uses its first settings "
                                                    "until it ends, and sets them up again at "
                                                    "its next start."),
                                 "msgSettingsNotSaved", QStringLiteral("Settings not saved"));
    }
    // Offered only once the window can say why it cannot be.
    m_window.applyPhoneFeed();
}

int RunSonavell(int argc, char **argv)
{
    PrepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonavell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavell"));
    QApplication::setApplicationVersion(ProgramVersion());
    QApplication::setDesktopFileName(QStringLiteral("sonavell"));

    // The only place that asks where the program folder and the home folder are; everything
    // below is handed them.
    EvolutionDataServer dataServer;
    // dataServer and app are declared before program, so program is destroyed first and never
    // holds a dangling reference to either.
    Program program(ProgramFolders{ProgramFolder()}, CurrentUserFolders(), &dataServer);
    program.start();
    // The store question and any warning boxes opened in start are shown and answered inside this
    // event loop.
    return app.exec();
}

} // namespace sonavell
