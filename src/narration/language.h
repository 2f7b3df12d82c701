#pragma once

#include "common/result.h"
#include "platform/speech/speechengine.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace sonavell {

// What a text's language was found to be.
struct DetectedLanguage
{
    enum class Verdict {
        Clear,  // one language, well ahead of the others, throughout the text
        Short,  // too few letters to tell
        Unsure, // no language well ahead of the others
        Mixed,  // the whole text leans one way, but a good part of it is in another language
    };
    Verdict verdict = Verdict::Unsure;
    // The language's primary tag in lower case, as the voices name it ("de", "cmn"); set only
    // when the verdict is Clear.
    QString language;
};

// Tells a text's language with libexttextcat's character n-gram models of the Debian package
// libexttextcat-data. Not for two threads at once.
class LanguageDetector
{
public:
    // Fails when the models cannot be read.
    [[nodiscard]] static Result<std::unique_ptr<LanguageDetector>> create();
    ~LanguageDetector();
    LanguageDetector(const LanguageDetector &) = delete;
    LanguageDetector &operator=(const LanguageDetector &) = delete;

    // Fewer letters than this is Short.
    static constexpr int MinimumLetters = 40;
    // Mixed when less of the text than this share agrees with the whole.
    static constexpr double Agreement = 0.75;

    // Only the languages in spoken count (all when it is empty): a language no voice speaks
    // cannot make a text unsure ("en" and Scots, "es" and Galician are close).
    DetectedLanguage detect(const QString &text, const QSet<QString> &spoken = {});

private:
    explicit LanguageDetector(void *handle) : m_handle(handle) {}
    // Every language of spoken within the library's margin of the best, best first.
    QStringList candidates(const QString &text, const QSet<QString> &spoken);

    void *m_handle;
};

// Chooses for an item's text the installed voice that speaks its language. The voices and the
// models are read at the first choice and kept: the voice list does not change while the program
// runs.
class LanguageVoices
{
public:
    using VoiceSource = std::function<Result<QList<VoiceInfo>>()>;
    explicit LanguageVoices(VoiceSource voices);
    ~LanguageVoices();
    LanguageVoices(const LanguageVoices &) = delete;
    LanguageVoices &operator=(const LanguageVoices &) = delete;

    // The description of the voice to narrate text with; empty to keep the configured voice: the
    // text is short, mixed or of no clear language, the configured voice already speaks it, or no
    // installed voice does.
    QString voiceFor(const QString &text, const QString &configuredVoiceName);

    // The installed voice for a language tag ("de", "en"), by description; empty when none.
    static QString VoiceOfLanguage(const QList<VoiceInfo> &voices, const QString &language);

private:
    bool ready();

    VoiceSource m_source;
    std::mutex m_mutex;
    bool m_tried = false;
    QList<VoiceInfo> m_voices;
    QSet<QString> m_spoken; // the voices' primary language tags
    std::unique_ptr<LanguageDetector> m_detector;
};

} // namespace sonavell
