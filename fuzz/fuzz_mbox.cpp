// An mbox Inbox as the store lists it: the file split into messages, each read by position and
// again by its entry ID, with every field of each item; then the same file as a Thunderbird
// profile's Inbox without its summary, read as Thunderbird writes it (mboxrd), and with a summary
// whose rows name messages at places and by Message-IDs the file may or may not hold.
#include "fuzzsupport.h"

#include "../tests/store/morkwriter.h"
#include "platform/openstore/openformatstore.h"
#include "platform/thunderbird/messageid.h"
#include "platform/thunderbird/profilestore.h"

#include <QDir>
#include <QFile>

using namespace sonavell;

namespace {
// More messages only repeat the same work.
constexpr int kItemsRead = 64;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString store = fuzz::scratchFolder();
    fuzz::writeFile(store + QStringLiteral("/Inbox"), data, size);
    OpenFormatClient client([store] { return store; });
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        fuzz::fail("a store with an Inbox file would not open");
    auto folder = (*session)->defaultFolder(DefaultFolder::Inbox);
    if (!folder)
        return 0;
    fuzz::readItems(**session, **folder, kItemsRead, &openstore::FieldsOf, true);

    const QString profile = store + QStringLiteral("/profile");
    static const bool made = [&] {
        QDir().mkpath(profile + QStringLiteral("/Mail/Local Folders"));
        const QByteArray prefs =
            "user_pref(\"mail.accountmanager.localfoldersserver\", \"server1\");\n"
            "user_pref(\"mail.server.server1.directory-rel\", \"[ProfD]Mail/Local Folders\");\n";
        fuzz::writeFile(profile + QStringLiteral("/prefs.js"),
                        reinterpret_cast<const uint8_t *>(prefs.constData()), size_t(prefs.size()));
        return true;
    }();
    (void)made;
    const QString inbox = profile + QStringLiteral("/Mail/Local Folders/Inbox");
    fuzz::writeFile(inbox, data, size);
    const QString summary = inbox + QStringLiteral(".msf");
    QFile::remove(summary);
    const auto readProfile = [&] {
        ThunderbirdProfileClient thunderbird([profile] { return profile; });
        auto tbSession = thunderbird.getNamespace(QStringLiteral("MAPI"));
        if (!tbSession)
            fuzz::fail("a profile with prefs.js would not open");
        auto tbFolder = (*tbSession)->defaultFolder(DefaultFolder::Inbox);
        if (tbFolder)
            fuzz::readItems(**tbSession, **tbFolder, kItemsRead, &openstore::FieldsOf, true);
    };
    readProfile();

    // The file's first message as Thunderbird would name it, and a summary whose rows stand at
    // the first "From " lines, one of them of a made-up name, written for the file or a part.
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)thunderbird::StoredMessageId(bytes);
    QList<SummaryRow> rows;
    for (qsizetype at = bytes.startsWith("From ") ? 0 : bytes.indexOf("\nFrom ");
         at >= 0 && rows.size() < 8; at = bytes.indexOf("\nFrom ", at + 1)) {
        const qsizetype from = bytes.startsWith("From ") && rows.isEmpty() ? 0 : at + 1;
        SummaryRow row;
        row.key = quint32(rows.size() + 1);
        row.flags = quint32(rows.size() % 2);
        row.subject = "s";
        row.messageId = rows.size() == 1 ? QByteArray("md5:1B2M2Y8AsgTpgAmY7PhCfg==")
                                         : "m" + QByteArray::number(rows.size()) + "@x";
        row.storeToken = QByteArray::number(from);
        rows.append(row);
    }
    const qint64 described = size > 0 && (data[0] & 1) ? qint64(size) : qint64(size) / 2;
    const QByteArray mork = morkSummary(rows, described);
    fuzz::writeFile(summary, reinterpret_cast<const uint8_t *>(mork.constData()),
                    size_t(mork.size()));
    readProfile();
    return 0;
}
