// SPDX-License-Identifier: MIT
#include "digests.h"

#include "log_scrubber.h"
#include "session_state.h"

#include <nivora/build_settings.h>

#include <QCryptographicHash>

namespace nivora {

namespace {
// Derives the chain of MD5 values that the session carries. Each apply function writes its results
// into SessionState, and the later ones read what the earlier ones stored: login digests first,
// then start-up, then connect. The functions without a state argument only compute.
QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
} // namespace

QString md5hex(QStringView text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

LoginDigests loginDigests(QStringView userBox, QStringView passBox)
{
    const QStringView u = userBox.trimmed();
    const QStringView p = passBox.trimmed();
    LoginDigests d;
    // The salt is appended to the hex text of the first digest, not to its raw bytes.
    d.userhash = md5hex(QString(md5hex(u) + latin1(build::userSalt)));
    d.passhash = md5hex(QString(md5hex(p) + latin1(build::passSalt)));
    // User name and password are joined with no separator and no salt.
    d.workhash = md5hex(QString(u.toString() + p.toString()));
    // Skips 10 of the 32 hex characters and keeps the remaining 22.
    d.viewseed = md5hex(d.workhash).mid(10, 22);
    d.viewkey = md5hex(d.viewseed).left(8);
    return d;
}

StartupDigests startupDigests(QStringView userhash, QStringView passhash)
{
    StartupDigests d;
    d.sessionhash1 = md5hex(QString(userhash.toString() + passhash.toString() + latin1(build::startSalt1)));
    // Hashes the finished sessionhash1, so the line above must run first.
    d.sessionhash2 = md5hex(QString(d.sessionhash1 + latin1(build::startSalt2)));
    return d;
}

QString connectDigest(QStringView sessionhash1, QStringView sessionhash2)
{
    return md5hex(QString(sessionhash1.toString() + latin1(build::connectInfix) + sessionhash2.toString()));
}

void applyLoginDigests(SessionState &state, QStringView userBox, QStringView passBox)
{
    LoginDigests d = loginDigests(userBox, passBox);
    // Every digest of the login is as good as the password to the backend:
    // no log shows one.
    for (const QString *digest : {&d.userhash, &d.passhash, &d.workhash, &d.viewseed, &d.viewkey})
        addLogSecret(*digest);
    state.userhash = std::move(d.userhash);
    state.passhash = std::move(d.passhash);
    state.workhash = std::move(d.workhash);
    state.viewseed = std::move(d.viewseed);
    state.viewkey = std::move(d.viewkey);
}

void applyStartupDigests(SessionState &state)
{
    StartupDigests d = startupDigests(state.userhash, state.passhash);
    addLogSecret(d.sessionhash1);
    addLogSecret(d.sessionhash2);
    state.sessionhash1 = std::move(d.sessionhash1);
    state.sessionhash2 = std::move(d.sessionhash2);
}

void applyConnectDigest(SessionState &state)
{
    state.connecthash = connectDigest(state.sessionhash1, state.sessionhash2);
    addLogSecret(state.connecthash);
}

} // namespace nivora
