// SPDX-License-Identifier: MIT
#include "endpoints.h"

#include <QUrl>

namespace nivora {

namespace {

// Maps each endpoint to its server path and builds request addresses from it. One constant table
// holds the paths; entry() finds the row, endpointPath() adds the language ending where the row
// has variants, endpointUrl() puts the host in front, and listUrl() appends the query.
struct Entry
{
    Endpoint endpoint;
    const char *stem; // path without ".php" for endpoints with variants, else the whole path
    bool variants;
};

// Rows must stand in the order of the Endpoint values, because entry() uses the value as an index.
// Insert a new endpoint at the same position in both places.
constexpr Entry table[] = {
    {Endpoint::NetCheck, "/sysadmin/useradmin/netchecknv189.php", false},
    {Endpoint::UserCheck, "/sysadmin/useradmin/userchecknv189", true},
    {Endpoint::VpnList, "/sysadmin/useradmin/vpnlistnv189", true},
    {Endpoint::FlushVpnList, "/sysadmin/useradmin/flushvpnlistnv189", true},
    {Endpoint::RouteList, "/sysadmin/gameapi/routelistnv189", true},
    {Endpoint::IpCheck, "/sysadmin/useradmin/ipchecknv189.php", false},
    {Endpoint::StatusCheck, "/sysadmin/useradmin/statuschecknv189.php", false},
    {Endpoint::DateCheck, "/sysadmin/useradmin/datechecknv189", true},
    {Endpoint::Register, "/sysadmin/useradmin/user_self_new_savenv189.php", false},
    {Endpoint::Recharge, "/sysadmin/useradmin/reckon_new_savenv189.php", false},
    {Endpoint::MyPass, "/sysadmin/useradmin/mypass_savenv189.php", false},
    {Endpoint::HotGames, "/sysadmin/gameapi/hotnv189.php", false},
    {Endpoint::GameList, "/sysadmin/gameapi/gamelistnv189.php", false},
    {Endpoint::MainTop, "/nvclient189/maintop.htm", false},
    {Endpoint::News, "/nvclient189/news.htm", false},
    {Endpoint::Apps, "/nvclient189/app.htm", false},
    {Endpoint::Help, "/nvclient189/help.htm", false},
    {Endpoint::Qa, "/nvclient189/qa.htm", false},
    {Endpoint::UserNotice, "/nvclient189/user.htm", false},
    {Endpoint::Gg, "/nvclient189/gg.htm", false},
    {Endpoint::Top, "/nvclient189/top.htm", false},
};

const Entry &entry(Endpoint e)
{
    const auto &row = table[static_cast<size_t>(e)];
    // Catches a row out of order, but only in builds with Qt's assertions enabled.
    Q_ASSERT(row.endpoint == e);
    return row;
}

// Escapes the UTF-8 bytes, so a value cannot break the query: "a b&c" becomes "a%20b%26c".
QString percent(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

} // namespace

bool hasLanguageVariants(Endpoint e) { return entry(e).variants; }

QString endpointPath(Endpoint e, int langindex)
{
    const Entry &row = entry(e);
    QString path = QString::fromLatin1(row.stem);
    if (!row.variants)
        return path;
    // Index 2 turns the stem "x" into "x_en.php", 3 into "x_tw.php", and any other value into
    // "x.php".
    switch (langindex) {
    case 2:
        return path + QStringLiteral("_en.php");
    case 3:
        return path + QStringLiteral("_tw.php");
    default:
        return path + QStringLiteral(".php");
    }
}

// The host goes in as given, so it may carry a port but no scheme.
QString endpointUrl(const QString &host, Endpoint e, int langindex)
{
    return QStringLiteral("http://") + host + endpointPath(e, langindex);
}

// Only the two values are escaped; the host and path must already be fit for an address.
QString listUrl(const QString &host, Endpoint e, int langindex, const QString &viewkey, const QString &user)
{
    return endpointUrl(host, e, langindex) + QStringLiteral("?viewstr=") + percent(viewkey)
        + QStringLiteral("&&viewuser=") + percent(user);
}

} // namespace nivora
