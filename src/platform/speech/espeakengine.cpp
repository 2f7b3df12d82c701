#include "espeakengine.h"

#include "narrationmarkup.h"

#include <espeak-ng/speak_lib.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QSet>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace sonavell {

namespace {

// Off unless asked for: QT_LOGGING_RULES="sonavell.speech.espeak.info=true".
Q_LOGGING_CATEGORY(lcEspeak, "sonavell.speech.espeak", QtWarningMsg)

// The library prints what it lacks (a dictionary that is not the full one, say) on standard
// error, which is the terminal or cron's mail of whoever runs us. Runs call with standard error
// led into a file, and hands what it got to the log; said tells whether there was any.
// Standard error belongs to the whole process (what another thread writes meanwhile goes to the
// log as well), so this is for short calls: loading voices, and speaking only with the few
// voices that are known to print something.
template <typename Call> auto quietly(Call call, bool *said = nullptr)
{
    std::fflush(stderr);
    const int messages = ::memfd_create("espeak-ng messages", MFD_CLOEXEC);
    const int terminal = messages >= 0 ? ::dup(STDERR_FILENO) : -1;
    const bool led = terminal >= 0 && ::dup2(messages, STDERR_FILENO) >= 0;
    auto result = call();
    if (terminal >= 0) {
        std::fflush(stderr);
        ::dup2(terminal, STDERR_FILENO);
        ::close(terminal);
    }
    if (messages >= 0) {
        QByteArray text;
        char buffer[4096];
        ssize_t n = 0;
        if (led && ::lseek(messages, 0, SEEK_SET) == 0) {
            while ((n = ::read(messages, buffer, sizeof buffer)) > 0)
                text.append(buffer, n);
        }
        ::close(messages);
        if (said)
            *said = !text.isEmpty();
        for (const QByteArray &line : text.split('\n')) {
            if (!line.trimmed().isEmpty())
                qCInfo(lcEspeak).noquote() << QString::fromUtf8(line);
        }
    }
    return result;
}

const QString IdPrefix = QStringLiteral("espeak-ng/");

// The library's one synthesiser speaks for one caller at a time.
std::mutex synthesiserMutex;

struct SynthContext
{
    AudioSink *sink = nullptr;
    Status status = Status::success();
};

int synthCallback(short *wav, int count, espeak_EVENT *events)
{
    auto *context = events ? static_cast<SynthContext *>(events->user_data) : nullptr;
    if (!context)
        return 0;
    if (!context->status)
        return 1;
    if (wav && count > 0) {
        context->status = context->sink->write(wav, count);
        if (!context->status)
            return 1; // stops the synthesis
    }
    return 0;
}

QString languageOf(const espeak_VOICE *voice)
{
    // A list of (priority byte, name, NUL); the first is the voice's own language.
    if (!voice->languages || !voice->languages[0])
        return {};
    return QString::fromUtf8(voice->languages + 1).toLower();
}

// The variants of US English worth offering, as the library names their files.
struct Variant
{
    const char *file;
    const char *label;
};
const Variant UsEnglishVariants[] = {
    {"f1", "female 1"},     {"f2", "female 2"},
    {"f3", "female 3"},     {"f4", "female 4"},
    {"f5", "female 5"},     {"m1", "male 1"},
    {"m2", "male 2"},       {"m3", "male 3"},
    {"m4", "male 4"},       {"m5", "male 5"},
    {"m6", "male 6"},       {"m7", "male 7"},
    {"m8", "male 8"},       {"whisperf", "female whisper"},
    {"whisper", "whisper"}, {"croak", "croak"},
};

// The voices whose loading printed something; under synthesiserMutex.
QSet<QByteArray> &chattyVoices()
{
    static QSet<QByteArray> voices;
    return voices;
}

// Loading a voice loads its dictionary.
bool setVoice(const QByteArray &identifier)
{
    bool said = false;
    const bool loaded =
        quietly([&] { return espeak_SetVoiceByName(identifier.constData()); }, &said) == EE_OK;
    if (said)
        chattyVoices().insert(identifier);
    return loaded;
}

// Only voices that load: one that does not (the MBROLA ones without their program) leaves the
// library silent until another voice is chosen.
QList<VoiceInfo> listUsableVoices()
{
    struct Listed
    {
        QByteArray identifier;
        QString name;
        QString language;
    };
    QList<Listed> languages;
    for (const espeak_VOICE **v = espeak_ListVoices(nullptr); v && *v; ++v) {
        if (!(*v)->identifier || !(*v)->name)
            continue;
        languages.append(
            {QByteArray((*v)->identifier), QString::fromUtf8((*v)->name), languageOf(*v)});
    }
    espeak_VOICE variantQuery;
    std::memset(&variantQuery, 0, sizeof variantQuery);
    variantQuery.languages = "variant";
    QSet<QByteArray> variants;
    for (const espeak_VOICE **v = espeak_ListVoices(&variantQuery); v && *v; ++v) {
        if ((*v)->identifier)
            variants.insert(QByteArray((*v)->identifier).mid(3)); // after "!v/"
    }

    QList<VoiceInfo> voices;
    QSet<QString> descriptions;
    auto add = [&](const QByteArray &identifier, const QString &description,
                   const QString &language) {
        if (descriptions.contains(description))
            return;
        if (!setVoice(identifier))
            return;
        descriptions.insert(description);
        voices.append({IdPrefix + QString::fromUtf8(identifier), description, language});
    };
    for (const Listed &l : languages) {
        const QString description = QStringLiteral("eSpeak NG ") + l.name;
        add(l.identifier, description, l.language);
        if (l.language != u"en-us")
            continue;
        for (const Variant &variant : UsEnglishVariants) {
            if (variants.contains(variant.file)) {
                add(l.identifier + '+' + variant.file,
                    description + QStringLiteral(", ") + QLatin1String(variant.label), l.language);
            }
        }
    }
    return voices;
}

void appendEscaped(QString &out, const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'&')
            out += QStringLiteral("&amp;");
        else if (u == u'<')
            out += QStringLiteral("&lt;");
        else if (u == u'>')
            out += QStringLiteral("&gt;");
        else if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF)
            out += u' '; // not allowed in XML; a CR is only a space to the library anyway
        else
            out += c;
    }
}

// The library can be set up once per process; every engine shares it. The sample rate, or 0.
int librarySampleRate()
{
    static const int rate = [] {
        const int r = quietly([] {
            return espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                     espeakINITIALIZE_DONT_EXIT);
        });
        if (r > 0)
            espeak_SetSynthCallback(synthCallback);
        return r;
    }();
    return rate;
}

// Its voices do not change while it runs. Finding the usable ones loads every voice, which
// takes a while.
const QList<VoiceInfo> &libraryVoices()
{
    static const QList<VoiceInfo> voices = listUsableVoices();
    return voices;
}

} // namespace

Result<std::unique_ptr<EspeakEngine>> EspeakEngine::create()
{
    if (librarySampleRate() <= 0)
        return Result<std::unique_ptr<EspeakEngine>>::failure(
            QStringLiteral("eSpeak NG could not be initialised"));
    std::lock_guard lock(synthesiserMutex);
    if (libraryVoices().isEmpty())
        return Result<std::unique_ptr<EspeakEngine>>::failure(
            QStringLiteral("eSpeak NG has no usable voice"));
    return std::unique_ptr<EspeakEngine>(new EspeakEngine(librarySampleRate(), libraryVoices()));
}

Result<std::unique_ptr<EspeakEngine>> EspeakEngine::createFor(const QString &voiceId)
{
    if (librarySampleRate() <= 0)
        return Result<std::unique_ptr<EspeakEngine>>::failure(
            QStringLiteral("eSpeak NG could not be initialised"));
    const QByteArray identifier = voiceId.mid(IdPrefix.size()).toUtf8();
    std::lock_guard lock(synthesiserMutex);
    if (!voiceId.startsWith(IdPrefix) || !setVoice(identifier))
        return Result<std::unique_ptr<EspeakEngine>>::failure(
            QStringLiteral("eSpeak NG has no voice %1").arg(voiceId));
    return std::unique_ptr<EspeakEngine>(
        new EspeakEngine(librarySampleRate(), {VoiceInfo{voiceId, voiceId, QString()}}));
}

bool EspeakEngine::claims(const QString &voiceId)
{
    return voiceId.startsWith(IdPrefix);
}

EspeakEngine::EspeakEngine(int sampleRate, QList<VoiceInfo> voices)
    : m_sampleRate(sampleRate), m_voices(std::move(voices))
{
}

QList<VoiceInfo> EspeakEngine::voices() const
{
    return m_voices;
}

int EspeakEngine::wordsPerMinute(int rate)
{
    return std::max(espeakRATE_MINIMUM, int(std::lround(espeakRATE_NORMAL * rate / 100.0)));
}

namespace {
// From this pace on the library speeds its sound up as a whole, breaks included.
constexpr int WholeSoundSpeedUp = espeakRATE_MAXIMUM;
} // namespace

QByteArray EspeakEngine::toSsml(const QString &markup, int rate)
{
    const int wpm = wordsPerMinute(rate);
    QString ssml = QStringLiteral("<speak>");
    for (const MarkupPiece &piece : ParseNarrationMarkup(markup)) {
        if (piece.kind == MarkupPiece::Kind::Silence) {
            const qint64 msec =
                wpm >= WholeSoundSpeedUp
                    ? piece.msec
                    : qint64(std::llround(piece.msec * espeakRATE_NORMAL / double(wpm)));
            ssml += QStringLiteral("<break time='%1ms'/>").arg(msec);
        } else if (piece.emphasis) {
            ssml += QStringLiteral("<emphasis>");
            appendEscaped(ssml, piece.text);
            ssml += QStringLiteral("</emphasis>");
        } else {
            appendEscaped(ssml, piece.text);
        }
    }
    ssml += QStringLiteral("</speak>");
    return ssml.toUtf8();
}

Status EspeakEngine::synthesize(const QString &voiceId, const QString &markup, int rate,
                                AudioSink &sink)
{
    if (!voiceId.startsWith(IdPrefix) || !hasVoice(voiceId))
        return Status::failure(QStringLiteral("eSpeak NG has no voice %1").arg(voiceId));
    const QByteArray identifier = voiceId.mid(IdPrefix.size()).toUtf8();
    std::lock_guard lock(synthesiserMutex);
    if (!setVoice(identifier))
        return Status::failure(QStringLiteral("eSpeak NG could not load %1").arg(voiceId));

    // The pace is the library's, for every later call: set anew for each.
    if (espeak_SetParameter(espeakRATE, wordsPerMinute(rate), 0) != EE_OK)
        return Status::failure(QStringLiteral("eSpeak NG could not set its pace"));

    if (Status s = sink.begin({m_sampleRate, 1}); !s)
        return s;
    const QByteArray ssml = toSsml(markup, rate);
    SynthContext context;
    context.sink = &sink;
    const auto synth = [&] {
        return espeak_Synth(ssml.constData(), size_t(ssml.size()) + 1, 0, POS_CHARACTER, 0,
                            espeakCHARS_UTF8 | espeakSSML, nullptr, &context);
    };
    // Marked-up text loads the voice again as it starts, and with it the same complaint.
    const espeak_ERROR error = chattyVoices().contains(identifier) ? quietly(synth) : synth();
    if (!context.status)
        return context.status;
    if (error != EE_OK)
        return Status::failure(QStringLiteral("eSpeak NG failed to speak (%1)").arg(int(error)));
    return sink.finish();
}

} // namespace sonavell
