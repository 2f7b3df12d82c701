/*
 * Builds on-disk stores for the startup benchmarks from generated text, so every run sees the same
 * content. generateBenchStore writes a Maildir Inbox, one iCalendar file holding events, tasks and
 * journal notes, and one vCard file, sized by a BenchStoreSize. generateBenchProfile writes a
 * Thunderbird-style profile whose mbox Inbox is built from the same benchMail bodies, and copies
 * its other files from a fixture directory. Neither clears root first.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "../../tests/store/morkwriter.h"

// Writes a store the size of a busy user's: Maildir inbox, one calendar, one address book.
struct BenchStoreSize
{
    // Tasks and notes go into the same calendar file as the events, not into files of their own.
    int mails = 50000;
    int events = 5000;
    int contacts = 5000;
    int tasks = 2000;
    int notes = 2000;
};

// Opening WriteOnly truncates an existing file; if the open fails, nothing is written or reported,
// and the store simply lacks that file.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// One mail of the bench stores: a third multipart with HTML, the rest plain text.
inline QByteArray benchMail(int i)
{
    const QByteArray paragraph =
        "Thanks for the notes from Tuesday. I went through the figures again and the totals for "
        "the second quarter look right to me, apart from the travel line, which still counts the "
        "March conference twice. Could you check it before Friday?\n\n";
    QByteArray m;
    // The sender cycles through 700 addresses and the minute runs from 10 to 59, while the
    // Message-ID and subject number are unique per i. For i = 4 the mail is from sender4 at 10:14,
    // in plain text with six paragraphs. For i = 3 it is multipart, with four paragraphs in each
    // part.
    m += "Return-Path: <sender" + QByteArray::number(i % 700) + "@example.com>\n";
    m += "Received: from mx.example.com by mail.example.org; Mon, 5 Jan 2026 10:00:00 +0000\n";
    m += "Date: Mon, 5 Jan 2026 10:" + QByteArray::number(10 + i % 50) + ":00 +0100\n";
    m += "From: Sender " + QByteArray::number(i % 700) + " <sender" + QByteArray::number(i % 700) +
         "@example.com>\n";
    m += "To: Reader <reader@example.org>\n";
    m += "Subject: =?UTF-8?Q?Quarterly_figures_=E2=80=94_part?= " + QByteArray::number(i) + "\n";
    m += "Message-ID: <" + QByteArray::number(i) + "@example.com>\nMIME-Version: 1.0\n";
    if (i % 3 == 0) {
        m += "Content-Type: multipart/alternative; boundary=\"bnd\"\n\n--bnd\n"
             "Content-Type: text/plain; charset=UTF-8\n\n";
        m += paragraph.repeated(4);
        m += "--bnd\nContent-Type: text/html; charset=UTF-8\n\n<html><body><p>";
        m += paragraph.repeated(4);
        m += "</p></body></html>\n--bnd--\n";
    } else {
        m += "Content-Type: text/plain; charset=UTF-8\n\n";
        m += paragraph.repeated(6);
    }
    return m;
}

inline void generateBenchStore(const QString &root, const BenchStoreSize &size)
{
    QDir().mkpath(root + QStringLiteral("/Inbox/cur"));
    QDir().mkpath(root + QStringLiteral("/Inbox/new"));
    QDir().mkpath(root + QStringLiteral("/Inbox/tmp"));
    for (int i = 0; i < size.mails; ++i) {
        const QByteArray m = benchMail(i);
        // For i = 7 the file is cur/1700000007.M7P1.bench:2,S, marked seen; every tenth mail (i =
        // 0, 10, ...) lands in new with no flag suffix.
        const QString name = QStringLiteral("%1.M%2P1.bench").arg(1700000000 + i).arg(i);
        writeFile(root + (i % 10 == 0
                              ? QStringLiteral("/Inbox/new/") + name
                              : QStringLiteral("/Inbox/cur/") + name + QStringLiteral(":2,S")),
                  m);
    }

    QByteArray cal = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
    for (int i = 0; i < size.events; ++i) {
        // The day cycles from 01 to 28 and the month advances every 28 events, wrapping after 12.
        // For example, i = 30 gives day 03, month 02, so DTSTART reads 20260203T093000.
        const QByteArray day = QByteArray::number(1 + i % 28).rightJustified(2, '0');
        const QByteArray month = QByteArray::number(1 + (i / 28) % 12).rightJustified(2, '0');
        cal += "BEGIN:VEVENT\r\nUID:ev" + QByteArray::number(i) +
               "@bench\r\nDTSTAMP:20260101T000000Z\r\n"
               "SUMMARY:Project meeting " +
               QByteArray::number(i) +
               "\r\n"
               "DTSTART;TZID=Europe/Berlin:2026" +
               month + day + "T0930" +
               "00\r\n"
               "DTEND;TZID=Europe/Berlin:2026" +
               month + day + "T1030" +
               "00\r\n"
               "LOCATION:Room 4\r\nDESCRIPTION:Agenda: figures\\, travel\\, next "
               "steps.\r\nEND:VEVENT\r\n";
    }
    // Tasks and notes are appended to the open VCALENDAR, so its END line has to follow all three
    // loops.
    for (int i = 0; i < size.tasks; ++i)
        cal += "BEGIN:VTODO\r\nUID:td" + QByteArray::number(i) +
               "@bench\r\nDTSTAMP:20260101T000000Z\r\n"
               "SUMMARY:Task " +
               QByteArray::number(i) +
               "\r\nDUE:20260301T170000Z\r\n"
               "PERCENT-COMPLETE:40\r\nEND:VTODO\r\n";
    for (int i = 0; i < size.notes; ++i)
        cal += "BEGIN:VJOURNAL\r\nUID:jn" + QByteArray::number(i) +
               "@bench\r\nDTSTAMP:20260101T000000Z\r\n"
               "SUMMARY:Note " +
               QByteArray::number(i) + "\r\nDESCRIPTION:Remember the figures.\r\nEND:VJOURNAL\r\n";
    cal += "END:VCALENDAR\r\n";
    writeFile(root + QStringLiteral("/Calendar.ics"), cal);

    QByteArray cards;
    for (int i = 0; i < size.contacts; ++i)
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person" + QByteArray::number(i) +
                 ";Alex;;;\r\n"
                 "FN:Alex Person" +
                 QByteArray::number(i) +
                 "\r\nORG:Example Ltd\r\n"
                 "TEL;TYPE=WORK,VOICE:+1 555 0100\r\nEMAIL;TYPE=INTERNET:alex" +
                 QByteArray::number(i) +
                 "@example.com\r\n"
                 "ADR;TYPE=WORK:;;1 Main St;Springfield;IL;62701;USA\r\nEND:VCARD\r\n";
    writeFile(root + QStringLiteral("/Contacts.vcf"), cards);
}

// A Thunderbird profile of mails in Local Folders' mbox Inbox, with the summary Thunderbird
// keeps beside it (in the fixture profiles' format: a tenth unread, a fifth deleted but not yet
// compacted away), and the fixture's calendar and address book.
inline void generateBenchProfile(const QString &root, int mails, const QString &fixture)
{
    const QString folder = root + QStringLiteral("/Mail/Local Folders");
    QDir().mkpath(folder);
    QDir().mkpath(root + QStringLiteral("/calendar-data"));
    QFile::copy(fixture + QStringLiteral("/prefs.js"), root + QStringLiteral("/prefs.js"));
    QFile::copy(fixture + QStringLiteral("/abook.sqlite"), root + QStringLiteral("/abook.sqlite"));
    QFile::copy(fixture + QStringLiteral("/calendar-data/local.sqlite"),
                root + QStringLiteral("/calendar-data/local.sqlite"));
    QByteArray mbox;
    QList<SummaryRow> rows;
    for (int i = 0; i < mails; ++i) {
        // Every fifth mail (i = 4, 9, ...) is deleted, and every tenth (i = 1, 11, ...) lacks the
        // 0x1 bit; the two sets never overlap. For example, i = 4 gives flags 0x9, written as
        // 0009.
        const bool deleted = i % 5 == 4;
        const quint32 flags = (i % 10 == 1 ? 0 : 0x1) | (deleted ? 0x8 : 0);
        // The offset is taken before the From line is appended, so it points at the message's
        // separator line.
        const qint64 offset = mbox.size();
        mbox += "From - Mon Jan  5 10:00:00 2026\nX-Mozilla-Status: " +
                QByteArray::number(flags, 16).rightJustified(4, '0') +
                "\nX-Mozilla-Status2: 00000000\n" + benchMail(i) + '\n';
        // Deleted mails stay in the mbox bytes but get no row, so the 1-based row keys have gaps.
        if (!deleted)
            rows.append({quint32(i + 1), flags, "Quarterly figures part " + QByteArray::number(i),
                         QByteArray::number(i) + "@example.com", QByteArray::number(offset)});
    }
    writeFile(folder + QStringLiteral("/Inbox"), mbox);
    writeFile(folder + QStringLiteral("/Inbox.msf"), morkSummary(rows, mbox.size()));
}
