/*
 * Parses Mork text into a Document that keeps, for each row, only the cells of the caller's chosen
 * columns, and for each table its kind and its ordered list of rows. The Parser walks the text
 * once. Dictionaries define value atoms and column atoms, rows and tables are found or created by
 * (scope, id) through flat hash indexes, and a transaction group is parsed in place by narrowing
 * the end of the input. Cell values are not copied: a Value records where its literal sits and
 * whether escapes must be undone, so the text must outlive the Document. Every index and vector is
 * charged to the caller's Budget, and the indexes' memory is given back when parsing ends.
 */
#include "platform/mork/morkdocument.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <new>

namespace sonavell::mork {

namespace {

const QByteArrayView kMagic("// <!-- <mdb:mork:z");

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// -1 marks a byte that is not hex; callers test for a negative result before using it.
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

// Marks an empty slot, a row with no cell block, a removed entry in a table's rows, and a row that
// is in no table.
constexpr quint32 kNone = 0xffffffff;

// Spreads every input bit over the result. FlatHash uses only the low bits, through its mask, and
// keys that differ only in high bits still land in different slots.
size_t mix(quint64 x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return size_t(x);
}

size_t keyHash(quint32 scope, quint64 id)
{
    // Scope and id are combined before mixing, so equal ids in different scopes usually hash
    // apart.
    return mix(id * 0x9e3779b97f4a7c15ULL + scope);
}

// A literal's bytes with its escapes undone, at most `max` of them (all when negative). The text
// was checked when it was read.
QByteArray unescape(QByteArrayView raw, qsizetype max)
{
    QByteArray out;
    out.reserve(max < 0 ? raw.size() : std::min(raw.size(), max));
    for (qsizetype i = 0; i < raw.size() && (max < 0 || out.size() < max);) {
        const char c = raw[i++];
        if (c == '\\' && i < raw.size()) {
            const char next = raw[i++];
            if (next == '\r' || next == '\n') {
                const char pair = next == '\r' ? '\n' : '\r';
                if (i < raw.size() && raw[i] == pair)
                    ++i;
                continue;
            }
            out.append(next);
        } else if (c == '$' && i + 2 <= raw.size()) {
            out.append(char(hexValue(raw[i]) * 16 + hexValue(raw[i + 1])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

// Open addressing with linear probing: a slot says itself whether it is empty, and callers give
// the hash of what they look for, and of a slot for when the table grows.
template <typename Slot> class FlatHash
{
public:
    // Probing stops at the first empty slot, which is why erase moves later slots back rather than
    // leaving a hole. insert grows the table before it passes three quarters full, so the loop
    // always meets an empty slot.
    template <typename Match> Slot *find(size_t hash, Match match) const
    {
        if (!m_slots)
            return nullptr;
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot &s = m_slots[i];
            if (s.isEmpty())
                return nullptr;
            if (match(s))
                return &s;
        }
    }

    // The slot must not be in the table yet.
    template <typename HashOf>
    [[nodiscard]] bool insert(Budget &budget, size_t hash, const Slot &slot, HashOf hashOf)
    {
        // Example: with 64 slots the 48th insert fits, and the 49th first doubles the table to
        // 128. Capacity starts at 0, so the first insert makes 64 slots.
        if ((m_count + 1) * 4 > capacity() * 3) {
            if (!grow(budget, hashOf))
                return false;
        }
        size_t i = hash & m_mask;
        while (!m_slots[i].isEmpty())
            i = (i + 1) & m_mask;
        m_slots[i] = slot;
        ++m_count;
        return true;
    }

    // Slots after the hole that probing would no longer reach move back into it.
    template <typename HashOf> void erase(Slot *slot, HashOf hashOf)
    {
        // slot must point into this table. A slot whose home lies at or before the hole, by
        // wrap-around distance, moves into the hole and becomes the new hole. Example with mask 7
        // and a hole at 3: a slot at 4 whose home is 3 moves to 3; a slot at 5 whose home is 5
        // stays.
        size_t hole = size_t(slot - m_slots.get());
        m_slots[hole] = Slot();
        --m_count;
        for (size_t i = (hole + 1) & m_mask; !m_slots[i].isEmpty(); i = (i + 1) & m_mask) {
            const size_t home = hashOf(m_slots[i]) & m_mask;
            if (((i - home) & m_mask) >= ((i - hole) & m_mask)) {
                m_slots[hole] = m_slots[i];
                m_slots[i] = Slot();
                hole = i;
            }
        }
    }

    qsizetype bytes() const { return qsizetype(capacity() * sizeof(Slot)); }

private:
    size_t capacity() const { return m_slots ? m_mask + 1 : 0; }

    // The new array is charged before it is made and the old one given back after the move, so for
    // a moment both are counted. Sizes stay powers of two, so m_mask = capacity - 1 holds. On a
    // refusal the table is left as it was.
    template <typename HashOf> bool grow(Budget &budget, HashOf hashOf)
    {
        const size_t old = capacity();
        const size_t wanted = old ? old * 2 : 64;
        if (!budget.take(qsizetype(wanted * sizeof(Slot))))
            return false;
        auto slots = std::make_unique<Slot[]>(wanted);
        const size_t mask = wanted - 1;
        for (size_t j = 0; j < old; ++j) {
            if (m_slots[j].isEmpty())
                continue;
            size_t i = hashOf(m_slots[j]) & mask;
            while (!slots[i].isEmpty())
                i = (i + 1) & mask;
            slots[i] = m_slots[j];
        }
        m_slots = std::move(slots);
        m_mask = mask;
        budget.give(qsizetype(old * sizeof(Slot)));
        return true;
    }

    std::unique_ptr<Slot[]> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

// An index into a Chunked vector whose records hold the key.
struct IndexSlot
{
    quint32 index = kNone;
    bool isEmpty() const { return index == kNone; }
};

// A row's place in a table.
struct MemberSlot
{
    quint32 table = kNone;
    quint32 row = 0;
    // The row's index in the table's rows vector; compact(table, true) keeps it current.
    quint32 place = 0;
    bool isEmpty() const { return table == kNone; }
};

size_t memberHash(quint32 table, quint32 row)
{
    // Table in the high 32 bits and row in the low 32, so each pair is a distinct key before
    // mixing.
    return mix((quint64(table) << 32) | row);
}

// What a column name means to the reader: one of the kept columns, or a key of a meta block.
constexpr int kOtherColumn = -1;
constexpr int kKindKey = -2;      // "k": a table's kind
constexpr int kAtomScopeKey = -3; // "a": what a dictionary's atoms are
// What a column atom holds until columnOf first resolves it. Negative meanings never index a row's
// cells, because row() calls setCell only for a column of 0 or more.
constexpr int kNotYetKnown = -4;

struct ValueAtom
{
    quint64 id = 0;
    Value value;
};

// Column names are also scopes; what each means is worked out once, not at every cell.
struct ColumnAtom
{
    quint64 id = 0;
    Value value;
    // Filled by columnOf and scopeOf, so each column atom's text is matched against the kept
    // columns and interned at most once until the atom is redefined.
    int column = kNotYetKnown;
    quint32 scope = kNone;
};

template <typename Atom> class Dictionary
{
public:
    Atom *find(quint64 id)
    {
        const IndexSlot *slot =
            m_index.find(mix(id), [&](const IndexSlot &s) { return m_atoms[s.index].id == id; });
        return slot ? &m_atoms[slot->index] : nullptr;
    }
    // A later definition of an id replaces the value for the cells that follow.
    [[nodiscard]] bool define(Budget &budget, quint64 id, Value value)
    {
        // Redefinition resets the whole atom, including a ColumnAtom's cached column and scope,
        // since the new text may mean another column.
        if (Atom *known = find(id)) {
            *known = Atom();
            known->id = id;
            known->value = value;
            return true;
        }
        Atom atom;
        atom.id = id;
        atom.value = value;
        const quint32 index = quint32(m_atoms.size());
        // && stops at a refused push, so no index slot is made for an atom that was not stored.
        return m_atoms.push(budget, atom) &&
               m_index.insert(budget, mix(id), IndexSlot{index},
                              [this](const IndexSlot &s) { return mix(m_atoms[s.index].id); });
    }

    qsizetype bytes() const { return m_atoms.bytes() + m_index.bytes(); }

private:
    Chunked<Atom> m_atoms;
    FlatHash<IndexSlot> m_index;
};

// A name as read: literal in the text, or a column atom (whose meanings it caches).
struct Name
{
    // text views either the input or m_scratch, so it is only valid until the next call to view().
    QByteArrayView text;
    ColumnAtom *atom = nullptr;
};

} // namespace

QString Budget::refusal() const
{
    return QStringLiteral("reading it would take more than %1 MB of memory, more than a file of "
                          "its size needs")
        .arg(m_limit / 1024 / 1024);
}

class Parser
{
public:
    Parser(QByteArrayView text, const QList<QByteArray> &columns, Budget &budget)
        : m_in(text), m_end(text.size()), m_budget(budget), m_columns(columns)
    {
        // The number of kept columns sets the size of every row's cell block.
        m_doc.m_text = text;
        m_doc.m_columns = int(columns.size());
    }

    Result<Document> run()
    {
        if (!m_in.startsWith(kMagic))
            return Result<Document>::failure(
                QStringLiteral("not a Mork file (it does not start with the Mork header)"));
        quint32 none = 0;
        // Scope 0 becomes the empty name, interned first so that kNoScope refers to it.
        if (!intern(QByteArrayView(), &none) || !content())
            return Result<Document>::failure(m_error);
        // Holes left by cuts are closed once at the end. Places are not updated here, since the
        // member index goes away with the parser.
        for (size_t t = 0; t < m_doc.m_tables.size(); ++t)
            compact(quint32(t), false);
        return std::move(m_doc);
    }

    // What the indexes of the reading hold; they go with the parser.
    qsizetype indexBytes() const
    {
        return m_columnAtoms.bytes() + m_valueAtoms.bytes() + m_rowIndex.bytes() +
               m_tableIndex.bytes() + m_members.bytes();
    }

private:
    bool fail(const QString &why)
    {
        // Errors carry the offset where parsing stopped, for example "unexpected byte at byte 57".
        m_error = QStringLiteral("%1 at byte %2").arg(why).arg(m_pos);
        return false;
    }
    bool outOfBudget()
    {
        m_error =
            QStringLiteral("%1; it was refused at byte %2").arg(m_budget.refusal()).arg(m_pos);
        return false;
    }
    bool atEnd() const { return m_pos >= m_end; }
    // Only called after atEnd() has been checked.
    char peek() const { return m_in[m_pos]; }

    // Whitespace and "//" comments.
    void skipSpace()
    {
        // The Mork header line itself starts with "//", so content() passes over it as a comment.
        // A lone "/" is left for the caller to reject.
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
        // At most 16 hex digits are taken; a 17th fails rather than losing high bits. Leading
        // zeros count, so "00000000000000001" is refused.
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

    // The bytes of a value; escaped ones are undone into m_scratch, which the next call reuses.
    QByteArrayView view(Value value)
    {
        // The Byte and Escaped cases return a view of m_scratch, which the next call overwrites.
        // Each result must be used before view() is called again.
        switch (value.kind()) {
        case Value::Plain:
            return m_in.sliced(value.offset(), value.length());
        case Value::Byte:
            m_scratch = QByteArray(1, char(value.offset()));
            return m_scratch;
        case Value::Escaped:
            m_scratch = unescape(m_in.sliced(value.offset(), value.length()), -1);
            return m_scratch;
        case Value::Absent:
            break;
        }
        return {};
    }

    // An atom from a dictionary; ids below 0x80 stand for the one byte itself.
    template <typename Atom> bool atom(Dictionary<Atom> &dict, quint64 id, Value *out)
    {
        // A defined atom wins over the one-byte meaning. An undefined ^41 gives the single byte
        // 0x41, while an id of 0x80 or more must be defined.
        if (const Atom *a = dict.find(id)) {
            *out = a->value;
            return true;
        }
        if (id < 0x80) {
            *out = Value(Value::Byte, quint32(id), 1);
            return true;
        }
        return fail(
            QStringLiteral("a reference to atom %1 that no dictionary defines").arg(id, 0, 16));
    }

    // "name" or "^hex" (a column atom).
    bool columnOrName(Name *out, const char *what)
    {
        *out = Name();
        if (!atEnd() && peek() == '^') {
            ++m_pos;
            quint64 id = 0;
            if (!hex(&id, what))
                return false;
            // An undefined column atom below 0x80 is still accepted, but then out->atom is null
            // and no meanings are cached.
            out->atom = m_columnAtoms.find(id);
            Value value;
            if (!out->atom && !atom(m_columnAtoms, id, &value))
                return false;
            out->text = view(out->atom ? out->atom->value : value);
            return true;
        }
        const qsizetype start = m_pos;
        // A literal name runs up to a byte that endsName accepts; in "(subject=x)" it stops at
        // "=".
        while (!atEnd() && !endsName(peek()))
            ++m_pos;
        out->text = m_in.sliced(start, m_pos - start);
        if (out->text.isEmpty())
            return fail(atEnd()
                            ? QStringLiteral("the text ends inside a %1").arg(QLatin1String(what))
                            : QStringLiteral("no %1").arg(QLatin1String(what)));
        return true;
    }

    int columnOf(const Name &name)
    {
        // Kept columns win over "k" and "a". Literal names are searched in m_columns at every
        // cell; atoms only the first time. With the summary's list, "subject" gives 2 and "foo"
        // gives kOtherColumn.
        if (name.atom && name.atom->column != kNotYetKnown)
            return name.atom->column;
        int column = kOtherColumn;
        const qsizetype kept = m_columns.indexOf(name.text);
        if (kept >= 0)
            column = int(kept);
        else if (name.text == "k")
            column = kKindKey;
        else if (name.text == "a")
            column = kAtomScopeKey;
        if (name.atom)
            name.atom->column = column;
        return column;
    }

    // fromRawData wraps the name for the lookup without owning it. A new scope's number is its
    // position in m_scopes, so numbers run 0, 1, 2 in order of first appearance.
    bool intern(QByteArrayView name, quint32 *scope)
    {
        const auto known =
            m_scopeIndex.constFind(QByteArray::fromRawData(name.data(), name.size()));
        if (known != m_scopeIndex.constEnd()) {
            *scope = *known;
            return true;
        }
        // The name twice (list and index) and what a hash node and a vector slot cost.
        if (!m_budget.take(2 * name.size() + 128))
            return outOfBudget();
        *scope = quint32(m_doc.m_scopes.size());
        m_doc.m_scopes.push_back(name.toByteArray());
        m_scopeIndex.insert(m_doc.m_scopes.back(), *scope);
        return true;
    }

    bool scopeOf(const Name &name, quint32 *scope)
    {
        if (name.atom && name.atom->scope != kNone) {
            *scope = name.atom->scope;
            return true;
        }
        if (!intern(name.text, scope))
            return false;
        if (name.atom)
            name.atom->scope = *scope;
        return true;
    }

    // "id" or "id:scope"; without a scope the row or table takes the given one.
    bool oid(quint32 *scope, quint64 *id, quint32 defaultScope, const char *what)
    {
        // Example: "1A:m" gives id 0x1A in scope "m". "1A" alone takes defaultScope, which is the
        // enclosing table's scope for rows in a table and scope 0 otherwise.
        if (!hex(id, what))
            return false;
        *scope = defaultScope;
        if (!atEnd() && peek() == ':') {
            ++m_pos;
            Name name;
            if (!columnOrName(&name, "scope") || !scopeOf(name, scope))
                return false;
        }
        return true;
    }

    // A literal value up to its ")": "\" escapes the next byte or joins a broken line, "$XX" is
    // a byte in hex. The value stays in the text; only whether it needs undoing is noted.
    bool literal(Value *out)
    {
        // This only validates the literal and finds its end; view() or Document::bytes undo the
        // escapes later. An escaped ")" does not end the value, because the byte after "\" is
        // consumed with it.
        const qsizetype start = m_pos;
        bool escaped = false;
        while (!atEnd()) {
            const char c = m_in[m_pos++];
            if (c == ')') {
                *out = Value(escaped ? Value::Escaped : Value::Plain, quint32(start),
                             quint32(m_pos - 1 - start));
                return true;
            }
            if (c == '\\') {
                escaped = true;
                if (atEnd())
                    break;
                const char next = m_in[m_pos++];
                if (next == '\r' || next == '\n') {
                    const char pair = next == '\r' ? '\n' : '\r';
                    if (!atEnd() && peek() == pair)
                        ++m_pos;
                }
            } else if (c == '$') {
                escaped = true;
                if (m_pos + 2 > m_end)
                    break;
                if (hexValue(m_in[m_pos]) < 0 || hexValue(m_in[m_pos + 1]) < 0)
                    return fail(QStringLiteral("a \"$\" escape without two hex digits"));
                m_pos += 2;
            }
        }
        return fail(QStringLiteral("the text ends inside a value"));
    }

    // After "(": "column=literal)" or "column^atom[:scope])".
    bool cell(int *column, Value *value)
    {
        skipSpace();
        Name name;
        if (!columnOrName(&name, "column"))
            return false;
        *column = columnOf(name);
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
            Name scope;
            if (!columnOrName(&scope, "atom scope"))
                return false;
            // Only the atom scope "c" selects column atoms; any other scope, or none, looks the id
            // up among value atoms.
            inColumns = scope.text == "c";
        }
        if (!(inColumns ? atom(m_columnAtoms, id, value) : atom(m_valueAtoms, id, value)))
            return false;
        // A literal value consumes its own ")"; after an atom reference it is read here.
        return expect(')', "a cell");
    }

    // After "<": an optional "<(a=c)>" meta naming the atom scope, then "(hex=value)" atoms.
    bool dictionary()
    {
        // A meta cell "a" whose value is "c" makes every atom in this dictionary a column atom
        // rather than a value atom.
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
                int key = kOtherColumn;
                Value value;
                if (!cell(&key, &value))
                    return false;
                if (key == kAtomScopeKey)
                    columns = view(value) == "c";
            }
        }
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
            Value value;
            skipSpace();
            if (!hex(&id, "atom") || !expect('=', "an atom") || !literal(&value))
                return false;
            // A repeated id replaces the earlier definition for cells read later; cells already
            // read keep the Value they took.
            if (!(columns ? m_columnAtoms.define(m_budget, id, value)
                          : m_valueAtoms.define(m_budget, id, value)))
                return outOfBudget();
        }
    }

    // A meta block of a row or table, up to its closing byte: its cells, of which only a table's
    // kind is kept; other bytes (row ids of a table's meta row) are passed over.
    bool meta(char close, Value *kind)
    {
        // Bare row ids and scopes in a table's meta are passed over byte by byte. Only a byte that
        // ends a name and is none of ":", "^", "(" or the closing byte is an error.
        for (;;) {
            skipSpace();
            if (atEnd())
                return fail(QStringLiteral("the text ends inside a meta block"));
            const char c = m_in[m_pos++];
            if (c == close)
                return true;
            if (c == '(') {
                int key = kOtherColumn;
                Value value;
                if (!cell(&key, &value))
                    return false;
                // kind is non-null only for a table's meta; a later "k" cell in the same block
                // replaces an earlier one.
                if (kind && key == kKindKey)
                    *kind = value;
            } else if (hexValue(c) >= 0 || c == ':' || c == '^' || !endsName(c)) {
                continue;
            } else {
                return fail(QStringLiteral("unexpected byte in a meta block"));
            }
        }
    }

    // Finds a row by (scope, id) or appends a new empty one, so a row first named in a table's
    // list and filled later is the same row. The index slot stores the row's position.
    bool rowOf(quint32 scope, quint64 id, quint32 *out)
    {
        Chunked<Document::Row> &rows = m_doc.m_rows;
        const size_t hash = keyHash(scope, id);
        if (const IndexSlot *slot = m_rowIndex.find(hash, [&](const IndexSlot &s) {
                return rows[s.index].id == id && rows[s.index].scope == scope;
            })) {
            *out = slot->index;
            return true;
        }
        *out = quint32(rows.size());
        Document::Row row;
        row.id = id;
        row.scope = scope;
        if (!rows.push(m_budget, row) ||
            !m_rowIndex.insert(m_budget, hash, IndexSlot{*out}, [&rows](const IndexSlot &s) {
                return keyHash(rows[s.index].scope, rows[s.index].id);
            }))
            return outOfBudget();
        return true;
    }

    bool tableOf(quint32 scope, quint64 id, quint32 *out)
    {
        Chunked<Document::Table> &tables = m_doc.m_tables;
        const size_t hash = keyHash(scope, id);
        if (const IndexSlot *slot = m_tableIndex.find(hash, [&](const IndexSlot &s) {
                return tables[s.index].id == id && tables[s.index].scope == scope;
            })) {
            *out = slot->index;
            return true;
        }
        *out = quint32(tables.size());
        Document::Table table;
        table.id = id;
        table.scope = scope;
        if (!tables.push(m_budget, std::move(table)) ||
            !m_tableIndex.insert(m_budget, hash, IndexSlot{*out}, [&tables](const IndexSlot &s) {
                return keyHash(tables[s.index].scope, tables[s.index].id);
            }))
            return outOfBudget();
        return true;
    }

    // Kept cells of a row live in a block made at its first one.
    bool setCell(quint32 row, int column, Value value)
    {
        // A row without a block ignores an absent value, as with a cut cell on a fresh row. The
        // first kept value makes one absent Value per kept column, and later values overwrite in
        // place.
        Document::Row &r = m_doc.m_rows[row];
        if (r.cells == kNone) {
            if (value.isAbsent())
                return true;
            r.cells = quint32(m_doc.m_cells.size());
            for (int i = 0; i < m_doc.m_columns; ++i) {
                if (!m_doc.m_cells.push(m_budget, Value()))
                    return outOfBudget();
            }
        }
        m_doc.m_cells[r.cells + quint32(column)] = value;
        return true;
    }

    void clearCells(quint32 row)
    {
        // The block stays, so a later value reuses it.
        const quint32 first = m_doc.m_rows[row].cells;
        if (first == kNone)
            return;
        for (int i = 0; i < m_doc.m_columns; ++i)
            m_doc.m_cells[first + quint32(i)] = Value();
    }

    MemberSlot *member(quint32 table, quint32 row)
    {
        return m_members.find(memberHash(table, row), [&](const MemberSlot &s) {
            return s.table == table && s.row == row;
        });
    }
    static size_t memberHashOf(const MemberSlot &s) { return memberHash(s.table, s.row); }

    // A row keeps the place it was first added at; one cut and added again goes to the end.
    bool placeInTable(quint32 table, quint32 row, bool cut)
    {
        // A row outside any table only has its cells updated.
        if (table == kNone)
            return true;
        Document::Table &t = m_doc.m_tables[table];
        MemberSlot *known = member(table, row);
        // A cut entry becomes kNone and leaves the member index. Compaction runs when entries
        // exceed twice the live rows plus 16: 40 entries with 12 live wait (40 > 40 is false),
        // while with 11 live (40 > 38) they compact.
        if (cut) {
            if (known) {
                t.rows[known->place] = kNone;
                --t.live;
                m_members.erase(known, memberHashOf);
                if (t.rows.size() > 2 * size_t(t.live) + 16)
                    compact(table, true);
            }
            return true;
        }
        // A row already in the table keeps its first place.
        if (known)
            return true;
        // The new block plus 16 bytes of allocator overhead is charged before reserve, and the old
        // one given back after. At capacity 4 the next push charges 8*4+16 = 48 bytes and gives
        // back 32.
        if (t.rows.size() == t.rows.capacity()) {
            // Counted with what the allocator adds to a block; the old block is freed after.
            const size_t old = t.rows.capacity();
            const size_t wanted = std::max<size_t>(4, old * 2);
            if (!m_budget.take(qsizetype(wanted * sizeof(quint32) + 16)))
                return outOfBudget();
            t.rows.reserve(wanted);
            if (old)
                m_budget.give(qsizetype(old * sizeof(quint32) + 16));
        }
        t.rows.push_back(row);
        ++t.live;
        // The member index lets a later cut find this entry without scanning the list.
        if (!m_members.insert(m_budget, memberHash(table, row),
                              MemberSlot{table, row, quint32(t.rows.size() - 1)}, memberHashOf))
            return outOfBudget();
        return true;
    }

    // Closes the holes that cuts left, keeping the order.
    void compact(quint32 table, bool keepPlaces)
    {
        // With keepPlaces each survivor's place is rewritten, keeping the member index right while
        // parsing goes on.
        Document::Table &t = m_doc.m_tables[table];
        if (t.rows.size() == t.live)
            return;
        size_t to = 0;
        for (const quint32 row : t.rows) {
            if (row == kNone)
                continue;
            if (keepPlaces)
                member(table, row)->place = quint32(to);
            t.rows[to++] = row;
        }
        t.rows.resize(to);
    }

    void cutAllRows(quint32 table)
    {
        Document::Table &t = m_doc.m_tables[table];
        // Entries already cut are kNone and have left the member index, so only live rows are
        // erased from it.
        for (const quint32 row : t.rows) {
            if (row != kNone)
                m_members.erase(member(table, row), memberHashOf);
        }
        t.rows.clear();
        t.live = 0;
    }

    // After "[": "[-id:scope (col=value) -(col=) ...]". "-" before the id replaces every cell.
    bool row(quint32 table, quint32 tableScope, bool cutFromTable)
    {
        skipSpace();
        bool cutAll = false;
        if (!atEnd() && peek() == '-') {
            cutAll = true;
            ++m_pos;
        }
        quint32 scope = 0;
        quint64 id = 0;
        quint32 index = 0;
        if (!oid(&scope, &id, tableScope, "row") || !rowOf(scope, id, &index))
            return false;
        // Cells are cleared before the new ones are read, so "[-1 (subject=x)]" leaves only
        // subject set. A row cut from its table still has its cells read and set.
        if (cutAll)
            clearCells(index);
        if (!placeInTable(table, index, cutFromTable))
            return false;
        bool cutNext = false;
        for (;;) {
            skipSpace();
            if (atEnd())
                return fail(QStringLiteral("the text ends inside a row"));
            const char c = m_in[m_pos++];
            if (c == ']')
                return true;
            // A "-" applies to the next cell only: that column is cleared and its written value
            // ignored.
            if (c == '-') {
                cutNext = true;
            } else if (c == '(') {
                int column = kOtherColumn;
                Value value;
                if (!cell(&column, &value))
                    return false;
                // Cells of columns that are not kept are parsed and dropped.
                if (column >= 0 && !setCell(index, column, cutNext ? Value() : value))
                    return false;
                cutNext = false;
            } else if (c == '[') {
                // A row's own meta is checked for syntax only.
                if (!meta(']', nullptr))
                    return false;
            } else {
                return fail(QStringLiteral("unexpected byte in a row"));
            }
        }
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
        quint32 scope = 0;
        quint64 id = 0;
        quint32 index = 0;
        if (!oid(&scope, &id, kNoScope, "table") || !tableOf(scope, id, &index))
            return false;
        // "-" before the id empties the table's list before the rest of the table is read.
        if (cutAll)
            cutAllRows(index);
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
                Value kind;
                if (!meta('}', &kind))
                    return false;
                // An absent kind leaves an earlier kind in place.
                if (!kind.isAbsent())
                    m_doc.m_tables[index].kind = kind;
            } else if (c == '[') {
                ++m_pos;
                if (!row(index, scope, cutNext))
                    return false;
            } else if (hexValue(c) >= 0) {
                quint32 rowScope = 0;
                quint64 rowId = 0;
                quint32 rowIndex = 0;
                if (!oid(&rowScope, &rowId, scope, "row") || !rowOf(rowScope, rowId, &rowIndex) ||
                    !placeInTable(index, rowIndex, cutNext))
                    return false;
            } else {
                return fail(QStringLiteral("unexpected byte in a table"));
            }
            // cutNext lasts for one item only.
            cutNext = false;
        }
    }

    // After "@": "$${id{@ ... @$$}id}@" commits, "@$$}~~}@" aborts. A group without its end is
    // left out, as Thunderbird leaves it out.
    bool group()
    {
        // Transactions do not nest. The body ends at the first "@$$}" after it. With no such mark
        // the rest of the text is an unfinished group, flagged and skipped. An abort mark "~~}@"
        // skips the body. Otherwise the end id must match the start id, and the body is parsed by
        // narrowing m_end to the close mark, after which m_end and m_pos are restored to go on
        // past "}@".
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
        // The search is limited to the current end.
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

    // Returns true only on reaching the end of the current range, which is the whole text or a
    // group's body.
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
                ok = row(kNone, kNoScope, false);
                break;
            case '{':
                ok = table();
                break;
            case '@':
                ok = group();
                break;
            default:
                // Steps back so the error's offset points at the unexpected byte.
                --m_pos;
                ok = fail(QStringLiteral("unexpected byte"));
            }
            if (!ok)
                return false;
        }
    }

    // The scope of rows and tables written without one, interned first.
    static constexpr quint32 kNoScope = 0;

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    qsizetype m_end;
    bool m_inGroup = false;
    QString m_error;
    // Held by reference: the caller's budget and column list must outlive the parser.
    Budget &m_budget;
    const QList<QByteArray> &m_columns;
    QByteArray m_scratch;
    Dictionary<ColumnAtom> m_columnAtoms;
    Dictionary<ValueAtom> m_valueAtoms;
    QHash<QByteArray, quint32> m_scopeIndex;
    FlatHash<IndexSlot> m_rowIndex;
    FlatHash<IndexSlot> m_tableIndex;
    FlatHash<MemberSlot> m_members;
    Document m_doc;
};

Result<Document> Document::parse(QByteArrayView text, const QList<QByteArray> &columns,
                                 Budget &budget)
{
    // Checked before any work, so an oversized text costs nothing.
    if (text.size() > kMaxBytes)
        return Result<Document>::failure(
            QStringLiteral("the Mork file is larger than %1 MB").arg(kMaxBytes / 1024 / 1024));
    try {
        Parser parser(text, columns, budget);
        auto doc = parser.run();
        // What the caller makes from the document has their room.
        budget.give(parser.indexBytes());
        return doc;
    } catch (const std::bad_alloc &) {
        // The budget keeps real files far from this; a machine short of memory may not be.
        return Result<Document>::failure(
            QStringLiteral("there is not enough memory to read the Mork file"));
    }
}

// Sorted by scope name, then id, not by the order in the text, so a caller taking the first table
// gets the same one however the file was written.
std::vector<quint32> Document::tablesOfKind(QByteArrayView kind) const
{
    std::vector<quint32> out;
    for (size_t t = 0; t < m_tables.size(); ++t) {
        const Value k = m_tables[t].kind;
        // Kinds are plain names: compared where they stand, without a copy.
        if (k.kind() == Value::Plain ? m_text.sliced(k.offset(), k.length()) == kind
                                     : bytes(k) == kind)
            out.push_back(quint32(t));
    }
    std::sort(out.begin(), out.end(), [this](quint32 a, quint32 b) {
        const Table &x = m_tables[a];
        const Table &y = m_tables[b];
        if (x.scope != y.scope)
            return m_scopes[x.scope] < m_scopes[y.scope];
        return x.id < y.id;
    });
    return out;
}

std::span<const quint32> Document::rowsOf(quint32 table) const
{
    // The span views the table's own vector, valid as long as the Document.
    return m_tables[table].rows;
}

Value Document::cell(quint32 row, int column) const
{
    // A row with no kept value reads as absent in every column. column must be below the number of
    // kept columns.
    const quint32 first = m_rows[row].cells;
    return first == kNone ? Value() : m_cells[first + quint32(column)];
}

// max limits the output, not the input: an escaped "a$41b" with max 2 gives "aA". A negative max
// takes all.
QByteArray Document::bytes(Value value, qsizetype max) const
{
    switch (value.kind()) {
    case Value::Plain:
        return m_text
            .sliced(value.offset(),
                    max < 0 ? value.length() : std::min<qsizetype>(value.length(), max))
            .toByteArray();
    case Value::Byte:
        // A one-byte atom keeps its byte in the offset field.
        return max == 0 ? QByteArray() : QByteArray(1, char(value.offset()));
    case Value::Escaped:
        return unescape(m_text.sliced(value.offset(), value.length()), max);
    case Value::Absent:
        break;
    }
    return {};
}

} // namespace sonavell::mork
