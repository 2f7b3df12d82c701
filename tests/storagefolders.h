#pragma once

// The storage folder as a user may type it into the settings, and the folder it must mean.

#include <QDir>
#include <QFile>
#include <QTest>

// Columns "typed" ("$HOME" stands for the home folder) and "folder" (below the home folder).
// The rows need the home folder that makeTypedFolderParents prepares.
inline void addTypedStorageFolders()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("folder");
    QTest::newRow("trailing slash") << "$HOME/Spoken/"
                                    << "Spoken";
    QTest::newRow("two slashes") << "$HOME//Spoken//mail//"
                                 << "Spoken/mail";
    QTest::newRow("relative") << "Spoken/../relMP3"
                              << "relMP3";
    QTest::newRow("home path without ~") << "Music/Spoken mail"
                                         << "Music/Spoken mail";
    QTest::newRow("tilde") << "~/Spoken/"
                           << "Spoken";
    QTest::newRow("symlink") << "$HOME/link/"
                             << "link";
}

// The parents that the rows' folders need, since a storage folder is made one level deep: "real",
// "Spoken" and "Music" in the home folder, and "link" pointing at "real".
[[nodiscard]] inline bool makeTypedFolderParents(const QString &home)
{
    const QDir dir(home);
    for (const char *made : {"real", "Spoken", "Music"}) {
        if (!dir.mkpath(QLatin1String(made)))
            return false;
    }
    return QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("link")));
}
