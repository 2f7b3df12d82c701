// Time from Speaker::start to the first sample handed to the sound output, for a mail narration
// of about 2,000 characters, per engine: the median of several runs after one that warms up.
// Beside it, how long Speaker::stop takes: at the first sound, while the narration is still being
// made, and once the sound is well under way.
// Plays into a sound server of its own with a null sink, so nothing is heard.

#include "firstsound.h"
#include "soundserver.h"

#include "platform/speech/pulseaudiooutput.h"
#include "platform/speech/speaker.h"
#include "platform/speech/speech.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace sonavell;
using bench::Clock;
using bench::median;
using bench::msBetween;
using bench::TimingOutput;

namespace {

// A mail's fields as the narration composes them: label, value, pause, carriage return.
QString piece(const QString &label, const QString &value)
{
    // Each field becomes emphasised label, colon, value, a 300 ms silence tag and a carriage
    // return, with nothing else between fields. So a narration of n fields is just n pieces joined
    // together.
    return QStringLiteral(" <emph> ") + label + QStringLiteral(": </emph> ") + value +
           QStringLiteral(" <silence msec='300'/> ") + QStringLiteral("\r");
}

// The body is about 2,000 characters and already carries its ampersand as the &amp; entity,
// because it goes into the markup as it stands and is never passed through an escaping step.
QString mailBody()
{
    return QStringLiteral(
        "Hi Anna, thanks for sending the draft of the quarterly report on Friday. I read it on "
        "the train this morning and I think the structure works well: the summary on the first "
        "page gives the numbers people will look for, and the sections that follow explain them "
        "without repeating too much. A few points before we send it to the board. First, the "
        "sales figures for the northern region still show the old target of 1.2 million; the "
        "revised target agreed in March was 1.35 million, so the shortfall is larger than the "
        "text suggests. Could you check with Peter whether the March numbers are final? Second, "
        "the chart on page four uses two different colours for the same product line, which "
        "confused me for a minute. Third, the paragraph about hiring says we added twelve "
        "people, but the table lists fourteen, because it counts the two contractors who "
        "started in the last week of the quarter. I would keep the table and change the text. "
        "On the cost side, the move to the new warehouse is described clearly. It might help to "
        "add one sentence about why the one-off costs fall in this quarter and not the next, "
        "since someone will ask. The outlook section is good, though I would soften the "
        "sentence that promises growth in every region; Tom &amp; Jerry from the finance team "
        "have warned that the southern market may stay flat until the autumn. Finally, please "
        "add the page numbers and the date to the footer. If you can send me the next version "
        "by Wednesday at noon, I will go through it once more and forward it to Susan, who wants "
        "to read it before the meeting on Thursday at half past two. Best regards, Michael. "
        "P.S. The coffee machine on the third floor is fixed, so the meeting can stay in room "
        "3.14 after all; Lisa asked whether the travel budget for October has been approved.");
}

// The first-run mail fields, short ones first.
QString mailNarration()
{
    // The three short fields come ahead of the body, so the first value the engine reaches is a
    // short one. This is the order the first run of the program narrates.
    return piece(QStringLiteral("Sender Name"), QStringLiteral("Michael Brown")) +
           piece(QStringLiteral("Subject"), QStringLiteral("Quarterly report draft")) +
           piece(QStringLiteral("Received Time"), QStringLiteral("3/14/2024 9:41:07 AM")) +
           piece(QStringLiteral("Body"), mailBody());
}

// A narration whose first field is the long one.
QString bodyFirstNarration()
{
    // The same body now stands ahead of two short fields. Comparing this row's first-sound time
    // with the "mail" row shows what a long first field costs before anything is heard.
    return piece(QStringLiteral("Body"), mailBody()) +
           piece(QStringLiteral("Sender Name"), QStringLiteral("Michael Brown")) +
           piece(QStringLiteral("Subject"), QStringLiteral("Quarterly report draft"));
}

// This counts the timed runs. Each loop makes Runs + 1 passes, 8 here, and pass 0 only warms up:
// its figures are never stored.
constexpr int Runs = 7;
// Long enough to be inside the first field's value.
constexpr std::chrono::milliseconds StopLater(1500);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The server's start reports why it failed as a non-empty string. When it sets skip, the
    // machine lacks what a private server needs, and the bench exits 0 instead of failing.
    test::PrivateSoundServer server;
    bool skip = false;
    const QString why = server.start(&skip);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "No sound server: %s\n", qPrintable(why));
        return skip ? 0 : 1;
    }
    // The settings file lives in a temporary directory, so changing the voice below leaves every
    // other settings file alone.
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
    auto output = std::make_unique<TimingOutput>();
    // The raw pointer is taken before the unique_ptr is moved into Speech. After the move, output
    // is empty and only timing still reaches the object, which Speech keeps alive for as long as
    // speech exists.
    TimingOutput *timing = output.get();
    Speech speech(settings, InstalledSpeechEngines(), std::move(output));
    Speaker speaker(speech);

    struct Narration
    {
        const char *name;
        QString markup;
    };
    // There are three narrations: the mail with short fields first, the mail with the body first,
    // and the bare body with no field markup at all.
    const Narration narrations[] = {{"mail", mailNarration()},
                                    {"mail, body first", bodyFirstNarration()},
                                    {"body alone", mailBody()}};
    std::printf("Time from start() to the first sample handed to the sound output; median of %d "
                "runs after a warm-up.\n",
                Runs);
    for (const Narration &n : narrations) {
        std::printf("Narration \"%s\": %lld characters of markup\n", n.name,
                    static_cast<long long>(n.markup.size()));
    }
    std::printf("Then the time stop() takes to cut the sound off and let go: at the first sound "
                "(every other run) and %d ms into it (the others).\n",
                int(StopLater.count()));
    std::printf("\n%-18s %-31s %9s %9s %8s %8s %8s %9s %9s\n", "narration", "voice", "first ms",
                "open ms", "min ms", "max ms", "goal ms", "stop@0 ms", "stop@1.5s");

    struct Voice
    {
        const char *name;
        double goal;
    };
    // Goals are in milliseconds and are compared only with the median first-sound time. A median
    // at or above the goal adds "missed" to the row.
    const Voice voices[] = {{"eSpeak NG English (America)", 100},
                            {"Flite slt, US English, female", 300}};
    for (const Narration &narration : narrations) {
        for (const Voice &voice : voices) {
            // The voice is chosen by writing its name under the settings' voice key before that
            // voice's runs.
            settings.write(Section::Voice, Key::Name, QLatin1String(voice.name));
            std::vector<double> first;
            std::vector<double> open;
            std::vector<double> stopAtOnce;
            std::vector<double> stopLater;
            for (int run = 0; run <= Runs; ++run) {
                // The reset clears the previous run's first sample and opening time, so
                // waitForFirst reports only this run's.
                timing->reset();
                const Clock::time_point start = Clock::now();
                speaker.start(narration.markup);
                // This waits up to 30 s. It gives an empty optional when no sample reached the
                // output, and the time point of the first sample otherwise.
                const auto at = timing->waitForFirst(std::chrono::seconds(30));
                const auto begun = timing->begun();
                const bool later = run % 2 == 0;
                if (later)
                    std::this_thread::sleep_for(StopLater);
                const Clock::time_point stopping = Clock::now();
                // Stop is called on every run, with or without sound, so the speaker is stopped
                // before the next run or voice begins.
                speaker.stop();
                const double stopMs = msBetween(stopping, Clock::now());
                // Run 0's stop time is dropped along with its other figures.
                if (run > 0)
                    (later ? stopLater : stopAtOnce).push_back(stopMs);
                // The first run without any sample ends this narration and voice: the loop breaks
                // and the remaining runs are not made.
                if (!at) {
                    std::printf("%-18s %-31s no sound\n", narration.name, voice.name);
                    break;
                }
                if (run == 0)
                    continue;
                // The first-sound figure runs from just before start() to the sample's time point,
                // so it includes the engine's rendering and the output's opening.
                first.push_back(msBetween(start, *at));
                // The opening time is kept only when the output reports one, so open can hold
                // fewer values than first.
                if (begun)
                    open.push_back(msBetween(start, *begun));
            }
            // When not one timed run produced sound, no figures row is printed for this pair.
            if (first.empty())
                continue;
            std::printf("%-18s %-31s %9.1f %9.1f %8.1f %8.1f %8.0f %9.1f %9.1f%s\n", narration.name,
                        voice.name, median(first), median(open),
                        *std::min_element(first.begin(), first.end()),
                        *std::max_element(first.begin(), first.end()), voice.goal,
                        median(stopAtOnce), median(stopLater),
                        median(first) < voice.goal ? "" : "  missed");
        }
    }
    return 0;
}
