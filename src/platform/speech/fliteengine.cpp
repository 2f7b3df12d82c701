#include "fliteengine.h"

#include "narrationmarkup.h"

extern "C" {
#include <cst_audio.h>
#include <flite.h>
cst_voice *register_cmu_us_slt(const char *voxdir);
cst_voice *register_cmu_us_awb(const char *voxdir);
cst_voice *register_cmu_us_rms(const char *voxdir);
cst_voice *register_cmu_us_kal(const char *voxdir);
cst_voice *register_cmu_us_kal16(const char *voxdir);
}

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace sonavell {

namespace {

const QString IdPrefix = QStringLiteral("flite/");

struct FliteVoice
{
    const char *name;
    const char *gender;
    cst_voice *voice;
};

// Flite's voices are process-wide objects, registered once and kept for the process's life.
const std::vector<FliteVoice> &registeredVoices()
{
    static const std::vector<FliteVoice> voices = [] {
        flite_init();
        std::vector<FliteVoice> v{
            {"slt", "female", register_cmu_us_slt(nullptr)},
            {"awb", "male", register_cmu_us_awb(nullptr)},
            {"rms", "male", register_cmu_us_rms(nullptr)},
            {"kal", "male", register_cmu_us_kal(nullptr)},
            {"kal16", "male", register_cmu_us_kal16(nullptr)},
        };
        std::erase_if(v, [](const FliteVoice &f) { return f.voice == nullptr; });
        return v;
    }();
    return voices;
}

// A run changes its voice's features and draws from rand(): one run at a time in the process.
std::mutex synthesisMutex;

const FliteVoice *findVoice(const QString &voiceId)
{
    if (!voiceId.startsWith(IdPrefix))
        return nullptr;
    const QString name = voiceId.mid(IdPrefix.size());
    for (const FliteVoice &v : registeredVoices()) {
        if (name == QLatin1String(v.name))
            return &v;
    }
    return nullptr;
}

// Sets a voice feature for one run and puts the old value back afterwards.
class FeatureOverride
{
public:
    FeatureOverride(cst_voice *voice, const char *name) : m_features(voice->features), m_name(name)
    {
        if (feat_present(m_features, m_name))
            m_old = feat_float(m_features, m_name);
    }
    ~FeatureOverride()
    {
        if (!m_set)
            return;
        if (m_old)
            feat_set_float(m_features, m_name, *m_old);
        else
            feat_remove(m_features, m_name);
    }
    FeatureOverride(const FeatureOverride &) = delete;
    FeatureOverride &operator=(const FeatureOverride &) = delete;

    std::optional<float> old() const { return m_old; }
    void set(float value)
    {
        feat_set_float(m_features, m_name, value);
        m_set = true;
    }

private:
    cst_features *m_features;
    const char *m_name;
    std::optional<float> m_old;
    bool m_set = false;
};

// Below this (-38 dBFS) a sample counts as the quiet around words, not as speech; kal16 hisses
// at 200 before it speaks.
constexpr int QuietLevel = 400;
// What is kept of the quiet at an inner edge, so soft onsets and endings survive. A silence
// element is shortened by what is kept on both sides of it.
constexpr int KeptEdgeMsec = 25;

// Passes one run's samples on, cutting its leading and trailing quiet down to the kept edge
// where asked; the quiet inside the run stays.
class EdgeTrimmer
{
public:
    EdgeTrimmer(AudioSink &sink, int sampleRate, bool trimLead, bool trimTail)
        : m_sink(sink), m_edge(qsizetype(sampleRate) * KeptEdgeMsec / 1000), m_trimLead(trimLead),
          m_trimTail(trimTail)
    {
    }

    Status feed(const qint16 *samples, qsizetype count)
    {
        m_out.clear();
        qsizetype i = 0;
        if (!m_inSpeech) {
            while (i < count && isQuiet(samples[i]))
                ++i;
            m_quiet.insert(m_quiet.end(), samples, samples + i);
            if (m_trimLead && qsizetype(m_quiet.size()) > m_edge)
                m_quiet.erase(m_quiet.begin(), m_quiet.end() - m_edge);
            if (i == count)
                return Status::success();
            m_inSpeech = true;
        }
        // Up to the last loud sample everything goes out; the quiet after it waits for what
        // comes next, which decides whether it is an inner pause or the run's tail.
        qsizetype lastLoud = count - 1;
        while (lastLoud >= i && isQuiet(samples[lastLoud]))
            --lastLoud;
        if (lastLoud >= i) {
            m_out.insert(m_out.end(), m_quiet.begin(), m_quiet.end());
            m_quiet.clear();
            m_out.insert(m_out.end(), samples + i, samples + lastLoud + 1);
        }
        m_quiet.insert(m_quiet.end(), samples + lastLoud + 1, samples + count);
        return emit();
    }

    Status end()
    {
        m_out.clear();
        if (m_inSpeech || (!m_trimLead && !m_trimTail)) {
            const qsizetype keep = m_trimTail ? std::min<qsizetype>(m_quiet.size(), m_edge)
                                              : qsizetype(m_quiet.size());
            m_out.insert(m_out.end(), m_quiet.begin(), m_quiet.begin() + keep);
            m_keptTail = keep;
        }
        m_quiet.clear();
        return emit();
    }

    // Samples of quiet left at the end of the run.
    qsizetype keptTail() const { return m_keptTail; }

private:
    static bool isQuiet(qint16 s) { return s > -QuietLevel && s < QuietLevel; }

    Status emit()
    {
        if (m_out.empty())
            return Status::success();
        return m_sink.write(m_out.data(), qsizetype(m_out.size()));
    }

    AudioSink &m_sink;
    qsizetype m_edge;
    bool m_trimLead;
    bool m_trimTail;
    bool m_inSpeech = false;
    qsizetype m_keptTail = 0;
    std::vector<qint16> m_quiet;
    std::vector<qint16> m_out;
};

struct StreamContext
{
    EdgeTrimmer *trimmer = nullptr;
    Status status = Status::success();
};

int streamChunk(const cst_wave *w, int start, int size, int, cst_audio_streaming_info *asi)
{
    auto *context = static_cast<StreamContext *>(asi->userdata);
    if (!context->status)
        return CST_AUDIO_STREAM_STOP;
    context->status = context->trimmer->feed(w->samples + start, size);
    return context->status ? CST_AUDIO_STREAM_CONT : CST_AUDIO_STREAM_STOP;
}

// Flite's front end reads ASCII; typographic punctuation would be lost or spelled out.
QByteArray fliteText(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x2032:
            plain += u'\'';
            break;
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x2033:
            plain += u'"';
            break;
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2013:
        case 0x2014:
        case 0x2212:
            plain += u'-';
            break;
        case 0x2026:
            plain += QStringLiteral("...");
            break;
        case 0x00A0:
        case 0x2007:
        case 0x202F:
            plain += u' ';
            break;
        default:
            plain += c.unicode() < 0x20 ? QChar(u' ') : c;
        }
    }
    return plain.toUtf8();
}

bool isUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

// A word like "Mr." or "St.": a full stop after it ends no sentence.
bool isShortAbbreviation(QStringView word)
{
    return word.size() < 4 && !word.isEmpty() && isUpper(word.front());
}

} // namespace

QStringList SplitIntoUtterances(const QString &text)
{
    QStringList parts;
    qsizetype begin = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const bool ends = c == u'.' || c == u'!' || c == u'?' || c == u':' || c == u';';
        if (!ends || i + 1 >= text.size() || !text.at(i + 1).isSpace()) {
            ++i;
            continue;
        }
        qsizetype next = i + 1;
        while (next < text.size() && text.at(next).isSpace())
            ++next;
        bool split = next < text.size();
        if (split && c == u'.') {
            qsizetype wordStart = i;
            while (wordStart > begin && !text.at(wordStart - 1).isSpace())
                --wordStart;
            const QStringView word = QStringView(text).mid(wordStart, i + 1 - wordStart);
            split = isUpper(text.at(next)) && !isShortAbbreviation(word);
        }
        if (split) {
            parts.append(text.mid(begin, next - begin));
            begin = next;
        }
        i = next;
    }
    if (begin < text.size())
        parts.append(text.mid(begin));
    return parts;
}

namespace {

constexpr float EmphasisStretch = 1.2f;
constexpr float EmphasisPitch = 1.2f;

// pace: the duration stretch for the pace asked for, 1 at the voice's normal one.
Status speakRun(const FliteVoice &voice, const QString &text, bool emphasis, float pace,
                EdgeTrimmer &trimmer)
{
    cst_voice *v = voice.voice;
    FeatureOverride stretch(v, "duration_stretch");
    FeatureOverride shift(v, "f0_shift");            // pitch of the statistical voices
    FeatureOverride target(v, "int_f0_target_mean"); // pitch of the diphone voices
    if (emphasis || pace != 1.0f)
        stretch.set(stretch.old().value_or(1.0f) * pace * (emphasis ? EmphasisStretch : 1.0f));
    if (emphasis) {
        shift.set(shift.old().value_or(1.0f) * EmphasisPitch);
        if (target.old())
            target.set(*target.old() * EmphasisPitch);
    }

    StreamContext context;
    context.trimmer = &trimmer;
    // The features take ownership of the streaming info and free it when it is removed.
    cst_audio_streaming_info *asi = new_audio_streaming_info();
    asi->asc = streamChunk;
    asi->userdata = &context;
    feat_set(v->features, "streaming_info", audio_streaming_info_val(asi));
    for (const QString &utterance : SplitIntoUtterances(text)) {
        const QByteArray utf8 = fliteText(utterance);
        flite_text_to_speech(utf8.constData(), v, "none");
        if (!context.status)
            break;
    }
    feat_remove(v->features, "streaming_info");

    if (!context.status)
        return context.status;
    return trimmer.end();
}

bool isBlank(const MarkupPiece &piece)
{
    return piece.kind == MarkupPiece::Kind::Text && piece.text.trimmed().isEmpty();
}

} // namespace

Result<std::unique_ptr<FliteEngine>> FliteEngine::create()
{
    if (registeredVoices().empty())
        return Result<std::unique_ptr<FliteEngine>>::failure(QStringLiteral("Flite has no voice"));
    return std::unique_ptr<FliteEngine>(new FliteEngine());
}

FliteEngine::FliteEngine() = default;

bool FliteEngine::claims(const QString &voiceId)
{
    return voiceId.startsWith(IdPrefix);
}

QList<VoiceInfo> FliteEngine::voices() const
{
    QList<VoiceInfo> list;
    for (const FliteVoice &v : registeredVoices()) {
        list.append({IdPrefix + QLatin1String(v.name),
                     QStringLiteral("Flite %1, US English, %2")
                         .arg(QLatin1String(v.name), QLatin1String(v.gender)),
                     QStringLiteral("en-us")});
    }
    return list;
}

Status FliteEngine::synthesize(const QString &voiceId, const QString &markup, int rate,
                               AudioSink &sink)
{
    const FliteVoice *voice = findVoice(voiceId);
    if (!voice)
        return Status::failure(QStringLiteral("Flite has no voice %1").arg(voiceId));
    std::lock_guard lock(synthesisMutex);
    const float pace = 100.0f / float(std::max(1, rate));
    const int sampleRate = get_param_int(voice->voice->features, "sample_rate", 16000);
    if (Status s = sink.begin({sampleRate, 1}); !s)
        return s;

    // The statistical voices draw noise from rand(): a fixed seed makes a narration render the
    // same samples every time.
    std::srand(1);

    QList<MarkupPiece> pieces = ParseNarrationMarkup(markup);
    pieces.removeIf(isBlank);
    const qsizetype edge = qsizetype(sampleRate) * KeptEdgeMsec / 1000;
    qsizetype quietBefore = 0; // kept at the end of the run just spoken
    std::vector<qint16> zeros;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const MarkupPiece &piece = pieces.at(i);
        const bool textFollows =
            i + 1 < pieces.size() && pieces.at(i + 1).kind == MarkupPiece::Kind::Text;
        if (piece.kind == MarkupPiece::Kind::Silence) {
            qsizetype left = qsizetype(std::llround(double(sampleRate) * piece.msec * pace / 1000));
            left = std::max<qsizetype>(0, left - quietBefore - (textFollows ? edge : 0));
            quietBefore = 0;
            zeros.assign(std::min<qsizetype>(left, sampleRate), 0);
            while (left > 0) {
                const qsizetype n = std::min<qsizetype>(left, qsizetype(zeros.size()));
                if (Status s = sink.write(zeros.data(), n); !s)
                    return s;
                left -= n;
            }
            continue;
        }
        EdgeTrimmer trimmer(sink, sampleRate, i > 0, i + 1 < pieces.size());
        if (Status s = speakRun(*voice, piece.text, piece.emphasis, pace, trimmer); !s)
            return s;
        quietBefore = trimmer.keptTail();
    }
    return sink.finish();
}

} // namespace sonavell
