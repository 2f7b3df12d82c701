/*
 * Builds test fixtures around the open-format store and checks what the details code produces from
 * it. DetailsStore owns a temporary folder, fills it with fixture files or bytes a test adds, and
 * hands out a client rooted there. The free helpers then check results: compareGolden matches text
 * against a golden file, and detailLines renders a layout's named rows as escaped "name = value"
 * lines. checkTypes, with isSoundText, checks each value cell against the type its layout row
 * declares. entryIdAt walks a client's MAPI namespace to an item's entry ID and returns an empty
 * string at any missing step.
 */
#pragma once

#include "common/itemarray.h"
#include "items/detaillayouts.h"
#include "items/itemdetails.h"
#include "platform/openstore/openformatstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <span>

// A store in a temporary folder, made of the fixture files and whatever a test adds.
class DetailsStore
{
public:
    // The folder lives only as long as this object, because QTemporaryDir removes it on
    // destruction, so anything reading from root() must not outlive the store.
    QString root() const { return m_dir.path(); }

    // Relative paths may name subfolders, whose missing parents are created first; an invalid
    // (default) modified time leaves the file time as the write set it.
    void write(const QString &relative, const QByteArray &bytes,
               const QDateTime &modified = QDateTime())
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // QVERIFY returns from this void helper on failure, so the test fails instead of writing
        // on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Flushing before setting the time keeps a pending buffered write at close from moving the
        // modification time again.
        f.flush();
        if (modified.isValid())
            QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    // A missing fixture aborts the whole run through qFatal rather than failing a single test.
    static QByteArray data(const QString &name)
    {
        QFile f(QStringLiteral(SONAVELL_SOURCE_DIR "/tests/details/data/") + name);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("missing fixture %s", qPrintable(name));
        return f.readAll();
    }

    // The fixture items, one of each kind with every field its format carries, plus a plain
    // mail and an all-day event.
    void writeFixtures()
    {
        // Both mail files get this one fixed time, so their timestamps do not depend on when the
        // test runs.
        const QDateTime modified(QDate(2026, 1, 7), QTime(10, 0), Qt::UTC);
        // Maildir-style names: "cur" holds delivered mail, and the letters after ":2," are flags,
        // F and S here against S alone in the plain mail.
        write(QStringLiteral("Inbox/cur/1767687330.M1P1.fixture:2,FS"),
              data(QStringLiteral("mail.eml")), modified);
        write(QStringLiteral("Inbox/cur/1767700000.M2P1.fixture:2,S"),
              "From: Ann Example <ann@example.com>\nSubject: Plain\nDate: Tue, 6 Jan 2026 "
              "12:00:00 +0000\n\nNothing else.\n",
              modified);
        QByteArray calendar = data(QStringLiteral("Calendar.ics"));
        // The all-day event is spliced in before the closing line, so it relies on the fixture
        // ending in "END:VCALENDAR" with CRLF; otherwise replace matches nothing and the event is
        // silently missing.
        calendar.replace("END:VCALENDAR\r\n",
                         "BEGIN:VEVENT\r\nUID:event-2@example.org\r\nDTSTAMP:20260105T080000Z\r\n"
                         "DTSTART;VALUE=DATE:20260501\r\nDTEND;VALUE=DATE:20260502\r\n"
                         "SUMMARY:Founders' Day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        write(QStringLiteral("Calendar.ics"), calendar);
        write(QStringLiteral("Tasks.ics"), data(QStringLiteral("Tasks.ics")));
        write(QStringLiteral("Notes.ics"), data(QStringLiteral("Notes.ics")));
        write(QStringLiteral("Contacts.vcf"), data(QStringLiteral("Contacts.vcf")));
    }

    // The lambda captures the path by value, not the store, but the folder it names still
    // disappears with the store.
    sonavell::OpenFormatClient client() const
    {
        const QString r = root();
        return sonavell::OpenFormatClient([r] { return r; });
    }

private:
    QTemporaryDir m_dir;
};

// Compares text with a golden file of tests/details/data/golden, or rewrites the file when
// SONAVELL_UPDATE_GOLDEN is set.
inline void compareGolden(const QString &actual, const QString &name)
{
    const QString path = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/details/data/golden/") + name;
    QFile file(path);
    // With the variable set, the golden file is first overwritten with actual, so the comparison
    // below passes by construction.
    if (qEnvironmentVariableIsSet("SONAVELL_UPDATE_GOLDEN")) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(actual.toUtf8());
        file.close();
    }
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // Comparing lists of lines rather than whole strings makes QCOMPARE report the index of the
    // first differing line.
    QCOMPARE(actual.split(QLatin1Char('\n')),
             QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')));
}

// The entry ID of the item at a position of a default folder.
inline QString entryIdAt(sonavell::MailClient &client, sonavell::DefaultFolder folder, int position)
{
    // Each lookup result is tested before it is dereferenced.
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        return {};
    auto f = (*session)->defaultFolder(folder);
    if (!f)
        return {};
    auto item = (*f)->item(position);
    return item ? (*item)->entryId() : QString();
}

// One line per named row, as the inspector prints it.
inline QStringList detailLines(const sonavell::ItemArray &items,
                               std::span<const sonavell::DetailRow> layout)
{
    QStringList lines;
    for (const sonavell::DetailRow &row : layout) {
        // Unnamed rows are skipped, so there can be fewer lines than layout rows.
        if (!row.name)
            continue;
        QString value = sonavell::LocateValueInItemArray(items, QLatin1String(row.name));
        // Backslash is escaped first, or the backslashes added for \r, \n and \t would be doubled;
        // a real newline in "a<LF>b" prints as a\nb, while a literal backslash-n prints as a\\nb,
        // keeping the two distinct.
        value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        lines.append(QLatin1String(row.name) + QStringLiteral(" = ") + value);
    }
    return lines;
}

// Text that survives a round trip through UTF-8, without NULs.
inline bool isSoundText(const QString &text)
{
    if (text.contains(QChar(0)))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate followed by a low one is a single character and is stepped over as a
        // pair; for example U+1F600 as D83D DE00 passes, but D83D alone fails below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return false;
    }
    // The round trip catches anything else that UTF-8 encoding would change.
    return QString::fromUtf8(text.toUtf8()) == text;
}

// Every value cell holds the type its layout row names, or nothing.
inline QString checkTypes(const sonavell::ItemArray &items,
                          std::span<const sonavell::DetailRow> layout)
{
    using namespace sonavell;
    // The table needs exactly one row per layout row, unnamed rows included, and
    // DetailColumn::Count columns; a shape mismatch stops checking at once.
    if (items.rowCount() != static_cast<int>(layout.size()) ||
        items.columnCount() != DetailColumn::Count)
        return QStringLiteral("table shape");
    for (int r = 0; r < items.rowCount(); ++r) {
        const QVariant v = items.cell(r, DetailColumn::Value);
        const QString name = QLatin1String(layout[r].name);
        if (items.cell(r, DetailColumn::Name).toString() != name)
            return QStringLiteral("name of row %1").arg(r);
        // An invalid variant means no value and is accepted for every row type.
        if (!v.isValid())
            continue;
        switch (layout[r].value) {
        case DetailValue::None:
            return name + QStringLiteral(": value in a row without one");
        case DetailValue::Text:
            if (v.typeId() != QMetaType::QString || !isSoundText(v.toString()))
                return name + QStringLiteral(": not sound text");
            break;
        case DetailValue::Date: {
            const QDateTime d = v.toDateTime();
            // The date must be a QDateTime, valid, and in a year from 1601 to 4500 inclusive.
            if (v.typeId() != QMetaType::QDateTime || !d.isValid() || d.date().year() < 1601 ||
                d.date().year() > 4500)
                return name + QStringLiteral(": not a real date");
            break;
        }
        case DetailValue::Bool:
            if (v.typeId() != QMetaType::Bool)
                return name + QStringLiteral(": not a flag");
            break;
        case DetailValue::Int:
        // Minutes rows pass the same whole-number check as Int rows.
        case DetailValue::Minutes:
            if (v.typeId() != QMetaType::Int)
                return name + QStringLiteral(": not a whole number");
            break;
        }
    }
    // An empty result means every row passed; callers test isEmpty.
    return {};
}
