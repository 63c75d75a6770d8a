// SPDX-License-Identifier: MIT
// The values a connect computes and the texts the monitors show, without
// any window: the dial credentials by line kind, the line check's reply,
// the per-connect stamps, device names, error and traffic texts, and the
// next line of a rotation.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace nivora::tunnel {

enum class DialMode { Pptp = 1, L2tp = 2 };

struct DialCredentials
{
    QString user;
    QString password;
    bool ownpassword = false; // the password is the login password itself
};

// Lines of kind "1" dial with the login; "3" to "7" as realm prefix + kind
// + "\" + login user with the login password; nullopt: ask the line check.
std::optional<DialCredentials> credentialsForKind(const QString &lineextra, const QString &loginuser,
                                                  const QString &loginpass);

enum class LineCheckOutcome {
    Credentials,     // dial with `credentials`
    NetworkPoor,     // the request failed or the reply was empty
    NoLineInformation // the reply gave an empty user name
};

struct LineCheckResult
{
    LineCheckOutcome outcome = LineCheckOutcome::NetworkPoor;
    DialCredentials credentials;
};

// The line check's reply: the own-credentials code means the login; the
// two credential forms otherwise.
LineCheckResult readLineCheckReply(bool requestOk, const QString &reply, const QString &loginuser,
                                   const QString &loginpass);

// The phonebook entry's name: month, day (two digits each), hour, minute,
// second (no leading zero) and milliseconds (at least two digits).
QString connectstampFor(const QDateTime &t);
// The connection's unique id: four-digit year, month, day, hour, minute,
// second, milliseconds as above, then `digits` (eight random digits).
QString connectidFor(const QDateTime &t, const QString &digits);
QString randomDigits(int count);

// Device names by mode and interface language (never the system's).
QString deviceNameFor(DialMode mode, int langindex);
// The mode caption under the connect button.
QString protocolCaption(DialMode mode);

// "Error:" + state + " " + the text of the error table, in the interface
// language. For states above 601 and at most 1000.
QString dialErrorText(int state);

// Bytes as whole kilobytes (× 0.001, rounded to the nearest).
qint64 kilobytes(quint64 bytes);
// hh:nn:ss of a duration; the hours are those of a day, so they start again
// at 00 after 24 hours.
QString onlineTime(qint64 ms);
// "Data:…KB/…KB  Time:hh:nn:ss" in the interface language.
QString trafficText(quint64 sent, quint64 received, qint64 onlineMs);

// The interval of timed rotation: (seconds + 10) × 1000 ms, for a setting of
// 30 seconds or more; nullopt (no rotation) for less or for a non-number.
std::optional<int> rotationIntervalMs(const QString &autochangesecs);

// The row a rotation goes to: the one after `currentRow` in display order,
// or the first when there is none; -1 when the list has exactly one row
// (the line stays) or none.
int nextLineRow(int rowCount, int currentRow);

} // namespace nivora::tunnel
