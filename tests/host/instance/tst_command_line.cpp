// SPDX-License-Identifier: MIT
// The program's command line: help and the version are printed without
// starting anything; a mistake is refused with a hint; --minimized starts
// in the tray; a control command is read with its own options and starts
// nothing of the client.
#include "command_line.h"

#include <QTest>

using namespace Qt::StringLiterals;
using nivora::CommandLine;
using nivora::readCommandLine;

// Both tests feed whole argument lists to readCommandLine() and look only at the CommandLine it
// returns; no program is started. read() covers the action, the tray flag and the printed text.
// control() covers the commands, comparing either the request they make or the reason they are
// refused. The version is passed in as "1.2", so the expected texts do not change with releases.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void read_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<bool>("minimized");
        // A piece the text must contain, not the whole of it. The rows that run the client leave
        // it empty, and since every string contains the empty one, their text goes unchecked.
        QTest::addColumn<QString>("says");
        // The first argument is the program's own path, as in argv, and is not read as an option.
        const QString nivora = u"/usr/bin/nivora"_s;
        QTest::newRow("nothing") << QStringList{nivora} << CommandLine::Action::Run << false << QString();
        QTest::newRow("minimized") << QStringList{nivora, u"--minimized"_s} << CommandLine::Action::Run << true
                                   << QString();
        QTest::newRow("help") << QStringList{nivora, u"--help"_s} << CommandLine::Action::ShowHelp << false
                              << u"Usage: nivora [options]"_s;
        // The same action as --help, but looking for another piece of the text, the option's own
        // entry.
        QTest::newRow("-h") << QStringList{nivora, u"-h"_s} << CommandLine::Action::ShowHelp << false
                            << u"--minimized"_s;
        // The number comes from the second parameter of readCommandLine(), which read() sets to
        // "1.2".
        QTest::newRow("version") << QStringList{nivora, u"--version"_s} << CommandLine::Action::ShowVersion << false
                                 << u"nivora 1.2\n"_s;
        QTest::newRow("unknown option") << QStringList{nivora, u"--frobnicate"_s} << CommandLine::Action::Refuse
                                        << false << u"nivora --help"_s;
        QTest::newRow("stray argument") << QStringList{nivora, u"file"_s} << CommandLine::Action::Refuse << false
                                        << u"unexpected argument 'file'"_s;
        // The spaces are part of what is expected, so a change to the width of the command column
        // in the help breaks this row.
        QTest::newRow("help names the commands") << QStringList{nivora, u"--help"_s} << CommandLine::Action::ShowHelp
                                                 << false << u"  connect     Connect a line"_s;
        QTest::newRow("a command's help") << QStringList{nivora, u"connect"_s, u"--help"_s}
                                          << CommandLine::Action::ShowHelp << false
                                          << u"Usage: nivora connect [options]"_s;
        // --wait is known to other commands but not to status. The message names the command, and
        // its hint leads to that command's help, not to the general one.
        QTest::newRow("an option of another command")
            << QStringList{nivora, u"status"_s, u"--wait"_s} << CommandLine::Action::Refuse << false
            << u"nivora status: Unknown option 'wait'.\nTry 'nivora status --help'."_s;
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

    // Each command with the options it has; a value it cannot take is
    // refused as any mistake is.
    void control_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Command, mode and the flags are written as numbers. "4 ||0 1 0 0 60" is command 4 with
        // no area or line, mode 0, wait set, json and stop not, and 60 seconds.
        QTest::addColumn<QString>("read"); // the request as "command area|line|mode wait json stop timeout"
        QTest::addColumn<QString>("refusal");
        const QString n = u"nivora"_s;
        // The leading 0 to 5 in these rows are the numeric values of the command enumerators, so
        // reordering that enum breaks them. Mode 0 stands for no --mode given, and 60 is the
        // time-out when --timeout is absent.
        QTest::newRow("status") << QStringList{n, u"status"_s} << u"0 ||0 0 0 0 60"_s << QString();
        QTest::newRow("status --json") << QStringList{n, u"status"_s, u"--json"_s} << u"0 ||0 0 1 0 60"_s << QString();
        QTest::newRow("connect, the window's line") << QStringList{n, u"connect"_s} << u"1 ||0 0 0 0 60"_s
                                                    << QString();
        // Covers both spellings of a value, after a space and after an equals sign, and names
        // outside ASCII.
        QTest::newRow("connect, all given")
            << QStringList{n, u"connect"_s, u"--area"_s, u"华东电信"_s, u"--line=上海电信1"_s, u"--mode"_s, u"2"_s,
                           u"--wait"_s, u"--timeout"_s, u"15"_s}
            << u"1 华东电信|上海电信1|2 1 0 0 15"_s << QString();
        QTest::newRow("disconnect --wait") << QStringList{n, u"disconnect"_s, u"--wait"_s} << u"2 ||0 1 0 0 60"_s
                                           << QString();
        QTest::newRow("lines --json") << QStringList{n, u"lines"_s, u"--json"_s} << u"3 ||0 0 1 0 60"_s << QString();
        QTest::newRow("latency --wait") << QStringList{n, u"latency"_s, u"--wait"_s} << u"4 ||0 1 0 0 60"_s
                                        << QString();
        QTest::newRow("latency --stop") << QStringList{n, u"latency"_s, u"--stop"_s} << u"4 ||0 0 0 1 60"_s
                                        << QString();
        QTest::newRow("rotate") << QStringList{n, u"rotate"_s} << u"5 ||0 0 0 0 60"_s << QString();
        QTest::newRow("mode 3") << QStringList{n, u"connect"_s, u"--mode"_s, u"3"_s} << QString()
                                << u"the mode is 1 (PPTP) or 2 (L2TP), not '3'"_s;
        QTest::newRow("mode missing") << QStringList{n, u"connect"_s, u"--mode"_s} << QString()
                                      << u"Missing value after '--mode'"_s;
        // Zero is a number but still refused, so the smallest time-out has to be above it.
        QTest::newRow("time-out of no seconds") << QStringList{n, u"disconnect"_s, u"--timeout"_s, u"0"_s}
                                                << QString() << u"the time-out is a number of seconds"_s;
        QTest::newRow("time-out not a number") << QStringList{n, u"latency"_s, u"--wait"_s, u"--timeout=soon"_s}
                                               << QString() << u"not 'soon'"_s;
        // The two rows above show that latency takes each of these alone; only the pair is
        // refused.
        QTest::newRow("stop and wait") << QStringList{n, u"latency"_s, u"--stop"_s, u"--wait"_s} << QString()
                                       << u"--stop and --wait do not go together"_s;
        QTest::newRow("rotate takes nothing") << QStringList{n, u"rotate"_s, u"--json"_s} << QString()
                                              << u"Unknown option 'json'"_s;
        QTest::newRow("the window's option with a command") << QStringList{n, u"status"_s, u"--minimized"_s}
                                                           << QString() << u"Unknown option 'minimized'"_s;
        // A command counts only as the first argument. After an option the word is read as a stray
        // argument, and the refusal is the same as for any other.
        QTest::newRow("a command after an option") << QStringList{n, u"--minimized"_s, u"status"_s} << QString()
                                                   << u"unexpected argument 'status'"_s;
    }

    void control()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, read);
        QFETCH(QString, refusal);
        const CommandLine line = readCommandLine(arguments, u"1.2"_s);
        // A row fills either read or refusal. The return keeps a refused line from having its
        // request compared with an empty string.
        if (!refusal.isEmpty()) {
            QCOMPARE(line.action, CommandLine::Action::Refuse);
            QVERIFY2(line.text.contains(refusal), qPrintable(line.text));
            return;
        }
        QCOMPARE(line.action, CommandLine::Action::Control);
        const nivora::ControlRequest &r = line.control;
        // Rebuilds the row's notation from the request, so one comparison covers every field and a
        // failure shows them side by side. Each arg() fills the lowest markers left: the command
        // takes %1, area and line together %2 and %3, then the mode %4 and so on up to the
        // time-out at %8. The casts turn the enumerator into its number and the flags into 0 or 1.
        QCOMPARE(u"%1 %2|%3|%4 %5 %6 %7 %8"_s.arg(int(r.command))
                     .arg(r.area, r.line)
                     .arg(r.mode)
                     .arg(int(r.wait))
                     .arg(int(r.json))
                     .arg(int(r.stop))
                     .arg(r.timeoutSeconds),
                 read);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
