#pragma once

// The storage folder offered to phones as a private podcast: its MP3 files as an RSS feed and
// the files themselves over HTTP, behind a secret path.

#include "common/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

namespace sonavell::feed {

struct Episode
{
    QByteArray file; // name in the folder, as the file system spells it
    qint64 bytes = 0;
    QDateTime modified;
    QString title, author, description;
    QDateTime date;
    int seconds = -1;
    QString guid;
};

// The MP3 files directly in the folder (regular files, no symbolic links), newest first (tag
// date, else modification time), tags read.
QList<Episode> ListEpisodes(const QString &folder);

struct Channel
{
    QString title = QStringLiteral("Sonavell");
    QString description;
    QString author;
    QString coverUrl;
};

// RSS 2.0 with the iTunes podcast elements; every enclosure URL is baseUrl followed by the
// percent-encoded file name.
QByteArray FeedXml(const Channel &channel, const QList<Episode> &episodes, const QString &baseUrl);

// Serves /<token>/feed.xml, /<token>/cover.png and /<token>/<file the feed lists>, nothing else.
// Requests are answered on the server's own threads.
class FeedServer
{
public:
    struct Config
    {
        QString folder;
        quint16 port = 0; // 0: any free port
        QByteArray token;
        QByteArray coverPng;
        QString address = QStringLiteral("0.0.0.0");
        int maxConnections = 64;
        int perAddress = 16;
        int idleSeconds = 30;
    };

    FeedServer();
    ~FeedServer();
    FeedServer(const FeedServer &) = delete;
    FeedServer &operator=(const FeedServer &) = delete;

    [[nodiscard]] Status start(const Config &config);
    void stop();
    bool running() const;
    quint16 port() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace sonavell::feed
