// One mail as a Maildir file gives it: headers, addresses, dates, the body (HTML made text) and
// every field of the mail item.
#include "fuzzsupport.h"

#include "platform/openstore/mailitem.h"
#include "platform/openstore/mimemail.h"

using namespace sonavell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto message = mime::Message::parse(fuzz::bytesOf(data, size));
    if (!message)
        return 0;
    (void)mime::ParseDate(message->header("Date"));
    (void)mime::HtmlToText(message->htmlBody());
    (void)message->attachmentNames();
    (void)message->headers("Received");
    openstore::MailState state;
    state.size = qint64(size);
    const openstore::MimeItem item(std::move(*message), QStringLiteral("fuzz"), state);
    fuzz::readFields(item, openstore::FieldsOf(item.kind()));
    return 0;
}
