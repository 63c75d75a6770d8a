// SPDX-License-Identifier: MIT
#include "diagnostic_summary.h"

#include "log_scrubber.h"

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// Lays the gathered facts out as one text of titled sections and returns it scrubbed. Titles are
// taken from diagnosticSections by position, so its order and the indexes in diagnosticSummary
// must change together. Missing values and empty lists become a placeholder or a bracketed reason,
// which gives each section a body.
const QString Nothing = u"(none)"_s;

QString valueOr(const QString &value) { return value.isEmpty() ? Nothing : value; }

// The reason is used only when the list is empty.
QString lines(const QStringList &list, const QString &whyNone = {})
{
    if (!list.isEmpty())
        return list.join(u'\n');
    return whyNone.isEmpty() ? Nothing : u"(%1)"_s.arg(whyNone);
}

} // namespace

QStringList diagnosticSections()
{
    return {u"Program"_s, u"Connection"_s, u"Routes"_s, u"DNS"_s, u"Client log"_s, u"Helper log"_s,
            u"Last dial"_s};
}

QString diagnosticSummary(const DiagnosticFacts &f)
{
    const QStringList titles = diagnosticSections();
    const QString dialTitle = f.dialLog.entryName.isEmpty()
        ? titles[6]
        : u"%1 (entry %2, %3)"_s.arg(titles[6], f.dialLog.entryName,
                                      f.dialLog.live ? u"running"_s : u"ended"_s);
    const QList<std::pair<QString, QString>> sections{
        {titles[0], u"Nivora %1\nQt %2\nSystem: %3\nSession: %4"_s.arg(valueOr(f.version), valueOr(f.qtVersion),
                                                                      valueOr(f.system), valueOr(f.session))},
        {titles[1], u"Mode: %1\nArea: %2\nLine: %3\nServer: %4\nState: %5\n%6"_s.arg(
                        valueOr(f.mode), valueOr(f.area), valueOr(f.line), valueOr(f.server), valueOr(f.state),
                        lines(f.routing))},
        {titles[2], lines(f.routes)},
        {titles[3], lines(f.dns)},
        {titles[4], lines(f.clientLog)},
        {titles[5], lines(f.helperLog, f.helperLogNote)},
        {dialTitle, f.dialLog.text.trimmed().isEmpty() ? lines({}, f.dialLogNote) : f.dialLog.text.trimmed()},
    };
    // Fixing the time to its own UTC offset makes the ISO text carry that offset, which a plain
    // local time would leave out.
    QString text = u"Nivora diagnostic summary, %1\n"_s.arg(f.made.toOffsetFromUtc(f.made.offsetFromUtc())
                                                                 .toString(Qt::ISODate));
    for (const auto &[title, body] : sections)
        text += u"\n== %1 ==\n%2\n"_s.arg(title, body);
    // Scrubbing comes last, on the joined text, so the titles, and the dial's entry name in one of
    // them, pass through it too.
    return scrubLogText(text);
}

} // namespace nivora
