// SPDX-License-Identifier: MIT
// What the reference backend serves, as loaded from its data directory.
// The files and their formats are described in the comment header of each
// file of the demo data set (tools/refbackend/demo/) and in the README.
#pragma once

#include "stored_secret.h"

#include <QDate>
#include <QList>
#include <QString>

namespace nivora::refbackend {

// server.ini [discovery]: the fields of the discovery reply.
struct DiscoveryConfig
{
    QString localip; // empty: the address the request came from
    QString bypassaddr;
    QString version;
    QString updatemode;
    QString routelistflag;
    QString host; // empty: this server, as the client reached it
    QString updateurl;
    QString rotationallow;
};

struct ServerConfig
{
    DiscoveryConfig discovery;
    bool registrationOpen = true;
    int trialDays = 1;
    int sessionTimeoutSecs = 600;
};

// accounts.ini: one section per user.
struct Account
{
    QString name;
    StoredSecret secret;
    QString viewkey; // what the list endpoints expect as viewstr
    QString connecthash; // what the IP check expects as checkcode
    QString expiresText; // as written: a date, or today+N / today-N
    QDate expires;
    bool trial = false;
    int computers = 1;
};

// How the IP check hands out dial credentials for a line.
enum class CredentialForm {
    None, // line kinds 1 and 3-7: the client dials without asking
    Issued, // backend-issued user and password (first separator)
    Second, // a user name, the login password (second separator)
    Own, // the own-credentials code: login user and password
};

// lines.ini: one section per area, one key per line.
struct Line
{
    QString name;
    QString address;
    QString encoded; // field 1 as served
    QString onlinerate;
    QString mode2;
    QString kind;
    CredentialForm form = CredentialForm::None;
    QString dialuser; // Issued: required; Second: empty means the login user
    QString dialpass; // Issued only
};

struct Area
{
    QString name;
    QList<Line> lines;
};

// routes.ini: one section per game.
struct RouteCategory
{
    QString id;
    QList<std::pair<QString, QString>> routes; // key, "destination|mask"
};

// games.ini: the games listed on the two game pages.
struct Game
{
    QString id;
    QString name;
    QString area;
    QString gameclass;
    bool hot = false;
};

// cards.ini: prepaid cards for top-ups.
struct Card
{
    enum State { Unused, Used, Expired };
    QString number;
    StoredSecret secret;
    int days = 0;
    State state = Unused;
};

struct DataSet
{
    QString dir;
    ServerConfig server;
    QList<Area> areas;
    QList<RouteCategory> routes;
    QList<Game> games;
    QList<Account> accounts;
    QList<Card> cards;
    // The comment blocks at the top of the files the server rewrites.
    QString accountsHeader;
    QString cardsHeader;
};

// True for line kinds whose credentials come from the IP check.
bool kindNeedsIpCheck(const QString &kind);

} // namespace nivora::refbackend
