// SPDX-License-Identifier: MIT
// Gathering the diagnostic summary: nothing is read or asked on the thread
// that asked for it, every part lands in the text, a helper that is not
// there or does not answer is said so, and no secret any part brings is in
// the text.
#include "diagnostic_collector.h"
#include "log_handler.h"
#include "log_scrubber.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

Q_LOGGING_CATEGORY(lcTest, "nivora.test")

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

const QString Password = u"Sup3rSecret!"_s;

// A helper that answers from the event loop, as the helper client does.
HelperDiagnostics answeringHelper(QStringList lines, dial::DialLog log)
{
    HelperDiagnostics h;
    h.logTail = [lines](int, auto done) { QTimer::singleShot(0, [done, lines] { done(lines, QString()); }); };
    h.lastDialLog = [log](auto done) { QTimer::singleShot(0, [done, log] { done(log, QString()); }); };
    return h;
}

} // namespace

class TestDiagnosticCollector : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    DiagnosticReaders m_readers;

private slots:
    void initTestCase()
    {
        QFile os(m_dir.filePath(u"os-release"_s));
        QVERIFY(os.open(QIODevice::WriteOnly));
        os.write("NAME=Test\nPRETTY_NAME=\"Test OS 7 (lab)\"\n");
        QFile resolv(m_dir.filePath(u"resolv.conf"_s));
        QVERIFY(resolv.open(QIODevice::WriteOnly));
        resolv.write("nameserver 10.64.0.53\n");
        m_readers.osRelease = os.fileName();
        m_readers.resolvConf = resolv.fileName();
        m_readers.interfaceName = [](int) { return u"ppp0"_s; };
        installLog(nullptr);
        addLogSecret(Password);
    }

    void cleanupTestCase() { uninstallLog(); }

    // Every part comes into the text; the files and the route table are
    // read on another thread, the answer comes later from the event loop.
    void gathersEveryPart()
    {
        std::atomic<bool> readOnTheUiThread{false};
        QThread *ui = QThread::currentThread();
        DiagnosticReaders readers = m_readers;
        readers.routeTable = [&readOnTheUiThread, ui]() -> std::optional<QList<net::RouteRow>> {
            readOnTheUiThread = QThread::currentThread() == ui;
            return QList<net::RouteRow>{{0, 0x80000000u, 0x0a400001u, 7}};
        };
        qCWarning(lcTest).noquote() << "the client's own line, password" << Password;
        DiagnosticCollector collector(
            answeringHelper({u"helper: serving the client, %1"_s.arg(Password)},
                            {u"0101"_s, u"local  IP address 10.64.0.2\nsecret %1"_s.arg(Password), true}),
            readers);
        QSignalSpy ready(&collector, &DiagnosticCollector::ready);
        DiagnosticFacts known;
        known.version = u"18.9"_s;
        known.mode = u"1 (PPTP)"_s;
        QVERIFY(collector.collect(known));
        QCOMPARE(ready.count(), 0); // nothing was waited for
        QVERIFY(!collector.collect(known)); // one at a time
        QVERIFY(ready.wait(10000));
        QVERIFY(!readOnTheUiThread);
        const QString text = ready.first().first().toString();
        for (const QString &part :
             {u"Nivora 18.9"_s, u"Test OS 7 (lab)"_s, u"Mode: 1 (PPTP)"_s, u"0.0.0.0/1 via 10.64.0.1 dev ppp0"_s,
              u"resolv.conf: 10.64.0.53"_s, u"the client's own line"_s, u"helper: serving the client"_s,
              u"== Last dial (entry 0101, running) ==\nlocal  IP address 10.64.0.2"_s})
            QVERIFY2(text.contains(part), qPrintable(part + u"\n---\n"_s + text));
        QVERIFY2(!text.contains(Password), qPrintable(text));
        QVERIFY(!collector.busy());
    }

    // Without a helper, and with one that never answers: the summary still
    // comes, and says why those parts are empty.
    void helperMissingOrSilent_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("note");
        QTest::newRow("no helper") << false << u"no helper in this run"_s;
        QTest::newRow("a helper that does not answer") << true << u"the helper did not answer in time"_s;
    }
    void helperMissingOrSilent()
    {
        QFETCH(bool, silent);
        QFETCH(QString, note);
        HelperDiagnostics helper;
        if (silent) {
            helper.logTail = [](int, auto) {};
            helper.lastDialLog = [](auto) {};
        }
        DiagnosticCollector collector(helper, m_readers);
        collector.setTimeout(300);
        QSignalSpy ready(&collector, &DiagnosticCollector::ready);
        QVERIFY(collector.collect({}));
        QVERIFY(ready.wait(10000));
        const QString text = ready.first().first().toString();
        QVERIFY2(text.contains(u"== Helper log ==\n(%1)"_s.arg(note)), qPrintable(text));
        QVERIFY2(text.contains(u"== Last dial ==\n(%1)"_s.arg(note)), qPrintable(text));
        QVERIFY(text.contains(u"Test OS 7 (lab)"_s));
        QCOMPARE(ready.count(), 1);
        QVERIFY(collector.collect({})); // free for the next one
    }

    // A collector that goes while its worker still reads is not called back.
    void goneBeforeTheWorker()
    {
        std::atomic<bool> release{false};
        DiagnosticReaders readers = m_readers;
        readers.routeTable = [&release]() -> std::optional<QList<net::RouteRow>> {
            while (!release)
                QThread::msleep(5);
            return QList<net::RouteRow>{};
        };
        {
            DiagnosticCollector collector({}, readers);
            QVERIFY(collector.collect({}));
        }
        release = true;
        QThreadPool::globalInstance()->waitForDone(10000);
        QCoreApplication::processEvents(); // a stray post would land here
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticCollector)
#include "tst_diagnostic_collector.moc"
