#pragma once

// The user manual as the tests read it: its HTML, and HTML as the text a reader sees.

#include <QFile>
#include <QString>
#include <QTextDocument>

inline QString manualText()
{
    QFile f(QStringLiteral(SONAVELL_SOURCE_DIR "/docs/manual/index.html"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline QString plain(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().simplified();
}
