#pragma once

#include <QByteArray>
#include <QList>

// Writes a folder summary in the form Thunderbird gives it (one message table, one folder-info
// row), for stores larger or stranger than the profiles Thunderbird made for the tests.
struct SummaryRow
{
    quint32 key = 0;
    quint32 flags = 0;
    QByteArray subject; // plain ASCII without ")", "\" or "$"
    QByteArray messageId;
    QByteArray storeToken;
};

inline QByteArray morkSummary(const QList<SummaryRow> &rows, qint64 folderSize)
{
    QByteArray out = "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> // (f=iso-8859-1)\n"
                     "  (80=ns:msg:db:row:scope:msgs:all)(81=subject)(83=message-id)(88=flags)\n"
                     "  (96=ns:msg:db:table:kind:msgs)(9F=ns:msg:db:row:scope:dbfolderinfo:all)\n"
                     "  (A0=ns:msg:db:table:kind:dbfolderinfo)(A3=folderSize)(B2=storeToken)>\n"
                     "{1:^80 {(k^96:c)(s=9)}\n";
    for (const SummaryRow &r : rows)
        out += "  [" + QByteArray::number(r.key, 16) + "(^88=" + QByteArray::number(r.flags, 16) +
               ")(^81=" + r.subject + ")(^83=" + r.messageId + ")(^B2=" + r.storeToken + ")]\n";
    out += "}\n{1:^9F {(k^A0:c)(s=9)} [1(^A3=" + QByteArray::number(folderSize, 16) + ")]}\n";
    return out;
}
