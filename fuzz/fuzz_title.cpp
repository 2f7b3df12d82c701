// How a batch names an item's MP3 file: the subject cleaned of colons and slashes, made unique in
// the batch, placed in the storage folder. Each line of the input is one subject of one batch.
#include "fuzzsupport.h"

#include "common/settings.h"
#include "narration/mp3writer.h"
#include "narration/narration.h"
#include "platform/mp3encoder.h"
#include "platform/speech/wavrenderer.h"

#include <QSet>

using namespace sonavell;

namespace {

// The file names are all this target looks at; no voice renders here.
class NoRenderer : public WavRenderer
{
public:
    using WavRenderer::SpeakTextToFile;
    Status SpeakTextToFile(const QString &, const QString &, const QString &) override
    {
        return Status::failure(QStringLiteral("no rendering while fuzzing"));
    }
};

struct Writer
{
    SettingsStore settings{fuzz::scratchFolder() + QStringLiteral("/sonavell.ini")};
    NoRenderer renderer;
    LameEncoder encoder{[] { return QString(); }};
    Mp3Writer writer{settings, renderer, encoder, ProgramFolders{fuzz::scratchFolder()}};
};

// More subjects only repeat the same work; each costs a look at every earlier one's name.
constexpr qsizetype kSubjects = 200;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Writer w;
    const QString storage = w.writer.StorageFolder() + QLatin1Char('/');
    const QString temp = w.writer.TempFolder() + QLatin1Char('/');
    QSet<QString> used;
    QSet<QString> files;
    const QStringList subjects = QString::fromUtf8(fuzz::bytesOf(data, size)).split(u'\n');
    for (qsizetype i = 0; i < std::min(subjects.size(), kSubjects); ++i) {
        const QString title = UniqueBatchTitle(ReplaceSlashes(ReplaceColons(subjects[i])), used);
        const QString mp3 = w.writer.Mp3Path(title);
        const QString wav = w.writer.WavPath(title);
        if (!mp3.startsWith(storage) || !mp3.endsWith(QLatin1String(".mp3")) ||
            mp3.mid(storage.size()).contains(u'/'))
            fuzz::fail("an MP3 file outside the storage folder");
        if (!wav.startsWith(temp) || wav.mid(temp.size()).contains(u'/'))
            fuzz::fail("a WAV file outside the temp folder");
        if (files.contains(mp3))
            fuzz::fail("two items of one batch share an MP3 file");
        files.insert(mp3);
    }
    return 0;
}
