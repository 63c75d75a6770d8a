// SPDX-License-Identifier: MIT
#include "vm_check_support.h"

#include "netns_sandbox.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace nivora::vmcheck {

// Runs system programs and reads files to report the machine's network state as text or counts,
// and prints figures for the guest script. run() needs a non-empty list: program first, then its
// arguments.
QByteArray run(const QStringList &args)
{
    QByteArray out;
    test::runProgram(args.first(), args.mid(1), &out);
    return out.trimmed();
}

QByteArray routes() { return run({u"ip"_s, u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}); }

QByteArray resolvConf()
{
    // An unreadable file gives an empty array, the same as an empty file.
    QFile f(u"/etc/resolv.conf"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void measure(const QByteArray &tag, const char *name, const QString &value)
{
    QString flat = value;
    // Keeps one figure per line: "a\nb" prints as "a / b".
    flat.replace(u'\n', u" / "_s);
    std::printf("MEASURE [%s] %s: %s\n", tag.constData(), name, qPrintable(flat));
    std::fflush(stdout);
}

int pings(const QString &address, int count)
{
    QByteArray out;
    test::runProgram(u"ping"_s, {u"-c"_s, QString::number(count), u"-i"_s, u"0.2"_s, u"-W"_s, u"2"_s, address}, &out);
    // "5 packets transmitted, 3 received" gives 3; output without such a summary counts as 0.
    const QRegularExpressionMatch m = QRegularExpression(u"(\\d+) received"_s).match(QString::fromLatin1(out));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace nivora::vmcheck
