// SPDX-License-Identifier: MIT
// The backend's answers. Each request, already resolved to its endpoint and
// with its fields decoded, gets one reply; state that requests change
// (accounts, cards, online sessions) is kept here and written back to the
// data directory. Thread-safe: the HTTP layer calls handle() from many
// threads.
#pragma once

#include "data_set.h"
#include "endpoint_names.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>

namespace nivora::refbackend {

struct Request
{
    Route route;
    QString method; // GET, HEAD or POST
    QString peer; // the client's address
    QString self; // host:port the client reached this server at
    QHash<QString, QString> params;
};

struct Reply
{
    int status = 200;
    QByteArray body; // as sent (GBK)
    QByteArray contentType = "text/plain; charset=GBK";
};

class Service
{
public:
    using Clock = std::chrono::steady_clock;

    explicit Service(DataSet data);

    Reply handle(const Request &request);

private:
    Reply discovery(const Request &r);
    Reply userCheck(const Request &r);
    Reply lineList(const Request &r, bool refresh);
    Reply routeList(const Request &r);
    Reply ipCheck(const Request &r);
    Reply statusCheck(const Request &r);
    Reply dateCheck(const Request &r);
    Reply registration(const Request &r);
    Reply recharge(const Request &r);
    Reply passwordChange(const Request &r);
    Reply page(const Request &r);

    Account *account(const QString &name);
    // The account when the name and password match it.
    Account *authenticated(const QString &name, const QString &password);
    // The account when `viewstr` is its view code.
    const Account *viewer(const Request &r);
    // Notices for the operator (a refresh that found lines.ini broken, a
    // file that could not be written), on standard error.
    void notice(const QString &text) const;

    struct Session
    {
        QString uniqueid;
        Clock::time_point lastSeen;
    };

    std::mutex m_mutex;
    DataSet m_data;
    QHash<QString, QList<Session>> m_sessions; // by account, oldest first
};

} // namespace nivora::refbackend
