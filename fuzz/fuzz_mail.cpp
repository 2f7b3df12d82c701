// One mail as a Maildir file gives it: headers, addresses, dates, the body (HTML made text), the
// body as narrated without its quoting, and every field of the mail item.
#include "fuzzsupport.h"

#include "narration/mailbody.h"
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
    const QString body = message->body();
    if (!body.trimmed().isEmpty() && SpokenMailBody(body, message->htmlBody()).trimmed().isEmpty())
        fuzz::fail("a body with text narrated as none");
    (void)message->attachmentNames();
    (void)message->headers("Received");
    openstore::MailState state;
    state.size = qint64(size);
    const openstore::MimeItem item(std::move(*message), QStringLiteral("fuzz"), state);
    fuzz::readFields(item, openstore::FieldsOf(item.kind()));
    return 0;
}
