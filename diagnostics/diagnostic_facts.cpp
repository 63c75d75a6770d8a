// SPDX-License-Identifier: MIT
#include "diagnostic_facts.h"

#include "session_state.h"

#include <QHash>
#include <QMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// Turns the session's record, the environment, route rows and the bytes of resolv.conf into short
// lines of text. The functions keep no state between calls and work on what they are handed;
// describeRoutes also asks a callback for interface names. Several missing values are replaced by
// words such as "unknown" or "none", so that a gap can be told from a lost line.
QString yesNo(bool on) { return on ? u"yes"_s : u"no"_s; }

// A variable set to the empty string reads as unset, because value() gives an empty string in both
// cases.
QString setOrNot(const QProcessEnvironment &env, const QString &name)
{
    const QString value = env.value(name);
    return value.isEmpty() ? QString(name + u" unset"_s) : QString(name + u'=' + value);
}

} // namespace

QString sessionDescription(const QProcessEnvironment &env, const QString &qtPlatform)
{
    const QString type = env.value(u"XDG_SESSION_TYPE"_s);
    const QString desktop = env.value(u"XDG_CURRENT_DESKTOP"_s);
    // One arg() call with all the strings fills the places in a single pass, so a "%1" inside an
    // environment value is left as it is.
    return u"%1 (%2, %3), desktop %4, Qt platform %5"_s.arg(
        type.isEmpty() ? u"unknown"_s : type, setOrNot(env, u"WAYLAND_DISPLAY"_s), setOrNot(env, u"DISPLAY"_s),
        desktop.isEmpty() ? u"unknown"_s : desktop, qtPlatform.isEmpty() ? u"none"_s : qtPlatform);
}

// Any mode other than 2 reads as PPTP, 0 included.
QString modeDescription(int mode) { return mode == 2 ? u"2 (L2TP)"_s : u"1 (PPTP)"_s; }

QStringList routingFacts(const SessionState &s)
{
    QStringList facts;
    facts << u"Game: %1 %2"_s.arg(s.game_id.isEmpty() ? u"(none chosen)"_s : s.game_id, s.game_name).trimmed();
    facts << u"Routes set: game ranges %1, bypass %2, server %3, DNS %4; default routes taken away %5"_s.arg(
        yesNo(s.gameroutesset), yesNo(s.bypassrouteset), yesNo(s.serverrouteset), yesNo(s.dnsroutesset),
        yesNo(s.defaultroutesoff));
    // The request and its effect come from separate fields, so the line can show a lock that was
    // asked for but is not in force.
    facts << u"Network lock: asked %1, in force %2"_s.arg(yesNo(flagOn(s.stoplocalon)), yesNo(s.localblockset));
    return facts;
}

QStringList dnsFacts(const SessionState &s, const QByteArray &resolvConf)
{
    QStringList facts;
    facts << u"Chosen: option %1, servers %2"_s.arg(s.dnsindex.isEmpty() ? u"1"_s : s.dnsindex,
                                                   s.dnsvalue.isEmpty() ? u"the adapter's own"_s : s.dnsvalue);
    facts << u"Switched now: %1"_s.arg(yesNo(s.dnsstate == u"2"));
    // One known field is enough for this line, so the other may be blank in it. Any source but
    // "3", an empty one too, reads as set by hand.
    if (!s.savedlocaldns.isEmpty() || !s.dnsadapterkey.isEmpty())
        facts << u"The adapter's own: %1 on %2 (%3)"_s.arg(s.savedlocaldns, s.dnsadapterkey,
                                                          s.localdnssource == u"3" ? u"from DHCP"_s : u"set by hand"_s);
    if (!s.dnsfirst.isEmpty())
        facts << u"The line list's: %1 %2"_s.arg(s.dnsfirst, s.dnssecond).trimmed();
    QStringList servers;
    for (const QByteArray &line : resolvConf.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith("nameserver"))
            servers << QString::fromUtf8(t.mid(10).trimmed()).left(64);
    }
    facts << u"resolv.conf: %1"_s.arg(servers.isEmpty() ? u"no nameserver"_s : servers.join(u", "_s));
    return facts;
}

QStringList describeRoutes(const QList<net::RouteRow> &rows, const std::function<QString(int)> &interfaceName,
                           int limit)
{
    QHash<int, QString> names;
    // Caches each answer, empty ones included, so the callback runs once per index although
    // sorting asks for names many times. An index 7 without a name becomes "if7".
    auto nameOf = [&](int ifindex) {
        auto it = names.find(ifindex);
        if (it == names.end())
            it = names.insert(ifindex, interfaceName(ifindex));
        return it->isEmpty() ? u"if%1"_s.arg(ifindex) : *it;
    };
    // Defaults (and the halves of all traffic) first, then the tunnels', then the rest.
    auto rank = [&](const net::RouteRow &r) {
        // Lengths 0 and 1 rank first. A mask without a prefix length counts as 32, so it is not
        // taken for a default route.
        if (net::prefixLength(r.mask).value_or(32) <= 1)
            return 0;
        return nameOf(r.ifindex).startsWith(u"ppp"_s) ? 1 : 2;
    };
    QList<net::RouteRow> sorted = rows;
    // The stable sort keeps the table's own order among rows of equal rank.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const net::RouteRow &a, const net::RouteRow &b) { return rank(a) < rank(b); });
    QStringList out;
    QMap<QString, int> perInterface;
    for (const net::RouteRow &r : std::as_const(sorted)) {
        // Counted before the limit is looked at, and the loop goes on past it, so the totals cover
        // the rows that are not printed.
        ++perInterface[nameOf(r.ifindex)];
        if (out.size() >= limit)
            continue;
        // A mask without a prefix length shows as "/-1" here.
        QString line = net::dottedQuad(r.destination) + u'/' + QString::number(net::prefixLength(r.mask).value_or(-1));
        if (r.gateway)
            line += u" via "_s + net::dottedQuad(r.gateway);
        line += u" dev %1 proto %2 metric %3"_s.arg(nameOf(r.ifindex)).arg(r.protocol).arg(r.metric);
        out << line;
    }
    // With 45 rows and a limit of 40 this adds "... 5 more".
    if (rows.size() > limit)
        out << u"... %1 more"_s.arg(rows.size() - limit);
    QStringList counts;
    for (auto it = perInterface.cbegin(); it != perInterface.cend(); ++it)
        counts << u"%1 %2"_s.arg(it.key()).arg(it.value());
    out << u"Routes by interface: %1"_s.arg(counts.isEmpty() ? u"none"_s : counts.join(u", "_s));
    return out;
}

} // namespace nivora
