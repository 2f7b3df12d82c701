#pragma once

#include "common/commandline.h"
#include "common/messagetype.h"
#include "common/result.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace sonavell {

// Exit statuses of sonavell-export: the tools' one table.
namespace ExportExit {
constexpr int Ok = ToolExit::Ok;           // every item selected was exported or was unchanged
constexpr int Failed = ToolExit::Failed;   // items, the briefing or the output folder failed
constexpr int Usage = ToolExit::Usage;     // wrong arguments
constexpr int NoStore = ToolExit::NoStore; // no usable store, or none of its folders readable
} // namespace ExportExit

// Whole local days, both ends included.
struct DayRange
{
    QDate first;
    QDate last;
    // What the spoken overview says of it: "today", "in the next 7 days".
    QString spoken;
    bool contains(const QDateTime &when) const;
};

// "today", "tomorrow", "next-7-days" (today and the six days after) or "FROM..TO" in ISO dates,
// against the local date today.
[[nodiscard]] Result<DayRange> ParseDayRange(const QString &text, const QDate &today);

// What one run of sonavell-export is asked to do.
struct ExportOptions
{
    bool help = false;
    bool version = false;
    // The kinds chosen, in the tree's order; every kind when none is named.
    QList<MessageType> kinds;
    bool unreadOnly = false;
    std::optional<DayRange> range;
    // Entry IDs read from the --ids file; no filter when absent.
    std::optional<QSet<QString>> ids;
    QString store;     // as --store gave it (see StoreArgument); empty: as the window chooses
    QString outFolder; // empty: the storage folder of the settings
    QString voiceName; // empty: the configured voice
    QString briefing;  // empty: no briefing
    bool dryRun = false;
    bool json = false;
    bool force = false;
    std::chrono::seconds lockWait{300};
    // Where the user's own web server or share publishes the output folder, ending in "/";
    // empty: no feed.xml is written.
    QString feedUrl;
    // The pace and the loudness for this run, in percent; empty: the settings'.
    std::optional<int> rate;
    std::optional<int> volume;
};

// The options of a command line (arguments[0] is the program). today resolves --range; the --ids
// file is read here. Fails with the message a user is shown for any argument it cannot use.
[[nodiscard]] Result<ExportOptions> ParseExportArguments(const QStringList &arguments,
                                                         const QDate &today);

// The text --help prints: everything a manual page would say.
QString ExportHelpText();

} // namespace sonavell
