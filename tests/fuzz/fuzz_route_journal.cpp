// SPDX-License-Identifier: MIT
// The route journal a helper that died left behind: the input is the
// journal file, loaded as a new helper loads it at start.
//
// Properties: a journal that loads saves to a file that loads to the same
// routes; the file written afresh holds one "c" or "d" line per route kept.
#include "fuzz_support.h"

#include "route_journal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <tuple>

using namespace nivora;
using nivora::helper::RouteJournal;
using namespace Qt::StringLiterals;

namespace {

QList<net::RouteRow> sorted(QList<net::RouteRow> rows)
{
    const auto fields = [](const net::RouteRow &r) {
        return std::make_tuple(r.destination, r.mask, r.gateway, r.ifindex, r.type, r.protocol, r.metric, r.table);
    };
    std::sort(rows.begin(), rows.end(), [&](const net::RouteRow &a, const net::RouteRow &b) { return fields(a) < fields(b); });
    return rows;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::failed("cannot write the journal file", __FILE__, __LINE__);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Saving syncs the file to disk; in memory (/dev/shm) that costs nothing.
    static QTemporaryDir dir(QDir(u"/dev/shm"_s).exists() ? u"/dev/shm/nivora-fuzz-XXXXXX"_s
                                                          : QDir::tempPath() + u"/nivora-fuzz-XXXXXX"_s);
    if (!dir.isValid())
        fuzz::failed("no temporary directory", __FILE__, __LINE__);
    const QString path = dir.filePath(u"journal"_s);

    writeFile(path, fuzz::bytesOf(data, size));
    RouteJournal journal(path);
    const bool loaded = journal.load();
    FUZZ_CHECK(loaded == !journal.isEmpty());
    const QList<net::RouteRow> created = journal.created();
    const QList<net::RouteRow> deleted = journal.deleted();

    // Written afresh over the log it came from, then loaded again.
    FUZZ_CHECK(journal.save());
    if (!loaded) {
        FUZZ_CHECK(!QFile::exists(path));
        return 0;
    }
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    qsizetype entryLines = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        entryLines += line.startsWith("c ") || line.startsWith("d ");
    FUZZ_CHECK(entryLines == created.size() + deleted.size());
    RouteJournal again(path);
    FUZZ_CHECK(again.load());
    FUZZ_CHECK(sorted(again.created()) == sorted(created));
    FUZZ_CHECK(sorted(again.deleted()) == sorted(deleted));
    return 0;
}
