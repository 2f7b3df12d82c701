/*
 * Reads and writes the ID3v2 tags of MP3 files and reads how long they play, all through TagLib's
 * MPEG file class. To write, WriteMp3Tags copies the file to a name beside it. tagFile then strips
 * every tag from the copy, adds one UTF-8 text frame per filled field plus a lyrics frame, and
 * saves it as ID3v2.4 alone. Finally, rename puts the copy in the original's place. Reading takes
 * the first frame of each id. Every entry point refuses a file in which TagLib finds no audio
 * frame.
 */
#include "platform/mp3tags/mp3tags.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace sonavell {

namespace {

// Goes through UTF-8 bytes, so the TagLib string holds the same characters as the QString.
TagLib::String toTagString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return TagLib::String(utf8.constData(), TagLib::String::UTF8);
}

void addText(TagLib::ID3v2::Tag &tag, const char *id, const QString &text)
{
    // An empty field adds no frame, so it is absent from the file rather than present and blank.
    if (text.isEmpty())
        return;
    auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(id, TagLib::String::UTF8);
    frame->setText(toTagString(text));
    // The tag owns the frame once it is added, so the unique_ptr gives it up here.
    tag.addFrame(frame.release());
}

Status tagFile(const QString &path, const Mp3Tags &tags)
{
    // False skips reading audio properties, since only the tags are touched.
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    // TagLib opens any file as MPEG; one without an audio frame is no MP3 file.
    if (!file.isValid() || file.firstFrameOffset() < 0)
        return Status::failure(QStringLiteral("not an MP3 file that the tag library can read"));
    // Every old tag goes first, so a field left empty in tags cannot keep a value from before.
    file.strip(TagLib::MPEG::File::AllTags);
    // True creates a fresh ID3v2 tag, since strip left none.
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    addText(*tag, "TIT2", tags.title);
    addText(*tag, "TPE1", tags.artist);
    addText(*tag, "TALB", tags.album);
    addText(*tag, "TCON", tags.genre);
    // A track of 0 or less writes no TRCK frame; 3 is written as "3".
    if (tags.track > 0)
        addText(*tag, "TRCK", QString::number(tags.track));
    // ID3v2.4 time stamps are ISO 8601 without a zone: the item's own local time.
    if (tags.date.isValid())
        addText(*tag, "TDRC", tags.date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    if (!tags.lyrics.isEmpty()) {
        auto lyrics =
            std::make_unique<TagLib::ID3v2::UnsynchronizedLyricsFrame>(TagLib::String::UTF8);
        // "XXX": the language is not known.
        lyrics->setLanguage(TagLib::ByteVector("XXX", 3));
        lyrics->setText(toTagString(tags.lyrics));
        tag->addFrame(lyrics.release());
    }
    // With StripOthers only the ID3v2 tag is written, and v4 selects version 2.4 to match the TDRC
    // format above.
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4))
        return Status::failure(QStringLiteral("the tag library could not write the tags"));
    return Status::success();
}

QString fromTagString(const TagLib::String &text)
{
    // to8Bit(true) yields UTF-8 bytes, which fromStdString reads as UTF-8.
    return QString::fromStdString(text.to8Bit(true));
}

QString frameText(TagLib::ID3v2::Tag &tag, const char *id)
{
    // Only the first frame with the id counts; an id with no frame gives an empty string.
    const TagLib::ID3v2::FrameList &frames = tag.frameListMap()[id];
    return frames.isEmpty() ? QString() : fromTagString(frames.front()->toString());
}

} // namespace

Result<Mp3Tags> ReadMp3Tags(const QString &mp3Path)
{
    TagLib::MPEG::File file(QFile::encodeName(mp3Path).constData(), false);
    if (!file.isValid() || file.firstFrameOffset() < 0)
        return Result<Mp3Tags>::failure(
            QStringLiteral("Tags of %1 not read: not an MP3 file that the tag library can read")
                .arg(QFileInfo(mp3Path).fileName()));
    Mp3Tags tags;
    // Clears the "Speech" default so that a file without a TCON frame reads back with an empty
    // genre.
    tags.genre.clear();
    // Without an ID3v2 tag: empty texts, track 0 and an invalid date.
    if (!file.hasID3v2Tag())
        return tags;
    TagLib::ID3v2::Tag &tag = *file.ID3v2Tag();
    tags.title = frameText(tag, "TIT2");
    tags.artist = frameText(tag, "TPE1");
    tags.album = frameText(tag, "TALB");
    tags.genre = frameText(tag, "TCON");
    // TRCK may be "3/12"; the part before the slash gives 3, and text that is no number gives 0.
    tags.track = frameText(tag, "TRCK").section(QLatin1Char('/'), 0, 0).toInt();
    const QString date = frameText(tag, "TDRC");
    // First a full ISO date-time, as tagFile writes it; failing that, the first ten characters as
    // a date at midnight. A bare year stays invalid.
    tags.date = QDateTime::fromString(date, Qt::ISODate);
    if (!tags.date.isValid())
        tags.date = QDateTime(QDate::fromString(date.left(10), Qt::ISODate), QTime(0, 0));
    // Only the first USLT frame that is a lyrics frame is used.
    for (TagLib::ID3v2::Frame *frame : tag.frameListMap()["USLT"]) {
        if (auto *lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frame)) {
            tags.lyrics = fromTagString(lyrics->text());
            break;
        }
    }
    return tags;
}

int Mp3Seconds(const QString &mp3Path)
{
    // Here the audio properties are needed, read in TagLib's accurate mode.
    TagLib::MPEG::File file(QFile::encodeName(mp3Path).constData(), true,
                            TagLib::AudioProperties::Accurate);
    if (!file.isValid() || !file.audioProperties() || file.firstFrameOffset() < 0)
        return -1;
    return file.audioProperties()->lengthInSeconds();
}

Status WriteMp3Tags(const QString &mp3Path, const Mp3Tags &tags)
{
    const auto failed = [&](const QString &why) {
        return Status::failure(
            QStringLiteral("Tags of %1 not written: %2").arg(QFileInfo(mp3Path).fileName(), why));
    };
    if (!QFileInfo(mp3Path).isFile())
        return failed(QStringLiteral("no such file"));
    // QFile::copy does not overwrite, so a copy left over from an earlier attempt is removed
    // first.
    const QString part = mp3Path + QStringLiteral(".tags.part");
    QFile::remove(part);
    if (!QFile::copy(mp3Path, part))
        return failed(QStringLiteral("no room for a copy beside it"));
    // QFile::copy keeps the permissions, a read-only source's too.
    QFile::setPermissions(part, QFile::permissions(part) | QFile::WriteOwner);
    const Status tagged = tagFile(part, tags);
    if (!tagged) {
        QFile::remove(part);
        return failed(tagged.error());
    }
    // rename replaces mp3Path with the tagged copy in one step, so the file is either the old one
    // or the tagged one.
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(mp3Path).constData()) !=
        0) {
        // errno is read before QFile::remove can change it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return failed(why);
    }
    return Status::success();
}

} // namespace sonavell
