#pragma once

#include "common/itemarray.h"
#include "common/messagetype.h"
#include "common/result.h"
#include "common/settings.h"
#include "items/detaillayouts.h"
#include "platform/mp3tags/mp3tags.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace sonavell {

class LanguageVoices;
class OutlookSession;

// The spoken label of a property name: a space before every capital ("SenderName" gives
// " Sender Name"). A name that starts with anything after "Z" loses that character, and so does
// the caller's name, which the value is then looked up under.
QString MakeSpokenLabel(QString &strName);
// Every ":" made a "-".
QString ReplaceColons(const QString &strTitle);
// Every "/" and then every "\" made a "-".
QString ReplaceSlashes(const QString &strTitle);
// Text made safe inside the narration markup: "&", "<" and ">" as entities, so that a value can
// never end, drop or inject markup.
QString EscapeMarkup(const QString &text);

// "ItemCount" of a kind's settings section as a whole number; fails when it is no number.
[[nodiscard]] Result<int> NarratedFieldCount(const SettingsStore &settings, const QString &section);
// The narrated fields of a kind's settings section, in order: "ItemCount" N, then the keys "1"
// to "N", each trimmed of outer spaces, empty ones left out. Fails when "ItemCount" is no number.
[[nodiscard]] Result<QStringList> NarratedFields(const SettingsStore &settings,
                                                 const QString &section);

// One field's piece of the narration: the label with emphasis, the value, a pause, a carriage
// return.
QString NarrationPiece(const QString &label, const QString &value);

// The narration as plain text, one field to a line: what a player shows as its lyrics.
QString NarrationPlainText(const QString &markup);

struct ItemNarration
{
    QString body;
    // The subject as a file title (colons and slashes made hyphens); empty for a mail narrated
    // with no field.
    QString title;
    // What players show of its MP3 file; the place in a batch is the batch's to give.
    Mp3Tags tags;
    // The voice to speak it, by name; empty for the configured voice.
    QString voiceName;
};

// What composing needs to know besides the item and the settings.
struct NarrationContext
{
    // What "today" is measured from; invalid: the moment of composing.
    QDateTime now;
    // The language of the voice of that name (empty: the configured voice) as a lower-case tag;
    // no function, or an empty answer, reads as US English.
    std::function<QString(const QString &voiceName)> voiceLanguage;
    // The installed voices by language, for "VoiceByLanguage"; none: the configured voice.
    LanguageVoices *voices = nullptr;
};

// A field's value as it is narrated: its text, or with dates as words a date or a length in
// minutes as a person says it in that language.
QString NarratedValue(const ItemArray &items, std::span<const DetailRow> layout,
                      const QString &name, bool datesAsWords, const QDateTime &now,
                      const QString &language);

// Reads the item and composes its narration from the fields chosen for its kind. Fails for a
// message type that is none of the five kinds and when the item cannot be read. With the mail
// switches on, a mail's body is narrated without its quoting ("LeaveOutQuotes") and the item's
// language chooses its voice among the context's voices ("VoiceByLanguage"; without them the
// configured voice speaks); dates are then read in the chosen voice's language.
[[nodiscard]] Result<ItemNarration> ComposeNarration(const MessageType &strMessageType,
                                                     const RecID &recId, OutlookSession &session,
                                                     ItemArray &items,
                                                     const SettingsStore &settings,
                                                     const NarrationContext &context = {});

} // namespace sonavell
