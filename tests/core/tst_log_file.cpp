// SPDX-License-Identifier: MIT
// The log file: its size bound and rotation, its modes, a link planted in
// its place, a full disk, and that every line is either written or counted.
#include "log_file.h"

#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nivora;
using namespace Qt::StringLiterals;
using nivora::test::contentOf;
using nivora::test::modeOf;

namespace {

QByteArray numbered(int n, int width) { return "line " + QByteArray::number(n).rightJustified(width - 5, '0'); }

// Standard error, caught in a file while the object lives.
class CaughtStderr
{
public:
    CaughtStderr()
    {
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(m_dir.filePath(u"stderr"_s)).constData(), O_WRONLY | O_CREAT, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CaughtStderr() { restore(); }
    QByteArray text()
    {
        restore();
        return contentOf(m_dir.filePath(u"stderr"_s));
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryDir m_dir;
    int m_saved = -1;
};

} // namespace

class TestLogFile : public QObject
{
    Q_OBJECT
private slots:
    // Over many writes no file passes the bound, no more than `keep` older
    // files are kept, and the newest lines are in the current file, in order.
    void rotation_data()
    {
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("width"); // of a line, without its newline
        QTest::newRow("1 MiB, three kept") << 1024 * 1024 << 3 << 60000 << 79;
        QTest::newRow("small files, one kept") << 4096 << 1 << 3000 << 40;
        QTest::newRow("none kept") << 4096 << 0 << 1000 << 40;
        QTest::newRow("lines longer than a file") << 256 << 2 << 50 << 1000;
    }
    void rotation()
    {
        QFETCH(int, maxBytes);
        QFETCH(int, keep);
        QFETCH(int, lines);
        QFETCH(int, width);
        QTemporaryDir root;
        const QString path = root.filePath(u"state/nivora/nivora.log"_s);
        {
            LogFile log({path, maxBytes, keep});
            for (int i = 0; i < lines; ++i) {
                log.append(numbered(i, width));
                // Handed over in portions, as a running program does.
                if (i % 500 == 499)
                    QVERIFY(log.flush(10000));
            }
            QVERIFY(log.flush(10000));
            QCOMPARE(log.dropped(), 0);
        }
        const QStringList files = QDir(root.filePath(u"state/nivora"_s)).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), keep + 1);
        for (const QString &f : files) {
            const QString p = root.filePath(u"state/nivora/"_s + f);
            QVERIFY2(QFileInfo(p).size() <= maxBytes, qPrintable(f));
            QVERIFY(f == u"nivora.log"_s || QRegularExpression(u"^nivora\\.log\\.[1-9]$"_s).match(f).hasMatch());
            QVERIFY(contentOf(p).endsWith('\n'));
        }
        QVERIFY(!QFile::exists(path + u'.' + QString::number(keep + 1)));
        // The newest line closes the current file; each file continues the one before.
        const QByteArray current = contentOf(path);
        const QByteArray last = numbered(lines - 1, width).left(maxBytes - 1);
        QVERIFY(current.endsWith(QByteArray(last + '\n')));
        if (keep > 0 && width < maxBytes) {
            const QByteArray older = contentOf(path + u".1"_s);
            const QList<QByteArray> olderLines = older.trimmed().split('\n');
            const QByteArray firstOfCurrent = current.left(current.indexOf('\n'));
            QCOMPARE(firstOfCurrent.mid(5).toInt(), olderLines.last().mid(5).toInt() + 1);
        }
    }

    // The directory and the files are the user's alone, even when they
    // were open to others before.
    void modes()
    {
        QTemporaryDir root;
        const QString dir = root.filePath(u"nivora"_s);
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        const QString path = dir + u"/nivora.log"_s;
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("from before\n");
        old.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        {
            LogFile log({path, 64, 2});
            for (int i = 0; i < 20; ++i)
                log.append(numbered(i, 20));
            QVERIFY(log.flush(10000));
        }
        QCOMPARE(modeOf(dir), mode_t(0700));
        for (const QString &p : QStringList{path, path + u".1"_s, path + u".2"_s})
            QCOMPARE(modeOf(p), mode_t(0600));
    }

    // A link someone planted at the log or its directory is refused, never
    // followed: the file it names stays as it was, the program goes on,
    // and standard error hears of it once.
    void plantedLinkNotFollowed_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::newRow("a symbolic link at the file") << u"file symlink"_s;
        QTest::newRow("a hard link at the file") << u"file hardlink"_s;
        QTest::newRow("a symbolic link at the directory") << u"dir symlink"_s;
    }
    void plantedLinkNotFollowed()
    {
        QFETCH(QString, plant);
        QTemporaryDir root;
        const QString victimDir = root.filePath(u"victim"_s);
        QVERIFY(QDir().mkpath(victimDir));
        const QString victim = victimDir + u"/nivora.log"_s;
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("precious\n");
        }
        const QString dir = root.filePath(u"nivora"_s);
        const QString path = dir + u"/nivora.log"_s;
        if (plant == u"dir symlink") {
            QVERIFY(QFile::link(victimDir, dir));
        } else {
            QVERIFY(QDir().mkpath(dir));
            if (plant == u"file symlink")
                QVERIFY(QFile::link(victim, path));
            else
                QVERIFY(::link(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()) == 0);
        }
        CaughtStderr caught;
        {
            LogFile log({path, 1024, 2, 0700, 0600, gid_t(-1), 256 * 1024, 60000});
            for (int i = 0; i < 100; ++i)
                log.append("a line that must not reach the victim");
            QVERIFY(log.flush(10000));
            QVERIFY(!log.problem().isEmpty());
            QVERIFY(log.dropped() > 0);
        }
        QCOMPARE(contentOf(victim), QByteArray("precious\n"));
        QCOMPARE(QDir(victimDir).entryList(QDir::Files), QStringList{u"nivora.log"_s});
        const QByteArray said = caught.text();
        QCOMPARE(said.count("the log is not written"), 1);
    }

    // A full disk: appending goes on without a stall or a crash, lines are
    // dropped and counted, standard error hears of it once, and once there
    // is room again the log resumes and says how many lines it lost.
    void fullDisk()
    {
        if (::geteuid() != 0)
            QFAIL("needs root to mount a small tmpfs");
        QTemporaryDir root;
        const QString mountPoint = root.filePath(u"disk"_s);
        QVERIFY(QDir().mkpath(mountPoint));
        QCOMPARE(::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k"), 0);
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH); });
        const QString path = mountPoint + u"/nivora/nivora.log"_s;

        CaughtStderr caught;
        LogFileOptions options{path, 1024 * 1024, 3};
        options.retryMs = 50;
        LogFile log(options);
        // Far more than the disk holds.
        for (int i = 0; i < 4000; ++i) {
            log.append(numbered(i, 100));
            if (i % 200 == 199)
                QVERIFY(log.flush(10000));
        }
        QVERIFY(log.flush(10000));
        QVERIFY2(log.problem().contains(u"No space left on device"_s), qPrintable(log.problem()));
        QVERIFY(log.dropped() > 0);
        QVERIFY(QFileInfo(path).size() <= 64 * 1024);

        // Room again: the next lines are written, after a count of the lost ones.
        QVERIFY(QFile::resize(path, 0));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                log.append("after the disk had room again");
                log.flush(10000);
                return contentOf(path).contains("after the disk had room again");
            }(),
            10000);
        const QByteArray text = contentOf(path);
        QVERIFY2(QRegularExpression(u"nivora\\.log: \\d+ lines were not written \\(cannot write .*No space left"_s)
                     .match(QString::fromUtf8(text))
                     .hasMatch(),
                 text.constData());
        QVERIFY(log.problem().isEmpty());
        QCOMPARE(caught.text().count("the log is not written"), 1);
    }

    // Lines the queue cannot take while the disk is behind are counted:
    // none goes missing without a count.
    void everyLineWrittenOrCounted()
    {
        QTemporaryDir root;
        const QString path = root.filePath(u"nivora.log"_s);
        constexpr int Lines = 20000;
        qint64 dropped = 0;
        {
            LogFileOptions options{path, 64 * 1024 * 1024, 1};
            options.queueBytes = 2048; // a queue that overflows at once
            LogFile log(options);
            for (int i = 0; i < Lines; ++i)
                log.append(numbered(i, 30));
            QVERIFY(log.flush(10000));
            log.append("last");
            QVERIFY(log.flush(10000));
            dropped = log.dropped();
        }
        const QList<QByteArray> written = contentOf(path).trimmed().split('\n');
        qint64 lines = 0;
        qint64 noted = 0;
        const QRegularExpression note(u"(\\d+) lines were not written"_s);
        for (const QByteArray &l : written) {
            if (l.startsWith("line "))
                ++lines;
            else if (const auto m = note.match(QString::fromUtf8(l)); m.hasMatch())
                noted += m.captured(1).toLongLong();
        }
        QCOMPARE(lines + dropped, qint64(Lines));
        QCOMPARE(noted, dropped);
    }

    void lineFormat()
    {
        const QDateTime when(QDate(2026, 3, 1), QTime(14, 5, 9, 250), QTimeZone(8 * 3600));
        QCOMPARE(formatLogLine(when, u"warning", u"nivora.http", u"GET failed"),
                 QByteArray("2026-03-01T14:05:09.250+08:00 warning nivora.http: GET failed"));
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_log_file.moc"
