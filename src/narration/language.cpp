#include "narration/language.h"

#include "platform/speech/speech.h"

#include <QHash>
#include <QRegularExpression>

#include <textcat.h>

namespace sonavell {

namespace {

// Enough of a long text to tell its language; more only costs time.
constexpr qsizetype kSampleLength = 4000;
// A stretch of text judged on its own when looking for a mixed text.
constexpr int kPieceLetters = 30;

int letterCount(QStringView text)
{
    int n = 0;
    for (const QChar c : text)
        n += c.isLetter() ? 1 : 0;
    return n;
}

// The primary tag of a model's name ("de--utf8", "zh-CN-utf8", "haw-utf8"), as the voices spell
// it.
QString primaryTag(const QString &modelName)
{
    static const QHash<QString, QString> voiceSpelling = {
        {QStringLiteral("zh"), QStringLiteral("cmn")},
        {QStringLiteral("gug"), QStringLiteral("gn")},
        {QStringLiteral("nn"), QStringLiteral("nb")},
    };
    const QString tag = modelName.section(QLatin1Char('-'), 0, 0).toLower();
    return voiceSpelling.value(tag, tag);
}

QString primaryTagOfVoice(const VoiceInfo &voice)
{
    return voice.language.section(QLatin1Char('-'), 0, 0).toLower();
}

// The text in stretches of at least kPieceLetters letters, cut after sentences and lines; a
// short rest joins the stretch before it.
QStringList pieces(const QString &text)
{
    static const QRegularExpression cut(QStringLiteral("(?<=[.!?;。])\\s+|\\n+"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    QString current;
    for (const QString &part : text.split(cut, Qt::SkipEmptyParts)) {
        current += current.isEmpty() ? part : QLatin1Char(' ') + part;
        if (letterCount(current) >= kPieceLetters) {
            out.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty()) {
        if (out.isEmpty())
            out.append(current);
        else
            out.last() += QLatin1Char(' ') + current;
    }
    return out;
}

} // namespace

Result<std::unique_ptr<LanguageDetector>> LanguageDetector::create()
{
    using R = Result<std::unique_ptr<LanguageDetector>>;
    const QByteArray folder = QByteArrayLiteral(SONAVELL_TEXTCAT_DATA "/");
    void *handle = special_textcat_Init((folder + "fpdb.conf").constData(), folder.constData());
    if (!handle)
        return R::failure(QStringLiteral("The language models in %1 cannot be read")
                              .arg(QString::fromUtf8(folder)));
    textcat_SetProperty(handle, TCPROP_UTF8AWARE, TC_TRUE);
    textcat_SetProperty(handle, TCPROP_MINIMUM_DOCUMENT_SIZE, 1);
    return R(std::unique_ptr<LanguageDetector>(new LanguageDetector(handle)));
}

LanguageDetector::~LanguageDetector()
{
    textcat_Done(m_handle);
}

QStringList LanguageDetector::candidates(const QString &text, const QSet<QString> &spoken)
{
    const QByteArray bytes = text.left(kSampleLength).toUtf8();
    candidate_t *found = textcat_GetClassifyFullOutput(m_handle);
    if (!found)
        return {};
    const int n = textcat_ClassifyFull(m_handle, bytes.constData(), size_t(bytes.size()), found);
    QStringList tags;
    for (int i = 0; i < n; ++i) {
        const QString tag = primaryTag(QString::fromUtf8(found[i].name));
        if ((spoken.isEmpty() || spoken.contains(tag)) && !tags.contains(tag))
            tags.append(tag);
    }
    textcat_ReleaseClassifyFullOutput(m_handle, found);
    return tags;
}

DetectedLanguage LanguageDetector::detect(const QString &text, const QSet<QString> &spoken)
{
    using V = DetectedLanguage::Verdict;
    if (letterCount(text) < MinimumLetters)
        return {V::Short, {}};
    // The library names every language within its margin of the best (3 %), and none when too
    // many are: clear only when one alone is that far ahead.
    const QStringList whole = candidates(text, spoken);
    if (whole.size() != 1)
        return {V::Unsure, {}};
    const QString language = whole.first();
    // Each stretch agrees when the language is among its own candidates, disagrees when others
    // alone are, and counts for nothing when it has none.
    int agree = 0;
    int disagree = 0;
    for (const QString &piece : pieces(text.left(kSampleLength))) {
        const QStringList own = candidates(piece, spoken);
        if (own.isEmpty())
            continue;
        (own.contains(language) ? agree : disagree) += letterCount(piece);
    }
    if (agree + disagree > 0 && double(agree) / double(agree + disagree) < Agreement)
        return {V::Mixed, {}};
    return {V::Clear, language};
}

LanguageVoices::LanguageVoices(VoiceSource voices) : m_source(std::move(voices)) {}

LanguageVoices::~LanguageVoices() = default;

bool LanguageVoices::ready()
{
    if (!m_tried) {
        m_tried = true;
        if (auto voices = m_source(); voices)
            m_voices = *voices;
        for (const VoiceInfo &v : std::as_const(m_voices))
            m_spoken.insert(primaryTagOfVoice(v));
        if (auto detector = LanguageDetector::create(); detector)
            m_detector = std::move(*detector);
    }
    return m_detector && !m_voices.isEmpty();
}

QString LanguageVoices::VoiceOfLanguage(const QList<VoiceInfo> &voices, const QString &language)
{
    // The language itself ("fr"), then its home country ("fr-fr"), then US English for English,
    // then the first voice of any country, in the list's order.
    const QString tag = language.toLower();
    for (const QString &preferred :
         {tag, tag + QLatin1Char('-') + tag, tag == u"en" ? QStringLiteral("en-us") : QString()}) {
        for (const VoiceInfo &v : voices) {
            if (!preferred.isEmpty() && v.language == preferred)
                return v.description;
        }
    }
    for (const VoiceInfo &v : voices) {
        if (primaryTagOfVoice(v) == tag)
            return v.description;
    }
    return {};
}

QString LanguageVoices::voiceFor(const QString &text, const QString &configuredVoiceName)
{
    const std::lock_guard lock(m_mutex);
    if (!ready())
        return {};
    const DetectedLanguage found = m_detector->detect(text, m_spoken);
    if (found.verdict != DetectedLanguage::Verdict::Clear)
        return {};
    // The configured voice keeps a text in its own language.
    QString configuredLanguage;
    for (const VoiceInfo &v : std::as_const(m_voices)) {
        if (v.description.compare(configuredVoiceName, Qt::CaseInsensitive) == 0) {
            configuredLanguage = primaryTagOfVoice(v);
            break;
        }
    }
    if (configuredLanguage.isEmpty() && configuredVoiceName == FirstRunVoiceName)
        configuredLanguage = QStringLiteral("en");
    if (configuredLanguage == found.language)
        return {};
    return VoiceOfLanguage(m_voices, found.language);
}

} // namespace sonavell
