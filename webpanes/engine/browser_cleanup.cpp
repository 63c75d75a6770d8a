// SPDX-License-Identifier: MIT
#include "browser_cleanup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

// Qt 6.4 reports the end of neither operation, so both watch what the engine
// does through marker cookies: session cookies of a host under .invalid,
// which is never contacted. The cookie store reports every change in the
// order the network service makes it, so a change to a marker sent after a
// request shows that the request is through.

namespace nivora {

namespace {

// Upper bound of each operation. Both normally finish in a few tens of
// milliseconds; the bound only matters when the engine is stuck.
constexpr int waitMs = 5000;
// A request the engine has not answered after this long is sent again.
constexpr int roundMs = 500;
// A marker probe that got no answer after this long is sent again.
constexpr int probeMs = 100;
// Granularity of the pumped waits.
constexpr int pollMs = 10;

enum class Wait { Done, TimedOut, Quitting };

// Processes events in short pumped waits until `done()` holds, the deadline
// passes or the application is quitting.
template <typename Done> Wait pumpUntil(const PumpedWait &wait, Done done, const QDeadlineTimer &deadline)
{
    while (!done()) {
        if (deadline.hasExpired())
            return Wait::TimedOut;
        if (!wait(pollMs))
            return done() ? Wait::Done : Wait::Quitting;
    }
    return Wait::Done;
}

QDeadlineTimer nextRound(const QDeadlineTimer &deadline)
{
    return QDeadlineTimer(std::min<qint64>(roundMs, deadline.remainingTime()));
}

const QUrl &markerOrigin()
{
    static const QUrl origin(u"http://cleanup.nivora.invalid/"_s);
    return origin;
}

QByteArray markerPrefix()
{
    return "nivora-cleanup-" + QByteArray::number(QCoreApplication::applicationPid()) + '-';
}

QNetworkCookie newMarker()
{
    static int serial = 0;
    return QNetworkCookie(markerPrefix() + QByteArray::number(++serial), "1");
}

// The changes the store reports for marker cookies while it exists: per
// name, '+' for added and '-' for removed, in order.
class MarkerLog
{
public:
    explicit MarkerLog(QWebEngineCookieStore *store)
    {
        const QByteArray prefix = markerPrefix();
        m_added = QObject::connect(
            store, &QWebEngineCookieStore::cookieAdded, store, [this, prefix](const QNetworkCookie &cookie) {
                if (cookie.name().startsWith(prefix))
                    m_changes[cookie.name()] += '+';
            });
        m_removed = QObject::connect(
            store, &QWebEngineCookieStore::cookieRemoved, store, [this, prefix](const QNetworkCookie &cookie) {
                if (cookie.name().startsWith(prefix))
                    m_changes[cookie.name()] += '-';
            });
    }
    ~MarkerLog()
    {
        QObject::disconnect(m_added);
        QObject::disconnect(m_removed);
    }
    Q_DISABLE_COPY_MOVE(MarkerLog)

    QByteArray changes(const QByteArray &name) const { return m_changes.value(name); }
    bool anyRemoved(const QList<QByteArray> &names) const
    {
        return std::any_of(
            names.cbegin(), names.cend(), [this](const QByteArray &name) { return changes(name).contains('-'); });
    }

private:
    QHash<QByteArray, QByteArray> m_changes;
    QMetaObject::Connection m_added;
    QMetaObject::Connection m_removed;
};

// The entry files of Chromium's disk cache. The "simple" backend keeps each
// entry in files named after the hash of its key ("0123456789abcdef_0",
// "..._1", "..._s") in <cache path>/Cache/Cache_Data; the index files beside
// them stay when the cache is emptied.
QSet<QString> cacheEntryFiles(const QString &cachePath)
{
    static const QRegularExpression entryName(u"^[0-9a-f]{16}_[0-9s]$"_s);
    QSet<QString> entries;
    if (cachePath.isEmpty())
        return entries;
    QDirIterator it(QDir(cachePath).filePath(u"Cache"_s), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (entryName.match(it.fileName()).hasMatch())
            entries.insert(path);
    }
    return entries;
}

} // namespace

bool cleancookies(QWebEngineProfile *profile, const PumpedWait &wait)
{
    if (!QCoreApplication::instance())
        return false;
    QWebEngineCookieStore *store = profile ? profile->cookieStore() : nullptr;
    if (!store)
        return false;

    // A marker set and deleted after the bulk deletions is removed only once
    // they are through.
    //
    // Requests sent while the engine replaces its network context can be lost
    // with the old one, and before any page has loaded the store is not
    // connected at all and only queues them. So an unanswered round is sent
    // again, and a blank page makes the engine connect the store (loading it
    // reaches no network).
    MarkerLog log(store);
    QList<QByteArray> markers;
    std::unique_ptr<QWebEnginePage> starter;
    const QDeadlineTimer deadline(waitMs);
    Wait outcome = Wait::TimedOut;
    while (outcome == Wait::TimedOut && !deadline.hasExpired()) {
        const QNetworkCookie marker = newMarker();
        markers.append(marker.name());
        store->deleteSessionCookies();
        store->deleteAllCookies();
        store->setCookie(marker, markerOrigin());
        store->deleteCookie(marker, markerOrigin());
        outcome = pumpUntil(wait, [&] { return log.anyRemoved(markers); }, nextRound(deadline));
        if (outcome == Wait::TimedOut && !starter) {
            starter = std::make_unique<QWebEnginePage>(profile);
            starter->setUrl(QUrl(u"about:blank"_s));
        }
    }
    if (outcome != Wait::Done)
        qWarning() << "Browser cookies: deletion not confirmed";
    return outcome == Wait::Done;
}

bool cleanurlcache(QWebEngineProfile *profile, const PumpedWait &wait)
{
    if (!QCoreApplication::instance())
        return false;
    QWebEngineCookieStore *store = profile ? profile->cookieStore() : nullptr;
    if (!store)
        return false;

    // The visited links live in a table of this process; the call resets it
    // at once (the file copy follows in the background).
    profile->clearAllVisitedLinks();

    // Once the cache is cleared the engine replaces the profile's network
    // context, and a page load under way at that moment can stall. So the
    // clearing counts as done when the new context is in place: a marker
    // planted in the old context is then missing. Setting it again reports
    // the old copy removed then the new one added ("-+") while the old
    // context lives, and only "+" once the new one has taken over (it does not
    // restore session cookies, unless the profile forces persistence).
    //
    // On disk the entry files present at the start must be gone as well. A
    // page loading meanwhile may store new entries; they do not count. Left
    // entries, as from a clearing dropped while another was running, start
    // another attempt.
    const bool watchReset = profile->persistentCookiesPolicy() != QWebEngineProfile::ForcePersistentCookies;
    const QString cachePath = profile->cachePath();
    QSet<QString> pending = cacheEntryFiles(cachePath);
    MarkerLog log(store);
    QNetworkCookie marker;
    const QDeadlineTimer deadline(waitMs);
    Wait outcome = Wait::TimedOut;
    while (outcome == Wait::TimedOut && !deadline.hasExpired()) {
        marker = newMarker();
        store->setCookie(marker, markerOrigin());
        profile->clearHttpCache();

        QDeadlineTimer probeDue(probeMs);
        qsizetype answered = 0;
        const auto cleared = [&] {
            const QByteArray changes = log.changes(marker.name());
            if (watchReset && changes.endsWith("++"))
                return true;
            if (!watchReset && !changes.isEmpty())
                return true;
            // Probe again once the last probe is answered, or lost.
            const qsizetype adds = changes.count('+');
            if (adds > 0 && (adds > answered || probeDue.hasExpired())) {
                answered = adds;
                probeDue.setRemainingTime(probeMs);
                store->setCookie(marker, markerOrigin());
            }
            return false;
        };
        outcome = pumpUntil(
            wait,
            [&] {
                pending.intersect(cacheEntryFiles(cachePath));
                return cleared() && pending.isEmpty();
            },
            nextRound(deadline));
    }
    store->deleteCookie(marker, markerOrigin());
    if (outcome != Wait::Done)
        qWarning() << "Browser cache: clearing not confirmed," << pending.size() << "entries left in" << cachePath;
    return outcome == Wait::Done;
}

} // namespace nivora
