#pragma once

// What a test reads back from the MP3 files a batch made: their sound and their tags.

#include "platform/mp3encoder.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// An MP3 file that lame can decode into sound.
inline bool decodes(const QString &mp3, QString *why)
{
    QTemporaryDir dir;
    QProcess lame;
    lame.start(sonavell::FindLame(QString()),
               {QStringLiteral("--quiet"), QStringLiteral("--decode"), mp3,
                dir.filePath(QStringLiteral("out.wav"))});
    if (!lame.waitForFinished(60000) || lame.exitCode() != 0) {
        *why = QStringLiteral("lame could not decode ") + mp3;
        return false;
    }
    // More than a header: there is sound in it.
    if (QFileInfo(dir.filePath(QStringLiteral("out.wav"))).size() < 10000) {
        *why = mp3 + QStringLiteral(" holds almost nothing");
        return false;
    }
    return true;
}

// The ID3v2 frames of an MP3 file by id, each as text; "version" holds the tag's version. Empty
// when the file has no ID3v2 tag.
inline QMap<QString, QString> tagFrames(const QString &mp3)
{
    QMap<QString, QString> frames;
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
    if (!file.isValid() || !file.hasID3v2Tag())
        return frames;
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
    frames.insert(QStringLiteral("version"), QString::number(tag->header()->majorVersion()));
    for (const auto &[id, list] : tag->frameListMap()) {
        TagLib::ID3v2::Frame *frame = list.front();
        auto *lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frame);
        const TagLib::String text = lyrics ? lyrics->text() : frame->toString();
        frames.insert(QString::fromLatin1(id.data(), int(id.size())),
                      QString::fromStdString(text.to8Bit(true)));
    }
    return frames;
}
