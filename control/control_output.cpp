// SPDX-License-Identifier: MIT
#include "control_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace nivora::control {

namespace {

// Turns the client's snapshot and line list into rows for a person or into indented JSON. The text
// forms pass the client's strings through printable(); the JSON forms hand them unchanged to Qt's
// writer. joined() drops empty lines and puts "; " between the rest before it calls printable(),
// which would otherwise turn each line break into U+FFFD.
QString joined(const QString &text) { return printable(text.split(u'\n', Qt::SkipEmptyParts).join(u"; "_s)); }

// Splits the seconds by division and remainder, each part padded to two digits: 3725 gives
// 01:02:05. Hours are not wrapped into days, so 360000 gives 100:00:00.
QString onlineTime(quint64 seconds)
{
    return u"%1:%2:%3"_s.arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

// A negative latency stands for no measurement and shows as "-"; zero is a measurement and shows
// as "0.0 ms". linesJson() makes the same test.
QString latencyText(double ms) { return ms < 0 ? u"-"_s : QString::number(ms, 'f', 1) + u" ms"_s; }

} // namespace

QString printable(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // Each character is replaced one for one, so the length stays. Other_Control takes in tab
        // and line break as well as escape.
        if (c.category() == QChar::Other_Control || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            c = QChar::ReplacementCharacter;
    }
    return out;
}

QString lineSummary(const ChosenLine &line)
{
    // Joined with + because chained arg() calls would take a "%2" inside a name for a placeholder.
    return printable(line.area) + u" / "_s + printable(line.name) + u", mode "_s + QString::number(line.mode);
}

QString failureLine(const FailureNote &failure)
{
    // Text "A\nB" with code 691 and details "x" gives "A; B (error 691): x". A code of 0 and empty
    // details are left out.
    QString text = joined(failure.text);
    if (failure.code != 0)
        text += u" (error %1)"_s.arg(failure.code);
    if (!failure.details.isEmpty())
        text += u": "_s + joined(failure.details);
    return text;
}

QString statusText(const ControlSnapshot &s)
{
    QString text;
    // Labels are padded to 14 columns. The longest, "latency test:", has 13 characters; a longer
    // one than 14 would not be cut but would push its value out of line.
    auto row = [&text](const char *name, const QString &value) {
        text += QString::fromLatin1(name).leftJustified(14) + value + u'\n';
    };
    row("state:", phaseName(s.state));
    row("logged in:", s.loggedIn ? u"yes"_s : u"no"_s);
    row("line:", s.line.name.isEmpty() ? u"-"_s : lineSummary(s.line));
    const QString game = s.routing.gameName.isEmpty() ? s.routing.game : s.routing.game + u' ' + s.routing.gameName;
    row("routing:", s.routing.allTraffic ? u"all traffic"_s : u"one game, "_s + printable(game));
    // `enabled` is tested first, so `active` shows only while the setting is on.
    row("stop-local:", !s.stopLocal.enabled ? u"off"_s : s.stopLocal.active ? u"on, in force"_s : u"on"_s);
    row("traffic:", u"%1 bytes sent, %2 received"_s.arg(s.traffic.sent).arg(s.traffic.received));
    row("online:", onlineTime(s.onlineSeconds));
    row("latency test:", s.latencyTest.running ? u"running, %1 of %2 lines measured"_s.arg(s.latencyTest.measured)
                                                     .arg(s.latencyTest.lines)
                                               : u"not running"_s);
    // Serial 0 means that no failure has been recorded.
    row("last error:", s.lastError.serial == 0 ? u"none"_s : failureLine(s.lastError));
    return text;
}

QByteArray statusJson(const ControlSnapshot &s)
{
    QJsonObject o;
    o[u"state"_s] = phaseName(s.state);
    o[u"loggedIn"_s] = s.loggedIn;
    o[u"line"_s] = QJsonObject{{u"area"_s, s.line.area}, {u"name"_s, s.line.name}, {u"mode"_s, qint64(s.line.mode)}};
    o[u"routing"_s] = QJsonObject{{u"allTraffic"_s, s.routing.allTraffic},
                                  {u"game"_s, s.routing.game},
                                  {u"gameName"_s, s.routing.gameName}};
    o[u"stopLocal"_s] = QJsonObject{{u"enabled"_s, s.stopLocal.enabled}, {u"active"_s, s.stopLocal.active}};
    // QJsonValue has no unsigned constructor, so the counters go in as qint64, which stays exact
    // where a double would round.
    o[u"traffic"_s] = QJsonObject{{u"sentBytes"_s, qint64(s.traffic.sent)},
                                  {u"receivedBytes"_s, qint64(s.traffic.received)}};
    o[u"onlineSeconds"_s] = qint64(s.onlineSeconds);
    o[u"latencyTest"_s] = QJsonObject{{u"running"_s, s.latencyTest.running},
                                      {u"measured"_s, qint64(s.latencyTest.measured)},
                                      {u"lines"_s, qint64(s.latencyTest.lines)}};
    // The key is present even without a failure, as null, so a reader need not test for it.
    if (s.lastError.serial == 0)
        o[u"lastError"_s] = QJsonValue::Null;
    else
        o[u"lastError"_s] = QJsonObject{{u"serial"_s, qint64(s.lastError.serial)},
                                        {u"code"_s, s.lastError.code},
                                        {u"text"_s, s.lastError.text},
                                        {u"textEnglish"_s, s.lastError.english},
                                        {u"details"_s, s.lastError.details}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QString linesText(const QList<LineRecord> &lines)
{
    // Tabs part the columns; printable() replaces a tab inside a name, so a row keeps its five
    // fields. Mode 1 is listed for every line, mode 2 only where `mode2` is set.
    QString text = u"area\tline\tlatency\tonline\tmodes\n"_s;
    for (const LineRecord &l : lines)
        text += printable(l.area) + u'\t' + printable(l.name) + u'\t' + latencyText(l.latencyMs) + u'\t'
            + printable(l.onlineRate) + u'\t' + (l.mode2 ? u"1,2"_s : u"1"_s) + u'\n';
    return text;
}

QByteArray linesJson(const QList<LineRecord> &lines)
{
    QJsonArray array;
    for (const LineRecord &l : lines) {
        // Null rather than the negative marker, so that a script does not sort an unmeasured line
        // as the fastest.
        const QJsonValue latency = l.latencyMs < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(l.latencyMs);
        array.append(QJsonObject{{u"area"_s, l.area},
                                 {u"name"_s, l.name},
                                 {u"latencyMs"_s, latency},
                                 {u"onlineRate"_s, l.onlineRate},
                                 {u"mode2"_s, l.mode2}});
    }
    // An empty list still gives an object, with "lines" as an empty array.
    return QJsonDocument(QJsonObject{{u"lines"_s, array}}).toJson(QJsonDocument::Indented);
}

} // namespace nivora::control
