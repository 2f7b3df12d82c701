/*
 * Turns a date-time or a count of minutes into words for a voice, in the language picked by the
 * first part of a language tag, with English as the fallback. SpokenDateTime names a near day by
 * word and any other day by the locale's long date, then adds the short time with the language's
 * words around it. SpokenMinutes splits minutes into days, hours and minutes, choosing each unit's
 * form by the language's plural rule.
 */
#include "common/spokentime.h"

#include <QLocale>

#include <array>

namespace sonavell {

namespace {

// "One against all else", or the Slavic rule, which has its own form for counts ending in 2 to 4.
enum class Plural {
    OneOther, // 1 hour, 2 hours
    Slavic,   // 1 час, 2 часа, 5 часов
};

// Singular, the few form (Slavic only) and the many form.
using Forms = std::array<const char *, 3>;

struct LanguageWords
{
    const char *language; // the tag's first part
    const char *locale;   // whose date and time forms are read
    const char *today;
    const char *tomorrow;
    const char *yesterday;
    const char *at;      // before a time
    const char *atOne;   // before a time in the hour after midnight, where it differs
    const char *afterAt; // after a time: German "14:30 Uhr"
    Plural plural;
    Forms day;
    Forms hour;
    Forms minute;
};

// UTF-8 throughout.
constexpr std::array Words{
    LanguageWords{"en", "en_US", "today", "tomorrow", "yesterday", "at", "at", "", Plural::OneOther,
                  Forms{"day", "", "days"}, Forms{"hour", "", "hours"},
                  Forms{"minute", "", "minutes"}},
    LanguageWords{"de", "de_DE", "heute", "morgen", "gestern", "um", "um", " Uhr", Plural::OneOther,
                  Forms{"Tag", "", "Tage"}, Forms{"Stunde", "", "Stunden"},
                  Forms{"Minute", "", "Minuten"}},
    LanguageWords{"fr", "fr_FR", "aujourd’hui", "demain", "hier", "à", "à", "", Plural::OneOther,
                  Forms{"jour", "", "jours"}, Forms{"heure", "", "heures"},
                  Forms{"minute", "", "minutes"}},
    LanguageWords{"es", "es_ES", "hoy", "mañana", "ayer", "a las", "a la", "", Plural::OneOther,
                  Forms{"día", "", "días"}, Forms{"hora", "", "horas"},
                  Forms{"minuto", "", "minutos"}},
    LanguageWords{"it", "it_IT", "oggi", "domani", "ieri", "alle", "all’", "", Plural::OneOther,
                  Forms{"giorno", "", "giorni"}, Forms{"ora", "", "ore"},
                  Forms{"minuto", "", "minuti"}},
    LanguageWords{"pt", "pt_PT", "hoje", "amanhã", "ontem", "às", "à", "", Plural::OneOther,
                  Forms{"dia", "", "dias"}, Forms{"hora", "", "horas"},
                  Forms{"minuto", "", "minutos"}},
    LanguageWords{"nl", "nl_NL", "vandaag", "morgen", "gisteren", "om", "om", " uur",
                  Plural::OneOther, Forms{"dag", "", "dagen"}, Forms{"uur", "", "uur"},
                  Forms{"minuut", "", "minuten"}},
    LanguageWords{"ru", "ru_RU", "сегодня", "завтра", "вчера", "в", "в", "", Plural::Slavic,
                  Forms{"день", "дня", "дней"}, Forms{"час", "часа", "часов"},
                  Forms{"минута", "минуты", "минут"}},
    LanguageWords{"el", "el_GR", "σήμερα", "αύριο", "χθες", "στις", "στη", "", Plural::OneOther,
                  Forms{"ημέρα", "", "ημέρες"}, Forms{"ώρα", "", "ώρες"},
                  Forms{"λεπτό", "", "λεπτά"}},
};

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const LanguageWords &wordsFor(const QString &language)
{
    // "pt-BR" and "pt_BR" both reduce to "pt", and the comparison ignores case.
    const QString first = language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    for (const LanguageWords &w : Words) {
        if (first.compare(QLatin1String(w.language), Qt::CaseInsensitive) == 0)
            return w;
    }
    // An unlisted language such as "ja" gets the first entry, English.
    return Words.front();
}

// The tag's own country where Qt knows it ("en-gb" reads as British English), else the
// language's usual one.
QLocale localeFor(const QString &language, const LanguageWords &words)
{
    QString name = language;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    // "en-gb" becomes "en_GB", which matches the words and names a country, so it is used. "de"
    // names no country and gets de_DE. "ja" gets English words, so its own locale is refused and
    // en_US keeps the words and forms in one language.
    const QLocale own(name);
    if (own.language() != QLocale::C &&
        QLocale::languageToCode(own.language()) == QLatin1String(words.language) &&
        name.contains(QLatin1Char('_')))
        return own;
    return QLocale(QLatin1String(words.locale));
}

// Locales put narrow and no-break spaces between a time and its AM/PM; a voice wants a space.
QString plainSpaces(QString s)
{
    s.replace(QChar(0x202F), QLatin1Char(' '));
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    return s;
}

QString counted(qint64 n, const Forms &forms, Plural plural)
{
    // Starts from the many form. OneOther takes the singular only at exactly 1, so 0 reads "0
    // minutes".
    const char *form = forms[2];
    if (plural == Plural::OneOther) {
        if (n == 1)
            form = forms[0];
    } else {
        // 21 takes the singular (ones 1, tens 21); 11 takes the many form because tens is 11; 3
        // takes the few form; 12 takes the many form because tens is 12.
        const qint64 tens = n % 100;
        const qint64 ones = n % 10;
        if (ones == 1 && tens != 11)
            form = forms[0];
        else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
            form = forms[1];
    }
    return QString::number(n) + QLatin1Char(' ') + text(form);
}

} // namespace

QString SpokenDateTime(const QDateTime &value, const QDateTime &now, const QString &language)
{
    if (!value.isValid())
        return QString();
    const LanguageWords &words = wordsFor(language);
    const QLocale locale = localeFor(language, words);
    const qint64 days = now.date().daysTo(value.date());
    // Without a valid now, every date is spoken as the long date.
    const bool near = now.isValid() && days >= -1 && days <= 1;
    const QString day = !near       ? locale.toString(value.date(), QLocale::LongFormat)
                        : days == 0 ? text(words.today)
                        : days == 1 ? text(words.tomorrow)
                                    : text(words.yesterday);
    // Exactly midnight counts as no time, so a date-only value gives just the day.
    if (value.time() == QTime(0, 0))
        return plainSpaces(day);
    // In the hour after midnight Spanish says "a la" rather than "a las".
    const QString at = text(value.time().hour() == 1 ? words.atOne : words.at);
    const QString time = locale.toString(value.time(), QLocale::ShortFormat) + text(words.afterAt);
    // "all’" is joined to its time; the other words stand apart.
    const QString joined = at.endsWith(QChar(0x2019)) ? at + time : at + QLatin1Char(' ') + time;
    // A near day joins its time with a space ("today at ..."); a long date joins it with a comma.
    return plainSpaces(day + (near ? QStringLiteral(" ") : QStringLiteral(", ")) + joined);
}

QString SpokenMinutes(qint64 minutes, const QString &language)
{
    // A negative count comes back as the bare number, with no units.
    if (minutes < 0)
        return QString::number(minutes);
    const LanguageWords &words = wordsFor(language);
    // 1565 minutes is 1 day (1440), then 125 minutes, which make 2 hours and 5 minutes: "1 day 2
    // hours 5 minutes".
    const qint64 days = minutes / (24 * 60);
    const qint64 hours = minutes / 60 % 24;
    const qint64 rest = minutes % 60;
    QStringList parts;
    if (days > 0)
        parts.append(counted(days, words.day, words.plural));
    if (hours > 0)
        parts.append(counted(hours, words.hour, words.plural));
    // Zero minutes is left out unless nothing else was said, so 120 gives "2 hours" and 0 gives "0
    // minutes".
    if (rest > 0 || parts.isEmpty())
        parts.append(counted(rest, words.minute, words.plural));
    return parts.join(QLatin1Char(' '));
}

} // namespace sonavell
