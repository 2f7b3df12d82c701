#pragma once

// How Thunderbird names a message in its folder summaries, learnt from summaries it wrote for
// messages of every odd form (tests/thunderbird/data/README.md has the rules in words).

#include <QByteArray>
#include <QByteArrayView>

namespace sonavell::thunderbird {

// The Message-ID that Thunderbird stores for a message whose header block (after an mbox's
// "From " line, up to and including the end of its last header line) is headers: the header's
// value unfolded and trimmed, less one leading "<" and one trailing ">"; "md5:" and a digest of
// the headers when nothing is left.
QByteArray StoredMessageId(QByteArrayView headers);

// The same rules over a Message-ID already unfolded and trimmed, as far as they go without the
// rest of the headers: empty where Thunderbird would make up an "md5:" one.
QByteArray StoredFormOf(QByteArrayView trimmedValue);

} // namespace sonavell::thunderbird
