// Tags written into real MP3 files made by the real lame, read back through TagLib.
#include "heldlame.h"

#include "../filebytes.h"

#include "platform/mp3encoder.h"
#include "platform/mp3tags/mp3tags.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/unsynchronizedlyricsframe.h>

using namespace sonavell;

// Before any use: an optimised build instantiates the metatype at its first use.
Q_DECLARE_METATYPE(Mp3Tags)

namespace {

QString fromTag(const TagLib::String &s)
{
    return QString::fromStdString(s.to8Bit(true));
}

// A frame's text, or a null string when the file has no such frame.
QString frameText(TagLib::ID3v2::Tag *tag, const char *id)
{
    const TagLib::ID3v2::FrameList frames = tag->frameListMap()[id];
    return frames.isEmpty() ? QString() : fromTag(frames.front()->toString());
}

// The audio of an MP3 file as lame decodes it.
QByteArray decoded(const QString &lame, const QString &mp3, const QString &dir)
{
    const QString wav = dir + QStringLiteral("/decoded.wav");
    QProcess p;
    p.start(lame, {QStringLiteral("--silent"), QStringLiteral("--decode"), mp3, wav});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return readBytes(wav);
}

} // namespace

class TestMp3Tags : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_lame = FindLame(QString());
        if (m_lame.isEmpty())
            QSKIP("the lame encoder is not installed");
        QVERIFY(m_dir.isValid());
        const QString wav = m_dir.filePath(QStringLiteral("tone.wav"));
        QFile f(wav);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(test::toneWav(2));
        f.close();
        m_mp3 = m_dir.filePath(QStringLiteral("tone.mp3"));
        QCOMPARE(QProcess::execute(m_lame, {QStringLiteral("--silent"), wav, m_mp3}), 0);
        m_audio = decoded(m_lame, m_mp3, m_dir.path());
        QVERIFY(!m_audio.isEmpty());
    }

    void tagsReadBack_data()
    {
        QTest::addColumn<Mp3Tags>("tags");
        const QDateTime received(QDate(2026, 12, 15), QTime(14, 30, 5));
        QTest::newRow("mail") << Mp3Tags{QStringLiteral("Quarterly figures"),
                                         QStringLiteral("Ann Example"),
                                         QStringLiteral("Sonavell Mail"),
                                         3,
                                         received,
                                         QStringLiteral("Speech"),
                                         QStringLiteral("From Ann Example.\nSubject: figures.")};
        QTest::newRow("non-Latin scripts")
            << Mp3Tags{QStringLiteral("Συνάντηση · 会議 · اجتماع"),
                       QStringLiteral("Ηλέκτρα Παπαδοπούλου"),
                       QStringLiteral("Sonavell Appointments"),
                       12,
                       received,
                       QStringLiteral("Speech"),
                       QStringLiteral("Θέμα: συνάντηση. 会議です。")};
        QTest::newRow("empty subject, no date, no track")
            << Mp3Tags{QString(), QStringLiteral("Bob"), QStringLiteral("Sonavell Notes"),
                       0,         QDateTime(),           QStringLiteral("Speech"),
                       QString()};
    }

    // What was written reads back, and what was empty is left out; the audio is untouched.
    void tagsReadBack()
    {
        QFETCH(Mp3Tags, tags);
        const QString mp3 = m_dir.filePath(QStringLiteral("tagged.mp3"));
        QFile::remove(mp3);
        QVERIFY(QFile::copy(m_mp3, mp3));
        const Status written = WriteMp3Tags(mp3, tags);
        QVERIFY2(written.ok(), qPrintable(written.error()));
        QVERIFY(!QFileInfo::exists(mp3 + QStringLiteral(".tags.part")));

        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        QVERIFY(file.isValid());
        QVERIFY(file.hasID3v2Tag());
        QVERIFY(!file.hasID3v1Tag());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
        QCOMPARE(int(tag->header()->majorVersion()), 4);
        QCOMPARE(frameText(tag, "TIT2"), tags.title);
        QCOMPARE(frameText(tag, "TPE1"), tags.artist);
        QCOMPARE(frameText(tag, "TALB"), tags.album);
        QCOMPARE(frameText(tag, "TCON"), QStringLiteral("Speech"));
        QCOMPARE(frameText(tag, "TRCK"), tags.track > 0 ? QString::number(tags.track) : QString());
        QCOMPARE(frameText(tag, "TDRC"),
                 tags.date.isValid() ? tags.date.toString(Qt::ISODate) : QString());
        const TagLib::ID3v2::FrameList lyrics = tag->frameListMap()["USLT"];
        QCOMPARE(lyrics.size(), tags.lyrics.isEmpty() ? 0u : 1u);
        if (!tags.lyrics.isEmpty()) {
            auto *frame = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame *>(lyrics.front());
            QVERIFY(frame);
            QCOMPARE(fromTag(frame->text()), tags.lyrics);
        }
        QCOMPARE(decoded(m_lame, mp3, m_dir.path()), m_audio);
    }

    // Tagging twice replaces the first tags instead of adding to them.
    void tagsReplaced()
    {
        const QString mp3 = m_dir.filePath(QStringLiteral("twice.mp3"));
        QVERIFY(QFile::copy(m_mp3, mp3));
        Mp3Tags tags;
        tags.title = QStringLiteral("First");
        tags.lyrics = QStringLiteral("one");
        QVERIFY(WriteMp3Tags(mp3, tags).ok());
        tags.title = QStringLiteral("Second");
        tags.lyrics = QStringLiteral("two");
        QVERIFY(WriteMp3Tags(mp3, tags).ok());
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        QCOMPARE(file.ID3v2Tag()->frameListMap()["TIT2"].size(), 1u);
        QCOMPARE(file.ID3v2Tag()->frameListMap()["USLT"].size(), 1u);
        QCOMPARE(frameText(file.ID3v2Tag(), "TIT2"), QStringLiteral("Second"));
    }

    // A file that cannot be tagged stays as it was, and the reason names it.
    void failureLeavesFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: the file is not there
        QTest::addColumn<bool>("partInTheWay");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << false << "no such file";
        QTest::newRow("not an MP3")
            << QByteArray("plain text, not audio\n") << false << "not an MP3 file";
        QTest::newRow("no room for the copy") << QByteArray("mp3") << true << "no room";
    }

    void failureLeavesFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, partInTheWay);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString mp3 = dir.filePath(QStringLiteral("item.mp3"));
        QByteArray before = content;
        if (content == "mp3") {
            QVERIFY(QFile::copy(m_mp3, mp3));
            before = readBytes(mp3);
        } else if (!content.isEmpty()) {
            QFile f(mp3);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // A folder where the copy would go: neither removed nor written over.
        if (partInTheWay)
            QVERIFY(QDir().mkpath(mp3 + QStringLiteral(".tags.part/keep")));
        Mp3Tags tags;
        tags.title = QStringLiteral("Title");
        const Status written = WriteMp3Tags(mp3, tags);
        QVERIFY(!written.ok());
        QVERIFY2(written.error().contains(QLatin1String("item.mp3")), qPrintable(written.error()));
        QVERIFY2(written.error().contains(reason), qPrintable(written.error()));
        QCOMPARE(readBytes(mp3), before);
        QCOMPARE(QFileInfo(mp3 + QStringLiteral(".tags.part")).isDir(), partInTheWay);
        if (!partInTheWay)
            QVERIFY(!QFileInfo::exists(mp3 + QStringLiteral(".tags.part")));
    }

private:
    QTemporaryDir m_dir;
    QString m_lame;
    QString m_mp3;
    QByteArray m_audio;
};

QTEST_GUILESS_MAIN(TestMp3Tags)
#include "tst_mp3tags.moc"
