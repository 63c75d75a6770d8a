// SPDX-License-Identifier: MIT
#include "service.h"

#include "data_loader.h"
#include "data_writer.h"
#include "digests.h"
#include "documents.h"
#include "gbk.h"
#include "pages.h"
#include "validation.h"

#include <nivora/build_settings.h>

#include <QDate>
#include <QDir>

#include <cstdio>

namespace nivora::refbackend {

namespace {

// Answers the backend's requests from the loaded data set. Service::handle checks the method,
// takes the lock and passes the request to one handler, which validates the fields, finds the
// account and builds a GBK reply. Registration, top-up and password change alter the data in
// memory first, then write it to disk, and put the old state back when the write fails. Online
// sessions are kept in memory only.
constexpr qsizetype MaxUserLength = 64;
constexpr qsizetype MaxPasswordLength = 128;
constexpr qsizetype MaxFieldLength = 256;
constexpr qint64 MaxPageBytes = 1024 * 1024;

Reply text(const QString &body) { return Reply{200, toGbk(body), "text/plain; charset=GBK"}; }
// An empty reply with status 200 is how many handlers refuse a request without giving a reason.
Reply nothing() { return Reply{200, {}, "text/plain; charset=GBK"}; }
Reply html(const QString &body) { return Reply{200, toGbk(body), "text/html; charset=GBK"}; }
Reply status(int code) { return Reply{code, {}, "text/plain; charset=GBK"}; }

QString onlineLimitCode()
{
    return QString::fromLatin1(build::onlineLimitCode.data(), qsizetype(build::onlineLimitCode.size()));
}

// A parameter that was not sent reads as an empty string, so handlers need no separate check for
// its absence.
QString field(const Request &r, const char *name) { return r.params.value(QString::fromLatin1(name)); }

// A value a form may carry: bounded, no control characters.
bool plain(const QString &value, qsizetype max) { return value.size() <= max && !hasControlChars(value); }

// An empty password passes here; statusCheck relies on that to check a name alone.
bool usable(const QString &user, const QString &password)
{
    return !user.isEmpty() && plain(user, MaxUserLength) && plain(password, MaxPasswordLength);
}

// A new password as the account windows accept it.
bool acceptablePassword(const QString &password)
{
    return password.size() >= 6 && password.size() <= 64 && !hasControlChars(password);
}

// The secret and both digests come from the same password and must change together: viewer
// compares viewkey, ipCheck compares connecthash. The name enters the digests too, so a.name has
// to be set before the call.
void setPassword(Account &a, const QString &password)
{
    const LoginDigests login = loginDigests(a.name, password);
    const StartupDigests startup = startupDigests(login.userhash, login.passhash);
    a.secret = StoredSecret::hashed(password);
    a.viewkey = login.viewkey;
    a.connecthash = connectDigest(startup.sessionhash1, startup.sessionhash2);
}

bool isGet(const QString &method) { return method == u"GET" || method == u"HEAD"; }

// Whether an endpoint is fetched (GET) or posted to.
bool isPostEndpoint(const Route &route)
{
    // Routes without an endpoint are plain pages, so they are fetched.
    if (!route.endpoint)
        return false;
    switch (*route.endpoint) {
    case Endpoint::UserCheck:
    case Endpoint::IpCheck:
    case Endpoint::StatusCheck:
    case Endpoint::DateCheck:
    case Endpoint::Register:
    case Endpoint::Recharge:
    case Endpoint::MyPass:
        return true;
    default:
        return false;
    }
}

} // namespace

Service::Service(DataSet data)
    : m_data(std::move(data))
{
}

// Goes to standard error, apart from the request lines on standard output.
void Service::notice(const QString &text) const
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// A wrong method gets 405 before the lock is taken. From there one lock spans the whole handler,
// file writes included, because handlers hold pointers into the account and card lists while they
// work. The handlers do not lock by themselves and must be entered through here.
Reply Service::handle(const Request &r)
{
    const bool post = isPostEndpoint(r.route);
    if (post ? r.method != u"POST" : !isGet(r.method))
        return status(405);

    std::lock_guard lock(m_mutex);
    if (!r.route.endpoint)
        return page(r);
    switch (*r.route.endpoint) {
    case Endpoint::NetCheck:
        return discovery(r);
    case Endpoint::UserCheck:
        return userCheck(r);
    case Endpoint::VpnList:
        return lineList(r, false);
    case Endpoint::FlushVpnList:
        return lineList(r, true);
    case Endpoint::RouteList:
        return routeList(r);
    case Endpoint::IpCheck:
        return ipCheck(r);
    case Endpoint::StatusCheck:
        return statusCheck(r);
    case Endpoint::DateCheck:
        return dateCheck(r);
    case Endpoint::Register:
        return registration(r);
    case Endpoint::Recharge:
        return recharge(r);
    case Endpoint::MyPass:
        return passwordChange(r);
    default:
        return page(r);
    }
}

// Names are compared with letter case. The pointer leads into the stored list, so it must not be
// used after accounts are added or removed.
Account *Service::account(const QString &name)
{
    for (Account &a : m_data.accounts)
        if (a.name == name)
            return &a;
    return nullptr;
}

// An unusable field, an unknown name and a wrong password all give null, so callers answer them
// alike.
Account *Service::authenticated(const QString &name, const QString &password)
{
    if (!usable(name, password))
        return nullptr;
    Account *a = account(name);
    return a && a->secret.matches(password) ? a : nullptr;
}

// Recognises a client by the digest derived from its password instead of the password itself. The
// length test turns away a missing viewstr before any comparison.
const Account *Service::viewer(const Request &r)
{
    const QString user = field(r, "viewuser");
    const QString viewstr = field(r, "viewstr");
    if (user.isEmpty() || !plain(user, MaxUserLength) || viewstr.size() != 8)
        return nullptr;
    const Account *a = account(user);
    return a && a->viewkey == viewstr ? a : nullptr;
}

Reply Service::discovery(const Request &r) { return text(discoveryReply(m_data.server.discovery, r.peer, r.self)); }

Reply Service::userCheck(const Request &r)
{
    const Account *a = authenticated(field(r, "UserID"), field(r, "Upassword"));
    if (!a)
        return text(QStringLiteral("error"));
    // The expiry date is itself still valid: an account expiring on the 10th is accepted on the
    // 10th and refused from the 11th.
    if (QDate::currentDate() > a->expires)
        return text(a->trial ? QStringLiteral("useup") : QStringLiteral("expire"));
    return text(accountText(*a, r.route.langindex));
}

// Serves both the plain and the refreshing endpoint. The viewer is checked first, so an
// unrecognised request does not cause the lines file to be read.
Reply Service::lineList(const Request &r, bool refresh)
{
    if (!viewer(r))
        return nothing();
    if (refresh) {
        // A refresh reads lines.ini again, so lines can change while the
        // server runs; a broken file leaves the current lines in place.
        QList<Area> areas;
        QString error;
        if (loadLines(m_data.dir, areas, error))
            m_data.areas = std::move(areas);
        else
            notice(u"refresh keeps the current lines: " + error);
    }
    return text(lineListDocument(m_data.areas, r.route.langindex));
}

Reply Service::routeList(const Request &r)
{
    // The route list is given out only while the discovery settings carry the flag "2"; otherwise
    // even a recognised viewer gets an empty reply.
    if (m_data.server.discovery.routelistflag != u"2" || !viewer(r))
        return nothing();
    return text(routeListDocument(m_data.routes, r.route.langindex));
}

Reply Service::ipCheck(const Request &r)
{
    const QString user = field(r, "username");
    const Account *a = authenticated(user, field(r, "Upassword"));
    // The password alone is not enough: checkcode must also equal the digest stored by setPassword
    // or loaded with the account.
    if (!a || field(r, "checkcode") != a->connecthash || QDate::currentDate() > a->expires)
        return nothing();
    const QString server = field(r, "serverip");
    for (const Area &area : std::as_const(m_data.areas)) {
        for (const Line &line : area.lines) {
            if (line.address != server)
                continue;
            // The first line with the requested address decides the reply, even when it cannot be
            // encoded; later lines with the same address are not tried.
            const std::optional<QString> reply = ipCheckReply(line, a->name);
            if (!reply)
                notice(u"IP check: the dial user for " + user + u" on " + server + u" cannot be encoded");
            return reply ? text(*reply) : nothing();
        }
    }
    return nothing();
}

Reply Service::statusCheck(const Request &r)
{
    const QString user = field(r, "username");
    const QString uniqueid = field(r, "uniqueid");
    // The three counters only have to be well formed; their values are not stored or used further.
    const bool numbers = isDigits(field(r, "xmitdata"), 20) && isDigits(field(r, "recvdata"), 20)
        && isDigits(field(r, "onlinetime"), 20);
    for (const char *name : {"serverip", "userpeerip", "clientip"})
        if (!plain(field(r, name), MaxFieldLength))
            return nothing();
    // This request is matched by name, without a password, so usable gets an empty one and checks
    // just the name.
    const Account *a = usable(user, QString()) ? account(user) : nullptr;
    if (!a || !isAlnum(uniqueid, 64) || !numbers)
        return nothing();

    // The first `computers` sessions of an account are online; a further one
    // is told that the account is over its limit and is forgotten.
    const Clock::time_point now = Clock::now();
    const auto timeout = std::chrono::seconds(m_data.server.sessionTimeoutSecs);
    // Creates an empty list on an account's first report. This comes after the checks above, so
    // unknown names leave no entry behind.
    QList<Session> &sessions = m_sessions[a->name];
    // Silent sessions are dropped before counting, so a client that went away frees its place.
    // With a timeout of 90 seconds, one last seen 91 seconds ago goes and one seen exactly 90
    // seconds ago stays.
    sessions.removeIf([&](const Session &s) { return now - s.lastSeen > timeout; });
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        if (sessions[i].uniqueid != uniqueid)
            continue;
        // The position reflects the order of first reports, and renewing a session does not move
        // it. With computers at 2, the entries at 0 and 1 are renewed.
        if (i < a->computers) {
            sessions[i].lastSeen = now;
            return nothing();
        }
        sessions.removeAt(i);
        return text(onlineLimitCode());
    }
    // With computers at 2 and two live sessions, a third uniqueid gets the limit code and is not
    // stored, so its next report is judged afresh and succeeds once a place is free.
    if (sessions.size() >= a->computers)
        return text(onlineLimitCode());
    sessions.append(Session{uniqueid, now});
    return nothing();
}

Reply Service::dateCheck(const Request &r)
{
    const Account *a = authenticated(field(r, "UserID"), field(r, "Upassword"));
    if (!a)
        return text(QStringLiteral("error"));
    const QDate today = QDate::currentDate();
    if (today > a->expires)
        return text(a->trial ? QStringLiteral("useup") : QStringLiteral("expire"));
    // Past dates were answered above, so the count is not negative: 0 on the expiry date itself, 1
    // the day before.
    return text(remainingDaysReply(today.daysTo(a->expires), r.route.langindex));
}

Reply Service::registration(const Request &r)
{
    // The reply "1" stands for closed registration and "2" for a name already taken; malformed
    // input and failed saves get an empty reply.
    if (!m_data.server.registrationOpen)
        return text(QStringLiteral("1"));
    const QString user = field(r, "UserID");
    const QString password = field(r, "Upassword");
    if (!isAlnum(user, 32) || !acceptablePassword(password) || field(r, "Upassword2") != password)
        return nothing();
    // At least one of the five contact fields must hold more than blanks, while each of them has
    // to be well formed.
    bool contact = false;
    for (const char *name : {"User_True", "User_Mobile", "Email_Address", "User_QQ", "User_Address"}) {
        const QString value = field(r, name);
        if (!plain(value, MaxFieldLength))
            return nothing();
        contact = contact || !value.trimmed().isEmpty();
    }
    for (const char *name : {"usersid", "usermac", "userpcname", "userosname"})
        if (!plain(field(r, name), MaxFieldLength))
            return nothing();
    if (!contact)
        return nothing();
    // Names differing only in letter case would be told apart by the
    // digests but not by people.
    for (const Account &a : std::as_const(m_data.accounts))
        if (a.name.compare(user, Qt::CaseInsensitive) == 0)
            return text(QStringLiteral("2"));

    Account a;
    a.name = user;
    setPassword(a, password);
    // With 3 trial days, an account made on the 1st expires on the 4th and still works that day.
    a.expires = QDate::currentDate().addDays(m_data.server.trialDays);
    a.expiresText = a.expires.toString(Qt::ISODate);
    a.trial = true;
    a.computers = 1;
    // Appended before saving because writeAccounts writes what m_data holds. The lock keeps the
    // new account last in the list, so removeLast takes back exactly this one when the write
    // fails.
    m_data.accounts.append(a);
    QString error;
    if (!writeAccounts(m_data, error)) {
        m_data.accounts.removeLast();
        notice(u"registration not saved: " + error);
        return nothing();
    }
    return text(QStringLiteral("ok"));
}

// Replies "1" when the account is not accepted, "2" when the card number or its password is wrong,
// and "3" when the card is not unused. Account and card are both changed in memory, then written
// as two separate files.
Reply Service::recharge(const Request &r)
{
    Account *a = authenticated(field(r, "UserID"), field(r, "Upassword"));
    if (!a)
        return text(QStringLiteral("1"));
    const QString number = field(r, "mycardid");
    const QString password = field(r, "mycardpass");
    if (!plain(number, MaxFieldLength) || !plain(password, MaxFieldLength))
        return text(QStringLiteral("2"));
    // Points at the stored card, not a copy, so the state set later is what writeCards saves.
    Card *card = nullptr;
    for (Card &c : m_data.cards)
        if (c.number == number)
            card = &c;
    if (!card || !card->secret.matches(password))
        return text(QStringLiteral("2"));
    // A card that was used up can no more be charged than an expired one.
    if (card->state != Card::Unused)
        return text(QStringLiteral("3"));

    // A full copy, so one assignment restores the expiry, its text and the trial mark together.
    const Account before = *a;
    const QDate today = QDate::currentDate();
    // Remaining time is kept, while an expired account counts from today. With a 30-day card on 10
    // June, an expiry of 20 June becomes 20 July, and one of 1 June becomes 10 July.
    a->expires = std::max(a->expires, today).addDays(card->days);
    a->expiresText = a->expires.toString(Qt::ISODate);
    a->trial = false;
    card->state = Card::Used;
    QString error;
    if (!writeAccounts(m_data, error)) {
        *a = before;
        card->state = Card::Unused;
        notice(u"top-up not saved: " + error);
        return nothing();
    }
    if (!writeCards(m_data, error)) {
        *a = before;
        card->state = Card::Unused;
        // The accounts file already holds the longer expiry at this point, so the restored
        // accounts are written out again. The separate string keeps the card error intact for the
        // notice.
        QString ignored;
        writeAccounts(m_data, ignored);
        notice(u"top-up not saved: " + error);
        return nothing();
    }
    return text(QStringLiteral("ok"));
}

// Upassword carries the current password; the new one must arrive equal in Upassword1 and
// Upassword2.
Reply Service::passwordChange(const Request &r)
{
    Account *a = authenticated(field(r, "UserID"), field(r, "Upassword"));
    if (!a)
        return text(QStringLiteral("1"));
    const QString password = field(r, "Upassword1");
    if (!acceptablePassword(password) || field(r, "Upassword2") != password)
        return nothing();
    // Keeps the old secret and both digests, so that a failed save leaves the old password fully
    // working.
    const Account before = *a;
    setPassword(*a, password);
    QString error;
    if (!writeAccounts(m_data, error)) {
        *a = before;
        notice(u"password change not saved: " + error);
        return nothing();
    }
    return text(QStringLiteral("ok"));
}

Reply Service::page(const Request &r)
{
    // A route without an endpoint compares unequal to both values and falls through to the lookups
    // by name.
    if (r.route.endpoint == Endpoint::HotGames || r.route.endpoint == Endpoint::GameList)
        return html(gamePage(m_data.games, r.route.endpoint == Endpoint::HotGames));
    if (r.route.name == PickedPage)
        return html(pickedPage());
    const QString file = pageFileName(r.route.name);
    if (file.isEmpty())
        return status(404);
    QString body;
    QString error;
    // Separates an absent file, answered with 404, from one that could not be read, which is noted
    // on standard error and answered with 500.
    bool missing = false;
    if (!readTextFile(
            QDir(m_data.dir).filePath(QStringLiteral("pages/") + file), MaxPageBytes, body, error, &missing)) {
        notice(error);
        return status(500);
    }
    if (missing)
        return status(404);
    return html(body);
}

} // namespace nivora::refbackend
