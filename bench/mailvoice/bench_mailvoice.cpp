// What the two mail switches cost per item: cleaning a long quoted reply (text and HTML) and
// telling the language of a mail, the first time with the models' loading and then as usual.
#include "narration/language.h"
#include "narration/mailbody.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

using namespace sonavell;

namespace {

// A reply on top of a thread quoted level by level, as long threads grow.
QString quotedThread(int levels)
{
    // The unquoted reply comes first, and every quoted level follows below it, each one deeper
    // than the last.
    QString text = QStringLiteral("Fine by me, see you on Thursday at the depot.\n\nAnn\n\n");
    // The prefix gains one "> " per level, so level k (counting from 0) carries k+1 markers: level
    // 0 gives "> " and level 2 gives "> > > ". At 200 levels, the deepest lines spend 400
    // characters on the prefix alone.
    QString prefix;
    for (int level = 0; level < levels; ++level) {
        prefix += QStringLiteral("> ");
        // The minute is level % 60, zero-padded to two digits, so level 5 and level 65 both read
        // "09:05".
        text += prefix + QStringLiteral("On Mon, 12 Jan 2026 at 09:%1, Bo <bo@example.com> "
                                        "wrote:\n")
                             .arg(level % 60, 2, 10, QLatin1Char('0'));
        // Each level adds twenty numbered body lines, and every one repeats the lengthening
        // prefix, so the text grows faster than the number of levels.
        for (int line = 0; line < 20; ++line)
            text += prefix + QStringLiteral("The figures for the quarter are in, see "
                                            "https://intra.example.com/q4?rev=%1 for them.\n")
                                 .arg(line);
    }
    // Ends with the usual "-- " signature separator line and a signature after it.
    return text + QStringLiteral("-- \nAnn Lee\nBrightwater Logistics\n");
}

QString quotedHtml(int levels)
{
    QString html = QStringLiteral("<div>Fine by me.</div><div class=\"gmail_quote\">");
    // All blockquotes are opened before any is closed, so the nesting depth equals levels; for
    // example, 5 gives five nested blockquotes inside the quote div.
    for (int level = 0; level < levels; ++level)
        html += QStringLiteral("<blockquote type=\"cite\"><p>The figures are in.</p>");
    for (int level = 0; level < levels; ++level)
        html += QStringLiteral("</blockquote>");
    return html + QStringLiteral("</div>");
}

// Returns the mean wall time per run in milliseconds, first run included: 25 000 000 ns over 5
// runs gives 5.00. runs must be above zero.
template <typename F> double millis(int runs, F work)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        work();
    return double(timer.nsecsElapsed()) / 1e6 / runs;
}

} // namespace

int main()
{
    for (int levels : {5, 50, 200}) {
        const QString text = quotedThread(levels);
        const QString html = quotedHtml(levels);
        // The size is cast to long long to match %lld, whatever width qsizetype has.
        std::printf("quoted text, %3d levels (%7lld chars): %8.2f ms\n", levels,
                    static_cast<long long>(text.size()),
                    millis(5, [&] { (void)SpokenMailText(text); }));
        std::printf("quoted HTML, %3d levels (%7lld chars): %8.2f ms\n", levels,
                    static_cast<long long>(html.size()),
                    millis(5, [&] { (void)WithoutQuotedHtml(html); }));
    }

    const QString german = QStringLiteral(
        "Hallo Alex, die neuen Regale für das Lager in Nürnberg kommen am Mittwoch. Kannst du "
        "bitte dafür sorgen, dass die Rampe frei ist? Der Fahrer ruft eine Stunde vorher an.");
    // This clock starts before create(), so the first figure holds the models' loading as well as
    // one detection.
    QElapsedTimer first;
    first.start();
    auto detector = LanguageDetector::create();
    // create() returns either the detector or an error; without models, the error text is printed
    // and the bench stops with 1.
    if (!detector) {
        std::printf("no language models: %s\n", qPrintable(detector.error()));
        return 1;
    }
    (void)(*detector)->detect(german);
    std::printf("language: models loaded and first text told: %8.2f ms\n",
                double(first.nsecsElapsed()) / 1e6);
    std::printf("language: a %lld-char mail:                  %8.2f ms\n",
                static_cast<long long>(german.size()),
                millis(50, [&] { (void)(*detector)->detect(german); }));
    // Makes 200 copies end to end, so longText is exactly 200 times the length of the German mail.
    const QString longText = german.repeated(200);
    std::printf("language: a %lld-char mail:                %8.2f ms\n",
                static_cast<long long>(longText.size()),
                millis(10, [&] { (void)(*detector)->detect(longText); }));
    return 0;
}
