// The program as a user starts it on a fresh account, with one difference: it checks every
// folder, saves them as MP3 files, closes and prints where it was allowed to write.
//   shell_batchprobe STORE
#include "common/programfolder.h"
#include "common/settings.h"
#include "shell/startup.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

using namespace sonavell;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonavell"));
    QStandardPaths::setTestModeEnabled(true);
    if (argc != 2)
        return 2;

    // The user's one choice before the first start: where the store is.
    SettingsStore().write(Section::MailStore, Key::Path, QFile::decodeName(argv[1]));

    const ProgramFolders folders{ProgramFolder()};
    // No home folder: the store is the one set, and no profile of the user's is looked at.
    Program program(folders, QString());
    program.start();
    QTreeWidget *tv = program.window().tree();
    int items = 0;
    for (int i = 0; i < tv->topLevelItemCount(); ++i) {
        tv->topLevelItem(i)->setCheckState(0, Qt::Checked);
        items += tv->topLevelItem(i)->childCount();
    }

    bool finished = false;
    QObject::connect(&program.window(), &frmMain::batchFinished, &app, [&] {
        finished = true;
        QApplication::quit();
    });
    QTimer::singleShot(480000, &app, &QApplication::quit);
    program.window().findChild<QAction *>(QStringLiteral("mnuSave"))->trigger();
    if (!finished)
        QApplication::exec();
    if (!finished)
        return 3;
    // Closing waits for the encoders still at work.
    program.window().close();

    const QString storage = program.settings().read(Section::Storage, Key::MP3Folder);
    int mp3s = 0;
    for (QDirIterator it(storage, {QStringLiteral("*.mp3")}, QDir::Files); it.hasNext(); it.next())
        ++mp3s;
    std::printf("settings=%s\ntemp=%s\nstorage=%s\nitems=%d\nmp3s=%d\n",
                qPrintable(program.settings().fileName()), qPrintable(folders.temp()),
                qPrintable(storage), items, mp3s);
    return 0;
}
