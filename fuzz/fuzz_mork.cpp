// A Thunderbird folder summary (Mork) as the reader takes it: any bytes end in a listing or a
// reason, and a listing never names a message twice.
#include "fuzzsupport.h"

#include "platform/mork/foldersummary.h"

#include <set>

using namespace sonavell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzz::bytesOf(data, size);
    auto summary = mork::readFolderSummary(text);
    if (!summary) {
        if (summary.error().isEmpty())
            fuzz::fail("a summary was refused without a reason");
        return 0;
    }
    std::set<quint32> keys;
    for (const mork::SummaryMessage &m : summary->messages) {
        if (!keys.insert(m.key).second)
            fuzz::fail("a message key is listed twice");
        volatile bool sink = m.isRead() || m.isDeleted() || m.mboxOffset().has_value();
        (void)sink;
    }
    return 0;
}
