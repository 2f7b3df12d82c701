#pragma once

// The real-world files beside the repo (../shared/corpora), less their licence and read-me texts.

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>

inline QString corpus(const char *kind)
{
    return QStringLiteral(SONAVELL_CORPORA_DIR "/") + QLatin1String(kind);
}

inline bool isCorpusDocumentation(const QString &name)
{
    const QString n = name.toLower();
    return n.startsWith(QLatin1String("license")) || n.startsWith(QLatin1String("licence")) ||
           n.startsWith(QLatin1String("copying")) || n.startsWith(QLatin1String("readme")) ||
           n.endsWith(QLatin1String(".md"));
}

// Every data file below root, in name order.
inline QStringList corpusFiles(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!isCorpusDocumentation(it.fileName()))
            files.append(path);
    }
    files.sort();
    return files;
}
