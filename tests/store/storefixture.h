/*
 * Helpers for mail stores kept as plain files. StoreFixture owns a temporary folder, writes files
 * and folders into it, and hands out an OpenFormatClient rooted there; the folder and everything
 * in it go away with the fixture. fingerprint turns a folder into a map from relative path to
 * content hash, size and modification time, so two calls can be compared. listedRows and
 * listedTree read the captions and unread flags out of an ItemArray filled by the header loaders,
 * leaving out rows without a caption.
 */
#pragma once

#include "common/itemarray.h"
#include "items/headerloaders.h"
#include "items/itemkinds.h"
#include "platform/openstore/openformatstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

// A mail store made of files in a temporary folder.
class StoreFixture
{
public:
    QString root() const { return m_dir.path(); }
    void write(const QString &relative, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(relative);
        // Parent folders are made first, so relative may name a nested path such as a mail under
        // Inbox/cur.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // QVERIFY inside a helper returns only from the helper; the calling test goes on unless it
        // checks QTest::currentTestFailed().
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void mkdir(const QString &relative) { QDir().mkpath(m_dir.filePath(relative)); }
    sonavell::OpenFormatClient client() const
    {
        const QString r = root();
        // The client asks for its root through this callback, which holds its own copy of the
        // path.
        return sonavell::OpenFormatClient([r] { return r; });
    }

private:
    QTemporaryDir m_dir;
};

// Every file under root with its checksum, size and modification time.
inline QMap<QString, QString> fingerprint(const QString &root)
{
    QMap<QString, QString> result;
    // Hidden and System also take in dot files and special entries that a plain Files listing
    // leaves out.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A file that cannot be opened still gets an entry, with this marker in place of its hash.
        QString sum = QStringLiteral("unreadable");
        if (f.open(QIODevice::ReadOnly))
            sum = QString::fromLatin1(
                QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        const QFileInfo info(path);
        // The value reads "hash size time", so a change to any of the three changes the entry.
        result.insert(QDir(root).relativeFilePath(path),
                      sum + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ') +
                          info.lastModified().toString(Qt::ISODateWithMs));
    }
    return result;
}

// Captions of the listed rows, unread mail marked with "*".
inline QStringList listedRows(const sonavell::ItemArray &items)
{
    using namespace sonavell;
    QStringList rows;
    for (int r = 0; r < items.rowCount(); ++r) {
        const QString caption = items.cell(r, HeaderColumn::Caption).toString();
        // Rows with an empty caption are left out of the list.
        if (caption.isEmpty())
            continue;
        rows.append(
            (items.cell(r, HeaderColumn::UnRead).toBool() ? QStringLiteral("*") : QString()) +
            caption);
    }
    return rows;
}

// Every row of every folder: ID, unread state and caption, as the tree gets them.
inline QStringList listedTree(sonavell::MailClient &client)
{
    using namespace sonavell;
    QStringList rows;
    // Each kind adds a heading line, marked " failed" when its loader fails, followed by its rows
    // as "ID caption".
    for (const ItemKindRow &kind : ItemKinds()) {
        ItemArray items;
        const Status loaded = kind.headerLoader(client, items);
        rows.append(kind.commandName + (loaded ? QString() : QStringLiteral(" failed")));
        for (int r = 0; r < items.rowCount(); ++r) {
            const QString caption = items.cell(r, HeaderColumn::Caption).toString();
            if (caption.isEmpty())
                continue;
            rows.append(
                items.cell(r, HeaderColumn::EntryID).toString() + QLatin1Char(' ') +
                (items.cell(r, HeaderColumn::UnRead).toBool() ? QStringLiteral("*") : QString()) +
                caption);
        }
    }
    return rows;
}
