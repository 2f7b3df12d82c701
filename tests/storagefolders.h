#pragma once

// The storage folder as a user may type it into the settings, and the folder it must mean.

#include <QTest>

// Columns "typed" ("$HOME" stands for the home folder) and "folder" (below the home folder).
// The test makes "real", "Spoken" and "Music" in the home folder, and "link" pointing at "real":
// a storage folder is made one level deep.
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
