// SPDX-License-Identifier: MIT
// Wiping the shared browser profile: a page on a local server leaves a
// persistent and a session cookie and a cached copy of itself; after
// cleancookies() and cleanurlcache() the browser sends no cookie and fetches
// the page from the server again. The engine is the program's module, loaded
// as the windows load it.
#include "local_http_server.h"
#include "web_pane.h"
#include "web_view.h"

#include <QApplication>
#include <QDirIterator>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <memory>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

constexpr int loadTimeoutMs = 30000;

// Entry files of the engine's disk cache ("simple" backend: the hash of the
// key, an underscore, the stream), wherever they sit under `path`.
QStringList cacheEntries(const QString &path)
{
    static const QRegularExpression entryName(u"^[0-9a-f]{16}_[0-9s]$"_s);
    QStringList entries;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (entryName.match(it.fileName()).hasMatch())
            entries.append(it.filePath());
    }
    return entries;
}

bool hasCookie(const QList<QNetworkCookie> &cookies, const QByteArray &name)
{
    return std::any_of(
        cookies.cbegin(), cookies.cend(), [&](const QNetworkCookie &cookie) { return cookie.name() == name; });
}

} // namespace

class TestBrowserCleanup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void beforeAnyPageLoads();
    void cookiesAndCacheAreWiped();

private:
    // Loads `target` of the local server in the pane and waits for the end
    // of the load.
    bool load(const QString &target);
    // The requests the server received for `target`, in order.
    QList<HttpRequest> requestsFor(const QByteArray &target) const;

    QTemporaryDir m_home;
    LocalHttpServer m_server;
    std::unique_ptr<QWebEngineView> m_pane;
    QList<QNetworkCookie> m_added;
    QList<QNetworkCookie> m_removed;
};

void TestBrowserCleanup::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The profile keeps its cookies and cache under the XDG folders; a private
    // pair keeps this run apart from earlier runs and from the user's own.
    // The profile reads them when it is first used.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(u"data"_s)));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(u"cache"_s)));

    m_server.setHandler([](const HttpRequest &request) {
        HttpResponse response;
        if (request.target == "/login") {
            // A long-lived cookie and one for this browser session only.
            response.headers = { { "Set-Cookie", "keep=persistent; Max-Age=86400; Path=/" },
                { "Set-Cookie", "visit=session; Path=/" }, { "Cache-Control", "no-store" },
                { "Content-Type", "text/html" } };
            response.body = "<html><body>signed in</body></html>";
        } else if (request.target == "/news") {
            response.headers = { { "Cache-Control", "public, max-age=86400" }, { "Content-Type", "text/html" } };
            response.body = "<html><body>news</body></html>";
        } else if (request.target == "/other") {
            response.headers = { { "Cache-Control", "no-store" }, { "Content-Type", "text/html" } };
            response.body = "<html><body>other</body></html>";
        } else {
            response.status = 404;
            response.headers = { { "Cache-Control", "no-store" } };
        }
        return response;
    });
    QVERIFY(m_server.start());
}

void TestBrowserCleanup::cleanupTestCase()
{
    m_pane.reset();
}

bool TestBrowserCleanup::load(const QString &target)
{
    QSignalSpy finished(m_pane.get(), &QWebEngineView::loadFinished);
    navigate(m_pane.get(), m_server.url(target));
    return finished.wait(loadTimeoutMs) && finished.constFirst().constFirst().toBool();
}

QList<HttpRequest> TestBrowserCleanup::requestsFor(const QByteArray &target) const
{
    QList<HttpRequest> found;
    for (const HttpRequest &request : m_server.requests()) {
        if (request.target == target)
            found.append(request);
    }
    return found;
}

void TestBrowserCleanup::beforeAnyPageLoads()
{
    // Until a pane shows, the engine has not connected the cookie store and
    // only queues requests to it; a rotation may still come first.
    QVERIFY(cleancookies());
    QVERIFY(cleanurlcache());
}

void TestBrowserCleanup::cookiesAndCacheAreWiped()
{
    // A pane of the program's profile, which keeps its files in the private
    // folders.
    m_pane.reset(test::webView(makeWebPane(nullptr, u"pane"_s)));
    QVERIFY(m_pane);
    QWebEngineProfile *profile = m_pane->page()->profile();
    QCOMPARE(profile->storageName(), u"nivora"_s);
    QVERIFY(profile->cachePath().startsWith(m_home.path()));
    QVERIFY(profile->persistentStoragePath().startsWith(m_home.path()));
    connect(profile->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
        [this](const QNetworkCookie &cookie) { m_added.append(cookie); });
    connect(profile->cookieStore(), &QWebEngineCookieStore::cookieRemoved, this,
        [this](const QNetworkCookie &cookie) { m_removed.append(cookie); });
    m_pane->resize(400, 300);
    m_pane->show();

    // The server's cookies arrive in the profile: one kept on disk, one for
    // this browser session only.
    QVERIFY(load(u"/login"_s));
    QTRY_VERIFY_WITH_TIMEOUT(hasCookie(m_added, "keep") && hasCookie(m_added, "visit"), loadTimeoutMs);
    for (const QNetworkCookie &cookie : std::as_const(m_added)) {
        if (cookie.name() == "keep" || cookie.name() == "visit")
            QCOMPARE(cookie.isSessionCookie(), cookie.name() == "visit");
    }

    // Both go back to the server, and the cacheable page is stored: a second
    // visit is served from the cache and does not reach the server.
    QVERIFY(load(u"/news"_s));
    QCOMPARE(requestsFor("/news").size(), 1);
    const QByteArray sent = requestsFor("/news").constFirst().headers.value("cookie");
    QVERIFY2(sent.contains("keep=persistent") && sent.contains("visit=session"), sent.constData());
    QVERIFY(load(u"/other"_s));
    QVERIFY(load(u"/news"_s));
    QCOMPARE(requestsFor("/news").size(), 1);
    const QString cachePath = profile->cachePath();
    QVERIFY2(!cacheEntries(cachePath).isEmpty(), qPrintable(cachePath));

    // Both operations have done their work when they return: the engine has
    // reported the cookies removed, and the cache holds no entry.
    QVERIFY(cleancookies());
    QVERIFY(hasCookie(m_removed, "keep"));
    QVERIFY(hasCookie(m_removed, "visit"));

    // Clearing the cache ends with the engine replacing the profile's network
    // context, and a page load started before that can stall. The session
    // cookies of the old context go with it, so a cookie set before the call
    // is added afresh afterwards instead of replacing the old copy.
    QWebEngineCookieStore *store = profile->cookieStore();
    const QNetworkCookie marker("context", "old");
    const QUrl markerOrigin(u"http://marker.invalid/"_s); // never contacted
    store->setCookie(marker, markerOrigin);
    QTRY_VERIFY_WITH_TIMEOUT(hasCookie(m_added, "context"), loadTimeoutMs);
    QVERIFY(cleanurlcache());
    QCOMPARE(cacheEntries(cachePath), QStringList());
    m_added.clear();
    m_removed.clear();
    store->setCookie(marker, markerOrigin);
    QTRY_VERIFY_WITH_TIMEOUT(hasCookie(m_added, "context"), loadTimeoutMs);
    QVERIFY(!hasCookie(m_removed, "context"));

    // The page comes from the server again, and no cookie goes with it.
    QVERIFY(load(u"/other"_s));
    QVERIFY(load(u"/news"_s));
    QCOMPARE(requestsFor("/news").size(), 2);
    QVERIFY2(!requestsFor("/news").constLast().headers.contains("cookie"),
        requestsFor("/news").constLast().headers.value("cookie").constData());
    QVERIFY(!requestsFor("/other").constLast().headers.contains("cookie"));
}

QTEST_MAIN(TestBrowserCleanup)
#include "tst_browser_cleanup.moc"
