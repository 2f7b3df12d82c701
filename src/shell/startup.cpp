#include "shell/startup.h"

#include "common/version.h"
#include "platform/openstore/mimemail.h"
#include "platform/speech/pulseaudiooutput.h"

#include <QApplication>
#include <QMessageBox>

namespace sonavell {

Program::Program(ProgramFolders folders, const QString &home)
    : m_folders(std::move(folders)), m_foldersMade(MakeProgramFolders(m_folders)),
      // Chosen once: a store chosen in Options is opened at the next start.
      m_store(ChooseStore(m_settings, home, m_folders.store())),
      m_client([this] { return m_store.path; }),
      m_encoder([this] { return FindLame(m_folders.program); }), m_session(m_client),
      m_speech(m_settings, InstalledSpeechEngines(), std::make_unique<PulseAudioOutput>()),
      m_renderer(m_speech, [] { return FindRenderHelper(QCoreApplication::applicationDirPath()); }),
      m_writer(m_settings, m_renderer, m_encoder, m_folders), m_speaker(m_speech),
      m_window(Services{m_client, m_settings, m_items, m_registry, m_processes, m_desktop,
                        m_encoder, m_folders, m_session, m_speech, m_writer, m_speaker, m_store,
                        [home] { return thunderbird::FindProfiles(home); }})
{
}

namespace {
QMessageBox *tell(QWidget *window, const QString &text, const char *name,
                  const QString &accessibleName)
{
    auto *message = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sonavell"), text,
                                    QMessageBox::Ok, window);
    message->setObjectName(QLatin1String(name));
    message->setAccessibleName(accessibleName);
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
    return message;
}
} // namespace

void Program::start()
{
    m_window.initialise();
    m_window.show();
    m_window.activateWindow();
    if (!m_foldersMade) {
        // The tree and speaking still work; saving MP3 files will not.
        m_folderMessage = tell(&m_window, m_foldersMade.error(), "msgProgramFolder",
                               QStringLiteral("Program folder"));
    }
    if (!m_window.firstRunProblem().isEmpty()) {
        m_settingsMessage = tell(&m_window,
                                 m_window.firstRunProblem() +
                                     QStringLiteral("\n\nSonavell uses its first settings "
                                                    "until it ends, and sets them up again at "
                                                    "its next start."),
                                 "msgSettingsNotSaved", QStringLiteral("Settings not saved"));
    }
}

int RunSonavell(int argc, char **argv)
{
    mime::UseMallocForGLibSlices();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonavell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavell"));
    QApplication::setApplicationVersion(ProgramVersion());
    QApplication::setDesktopFileName(QStringLiteral("sonavell"));

    // The only place that asks where the program folder and the home folder are; everything
    // below is handed them.
    Program program(ProgramFolders{ProgramFolder()}, HomeFolder());
    program.start();
    return app.exec();
}

} // namespace sonavell
