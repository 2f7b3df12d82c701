#include "shell/startup.h"

#include "common/version.h"
#include "platform/openstore/mimemail.h"
#include "platform/speech/pulseaudiooutput.h"

#include <QApplication>
#include <QMessageBox>

namespace sonavell {

Program::Program(ProgramFolders folders)
    : m_folders(std::move(folders)), m_foldersMade(MakeProgramFolders(m_folders)), m_client([this] {
          return m_settings.read(Section::MailStore, Key::Path, m_folders.store());
      }),
      m_encoder([this] { return FindLame(m_folders.program); }), m_session(m_client),
      m_speech(m_settings, InstalledSpeechEngines(), std::make_unique<PulseAudioOutput>()),
      m_renderer(m_speech, [] { return FindRenderHelper(QCoreApplication::applicationDirPath()); }),
      m_writer(m_settings, m_renderer, m_encoder, m_folders), m_speaker(m_speech),
      m_window(Services{m_client, m_settings, m_items, m_registry, m_processes, m_desktop,
                        m_encoder, m_folders, m_session, m_speech, m_writer, m_speaker})
{
}

void Program::start()
{
    m_window.initialise();
    m_window.show();
    m_window.activateWindow();
    if (!m_foldersMade) {
        // The tree and speaking still work; saving MP3 files will not.
        m_folderMessage = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sonavell"),
                                          m_foldersMade.error(), QMessageBox::Ok, &m_window);
        m_folderMessage->setObjectName(QStringLiteral("msgProgramFolder"));
        m_folderMessage->setAccessibleName(QStringLiteral("Program folder"));
        m_folderMessage->setAttribute(Qt::WA_DeleteOnClose);
        m_folderMessage->open();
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

    // The only place that asks where the program folder is; everything below is handed it.
    Program program(ProgramFolders{ProgramFolder()});
    program.start();
    return app.exec();
}

} // namespace sonavell
