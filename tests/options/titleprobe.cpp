// Shows the options dialog, with the program's display name, beside a window titled plainly,
// and says so on its output; runs until it is ended.

#include "options/frmconfig.h"
#include "platform/mailclient.h"
#include "platform/speech/pulseaudiooutput.h"
#include "platform/speech/speech.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonavell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavell"));
    QTemporaryDir dir;
    sonavell::SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
    sonavell::Speech speech(settings, {}, std::make_unique<sonavell::PulseAudioOutput>());

    QWidget plain;
    plain.setWindowTitle(QStringLiteral("Sonavell Control"));
    plain.show();
    auto *dialog = new sonavell::frmConfig(
        settings, speech, sonavell::StoreFoldersPresent,
        [home = dir.path()] { return sonavell::thunderbird::FindProfiles(home); },
        [] { return QList<sonavell::FoundStore>{}; }, dir.filePath(QStringLiteral("store")),
        &plain);
    dialog->show();
    QTimer::singleShot(0, [] {
        std::puts("shown");
        std::fflush(stdout);
    });
    return app.exec();
}
