#pragma once

// Store paths that cannot serve as a mail store, with the reason the store gives for each
// ("%1" stands for the path).

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

struct UnusableStore
{
    const char *name;
    const char *reason;
};

inline const UnusableStore kUnusableStores[] = {
    {"missing", "There is no mail store at %1: nothing is there."},
    {"a file", "The mail store %1 is not a folder of mail, calendar and contact files."},
    {"empty folder", "The mail store %1 holds none of Inbox, Calendar, Contacts, Tasks or Notes."},
};

// Makes the unusable store of that name inside dir and gives its path; "" for an unknown name.
inline QString makeUnusableStore(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(QStringLiteral("store"));
    if (name == QLatin1String("missing"))
        return path;
    if (name == QLatin1String("a file")) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("not a store\n") < 0)
            return {};
        return path;
    }
    if (name == QLatin1String("empty folder"))
        return QDir().mkpath(path) ? path : QString();
    return {};
}
