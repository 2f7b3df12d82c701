#pragma once

#include <QString>

namespace sonavell {

// A mail body as it is worth hearing: quoted replies ("> " lines, the "On … wrote:" line before
// them in its common languages, "-----Original Message-----" or a header block of the mail replied
// to and all after it, HTML blockquotes), the signature after "-- " and mobile footers ("Sent from
// my iPhone") are left out, and every link is read as its site ("link to example dot com"). html is
// the mail's HTML part, or empty; when body is that part's text, the HTML's quoting is used. A body
// that would become empty is returned as it came.
QString SpokenMailBody(const QString &body, const QString &html);

// The same for a text body alone.
QString SpokenMailText(const QString &body);

// Links in text read as their sites: "see https://www.example.com/a?b=c." gives "see link to
// example dot com.".
QString SpokenLinks(const QString &text);

// The HTML without its blockquote elements and its signature blocks, nested ones included; an
// element whose end never comes reaches to the end.
QString WithoutQuotedHtml(const QString &html);

} // namespace sonavell
