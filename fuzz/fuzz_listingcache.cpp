// A listing cache file as the next start reads it: any bytes are refused or give a listing with
// one record slot per key, each inside the file. The bytes are taken both as a whole file and as a
// body under a valid header and checksum, so the fuzzer reaches the record reader behind the
// checksum.
#include "fuzzsupport.h"

#include "platform/openstore/listingcache.h"

using namespace sonavell;

namespace {

const QByteArray kIdentity = "files\x1f"
                             "0\x1f"
                             "0\x1f/store/Calendar.ics";

// The header an empty listing gets, up to its body's length and checksum.
QByteArray headerPrefix()
{
    const QByteArray empty = openstore::encodeRecords({}, {}, {}, kIdentity);
    // The empty body is a length-prefixed empty source key and a count of 0; before it, the
    // body's length (8 bytes) and its checksum.
    return empty.left(empty.size() - 8 - openstore::listingChecksum({}).size() - 8);
}

void check(const QByteArray &file)
{
    const auto listing = openstore::decodeListing(file, kIdentity);
    if (!listing)
        return;
    if (listing->keys.size() != listing->spans.size())
        fuzz::fail("a listing has a record slot too many or too few");
    // Records are read when the tree asks for them: each as the next start would.
    for (qsizetype i = 0; i < listing->spans.size(); ++i) {
        const auto [offset, length] = listing->spans[i];
        if (offset < 0 || length < 0 || offset + length > listing->file.size())
            fuzz::fail("a record lies outside its file");
        (void)openstore::decodeRecord(listing->record(i));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzz::bytesOf(data, size);
    check(body);
    static const QByteArray prefix = headerPrefix();
    QByteArray file = prefix;
    for (int i = 0; i < 8; ++i)
        file.append(char((quint64(body.size()) >> (8 * i)) & 0xff));
    file.append(openstore::listingChecksum(body));
    file.append(body);
    check(file);
    return 0;
}
