#pragma once

#include "common/programfolder.h"
#include "platform/dataserver.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace sonavell {

// What a run of sonavell-export takes from where it runs.
struct ExportContext
{
    // The program folder: the default store and storage folder, and the temp folder the WAV
    // files wait in.
    ProgramFolders folders;
    // Where the mail programs' data is looked for when the settings name no store.
    UserFolders user;
    // The desktop's data server, for Evolution's data; null: none is asked.
    DataServer *server = nullptr;
    // The settings file; empty for the user's own settings store.
    QString settingsFile;
    // Now, in local time: what "today" is for --range and the briefing.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Whether err is a terminal: the progress bar is drawn there only then.
    bool terminal = false;
    // Where the render helper is looked for (see FindRenderHelper).
    QString programDir;
};

// Runs sonavell-export on a command line (arguments[0] is the program) and gives its exit status
// (ExportExit). Needs a QCoreApplication; reads the settings, never writes them.
int RunExport(const QStringList &arguments, const ExportContext &context, QTextStream &out,
              QTextStream &err);

// The sentence the briefing opens with, from the number of items per kind (in the kinds' order).
struct BriefingCount
{
    QString messageType;
    int count = 0;
};
QString BriefingOverview(const QList<BriefingCount> &counts, bool unreadOnly,
                         const QString &rangeSpoken);

} // namespace sonavell
