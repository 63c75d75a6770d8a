// SPDX-License-Identifier: MIT
// The program's command line: help and the version are printed without
// starting anything; a mistake is refused with a hint; --minimized starts
// in the tray.
#include "command_line.h"

#include <QTest>

using namespace Qt::StringLiterals;
using nivora::CommandLine;
using nivora::readCommandLine;

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void read_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<QString>("says");
        const QString nivora = u"/usr/bin/nivora"_s;
        QTest::newRow("nothing") << QStringList{nivora} << CommandLine::Action::Run << false << QString();
        QTest::newRow("minimized") << QStringList{nivora, u"--minimized"_s} << CommandLine::Action::Run << true
                                   << QString();
        QTest::newRow("help") << QStringList{nivora, u"--help"_s} << CommandLine::Action::ShowHelp << false
                              << u"Usage: nivora [options]"_s;
        QTest::newRow("-h") << QStringList{nivora, u"-h"_s} << CommandLine::Action::ShowHelp << false
                            << u"--minimized"_s;
        QTest::newRow("version") << QStringList{nivora, u"--version"_s} << CommandLine::Action::ShowVersion << false
                                 << u"nivora 1.2\n"_s;
        QTest::newRow("unknown option") << QStringList{nivora, u"--frobnicate"_s} << CommandLine::Action::Refuse
                                        << false << u"nivora --help"_s;
        QTest::newRow("stray argument") << QStringList{nivora, u"file"_s} << CommandLine::Action::Refuse << false
                                        << u"unexpected argument 'file'"_s;
    }

    void read()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(bool, minimized);
        QFETCH(QString, says);
        const CommandLine line = readCommandLine(arguments, u"1.2"_s);
        QCOMPARE(line.action, action);
        QCOMPARE(line.minimized, minimized);
        QVERIFY2(line.text.contains(says), qPrintable(line.text));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
