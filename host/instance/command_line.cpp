// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace nivora {

CommandLine readCommandLine(const QStringList &arguments, const QString &version)
{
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
    const QString program = arguments.value(0, u"nivora"_s).section(u'/', -1);
    if (!parser.parse(arguments)) {
        line.action = CommandLine::Action::Refuse;
        line.text = program + u": "_s + parser.errorText() + u"\nTry '"_s + program + u" --help'.\n"_s;
        return line;
    }
    if (!parser.positionalArguments().isEmpty()) {
        line.action = CommandLine::Action::Refuse;
        line.text = program + u": unexpected argument '"_s + parser.positionalArguments().first() + u"'\nTry '"_s
                  + program + u" --help'.\n"_s;
        return line;
    }
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::ShowHelp;
        // Qt names the program after the running application, or a
        // placeholder before one exists.
        line.text = parser.helpText();
        const qsizetype end = line.text.indexOf(u" [options]"_s);
        if (line.text.startsWith(u"Usage: "_s) && end > 0)
            line.text.replace(7, end - 7, program);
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
