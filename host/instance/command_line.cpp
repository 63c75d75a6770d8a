// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

using Command = ControlRequest::Command;

struct CommandInfo
{
    const char16_t *name;
    Command command;
    const char16_t *summary;
};

constexpr CommandInfo Commands[] = {
    {u"status", Command::Status, u"Show the running client's state."},
    {u"connect", Command::Connect, u"Connect a line, as the connect button does."},
    {u"disconnect", Command::Disconnect, u"Disconnect, as the disconnect button does."},
    {u"lines", Command::Lines, u"List the lines with their latency, online rate and modes."},
    {u"latency", Command::Latency, u"Start the batch latency test of the area shown."},
    {u"rotate", Command::Rotate, u"Move to the next line, as the rotation hotkey does."},
};

QString tryHelp(const QString &program) { return u"\nTry '"_s + program + u" --help'.\n"_s; }

// Qt names the program after the running application, or a placeholder
// before one exists: the usage line gets the name the user typed.
QString helpWithName(QString text, const QString &program)
{
    const qsizetype end = text.indexOf(u" [options]"_s);
    if (text.startsWith(u"Usage: "_s) && end > 0)
        text.replace(7, end - 7, program);
    return text;
}

QString commandList()
{
    QString text = u"\nCommands for the running client (nivora COMMAND --help for each):\n"_s;
    for (const CommandInfo &c : Commands)
        text += u"  "_s + QString::fromUtf16(c.name).leftJustified(12) + QString::fromUtf16(c.summary) + u'\n';
    return text;
}

CommandLine refuse(const QString &program, const QString &why)
{
    CommandLine line;
    line.action = CommandLine::Action::Refuse;
    line.text = program + u": "_s + why + tryHelp(program);
    return line;
}

// `nivora <command> [options]`: `arguments` from the command's name on.
CommandLine readControl(const CommandInfo &info, const QString &program, QStringList arguments)
{
    const QString name = program + u' ' + QString::fromUtf16(info.name);
    arguments[0] = name;
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf16(info.summary));
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Show this help and leave."_s);
    const QCommandLineOption json(u"json"_s, u"Print the answer as JSON (see nivora(1))."_s);
    const QCommandLineOption area(u"area"_s, u"The area of the line (default: the window's)."_s, u"AREA"_s);
    const QCommandLineOption lineName(u"line"_s, u"The line (default: the window's, or the area's first)."_s,
                                      u"LINE"_s);
    const QCommandLineOption mode(u"mode"_s, u"1 (PPTP) or 2 (L2TP) (default: the window's)."_s, u"MODE"_s);
    const QCommandLineOption wait(u"wait"_s, u"Return once the state is reached, or the failure with its reason."_s);
    const QCommandLineOption stop(u"stop"_s, u"Pause the batch latency test."_s);
    const QCommandLineOption timeout(u"timeout"_s, u"How long --wait waits, in seconds (default 60)."_s,
                                     u"SECONDS"_s);
    parser.addOption(help);
    switch (info.command) {
    case Command::Status:
    case Command::Lines:
        parser.addOption(json);
        break;
    case Command::Connect:
        parser.addOptions({area, lineName, mode, wait, timeout});
        break;
    case Command::Disconnect:
        parser.addOptions({wait, timeout});
        break;
    case Command::Latency:
        parser.addOptions({wait, stop, timeout, json});
        break;
    case Command::Rotate:
        break;
    }
    if (!parser.parse(arguments))
        return refuse(name, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return refuse(name, u"unexpected argument '"_s + parser.positionalArguments().first() + u'\'');
    CommandLine line;
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::ShowHelp;
        line.text = helpWithName(parser.helpText(), name);
        return line;
    }
    // Only the options this command has were given (the parser refused others).
    const QStringList given = parser.optionNames();
    const auto isSet = [&given](const QCommandLineOption &option) {
        return given.contains(option.names().constFirst());
    };
    ControlRequest &r = line.control;
    r.command = info.command;
    r.json = isSet(json);
    r.wait = isSet(wait);
    r.stop = isSet(stop);
    if (isSet(area))
        r.area = parser.value(area);
    if (isSet(lineName))
        r.line = parser.value(lineName);
    if (isSet(mode)) {
        const QString value = parser.value(mode);
        if (value != u"1" && value != u"2")
            return refuse(name, u"the mode is 1 (PPTP) or 2 (L2TP), not '"_s + value + u'\'');
        r.mode = value.toUInt();
    }
    if (isSet(timeout)) {
        bool ok = false;
        const int seconds = parser.value(timeout).toInt(&ok);
        if (!ok || seconds <= 0 || seconds > 86400)
            return refuse(name, u"the time-out is a number of seconds from 1 to 86400, not '"_s + parser.value(timeout)
                                    + u'\'');
        r.timeoutSeconds = seconds;
    }
    if (r.stop && r.wait)
        return refuse(name, u"--stop and --wait do not go together"_s);
    line.action = CommandLine::Action::Control;
    return line;
}

} // namespace

CommandLine readCommandLine(const QStringList &arguments, const QString &version)
{
    const QString program = arguments.value(0, u"nivora"_s).section(u'/', -1);
    for (const CommandInfo &c : Commands)
        if (arguments.value(1) == QStringView(c.name))
            return readControl(c, program, arguments.mid(1));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Nivora speeds up on-line games by tunnelling their traffic through the service's servers."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Show this help and leave."_s);
    const QCommandLineOption showVersion({u"v"_s, u"version"_s}, u"Show the version and leave."_s);
    const QCommandLineOption minimized(u"minimized"_s, u"Start in the system tray after logging in."_s);
    parser.addOption(help);
    parser.addOption(showVersion);
    parser.addOption(minimized);

    CommandLine line;
    if (!parser.parse(arguments))
        return refuse(program, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return refuse(program, u"unexpected argument '"_s + parser.positionalArguments().first() + u'\'');
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::ShowHelp;
        line.text = helpWithName(parser.helpText(), program) + commandList();
        return line;
    }
    if (parser.isSet(showVersion)) {
        line.action = CommandLine::Action::ShowVersion;
        line.text = u"nivora "_s + version + u'\n';
        return line;
    }
    line.minimized = parser.isSet(minimized);
    return line;
}

} // namespace nivora
