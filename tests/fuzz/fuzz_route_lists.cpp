// SPDX-License-Identifier: MIT
// The route list the backend sends for single-game mode: the reply body
// decoded and parsed as the login does, each game's ranges filled into the
// route slots, installed on an in-memory platform and removed again; the
// DNS server text; and the dotted quads every route value is read with.
//
// Input: the route list document; its first line also serves as the DNS
// server text, and each of its lines as an address text.
//
// Properties: an installed route comes only from a slot whose three texts
// are all dotted quads; the dotted-quad reader accepts exactly four decimal
// numbers 0..255 of one to three digits and nothing else, and reads back
// what it writes.
#include "fuzz_support.h"

#include "fake_net_platform.h"
#include "http.h"
#include "language.h"
#include "route_lists.h"
#include "session_state.h"

#include <QRegularExpression>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// At most this many game sections are filled per input: each fill walks
// all twenty thousand slots.
constexpr int MaxCategories = 4;

// The reading rule, said the other way.
std::optional<quint32> quadByPattern(const QString &text)
{
    static const QRegularExpression quad(uR"(\A([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\z)"_s);
    const QRegularExpressionMatch m = quad.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    quint32 value = 0;
    for (int i = 1; i <= 4; ++i) {
        const int octet = m.captured(i).toInt();
        if (octet > 255)
            return std::nullopt;
        value = (value << 8) | quint32(octet);
    }
    return value;
}

void checkQuad(const QString &text)
{
    const auto parsed = textaddr(text);
    FUZZ_CHECK(parsed == quadByPattern(text));
    if (parsed)
        FUZZ_CHECK(net::parseDottedQuad(net::dottedQuad(*parsed)) == parsed);
}

int validSlots(const Tmyrouters &list)
{
    int n = 0;
    for (const Tmyrouter &slot : list)
        if (!slot.destionation.isEmpty() && textaddr(slot.destionation) && textaddr(slot.mask)
            && textaddr(slot.gateway))
            ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Made once: the lists hold twenty thousand slots each.
    static FakeNetPlatform platform;
    static SessionFields session;
    static RouteLists lists(platform, session);

    const QString text = decodeGbk(fuzz::bytesOf(data, size));
    session = SessionFields();
    session.routelistini = IniDocument::parse(text);

    net::RouteRow templ;
    templ.metric = 100;
    const QStringList categories = session.routelistini.sections();
    for (qsizetype c = 0; c < qMin<qsizetype>(categories.size(), MaxCategories); ++c) {
        platform.table = {templ};
        platform.calls.clear();
        lists.loadgameroutes(categories[c], u"10.8.0.2"_s, LangSimplified);
        const int expected = lists.routerlist[0].destionation.isEmpty() ? 0 : validSlots(lists.routerlist);
        lists.addgameroutes();
        FUZZ_CHECK(platform.table.size() == 1 + expected);
        for (qsizetype i = 1; i < platform.table.size(); ++i)
            FUZZ_CHECK(platform.table[i].metric == templ.metric);
        lists.delgameroutes();
    }

    const QStringList lines = text.split(u'\n');
    lists.preparednsroutes(lines.value(0));
    platform.table = {templ};
    lists.adddnsroutes();
    lists.deldnsroutes();

    for (const QString &line : lines)
        checkQuad(line);
    checkQuad(text);
    return 0;
}
