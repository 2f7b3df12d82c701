#pragma once

#include "common/itemarray.h"
#include "common/programfolder.h"
#include "common/result.h"
#include "common/settings.h"
#include "options/storechooser.h"
#include "platform/desktop.h"
#include "platform/mailclient.h"
#include "platform/mp3encoder.h"
#include "platform/processstarter.h"
#include "platform/registry.h"
#include "platform/speech/renderhelper.h"
#include "platform/storelocation.h"
#include "shell/frmmain.h"
#include "shell/phonefeed.h"

#include <QPointer>

#include <memory>

class QMessageBox;

namespace sonavell {

// The program's services over one program folder and its main window, each made before what
// needs it. The folders come first: a fresh account has none of them, and the store may live
// elsewhere.
class Program
{
public:
    // user says where the mail programs keep their data; server is the desktop's data server
    // (null: none is asked).
    Program(ProgramFolders folders, UserFolders user, DataServer *server);
    // A home of its own (the XDG folders under it) and no data server.
    Program(ProgramFolders folders, const QString &home);

    // The window's start-up, then the window; says so when the folders could not be made. Where
    // several stores were found and none is set, asks first which to read.
    void start();
    // The question, while it is open.
    frmChooseStore *storeQuestion() const { return m_storeQuestion; }

    const ProgramFolders &folders() const { return m_folders; }
    SettingsStore &settings() { return m_settings; }
    // The store this run opened.
    const StoreChoice &store() const { return m_store; }
    Mp3Encoder &encoder() { return m_encoder; }
    frmMain &window() { return m_window; }
    // The message about the program folder, while it is open.
    QMessageBox *folderMessage() const { return m_folderMessage; }
    // The message about first-run settings that could not be saved, while it is open.
    QMessageBox *settingsMessage() const { return m_settingsMessage; }

private:
    void startWindow();
    void storeChosen(const FoundStore &store);

    std::unique_ptr<DataServer> m_noServer;
    DataServer &m_server;
    ProgramFolders m_folders;
    Status m_foldersMade;
    SettingsStore m_settings;
    StoreChoice m_store;
    StoreClient m_client;
    ItemArray m_items;
    LinuxRegistry m_registry;
    LinuxProcessStarter m_processes;
    LinuxDesktop m_desktop;
    LameEncoder m_encoder;
    KdeConnectTransfer m_phone;
    OutlookSession m_session;
    Speech m_speech;
    HelperWavRenderer m_renderer;
    Mp3Writer m_writer;
    Speaker m_speaker;
    PhoneFeed m_phoneFeed;
    frmMain m_window;
    QPointer<QMessageBox> m_folderMessage;
    QPointer<QMessageBox> m_settingsMessage;
    QPointer<frmChooseStore> m_storeQuestion;
};

// Runs the program: the settings store, the user's mail store, the main window.
int RunSonavell(int argc, char **argv);

} // namespace sonavell
