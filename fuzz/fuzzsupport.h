#pragma once

// What the targets share: the program's own start-up conditions, and a walk over every field an
// item answers, as the detail readers and the narration ask for them.

#include "platform/mailstore.h"
#include "platform/openstore/fieldtable.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace sonavell::fuzz {

// Qt wants an application object for its codecs and time zones; the process keeps it.
inline void startQt(int *argc, char ***argv)
{
    QStandardPaths::setTestModeEnabled(true);
    static QCoreApplication app(*argc, *argv);
}

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Stops the run with the input kept: a broken rule, not a crash, is the finding.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

// Every value is made into text the way the narration shows it, so lazy decoding runs too.
inline void readFields(const StoreItem &item, const std::vector<openstore::FieldInfo> &fields)
{
    volatile qsizetype sink = item.defaultText().size() + item.entryId().size();
    for (const openstore::FieldInfo &f : fields) {
        const QVariant v = item.property(f.name);
        if (v.typeId() == QMetaType::QDateTime)
            sink = sink + v.toDateTime().toString(Qt::ISODate).size();
        else
            sink = sink + v.toString().size();
    }
    (void)sink;
}

// The first items of a folder with every field, each found again by its entry ID. A listed
// item must be found when mustFind; found, it must be the same item.
template <typename FieldsOf>
void readItems(MailSession &session, const MailFolder &folder, int most, FieldsOf fieldsOf,
               bool mustFind)
{
    for (int i = 1; i <= std::min(folder.count(), most); ++i) {
        auto item = folder.item(i);
        if (!item)
            continue;
        readFields(**item, fieldsOf((*item)->kind()));
        auto again = session.itemFromId((*item)->entryId());
        if (!again && mustFind)
            fail("a listed item is not found by its entry ID");
        if (again && ((*again)->entryId() != (*item)->entryId() ||
                      (*again)->defaultText() != (*item)->defaultText()))
            fail("an entry ID found another item");
    }
}

// A folder of the process's own that lives as long as the process.
inline const QString &scratchFolder()
{
    static QTemporaryDir dir;
    static const QString path = dir.isValid() ? dir.path() : QString();
    if (path.isEmpty())
        fail("no temporary folder");
    return path;
}

inline void writeFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        fail("cannot write the input file");
}

} // namespace sonavell::fuzz
