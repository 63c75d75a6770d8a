// SPDX-License-Identifier: MIT
// Root's own directories and files, used without following anything
// planted in their place.
#include "private_files.h"

#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nivora;
using namespace Qt::StringLiterals;
using nivora::test::contentOf;
using nivora::test::modeOf;

class TestPrivateFiles : public QObject
{
    Q_OBJECT
private slots:
    void directories_data()
    {
        QTest::addColumn<QString>("plant"); // what is at the path first
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nothing: made") << u"nothing"_s << true;
        QTest::newRow("a directory of ours, open to all: narrowed") << u"open directory"_s << true;
        QTest::newRow("a symbolic link to a directory") << u"symlink"_s << false;
        QTest::newRow("a file") << u"file"_s << false;
        QTest::newRow("a directory of another user") << u"foreign"_s << false;
    }
    void directories()
    {
        QFETCH(QString, plant);
        QFETCH(bool, accepted);
        QTemporaryDir root;
        const QString path = root.filePath(u"run/razuvudivir"_s);
        const QString elsewhere = root.filePath(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QDir().mkpath(root.filePath(u"run"_s)));
        if (plant == u"open directory") {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
        } else if (plant == u"symlink") {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (plant == u"file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (plant == u"foreign") {
            if (::geteuid() != 0)
                QSKIP("needs root to make a directory of another user");
            QVERIFY(QDir().mkpath(path));
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
        const mode_t elsewhereMode = modeOf(elsewhere);
        const QString problem = ensurePrivateDir(path);
        QCOMPARE(problem.isEmpty(), accepted);
        if (accepted)
            QCOMPARE(modeOf(path), mode_t(0700));
        else
            QVERIFY2(problem.contains(path), qPrintable(problem));
        QCOMPARE(modeOf(elsewhere), elsewhereMode); // the link's target untouched
    }

    void files_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nothing: made") << u"nothing"_s << true;
        QTest::newRow("a file of ours") << u"file"_s << true;
        QTest::newRow("a symbolic link to a victim") << u"symlink"_s << false;
        QTest::newRow("a hard link to a victim") << u"hardlink"_s << false;
    }
    void files()
    {
        QFETCH(QString, plant);
        QFETCH(bool, accepted);
        QTemporaryDir root;
        const QString victim = root.filePath(u"victim"_s);
        const QString path = root.filePath(u"routes.journal"_s);
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("precious\n");
        }
        if (plant == u"file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old\n");
        } else if (plant == u"symlink") {
            QVERIFY(QFile::link(victim, path));
        } else if (plant == u"hardlink") {
            QVERIFY(::link(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()) == 0);
        }
        // Appending, as the journal and the lock do.
        QString error;
        const int fd = openPrivateFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600, &error);
        QCOMPARE(fd >= 0, accepted);
        if (fd >= 0) {
            QCOMPARE(::write(fd, "x\n", 2), ssize_t(2));
            ::close(fd);
        } else {
            QVERIFY2(!error.isEmpty(), "no reason given");
        }
        // Replacing, as the journal's compaction does.
        QCOMPARE(replacePrivateFile(path, "new\n").isEmpty(), accepted);
        if (accepted)
            QCOMPARE(contentOf(path), QByteArray("new\n"));
        QCOMPARE(contentOf(victim), QByteArray("precious\n"));
        QCOMPARE(checkPrivateFile(path).isEmpty(), accepted);
    }
};

QTEST_APPLESS_MAIN(TestPrivateFiles)
#include "tst_private_files.moc"
