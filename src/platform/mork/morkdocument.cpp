#include "platform/mork/morkdocument.h"

#include <QString>

#include <algorithm>

namespace sonavell::mork {

namespace {

const QByteArrayView kMagic("// <!-- <mdb:mork:z");

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Bytes that end a name: scopes, literal column names and meta keys.
bool endsName(char c)
{
    switch (c) {
    case '=':
    case '^':
    case ':':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '<':
    case '>':
    case '\\':
    case '$':
    case '/':
    case '@':
        return true;
    default:
        return isSpace(c);
    }
}

// A table while it is built: rows keep the place they were first added at.
struct TableBuild
{
    QByteArray kind;
    std::map<Oid, quint64> order;
    quint64 next = 0;
    void add(const Oid &oid)
    {
        if (order.emplace(oid, next).second)
            ++next;
    }
};

} // namespace

class Parser
{
public:
    explicit Parser(QByteArrayView text) : m_in(text), m_end(text.size()) {}

    Result<Document> run()
    {
        if (!m_in.startsWith(kMagic))
            return Result<Document>::failure(
                QStringLiteral("not a Mork file (it does not start with the Mork header)"));
        if (!content())
            return Result<Document>::failure(m_error);
        for (auto &[oid, build] : m_tables) {
            Table &table = m_doc.m_tables[oid];
            table.kind = build.kind;
            std::vector<std::pair<quint64, Oid>> byOrder;
            byOrder.reserve(build.order.size());
            for (const auto &[row, place] : build.order)
                byOrder.emplace_back(place, row);
            std::sort(byOrder.begin(), byOrder.end());
            table.rows.reserve(byOrder.size());
            for (auto &entry : byOrder)
                table.rows.push_back(std::move(entry.second));
        }
        return std::move(m_doc);
    }

private:
    bool fail(const QString &why)
    {
        m_error = QStringLiteral("%1 at byte %2").arg(why).arg(m_pos);
        return false;
    }
    bool atEnd() const { return m_pos >= m_end; }
    char peek() const { return m_in[m_pos]; }

    // Whitespace and "//" comments.
    void skipSpace()
    {
        while (!atEnd()) {
            const char c = peek();
            if (isSpace(c)) {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_end && m_in[m_pos + 1] == '/') {
                while (!atEnd() && peek() != '\n' && peek() != '\r')
                    ++m_pos;
            } else {
                return;
            }
        }
    }

    bool expect(char c, const char *what)
    {
        skipSpace();
        if (atEnd() || peek() != c)
            return fail(atEnd() ? QStringLiteral("the text ends inside %1").arg(QLatin1String(what))
                                : QStringLiteral("unexpected byte in %1").arg(QLatin1String(what)));
        ++m_pos;
        return true;
    }

    bool hex(quint64 *out, const char *what)
    {
        const qsizetype start = m_pos;
        quint64 value = 0;
        while (!atEnd() && hexValue(peek()) >= 0) {
            if (m_pos - start >= 16)
                return fail(QStringLiteral("a %1 id longer than 64 bits").arg(QLatin1String(what)));
            value = (value << 4) | quint64(hexValue(peek()));
            ++m_pos;
        }
        if (m_pos == start)
            return fail(
                atEnd()
                    ? QStringLiteral("the text ends where a %1 id belongs").arg(QLatin1String(what))
                    : QStringLiteral("no %1 id").arg(QLatin1String(what)));
        *out = value;
        return true;
    }

    QByteArray name()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && !endsName(peek()))
            ++m_pos;
        return m_in.sliced(start, m_pos - start).toByteArray();
    }

    // An atom from a dictionary; ids below 0x80 stand for the one byte itself.
    bool atom(const std::map<quint64, QByteArray> &dict, quint64 id, QByteArray *out)
    {
        const auto it = dict.find(id);
        if (it != dict.end()) {
            *out = it->second;
            return true;
        }
        if (id < 0x80) {
            *out = QByteArray(1, char(id));
            return true;
        }
        return fail(
            QStringLiteral("a reference to atom %1 that no dictionary defines").arg(id, 0, 16));
    }

    // "name" or "^hex" (a column atom).
    bool columnOrName(QByteArray *out, const char *what)
    {
        if (!atEnd() && peek() == '^') {
            ++m_pos;
            quint64 id = 0;
            return hex(&id, what) && atom(m_columns, id, out);
        }
        *out = name();
        if (out->isEmpty())
            return fail(atEnd()
                            ? QStringLiteral("the text ends inside a %1").arg(QLatin1String(what))
                            : QStringLiteral("no %1").arg(QLatin1String(what)));
        return true;
    }

    // "id" or "id:scope"; without a scope the row or table takes the given one.
    bool oid(Oid *out, const QByteArray &defaultScope, const char *what)
    {
        quint64 id = 0;
        if (!hex(&id, what))
            return false;
        QByteArray scope = defaultScope;
        if (!atEnd() && peek() == ':') {
            ++m_pos;
            if (!columnOrName(&scope, "scope"))
                return false;
        }
        *out = Oid(std::move(scope), id);
        return true;
    }

    // A literal value up to its ")": "\" escapes the next byte or joins a broken line, "$XX" is
    // a byte in hex.
    bool literal(QByteArray *out)
    {
        out->clear();
        while (!atEnd()) {
            const char c = m_in[m_pos++];
            if (c == ')')
                return true;
            if (c == '\\') {
                if (atEnd())
                    break;
                const char next = m_in[m_pos++];
                if (next == '\r' || next == '\n') {
                    const char pair = next == '\r' ? '\n' : '\r';
                    if (!atEnd() && peek() == pair)
                        ++m_pos;
                    continue;
                }
                out->append(next);
            } else if (c == '$') {
                if (m_pos + 2 > m_end)
                    break;
                const int high = hexValue(m_in[m_pos]);
                const int low = hexValue(m_in[m_pos + 1]);
                if (high < 0 || low < 0)
                    return fail(QStringLiteral("a \"$\" escape without two hex digits"));
                out->append(char(high * 16 + low));
                m_pos += 2;
            } else {
                out->append(c);
            }
        }
        return fail(QStringLiteral("the text ends inside a value"));
    }

    // After "(": "column=literal)" or "column^atom[:scope])".
    bool cell(QByteArray *column, QByteArray *value)
    {
        skipSpace();
        if (!columnOrName(column, "column"))
            return false;
        skipSpace();
        if (atEnd())
            return fail(QStringLiteral("the text ends inside a cell"));
        const char c = m_in[m_pos++];
        if (c == '=')
            return literal(value);
        if (c != '^')
            return fail(QStringLiteral("a cell without a value"));
        quint64 id = 0;
        if (!hex(&id, "value"))
            return false;
        bool inColumns = false;
        if (!atEnd() && peek() == ':') {
            ++m_pos;
            QByteArray scope;
            if (!columnOrName(&scope, "atom scope"))
                return false;
            inColumns = scope == "c";
        }
        return atom(inColumns ? m_columns : m_values, id, value) && expect(')', "a cell");
    }

    // After "<": an optional "<(a=c)>" meta naming the atom scope, then "(hex=value)" atoms.
    bool dictionary()
    {
        bool columns = false;
        skipSpace();
        if (!atEnd() && peek() == '<') {
            ++m_pos;
            for (;;) {
                skipSpace();
                if (atEnd())
                    return fail(QStringLiteral("the text ends inside a dictionary's meta"));
                const char c = m_in[m_pos++];
                if (c == '>')
                    break;
                if (c != '(')
                    return fail(QStringLiteral("unexpected byte in a dictionary's meta"));
                QByteArray key, value;
                if (!cell(&key, &value))
                    return false;
                if (key == "a")
                    columns = value == "c";
            }
        }
        std::map<quint64, QByteArray> &dict = columns ? m_columns : m_values;
        for (;;) {
            skipSpace();
            if (atEnd())
                return fail(QStringLiteral("the text ends inside a dictionary"));
            const char c = m_in[m_pos++];
            if (c == '>')
                return true;
            if (c != '(')
                return fail(QStringLiteral("unexpected byte in a dictionary"));
            quint64 id = 0;
            QByteArray value;
            skipSpace();
            if (!hex(&id, "atom") || !expect('=', "an atom") || !literal(&value))
                return false;
            dict[id] = std::move(value);
        }
    }

    // A meta block of a row or table, up to its closing byte: its cells; other bytes (row ids
    // of a table's meta row) are passed over.
    bool meta(char close, Cells *cells)
    {
        for (;;) {
            skipSpace();
            if (atEnd())
                return fail(QStringLiteral("the text ends inside a meta block"));
            const char c = m_in[m_pos++];
            if (c == close)
                return true;
            if (c == '(') {
                QByteArray key, value;
                if (!cell(&key, &value))
                    return false;
                (*cells)[key] = std::move(value);
            } else if (hexValue(c) >= 0 || c == ':' || c == '^' || !endsName(c)) {
                continue;
            } else {
                return fail(QStringLiteral("unexpected byte in a meta block"));
            }
        }
    }

    // After "[": "[-id:scope (col=value) -(col=) ...]". "-" before the id replaces every cell.
    bool row(TableBuild *table, const QByteArray &tableScope, bool cutFromTable)
    {
        skipSpace();
        bool cutAll = false;
        if (!atEnd() && peek() == '-') {
            cutAll = true;
            ++m_pos;
        }
        Oid id;
        if (!oid(&id, tableScope, "row"))
            return false;
        Cells &cells = m_doc.m_rows[id];
        if (cutAll)
            cells.clear();
        placeInTable(table, id, cutFromTable);
        bool cutNext = false;
        for (;;) {
            skipSpace();
            if (atEnd())
                return fail(QStringLiteral("the text ends inside a row"));
            const char c = m_in[m_pos++];
            if (c == ']')
                return true;
            if (c == '-') {
                cutNext = true;
            } else if (c == '(') {
                QByteArray column, value;
                if (!cell(&column, &value))
                    return false;
                if (cutNext)
                    cells.erase(column);
                else
                    cells[column] = std::move(value);
                cutNext = false;
            } else if (c == '[') {
                Cells ignored;
                if (!meta(']', &ignored))
                    return false;
            } else {
                return fail(QStringLiteral("unexpected byte in a row"));
            }
        }
    }

    void placeInTable(TableBuild *table, const Oid &id, bool cut)
    {
        if (!table)
            return;
        if (cut)
            table->order.erase(id);
        else
            table->add(id);
    }

    // After "{": "{-id:scope {meta} rows, row ids, -row ...}". "-" before the id empties it.
    bool table()
    {
        skipSpace();
        bool cutAll = false;
        if (!atEnd() && peek() == '-') {
            cutAll = true;
            ++m_pos;
        }
        Oid id;
        if (!oid(&id, QByteArray(), "table"))
            return false;
        TableBuild &build = m_tables[id];
        if (cutAll)
            build.order.clear();
        bool cutNext = false;
        for (;;) {
            skipSpace();
            if (atEnd())
                return fail(QStringLiteral("the text ends inside a table"));
            const char c = peek();
            if (c == '}') {
                ++m_pos;
                return true;
            }
            if (c == '-') {
                ++m_pos;
                cutNext = true;
                continue;
            }
            if (c == '{') {
                ++m_pos;
                Cells metaCells;
                if (!meta('}', &metaCells))
                    return false;
                const auto kind = metaCells.find("k");
                if (kind != metaCells.end())
                    build.kind = kind->second;
            } else if (c == '[') {
                ++m_pos;
                if (!row(&build, id.first, cutNext))
                    return false;
            } else if (hexValue(c) >= 0) {
                Oid ref;
                if (!oid(&ref, id.first, "row"))
                    return false;
                placeInTable(&build, ref, cutNext);
            } else {
                return fail(QStringLiteral("unexpected byte in a table"));
            }
            cutNext = false;
        }
    }

    // After "@": "$${id{@ ... @$$}id}@" commits, "@$$}~~}@" aborts. A group without its end is
    // left out, as Thunderbird leaves it out.
    bool group()
    {
        if (m_inGroup)
            return fail(QStringLiteral("a transaction inside a transaction"));
        if (m_end - m_pos < 3 || m_in.sliced(m_pos, 3) != QByteArrayView("$${"))
            return fail(QStringLiteral("unexpected byte after \"@\""));
        m_pos += 3;
        quint64 id = 0;
        if (!hex(&id, "transaction"))
            return false;
        if (m_end - m_pos < 2 || m_in.sliced(m_pos, 2) != QByteArrayView("{@"))
            return fail(QStringLiteral("a transaction's start without \"{@\""));
        m_pos += 2;
        const qsizetype close = m_in.sliced(0, m_end).indexOf(QByteArrayView("@$$}"), m_pos);
        if (close < 0) {
            m_doc.m_unfinishedGroup = true;
            m_pos = m_end;
            return true;
        }
        const qsizetype bodyStart = m_pos;
        m_pos = close + 4;
        if (m_end - m_pos >= 4 && m_in.sliced(m_pos, 4) == QByteArrayView("~~}@")) {
            m_pos += 4;
            return true;
        }
        quint64 endId = 0;
        if (!hex(&endId, "transaction end"))
            return false;
        if (endId != id || m_end - m_pos < 2 || m_in.sliced(m_pos, 2) != QByteArrayView("}@"))
            return fail(QStringLiteral("a transaction ends with another transaction's mark"));
        const qsizetype after = m_pos + 2;
        const qsizetype outerEnd = m_end;
        m_pos = bodyStart;
        m_end = close;
        m_inGroup = true;
        const bool ok = content();
        m_inGroup = false;
        m_end = outerEnd;
        m_pos = after;
        return ok;
    }

    bool content()
    {
        for (;;) {
            skipSpace();
            if (atEnd())
                return true;
            const char c = m_in[m_pos++];
            bool ok = false;
            switch (c) {
            case '<':
                ok = dictionary();
                break;
            case '[':
                ok = row(nullptr, QByteArray(), false);
                break;
            case '{':
                ok = table();
                break;
            case '@':
                ok = group();
                break;
            default:
                --m_pos;
                ok = fail(QStringLiteral("unexpected byte"));
            }
            if (!ok)
                return false;
        }
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    qsizetype m_end;
    bool m_inGroup = false;
    QString m_error;
    std::map<quint64, QByteArray> m_columns;
    std::map<quint64, QByteArray> m_values;
    std::map<Oid, TableBuild> m_tables;
    Document m_doc;
};

Result<Document> Document::parse(QByteArrayView text)
{
    if (text.size() > kMaxBytes)
        return Result<Document>::failure(
            QStringLiteral("the Mork file is larger than %1 MB").arg(kMaxBytes / 1024 / 1024));
    return Parser(text).run();
}

const Cells *Document::row(const Oid &oid) const
{
    const auto it = m_rows.find(oid);
    return it == m_rows.end() ? nullptr : &it->second;
}

std::vector<const Table *> Document::tablesOfKind(QByteArrayView kind) const
{
    std::vector<const Table *> out;
    for (const auto &[oid, table] : m_tables) {
        if (table.kind == kind)
            out.push_back(&table);
    }
    return out;
}

} // namespace sonavell::mork
