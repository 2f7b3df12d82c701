// An IMAP account as a GNOME user has it, made here by the real programs (imap-account.py): a
// Dovecot server on 127.0.0.1, messages put there by an IMAP client, and Evolution's own mail
// library keeping the Inbox for offline use. The account is the data server's default mail
// account (under the private bus of with-private-bus.sh); its Inbox is read as Evolution shows it.
// With SONAVELL_IMAP_GOA set, the account is added through GNOME Online Accounts instead, whose
// daemon and the data server's registry make its sources, as on a GNOME desktop.

#include "../filebytes.h"

#include "common/programfolder.h"
#include "platform/evolution/evolutiondataserver.h"
#include "platform/evolution/evolutionstore.h"
#include "platform/evolution/imapinbox.h"
#include "platform/openstore/listingcache.h"
#include "platform/storelocation.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace sonavell;

namespace {

const QString kGone = QStringLiteral("the item is no longer in the store");

struct Message
{
    const char *flags;
    QByteArray subjectHeader;
    QString shown; // the subject as Evolution shows it
    QByteArray extra;
};

// One of each kind of message a user's Inbox holds; "Junk" is the keyword Evolution's library
// takes for junk, "$Junk" one it keeps as a label only.
const QList<Message> &messages()
{
    static const QList<Message> all = {
        {"(\\Seen)", "Read one", QStringLiteral("Read one"), "Message-ID: <m1@example.org>\r\n"},
        {"(\\Flagged)", "Flagged one", QStringLiteral("Flagged one"),
         "Message-ID: <m2@example.org>\r\n"},
        {"(\\Deleted)", "Deleted one", QStringLiteral("Deleted one"),
         "Message-ID: <m3@example.org>\r\n"},
        {"(Junk)", "Junk one", QStringLiteral("Junk one"), "Message-ID: <m4@example.org>\r\n"},
        {"($Junk)", "Labelled junk", QStringLiteral("Labelled junk"),
         "Message-ID: <m5@example.org>\r\n"},
        {"()", "Without an ID", QStringLiteral("Without an ID"), ""},
        {"()", "=?UTF-8?B?w4RyZ2VyIMO8YmVyIEdyw7zDn2U=?=", QStringLiteral("Ärger über Grüße"),
         "Message-ID: <m7@example.org>\r\n"},
        {"(\\Seen)", "With an attachment", QStringLiteral("With an attachment"),
         "Message-ID: <m8@example.org>\r\n"},
    };
    return all;
}

QByteArray messageText(int i)
{
    const Message &m = messages()[i];
    const QByteArray n = QByteArray::number(i + 1);
    QByteArray text = "From: Sender " + n + " <s" + n + "@example.org>\r\nTo: ann@example.org\r\n" +
                      "Subject: " + m.subjectHeader +
                      "\r\nDate: Mon, 5 Jan 2026 10:00:00 +0100\r\n" + m.extra +
                      "MIME-Version: 1.0\r\n";
    if (m.shown == QLatin1String("With an attachment"))
        return text +
               "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
               "Content-Type: text/plain; charset=UTF-8\r\n\r\nBody of message " +
               n +
               "\r\n--b\r\nContent-Type: application/pdf; name=plan.pdf\r\n"
               "Content-Disposition: attachment; filename=plan.pdf\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n";
    return text + "Content-Type: text/plain; charset=UTF-8\r\n\r\nBody of message " + n + "\r\n";
}

struct Row
{
    QString id;
    QString subject;
    bool unread = false;
    bool flagged = false;
    bool operator==(const Row &) const = default;
};

char *toString(const Row &r)
{
    return qstrdup(qPrintable(
        QStringLiteral("%1 unread=%2 flagged=%3").arg(r.subject).arg(r.unread).arg(r.flagged)));
}

// Every file under a folder with a digest of its bytes.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.append(
            path + QLatin1Char(' ') +
            QString::fromLatin1(
                QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha1).toHex()));
    }
    files.sort();
    return files;
}

} // namespace

class TestEvolutionImap : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_account = QStringLiteral("sonavell-test-imap");
    QString m_accountName = QStringLiteral("Ann at work");
    QString m_python, m_script;
    QProcess m_dovecot;
    quint16 m_port = 0;
    UserFolders m_user;
    std::unique_ptr<EvolutionDataServer> m_server;

    // Runs the fixture script; its standard output, or nothing with the reason in error.
    QByteArray fixture(const QStringList &args, QString *error = nullptr)
    {
        QProcess p;
        p.start(m_python, QStringList{m_script} + args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            if (error)
                *error = QString::fromUtf8(p.readAllStandardError());
            p.kill();
            p.waitForFinished();
            return {};
        }
        return p.readAllStandardOutput();
    }

    QString cache() const { return EvolutionMailCache(m_user, m_account); }

    // The library's own account of the Inbox after a synchronisation.
    QJsonArray sync(bool headersOnly)
    {
        QStringList args{QStringLiteral("sync"), QString::number(m_port), m_account,
                         m_user.cacheHome + QStringLiteral("/evolution/mail"),
                         m_user.dataHome + QStringLiteral("/evolution/mail")};
        if (headersOnly)
            args.append(QStringLiteral("--headers-only"));
        QString error;
        const QByteArray out = fixture(args, &error);
        if (out.isEmpty())
            qWarning("%s", qPrintable(error));
        return QJsonDocument::fromJson(out).array();
    }

    // Listed as the window lists it; with the cache when given, which is saved after.
    QList<Row> listInbox(QString *error = nullptr,
                         const std::shared_ptr<openstore::ListingCache> &cache = {})
    {
        const auto saved = qScopeGuard([&] {
            if (cache) {
                cache->save();
                QVERIFY(cache->wait());
            }
        });
        EvolutionClient client(m_user, *m_server, cache);
        QList<Row> rows;
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        if (!session)
            return rows;
        auto folder = (*session)->defaultFolder(DefaultFolder::Inbox);
        if (!folder) {
            if (error)
                *error = folder.error();
            return rows;
        }
        for (int i = 1; i <= (*folder)->count(); ++i) {
            auto item = (*folder)->item(i);
            if (!item) {
                if (error)
                    *error = item.error();
                continue;
            }
            rows.append({(*item)->entryId(),
                         (*item)->property(QStringLiteral("Subject")).toString(),
                         (*item)->property(QStringLiteral("UnRead")).toBool(),
                         (*item)->property(QStringLiteral("FlagStatus")).toInt() != 0});
        }
        return rows;
    }

    // Each listed message found again by its ID, under its subject: their texts.
    QStringList bodiesOf(const QList<Row> &rows)
    {
        QStringList bodies;
        EvolutionClient client(m_user, *m_server);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        for (const Row &r : rows) {
            auto item = session ? (*session)->itemFromId(r.id)
                                : Result<StoreItemPtr>::failure(session.error());
            if (!item)
                bodies.append(QStringLiteral("not found: ") + item.error());
            else if ((*item)->property(QStringLiteral("Subject")).toString() != r.subject)
                bodies.append(QStringLiteral("another message: ") + (*item)->defaultText());
            else
                bodies.append((*item)->property(QStringLiteral("Body")).toString().trimmed());
        }
        return bodies;
    }

    // What the reader must list: the library's messages less those deleted or junk.
    static QList<Row> expectedFrom(const QJsonArray &infos)
    {
        QList<Row> rows;
        for (const QJsonValue &v : infos) {
            const QJsonObject o = v.toObject();
            const auto flags = quint32(o[QStringLiteral("flags")].toInteger());
            if (flags & (ImapSummaryRow::Deleted | ImapSummaryRow::Junk))
                continue;
            rows.append({QString(), o[QStringLiteral("subject")].toString(),
                         !(flags & ImapSummaryRow::Seen), bool(flags & ImapSummaryRow::Flagged)});
        }
        return rows;
    }

    static QList<Row> withoutIds(QList<Row> rows)
    {
        for (Row &r : rows)
            r.id.clear();
        return rows;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet("SONAVELL_PRIVATE_BUS"))
            QSKIP("needs the private session bus of with-private-bus.sh");
        // The default mail account is a desktop setting: kept in a file of the throwaway home.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        const QString dovecot = QStringLiteral("/usr/sbin/dovecot");
        if (!QFileInfo(dovecot).isExecutable())
            QSKIP("Dovecot (dovecot-imapd) is not installed");
        // The distribution's python3, which has Evolution's library bindings.
        for (const QString &candidate :
             {QStringLiteral("/usr/bin/python3"),
              QStandardPaths::findExecutable(QStringLiteral("python3"))}) {
            if (!candidate.isEmpty() &&
                QProcess::execute(candidate, {QStringLiteral("-c"),
                                              QStringLiteral("import gi; "
                                                             "gi.require_version('Camel', '1.2'); "
                                                             "from gi.repository import Camel")}) ==
                    0) {
                m_python = candidate;
                break;
            }
        }
        if (m_python.isEmpty())
            QSKIP("Evolution's mail library bindings (gir1.2-camel-1.2, python3-gi) are missing");
        m_script = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/evolution/imap-account.py");
        m_user = CurrentUserFolders();
        QVERIFY(m_user.cacheHome.startsWith(QDir::tempPath())); // the throwaway home's

        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            m_port = probe.serverPort();
        }
        // Dovecot runs its logins and, under root, the user's mail as users of their own.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadOther |
                                                        QFile::ExeOther | QFile::ReadGroup |
                                                        QFile::ExeGroup));
        const QString server = m_dir.filePath(QStringLiteral("dovecot"));
        QString error;
        fixture({QStringLiteral("dovecot-conf"), server, QString::number(m_port)}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_dovecot.start(dovecot, {QStringLiteral("-F"), QStringLiteral("-c"),
                                  server + QStringLiteral("/dovecot.conf")});
        QVERIFY(m_dovecot.waitForStarted());
        QTcpSocket socket;
        const auto logged = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning("%s", readBytes(server + QStringLiteral("/dovecot.log")).constData());
        });
        QTRY_VERIFY_WITH_TIMEOUT((socket.abort(),
                                  socket.connectToHost(QHostAddress::LocalHost, m_port),
                                  socket.waitForConnected(200)),
                                 10000);
        socket.abort();

        for (int i = 0; i < messages().size(); ++i) {
            const QString file = m_dir.filePath(QStringLiteral("message%1.eml").arg(i));
            QVERIFY(writeBytes(file, messageText(i)));
            fixture({QStringLiteral("append"), QString::number(m_port),
                     QString::fromLatin1(messages()[i].flags), file},
                    &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }

        if (qEnvironmentVariableIsSet("SONAVELL_IMAP_GOA")) {
            // GNOME Online Accounts' daemon and the registry make the account's sources: a
            // collection, and the mail account as its child, under UIDs of their own.
            if (!QFileInfo(QStringLiteral("/usr/libexec/goa-daemon")).isExecutable())
                QSKIP("GNOME Online Accounts (gnome-online-accounts) is not installed");
            m_account = QString::fromUtf8(
                fixture({QStringLiteral("goa-account"), m_user.configHome, QString::number(m_port)},
                        &error)
                    .trimmed());
            QVERIFY2(!m_account.isEmpty(), qPrintable(error));
            m_accountName = QStringLiteral("ann@example.org");
        } else {
            // The account as Evolution's account editor leaves it.
            const QString sources = m_user.configHome + QStringLiteral("/evolution/sources");
            QVERIFY(QDir().mkpath(sources));
            QVERIFY(writeBytes(sources + QLatin1Char('/') + m_account + QStringLiteral(".source"),
                               "[Data Source]\nDisplayName=Ann at work\nEnabled=true\nParent=\n\n"
                               "[Mail Account]\nBackendName=imapx\nNeedsInitialSetup=false\n\n"
                               "[Offline]\nStaySynchronized=true\n"));
        }
        // Made the default, as Evolution's preferences do.
        const QString settings = m_user.configHome + QStringLiteral("/glib-2.0/settings");
        QVERIFY(QDir().mkpath(settings));
        QVERIFY(writeBytes(settings + QStringLiteral("/keyfile"),
                           "[org/gnome/evolution]\ndefault-mail-account='" + m_account.toUtf8() +
                               "'\n"));
        m_server = std::make_unique<EvolutionDataServer>();
        auto account = m_server->defaultMailAccount();
        QVERIFY2(account, qPrintable(account.error()));
        QCOMPARE(account->uid, m_account);
        QCOMPARE(account->backend, QStringLiteral("imapx"));
    }

    void cleanupTestCase()
    {
        m_server.reset();
        if (m_dovecot.state() != QProcess::NotRunning) {
            m_dovecot.terminate();
            if (!m_dovecot.waitForFinished(5000))
                m_dovecot.kill();
            m_dovecot.waitForFinished();
        }
    }

    // Before anything is synchronised Evolution has no copy: the reason names the account.
    void noOfflineCopyYet()
    {
        QString error;
        QVERIFY(listInbox(&error).isEmpty());
        QVERIFY2(error.contains(m_accountName), qPrintable(error));
    }

    // Synchronised for headers only: every message is listed from its row, and read as not
    // downloaded, never as another message.
    void headersOnlyListedFromTheRows()
    {
        const QJsonArray infos = sync(true);
        QCOMPARE(infos.size(), messages().size());
        QVERIFY(!QDir(cache() + QStringLiteral("/folders/INBOX/cur")).exists() ||
                QDir(cache() + QStringLiteral("/folders/INBOX/cur"))
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
        QString error;
        const QList<Row> rows = listInbox(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(withoutIds(rows), expectedFrom(infos));
        for (const QString &body : bodiesOf(rows))
            QCOMPARE(body,
                     QStringLiteral("Evolution has not downloaded this message for offline use."));
        m_headerRows = rows;
    }

    // Kept for offline use: the same rows under the same IDs, the details from the files, and
    // nothing of Evolution's written.
    void downloadedMessagesRead()
    {
        const QJsonArray infos = sync(false);
        QCOMPARE(infos.size(), messages().size());
        const QStringList before = filesUnder(cache());
        QString error;
        const QList<Row> rows = listInbox(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(withoutIds(rows), expectedFrom(infos));
        QCOMPARE(rows, m_headerRows);
        // Through the listing cache: the same, the first time and from it.
        QCOMPARE(listInbox(&error, m_cache), rows);
        QCOMPARE(listInbox(&error, m_cache), rows);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList shown{
            QStringLiteral("Read one"),         QStringLiteral("Flagged one"),
            QStringLiteral("Labelled junk"),    QStringLiteral("Without an ID"),
            QStringLiteral("Ärger über Grüße"), QStringLiteral("With an attachment")};
        QStringList subjects;
        for (const Row &r : rows)
            subjects.append(r.subject);
        QCOMPARE(subjects, shown);
        // The attached one's text is its first part's.
        for (const QString &body : bodiesOf(rows))
            QVERIFY2(body.startsWith(QStringLiteral("Body of message")), qPrintable(body));
        QCOMPARE(filesUnder(cache()), before);
    }

    // The store search offers Evolution with the account's mail counted, and says where it is.
    void foundOnThisComputer()
    {
        const StoreLookup lookup{m_user, m_server.get(), QString()};
        const QList<FoundStore> found = FindStores(lookup);
        const auto evolution = std::find_if(found.cbegin(), found.cend(), [](const FoundStore &f) {
            return f.program == FoundStore::Program::Evolution;
        });
        QVERIFY(evolution != found.cend());
        QVERIFY2(evolution->where.startsWith(QDir::toNativeSeparators(cache())),
                 qPrintable(evolution->where));
        QCOMPARE(CountStore(EvolutionStore, lookup).mails, 6);
    }

    // Another client marks one message read and deletes another; after Evolution's library
    // synchronised again, the listing follows and the deleted one's ID names nothing.
    void changedByAnotherClient()
    {
        const QList<Row> before = listInbox();
        QCOMPARE(before.size(), 6);
        QString error;
        // UID 2 was flagged and unread; UID 6 had no Message-ID.
        fixture({QStringLiteral("store"), QString::number(m_port), QStringLiteral("2"),
                 QStringLiteral("(\\Seen)")},
                &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        fixture({QStringLiteral("store"), QString::number(m_port), QStringLiteral("6"),
                 QStringLiteral("(\\Deleted)")},
                &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        fixture({QStringLiteral("expunge"), QString::number(m_port)}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonArray infos = sync(false);
        // The cache holds the listing from before the change: it shows the change all the same.
        const QList<Row> after = listInbox(&error, m_cache);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(withoutIds(after), expectedFrom(infos));
        QCOMPARE(after.size(), 5);
        QCOMPARE(after[1].subject, QStringLiteral("Flagged one"));
        QVERIFY(!after[1].unread);
        QVERIFY(!after[1].flagged);
        QCOMPARE(after[1].id, before[1].id);
        EvolutionClient client(m_user, *m_server);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        QCOMPARE((*session)->itemFromId(before[3].id).error(), kGone);
        // An ID of another UIDVALIDITY never names a message of this one.
        QString other = before[0].id;
        const QByteArray payload = QByteArray::fromHex(other.mid(10).toLatin1());
        QVERIFY(payload.startsWith("imap-"));
        QByteArray changed = payload;
        changed.replace(5, 1, payload.at(5) == '9' ? "8" : "9");
        other = other.left(10) + QString::fromLatin1(changed.toHex().toUpper());
        QCOMPARE((*session)->itemFromId(other).error(), kGone);
    }

private:
    QList<Row> m_headerRows;
    QTemporaryDir m_cacheDir;
    std::shared_ptr<openstore::ListingCache> m_cache =
        std::make_shared<openstore::ListingCache>(m_cacheDir.filePath(QStringLiteral("sonavell")));
};

QTEST_GUILESS_MAIN(TestEvolutionImap)
#include "tst_evolutionimap.moc"
