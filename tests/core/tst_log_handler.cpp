// SPDX-License-Identifier: MIT
// Qt's messages as the program's log: what reaches the file, the recent
// lines and standard error, never a secret, one entry per message, and the
// program going on when the disk is full.
#include "log_handler.h"
#include "log_scrubber.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTest, "nivora.test")

using namespace nivora;
using namespace Qt::StringLiterals;
using nivora::test::contentOf;

namespace {

// What the handler hands on: standard error in the program.
QStringList passedOn;
QtMessageHandler testlibHandler = nullptr;

void catchPassedOn(QtMsgType, const QMessageLogContext &, const QString &text) { passedOn.append(text); }

const QString Password = u"Sup3r-Secret"_s;
const QString Digest = u"9a8b7c6d5e4f30211203f4e5d6c7b8a9"_s;

} // namespace

class TestLogHandler : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

    // The log as the program installs it, over a catcher of what it passes on.
    void install(LogFileOptions options)
    {
        passedOn.clear();
        testlibHandler = qInstallMessageHandler(catchPassedOn);
        installLog(std::make_unique<LogFile>(std::move(options)));
    }

private slots:
    void init()
    {
        m_path = m_dir.filePath(u"state/nivora/nivora.log"_s);
        QFile::remove(m_path);
        logScrubber().forgetSecrets();
        addLogSecret(Password);
        addLogSecret(Digest);
    }

    void cleanup()
    {
        uninstallLog();
        qInstallMessageHandler(testlibHandler);
        logScrubber().forgetSecrets();
    }

    // Every level and category reaches the file with its time stamp (with
    // the offset from UTC), the recent lines and standard error; secrets
    // reach none of them.
    void messagesWithoutSecrets_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kept");
        QTest::newRow("info, the password registered")
            << int(QtInfoMsg) << u"logged in with %1 today"_s.arg(Password) << u"logged in with"_s;
        QTest::newRow("warning, a digest in a URL")
            << int(QtWarningMsg) << u"GET http://h/vpnlist.asp?viewstr=%1 failed"_s.arg(Digest) << u"failed"_s;
        QTest::newRow("critical, a form body") << int(QtCriticalMsg) << u"POST UserID=demo&Upassword=other77"_s
                                               << u"UserID=demo"_s;
        QTest::newRow("debug, a pppd options file")
            << int(QtDebugMsg) << u"options:\nuser \"demo\"\npassword \"dialPw9\"\n"_s << u"user \"demo\""_s;
    }
    void messagesWithoutSecrets()
    {
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(QString, kept);
        install({m_path});
        switch (QtMsgType(level)) {
        case QtInfoMsg:
            qCInfo(lcTest).noquote() << message;
            break;
        case QtWarningMsg:
            qCWarning(lcTest).noquote() << message;
            break;
        case QtCriticalMsg:
            qCCritical(lcTest).noquote() << message;
            break;
        default:
            qCDebug(lcTest).noquote() << message;
            break;
        }
        QVERIFY(logFile()->flush(10000));
        const QString file = QString::fromUtf8(contentOf(m_path));
        const QString recent = recentLogLines(1).join(u'\n');
        const QString stderrText = passedOn.join(u'\n');
        const QStringList levels{u"debug"_s, u"warning"_s, u"critical"_s, u"fatal"_s, u"info"_s};
        const QRegularExpression head(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) %1 nivora\\.test: "_s
                                          .arg(levels[level]));
        QVERIFY2(head.match(file).hasMatch(), qPrintable(file));
        QCOMPARE(recent + u'\n', file);
        for (const QString &text : {file, recent, stderrText}) {
            QVERIFY2(text.contains(kept), qPrintable(text));
            for (const QString &secret : {Password, Digest, u"other77"_s, u"dialPw9"_s})
                QVERIFY2(!text.contains(secret, Qt::CaseInsensitive), qPrintable(text));
        }
    }

    // A message of many lines stays one entry: its continuations are
    // indented, so a message can never forge lines of its own.
    void oneEntryPerMessage()
    {
        install({m_path});
        qCWarning(lcTest).noquote() << u"pppd said:\r\n2026-01-01T00:00:00.000Z info nivora.dial: forged\nend\n"_s;
        QVERIFY(logFile()->flush(10000));
        const QList<QByteArray> lines = contentOf(m_path).split('\n');
        QCOMPARE(lines.size(), 4); // three lines and the final newline
        QVERIFY(lines[0].endsWith("nivora.test: pppd said:"));
        QCOMPARE(lines[1], QByteArray("    2026-01-01T00:00:00.000Z info nivora.dial: forged"));
        QCOMPARE(lines[2], QByteArray("    end"));
        QCOMPARE(recentLogLines(1).constFirst().toUtf8() + '\n', contentOf(m_path));
    }

    // The recent lines keep the newest ones, within their bound, and give
    // only those after a mark when asked to (the helper's client's session).
    void recentLinesBounded()
    {
        install({m_path});
        qCInfo(lcTest) << "before the mark";
        const quint64 mark = loggedEntries();
        qCInfo(lcTest) << "after the mark";
        QCOMPARE(recentLogLines(10, mark).size(), 1);
        QVERIFY(recentLogLines(10, mark).constFirst().endsWith(u"after the mark"_s));
        QVERIFY(recentLogLines(10, mark + 1).isEmpty());
        for (int i = 0; i < RecentLinesKept + 50; ++i)
            qCInfo(lcTest) << "entry" << i;
        const QStringList all = recentLogLines(RecentLinesKept + 100);
        QCOMPARE(all.size(), RecentLinesKept);
        QVERIFY(all.last().endsWith(u"entry %1"_s.arg(RecentLinesKept + 49)));
        QVERIFY(recentLogLines(3).last().endsWith(u"entry %1"_s.arg(RecentLinesKept + 49)));
        QCOMPARE(recentLogLines(3).size(), 3);
    }

    // A full disk: every message still returns at once, still reaches
    // standard error and the recent lines; the file just stops.
    void fullDiskProgramGoesOn()
    {
        if (::geteuid() != 0)
            QFAIL("needs root to mount a small tmpfs");
        const QString mountPoint = m_dir.filePath(u"disk"_s);
        QVERIFY(QDir().mkpath(mountPoint));
        QCOMPARE(::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k"), 0);
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH); });
        install({mountPoint + u"/nivora/nivora.log"_s});
        for (int i = 0; i < 3000; ++i)
            qCWarning(lcTest) << "a warning of some length to fill the disk, number" << i;
        QVERIFY(logFile()->flush(10000));
        QVERIFY2(logFile()->problem().contains(u"No space left"_s), qPrintable(logFile()->problem()));
        QCOMPARE(passedOn.size(), 3000);
        QVERIFY(recentLogLines(1).constFirst().endsWith(u"number 2999"_s));
        uninstallLog();
    }

    void clientLogPath_data()
    {
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<QString>("expected");
        const QString byDefault = QDir::homePath() + u"/.local/state/nivora/nivora.log"_s;
        QTest::newRow("set") << QByteArray("/tmp/st") << u"/tmp/st/nivora/nivora.log"_s;
        QTest::newRow("unset") << QByteArray() << byDefault;
        QTest::newRow("relative: ignored") << QByteArray("state") << byDefault;
    }
    void clientLogPath()
    {
        QFETCH(QByteArray, stateHome);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", saved); });
        if (stateHome.isEmpty())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", stateHome);
        QCOMPARE(nivora::clientLogPath(), expected);
    }
};

QTEST_GUILESS_MAIN(TestLogHandler)
#include "tst_log_handler.moc"
