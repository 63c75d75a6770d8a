// SPDX-License-Identifier: MIT
// Where the program takes its browser module from: the one place it was
// built for, never one that the environment, the working directory or the
// program's neighbourhood names. The built program runs on a private Xvfb
// against the reference backend, once where it was built (its module is
// the build tree's) and once as a copy elsewhere (its module is the
// installed one, which a build machine does not have), each time with a
// planted module in every place a careless loader would look: the working
// directory, LD_LIBRARY_PATH, QT_PLUGIN_PATH, beside the program and where
// the build tree keeps the module relative to it. Both times it logs in,
// and the log tells once where the module came from, or why there is none.
#include "refbackend_fixture.h"
#include "test_desktop.h"
#include "x_map_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;
using Kind = nivora::test::XMapWatch::Kind;

namespace {

const QString ModuleName = u"nivora-webpanes.so"_s;

bool plant(const QString &dir)
{
    return QDir().mkpath(dir) && QFile::copy(QStringLiteral(PLANTED_MODULE), dir + u'/' + ModuleName);
}

// The client's lines about its module.
QStringList moduleLines(const QByteArray &output)
{
    static const QRegularExpression line(u"^web panes: .*$"_s, QRegularExpression::MultilineOption);
    QStringList lines;
    for (auto it = line.globalMatch(QString::fromLocal8Bit(output)); it.hasNext();)
        lines << it.next().captured();
    return lines;
}

} // namespace

class TestWebPanesLoader : public QObject
{
    Q_OBJECT

    RefBackendFixture m_backend;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    }

    void init()
    {
        // A fresh request log (the server comes back on another port).
        QVERIFY(m_backend.restart());
        m_backend.serveAsAllHosts();
    }

    void onlyFromItsPlace_data()
    {
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("module"); // the one place it may come from
        QTest::newRow("in the build tree") << false << QStringLiteral(BUILT_MODULE);
        QTest::newRow("copied elsewhere") << true << QStringLiteral(INSTALLED_MODULE);
    }

    void onlyFromItsPlace()
    {
        QFETCH(bool, copied);
        QFETCH(QString, module);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString built = QCoreApplication::applicationDirPath() + u"/nivora"_s;
        QString program = built;
        if (copied) {
            program = root.filePath(u"bin/nivora"_s);
            QVERIFY(QDir().mkpath(root.filePath(u"bin"_s)));
            QVERIFY(QFile::copy(built, program));
            // Beside the copy, and where the build tree has the module
            // relative to its program.
            QVERIFY(plant(root.filePath(u"bin"_s)));
            QVERIFY(plant(root.filePath(u"lib/nivora"_s)));
        }
        for (const char *dir : {"work", "ld", "plugins"})
            QVERIFY(plant(root.filePath(QString::fromLatin1(dir))));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *dir : {"config", "data", "state", "runtime"})
            QVERIFY(QDir().mkpath(root.filePath(QString::fromLatin1(dir))));
        QFile::setPermissions(root.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(u"XDG_CONFIG_HOME"_s, root.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, root.filePath(u"data"_s));
        env.insert(u"XDG_STATE_HOME"_s, root.filePath(u"state"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, root.filePath(u"runtime"_s));
        env.insert(u"LD_LIBRARY_PATH"_s, root.filePath(u"ld"_s));
        env.insert(u"QT_PLUGIN_PATH"_s, root.filePath(u"plugins"_s));

        test::XMapWatch watch;
        QVERIFY(watch.isConnected());
        QProcess client;
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(root.filePath(u"work"_s));
        client.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        connect(&client, &QProcess::readyRead, this, [&] { output += client.readAll(); });
        client.start(program);
        QVERIFY2(client.waitForStarted(), qPrintable(client.errorString()));
        auto stop = qScopeGuard([&] {
            client.kill();
            client.waitForFinished();
        });
        // The login window, and its word about the module once it has painted.
        QTRY_VERIFY_WITH_TIMEOUT(!moduleLines(output).isEmpty(), 30000);
        QVERIFY(test::typeLogin(u"demo"_s, u"demo123"_s));
        // Logged in (the line list is asked for only then), and the main
        // window mapped, its panes made (or not) before.
        QVERIFY(watch.waitFor([&] { return watch.managed(Kind::Mapped).size() >= 2; }, 30000));
        QCOMPARE(m_backend.requests(u"vpnlist"_s).size(), 1);
        QTest::qWait(200);
        output += client.readAll();
        QCOMPARE(client.state(), QProcess::Running);

        QVERIFY2(!output.contains("PLANTED WEB PANES MODULE LOADED"), output.constData());
        const QStringList lines = moduleLines(output);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(u"web panes: loaded "_s + module)
                     || lines.first().startsWith(u"web panes: cannot load "_s + module + u" ("_s),
                 qPrintable(lines.first()));
    }
};

int main(int argc, char **argv)
{
    return nivora::test::runOnPrivateXvfb<QCoreApplication, TestWebPanesLoader>(argc, argv,
                                                                              QStringLiteral("1280x1024x24"));
}

#include "tst_web_panes_loader.moc"
