// SPDX-License-Identifier: MIT
#include "connect_values.h"

#include "codec.h"
#include "language.h"
#include "line_value.h"

#include <nivora/build_settings.h>

#include <QRandomGenerator>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nivora::tunnel {

namespace {

// Computes the values of a connect and the texts shown about it, from arguments alone apart from
// the random digits and the interface language. Credentials come in two steps:
// credentialsForKind() settles the kinds it knows, and its nullopt sends the caller to the line
// check, whose answer readLineCheckReply() turns into an outcome. The stamps, durations and
// captions build on the small padding helpers here, and the rotation functions give the delay and
// the next row.
QString latin1(std::string_view v) { return QString::fromLatin1(v.data(), qsizetype(v.size())); }

QString twoDigits(int v) { return QString::number(v).rightJustified(2, u'0'); }

// Milliseconds with at least two digits: 5 -> "05", 123 -> "123".
QString millis(int ms) { return QString::number(ms).rightJustified(2, u'0'); }

QString timeOfDay(const QTime &t)
{
    // Hour, minute and second are not padded, so the length varies: 09:05:07.005 gives "95705".
    return QString::number(t.hour()) + QString::number(t.minute()) + QString::number(t.second()) + millis(t.msec());
}

} // namespace

std::optional<DialCredentials> credentialsForKind(const QString &lineextra, const QString &loginuser,
                                                  const QString &loginpass)
{
    if (lineextra == u"1")
        return DialCredentials{loginuser, loginpass, true};
    // Kinds are compared as exact text, so "2", "03" and an empty kind all end in nullopt.
    static const QStringList realmKinds{u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s};
    if (realmKinds.contains(lineextra))
        return DialCredentials{latin1(build::dialRealmPrefix) + lineextra + u'\\' + loginuser, loginpass, true};
    return std::nullopt;
}

LineCheckResult readLineCheckReply(bool requestOk, const QString &reply, const QString &loginuser,
                                   const QString &loginpass)
{
    // Starts as NetworkPoor with empty credentials, which is what a failed request or an empty
    // reply returns unchanged.
    LineCheckResult r;
    if (!requestOk || reply.isEmpty())
        return r;
    // This code stands for the login instead of spelling out a user, so it is tested before the
    // reply is parsed as credentials.
    if (reply == latin1(build::ownCredentialsCode)) {
        r.outcome = LineCheckOutcome::Credentials;
        r.credentials = {loginuser, loginpass, true};
        return r;
    }
    const IpCheckCredentials c = interpretIpCheckCredentials(reply, loginpass);
    if (c.user.isEmpty()) {
        r.outcome = LineCheckOutcome::NoLineInformation;
        return r;
    }
    r.outcome = LineCheckOutcome::Credentials;
    r.credentials = {c.user, c.password, c.ownpassword};
    return r;
}

QString connectstampFor(const QDateTime &t)
{
    // 7 March, 09:05:07.005 becomes "030795705".
    return twoDigits(t.date().month()) + twoDigits(t.date().day()) + timeOfDay(t.time());
}

QString connectidFor(const QDateTime &t, const QString &digits)
{
    return QString::number(t.date().year()).rightJustified(4, u'0') + twoDigits(t.date().month())
        + twoDigits(t.date().day()) + timeOfDay(t.time()) + digits;
}

QString randomDigits(int count)
{
    QString digits;
    digits.reserve(count);
    // Each digit is drawn separately and kept as text, so leading zeros survive and the length is
    // exactly `count`; zero gives an empty string.
    for (int i = 0; i < count; ++i)
        digits.append(QChar(u'0' + QRandomGenerator::global()->bounded(10)));
    return digits;
}

QString deviceNameFor(DialMode mode, int langindex)
{
    // The Chinese name is converted for Traditional like every Chinese text.
    if (mode == DialMode::Pptp)
        return textFor(langindex, u"WAN Miniport (PPTP)", u"WAN 微型端口 (PPTP)");
    return textFor(langindex, u"WAN Miniport (L2TP)", u"WAN 微型端口 (L2TP)");
}

QString protocolCaption(DialMode mode)
{
    return mode == DialMode::Pptp ? txt(u"Mode: Auto", u"连接方式:自动") : txt(u"Mode: L2TP", u"连接方式:模式二");
}

QString dialErrorText(int state)
{
    QString text;
    switch (state) {
    case 930:
        text = txt(u"cannot be authenticated", u"服务器无法进行身份验证");
        break;
    case 691:
        text = txt(u"Username or password cannot be verified", u"用户名和密码无法验证");
        break;
    case 619:
    case 800:
        text = txt(u"May your network to limit or the line fault", u"可能您的网络有限制或此线路存在故障");
        break;
    case 756:
    case 633:
        text = txt(u"The tunnel could not be started on this computer", u"本机无法启动隧道");
        break;
    // States without a text of their own still show their number: 742 reads "Error:742 Unable to
    // connect, please replace the line" in English.
    default:
        text = txt(u"Unable to connect, please replace the line", u"无法连接，请更换线路");
        break;
    }
    return txt(u"Error:", u"错误：") + QString::number(state) + u' ' + text;
}

// nearbyint() follows the current rounding mode; by default a tie goes to the even number, so 500
// bytes count as 0 and 1500 as 2.
qint64 kilobytes(quint64 bytes) { return qint64(std::nearbyint(double(bytes) * 0.001)); }

QString onlineTime(qint64 ms)
{
    // A negative duration counts as zero, and part seconds are dropped. 90061000 ms is 25 h 1 min
    // 1 s and shows as 01:01:01.
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    const int h = int((seconds / 3600) % 24);
    const int m = int((seconds / 60) % 60);
    const int s = int(seconds % 60);
    return twoDigits(h) + u':' + twoDigits(m) + u':' + twoDigits(s);
}

QString trafficText(quint64 sent, quint64 received, qint64 onlineMs)
{
    const QString amounts = QString::number(kilobytes(sent)) + u"KB/"_s + QString::number(kilobytes(received))
        + u"KB"_s;
    return txt(u"Data:", u"已加速:") + amounts + txt(u"  Time:", u"  在线时间:") + onlineTime(onlineMs);
}

std::optional<int> rotationIntervalMs(const QString &autochangesecs)
{
    const auto secs = decimalInteger(autochangesecs);
    // The upper bound keeps the milliseconds within an int.
    if (!secs || *secs < 30 || *secs > 2000000)
        return std::nullopt;
    // "30" gives 40000 ms; the largest setting, 2000000, gives 2000010000, still below the int
    // limit of 2147483647.
    return (*secs + 10) * 1000;
}

int nextLineRow(int rowCount, int currentRow)
{
    // Tested first, since the wrap below would otherwise send a single row back to itself. With
    // three rows, 0 goes to 1, 2 wraps to 0, and -1 (no current row) starts at 0.
    if (rowCount <= 1)
        return -1;
    if (currentRow < 0 || currentRow + 1 >= rowCount)
        return 0;
    return currentRow + 1;
}

} // namespace nivora::tunnel
