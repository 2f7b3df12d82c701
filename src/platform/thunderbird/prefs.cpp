#include "platform/thunderbird/prefs.h"

#include "common/filehelpers.h"

namespace sonavell::thunderbird {

namespace {

// A profile's prefs.js is a few hundred KB at most; a bigger one is not read further.
constexpr qint64 kPrefsCap = 16 << 20;

class Scanner
{
public:
    explicit Scanner(QByteArrayView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    void skipBlanksAndComments()
    {
        while (!atEnd()) {
            const char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_pos;
            } else if (c == '/' && peek(1) == '/') {
                skipPast("\n");
            } else if (c == '/' && peek(1) == '*') {
                m_pos += 2;
                skipPast("*/");
            } else if (c == '#') {
                skipPast("\n");
            } else {
                return;
            }
        }
    }

    bool take(char c)
    {
        skipBlanksAndComments();
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    bool takeWord(QByteArrayView word)
    {
        skipBlanksAndComments();
        // This compares bytes only and does not check where a word ends; in parse, the take('(')
        // that follows is what turns away a longer word that starts the same way.
        if (m_text.size() - m_pos < word.size() || m_text.sliced(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    // A JavaScript string in double or single quotes, its escapes undone.
    std::optional<QString> string()
    {
        skipBlanksAndComments();
        if (atEnd() || (m_text[m_pos] != '"' && m_text[m_pos] != '\''))
            return std::nullopt;
        const char quote = m_text[m_pos++];
        QByteArray utf8;
        QString out;
        const auto flush = [&] {
            out += QString::fromUtf8(utf8);
            utf8.clear();
        };
        while (!atEnd()) {
            const char c = m_text[m_pos++];
            if (c == quote) {
                flush();
                return out;
            }
            // A raw line break ends the string unfinished, and the statement around it is then
            // skipped.
            if (c == '\n')
                return std::nullopt;
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const char e = m_text[m_pos++];
            switch (e) {
            case 'n':
                utf8 += '\n';
                break;
            case 'r':
                utf8 += '\r';
                break;
            case 't':
                utf8 += '\t';
                break;
            case 'x':
            case 'u': {
                const int digits = e == 'x' ? 2 : 4;
                if (m_text.size() - m_pos < digits)
                    return std::nullopt;
                bool ok = false;
                const uint code =
                    QByteArray(m_text.sliced(m_pos, digits).data(), digits).toUInt(&ok, 16);
                if (!ok)
                    return std::nullopt;
                m_pos += digits;
                flush();
                out += QChar(char16_t(code));
                break;
            }
            // Other escapes, such as \\, \" and \', yield the escaped character itself.
            default:
                utf8 += e;
            }
        }
        return std::nullopt;
    }

    std::optional<QVariant> value()
    {
        skipBlanksAndComments();
        if (atEnd())
            return std::nullopt;
        if (auto s = string())
            return QVariant(*s);
        if (takeWord("true"))
            return QVariant(true);
        if (takeWord("false"))
            return QVariant(false);
        // A number is an optional sign and then digits, with no fraction or exponent: "-12)" gives
        // -12, and "1.5)" reads 1 and then fails at take(')'). When no digits follow, the empty
        // span fails toLongLong.
        qsizetype end = m_pos;
        if (end < m_text.size() && (m_text[end] == '-' || m_text[end] == '+'))
            ++end;
        while (end < m_text.size() && m_text[end] >= '0' && m_text[end] <= '9')
            ++end;
        bool ok = false;
        const qint64 n =
            QByteArray(m_text.sliced(m_pos, end - m_pos).data(), end - m_pos).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        m_pos = end;
        return QVariant(n);
    }

    // Passes over a statement that could not be read, to the next line.
    void skipStatement() { skipPast("\n"); }

private:
    char peek(qsizetype ahead) const
    {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
    }
    void skipPast(QByteArrayView end)
    {
        const qsizetype at = m_text.indexOf(end, m_pos);
        m_pos = at < 0 ? m_text.size() : at + end.size();
    }

    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

} // namespace

Prefs Prefs::parse(QByteArrayView text)
{
    Prefs prefs;
    Scanner s(text);
    for (;;) {
        s.skipBlanksAndComments();
        if (s.atEnd())
            break;
        const bool call =
            (s.takeWord("user_pref") || s.takeWord("pref") || s.takeWord("sticky_pref")) &&
            s.take('(');
        const std::optional<QString> name = call ? s.string() : std::nullopt;
        const std::optional<QVariant> value =
            name && s.take(',') ? s.value() : std::optional<QVariant>();
        // The closing ";" may be left out. If a name is set twice, its later value replaces the
        // earlier one.
        if (value && s.take(')')) {
            s.take(';');
            prefs.m_values.insert(*name, *value);
            continue;
        }
        // Skipping starts from where reading stopped, so the rest of that line is dropped.
        s.skipStatement();
    }
    return prefs;
}

Result<Prefs> Prefs::read(const QString &profile)
{
    const QString path = profile + QStringLiteral("/prefs.js");
    // When a file is cut at kPrefsCap, a last statement that was cut short does not close, so it
    // is skipped like any other bad statement.
    const auto bytes = ReadRegularFile(path, kPrefsCap, OverCap::Head);
    if (!bytes)
        return Result<Prefs>::failure(
            QStringLiteral("%1 cannot be read: %2").arg(path, bytes.error()));
    return Result<Prefs>(parse(*bytes));
}

QString Prefs::string(const QString &name) const
{
    const QVariant v = m_values.value(name);
    // A name that is not there gives an invalid QVariant, so this returns an empty string, the
    // same as for a pref stored as another type.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

std::optional<bool> Prefs::boolean(const QString &name) const
{
    const QVariant v = m_values.value(name);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Prefs::integer(const QString &name) const
{
    const QVariant v = m_values.value(name);
    // Integers are always stored as qint64, so a boolean pref gives nullopt here.
    if (v.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return v.toLongLong();
}

QStringList Prefs::names(const QString &prefix) const
{
    QStringList out;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (it.key().startsWith(prefix))
            out.append(it.key());
    }
    return out;
}

} // namespace sonavell::thunderbird
