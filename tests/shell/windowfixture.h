#pragma once

#include "../memoryregistry.h"
#include "../store/storefixture.h"

#include "common/programfolder.h"
#include "common/settings.h"
#include "platform/desktop.h"
#include "platform/kdeconnect.h"
#include "platform/mp3encoder.h"
#include "platform/processstarter.h"
#include "platform/speech/pulseaudiooutput.h"
#include "platform/speech/renderhelper.h"
#include "shell/frmmain.h"

#include <QTemporaryDir>

// Receives what the desktop is asked to open, in place of a file browser or web browser.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// The machine's real process starter, remembering each program it did start.
struct RecordingStarter : sonavell::ProcessStarter
{
    bool startDetached(const QString &program, const QStringList &arguments,
                       sonavell::WindowMode mode) override
    {
        const bool ok = real.startDetached(program, arguments, mode);
        if (ok)
            started.append(program);
        return ok;
    }
    sonavell::LinuxProcessStarter real;
    QStringList started;
};

// The main window over a store folder, with the machine's real services, a registry that a test
// fills, and a program folder of its own that start-up has made (unless given one).
struct Window
{
    // A settings file of its own keeps a test apart from others that run at the same time.
    // renderHelper names the program that renders narrations into files; without one they
    // render in this process.
    // stores says where the Options look for the mail programs' stores (nowhere unless given).
    explicit Window(const QString &storePath, const QString &programFolder = {},
                    const QString &settingsFile = {}, const QString &renderHelper = {},
                    const sonavell::StoreLookup &stores = {})
        : folders{programFolder.isEmpty() ? home.filePath(QStringLiteral("sonavell"))
                                          : programFolder},
          foldersMade(sonavell::MakeProgramFolders(folders)),
          settings(settingsFile.isEmpty() ? sonavell::SettingsStore().fileName() : settingsFile),
          client([storePath] { return storePath; }),
          encoder([program = folders.program] { return sonavell::FindLame(program); }),
          session(client), speech(settings, sonavell::InstalledSpeechEngines(),
                                  std::make_unique<sonavell::PulseAudioOutput>()),
          renderer(speech, [renderHelper] { return renderHelper; }),
          writer(settings, renderer, encoder, folders), speaker(speech),
          window(sonavell::Services{
              client, settings, items, registry, processes, desktop, encoder, phone, folders,
              session, speech, writer, speaker,
              sonavell::StoreChoice{storePath, folders.store(), {}},
              [h = home.path()] { return sonavell::thunderbird::FindProfiles(h); }, stores})
    {
    }
    QTemporaryDir home;
    sonavell::ProgramFolders folders;
    sonavell::Status foldersMade;
    sonavell::SettingsStore settings;
    sonavell::OpenFormatClient client;
    sonavell::ItemArray items;
    sonavell::MemoryRegistry registry;
    RecordingStarter processes;
    sonavell::LinuxDesktop desktop;
    sonavell::LameEncoder encoder;
    sonavell::KdeConnectTransfer phone;
    sonavell::OutlookSession session;
    sonavell::Speech speech;
    sonavell::HelperWavRenderer renderer;
    sonavell::Mp3Writer writer;
    sonavell::Speaker speaker;
    sonavell::frmMain window;
};

inline const QString kSampleStore = QStringLiteral(SONAVELL_SOURCE_DIR "/examples/sample-store");
