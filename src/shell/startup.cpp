#include "shell/startup.h"

#include "common/programfolder.h"
#include "common/settings.h"
#include "platform/desktop.h"
#include "platform/mp3encoder.h"
#include "platform/openstore/openformatstore.h"
#include "platform/processstarter.h"
#include "platform/registry.h"
#include "shell/frmmain.h"

#include <QApplication>

namespace sonavell {

int RunSonavell(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonavell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavell"));
    QApplication::setApplicationVersion(QStringLiteral("1.2"));
    QApplication::setDesktopFileName(QStringLiteral("sonavell"));

    SettingsStore settings;
    OpenFormatClient client(
        [&settings] { return settings.read(Section::MailStore, Key::Path, DefaultStorePath()); });
    ItemArray items;
    LinuxRegistry registry;
    LinuxProcessStarter processes;
    LinuxDesktop desktop;
    LameEncoder encoder([] { return FindLame(ProgramFolder()); });
    frmMain window(Services{client, settings, items, registry, processes, desktop, encoder});
    window.initialise();
    window.show();
    window.activateWindow();
    return app.exec();
}

} // namespace sonavell
