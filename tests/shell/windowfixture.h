#pragma once

#include "../store/storefixture.h"

#include "common/programfolder.h"
#include "common/settings.h"
#include "platform/desktop.h"
#include "platform/mp3encoder.h"
#include "platform/processstarter.h"
#include "platform/registry.h"
#include "shell/frmmain.h"

// The main window over a store folder, with the machine's real services and a registry that a
// test fills.
struct Window
{
    explicit Window(const QString &storePath)
        : client([storePath] { return storePath; }),
          encoder([] { return sonavell::FindLame(sonavell::ProgramFolder()); }),
          window(sonavell::Services{client, settings, items, registry, processes, desktop, encoder})
    {
    }
    sonavell::SettingsStore settings;
    sonavell::OpenFormatClient client;
    sonavell::ItemArray items;
    sonavell::MemoryRegistry registry;
    sonavell::LinuxProcessStarter processes;
    sonavell::LinuxDesktop desktop;
    sonavell::LameEncoder encoder;
    sonavell::frmMain window;
};

inline const QString kSampleStore = QStringLiteral(SONAVELL_SOURCE_DIR "/examples/sample-store");
