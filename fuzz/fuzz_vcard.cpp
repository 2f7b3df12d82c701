// A .vcf file as the Contacts folder reads it: every card, and every field of the contact item
// made from it.
#include "fuzzsupport.h"

#include "platform/openstore/contactitem.h"
#include "platform/vcard/vcardreader.h"

using namespace sonavell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<vcard::Card> cards = vcard::parseCards(fuzz::bytesOf(data, size));
    const auto fields = openstore::FieldsOf(ItemKind::Contact);
    for (const vcard::Card &card : cards) {
        for (const vcard::Property &p : card.properties) {
            if (p.isBinary())
                (void)p.binaryData();
            (void)p.components();
            (void)p.values();
        }
        const openstore::ContactItem item(card, QStringLiteral("fuzz"));
        fuzz::readFields(item, fields);
    }
    return 0;
}
