#pragma once

#include <QByteArrayView>
#include <QString>

namespace sonavell {

// 8-bit text as Windows programs write it: 0x80-0x9F are windows-1252's letters and signs, the
// five bytes it leaves unassigned keep their C1 codes; every other byte is its Latin-1 letter.
// Our own table, so the result never depends on the codecs this Qt was built with.
QString DecodeWindows1252(QByteArrayView bytes);

// Text of unknown charset: UTF-8 when the bytes are valid UTF-8, else windows-1252.
QString DecodeUtf8OrWindows1252(QByteArrayView bytes);

// What CleanText does with control characters besides NUL.
enum class ControlCharacters {
    Keep, // text whose line breaks or escapes may matter to the reader
    Drop, // every C0 control but tab and newline, DEL and the C1 controls go
};

// Text fit to show and to speak, from input that may be broken: a lone surrogate becomes
// U+FFFD and NULs go, as do the other control characters when asked.
QString CleanText(QString text, ControlCharacters controls);

// Upper and lower case in time linear in the length. QString::toUpper and toLower make room once
// per character that becomes two (ß becomes SS, İ becomes i and a dot), which costs quadratic
// time on a long value that is made of them.
QString UpperCase(QStringView text);
QString LowerCase(QStringView text);

} // namespace sonavell
