#include "shell/startup.h"

#include "common/programfolder.h"
#include "common/settings.h"
#include "common/version.h"
#include "platform/desktop.h"
#include "platform/mp3encoder.h"
#include "platform/openstore/openformatstore.h"
#include "platform/processstarter.h"
#include "platform/registry.h"
#include "shell/frmmain.h"

#include <QApplication>
#include <QMessageBox>

namespace sonavell {

int RunSonavell(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonavell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavell"));
    QApplication::setApplicationVersion(ProgramVersion());
    QApplication::setDesktopFileName(QStringLiteral("sonavell"));

    // The only place that asks where the program folder is; everything below is handed it. A
    // fresh account has none of its folders, and the store may live elsewhere.
    const ProgramFolders folders{ProgramFolder()};
    const Status foldersMade = MakeProgramFolders(folders);

    SettingsStore settings;
    OpenFormatClient client([&settings, store = folders.store()] {
        return settings.read(Section::MailStore, Key::Path, store);
    });
    ItemArray items;
    LinuxRegistry registry;
    LinuxProcessStarter processes;
    LinuxDesktop desktop;
    LameEncoder encoder([program = folders.program] { return FindLame(program); });
    frmMain window(
        Services{client, settings, items, registry, processes, desktop, encoder, folders});
    window.initialise();
    window.show();
    window.activateWindow();
    if (!foldersMade) {
        // The tree and speaking still work; saving MP3 files will not.
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sonavell"),
                                    foldersMade.error(), QMessageBox::Ok, &window);
        box->setObjectName(QStringLiteral("msgProgramFolder"));
        box->setAccessibleName(QStringLiteral("Program folder"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return app.exec();
}

} // namespace sonavell
