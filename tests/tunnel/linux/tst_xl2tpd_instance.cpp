// SPDX-License-Identifier: MIT
// The dialer's xl2tpd instance against a stand-in daemon that behaves as
// xl2tpd does with its control pipe: closed after every command and opened
// again only a moment later. Commands sent back to back (add, then
// connect) must reach it however long that moment lasts.
#include "ppp_options.h"
#include "xl2tpd_instance.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace nivora::dial;
using namespace Qt::StringLiterals;

namespace {

// Arguments as the instance passes them: -D -c CONF -C CONTROL -p PIDFILE.
// The pause before the pipe opens again is far longer than xl2tpd's own,
// as a busy machine can make it.
const QByteArray SlowDaemon = R"(#!/bin/bash
control=$5
echo $$ > "$7"
rm -f "$control"
mkfifo -m 600 "$control"
while true; do
  exec 3<"$control"
  read -r line <&3
  exec 3<&-
  result=${line%% *}
  echo "00 OK" > "${result#@}"
  sleep 0.3
done
)";

} // namespace

class TestXl2tpdInstance : public QObject
{
    Q_OBJECT
private slots:
    void commandsBackToBack()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(u"slow-xl2tpd"_s);
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(SlowDaemon);
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        Xl2tpdInstance daemon(program, dir.filePath(u"run"_s));
        const auto started = daemon.start();
        QVERIFY2(started.ok, qPrintable(started.error));
        for (const char kind : {'c', 'd', 'r'}) {
            QString said;
            const auto r = daemon.command(lacCommand(daemon.resultFifo(), kind, u"l2"_s), &said);
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(said, u"00 OK"_s);
        }
        daemon.stop(500);
    }
};

QTEST_GUILESS_MAIN(TestXl2tpdInstance)
#include "tst_xl2tpd_instance.moc"
