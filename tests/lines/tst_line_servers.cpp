// SPDX-License-Identifier: MIT
// The servers of every line of a list, as stop-local keeps them reachable.
#include "encoder.h"
#include "line_servers.h"
#include "net_types.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

QString line(const QString &name, const QString &address)
{
    return name + u'=' + refbackend::lineaddrencode(address) + u",90%,1,1\n"_s;
}

quint32 addr(const char *text) { return *net::parseDottedQuad(QString::fromLatin1(text)); }

} // namespace

class TestLineServers : public QObject
{
    Q_OBJECT
private slots:
    void everyAreaOnceEach()
    {
        const IniDocument doc = IniDocument::parse(QString(
            u"[east]\n"_s + line(u"a"_s, u"203.0.113.7"_s) + line(u"b"_s, u"198.51.100.9"_s)
            + line(u"by name"_s, u"vpn.example.net"_s) + line(u"loopback"_s, u"127.0.0.11"_s) + u"empty=\n"_s
            + u"[north]\n"_s + line(u"c"_s, u"203.0.113.7"_s) + line(u"multicast"_s, u"224.0.0.251"_s)
            + line(u"nobody"_s, u"0.0.0.0"_s) + line(u"d"_s, u"192.0.2.50"_s)));
        // Names are resolved by the connect that dials them; addresses that
        // are no host elsewhere are never "allowed".
        QCOMPARE(lineServerAddresses(doc),
                 (QList<quint32>{addr("192.0.2.50"), addr("198.51.100.9"), addr("203.0.113.7")}));
    }

    void cacheFollowsTheDocument()
    {
        LineServerCache cache;
        IniDocument doc = IniDocument::parse(QString(u"[a]\n"_s + line(u"x"_s, u"203.0.113.7"_s)));
        QCOMPARE(cache.addresses(doc), QList<quint32>{addr("203.0.113.7")});
        const IniDocument copy = doc;
        QCOMPARE(cache.addresses(copy), QList<quint32>{addr("203.0.113.7")});
        // The list refreshed: read again.
        doc = IniDocument::parse(QString(u"[a]\n"_s + line(u"x"_s, u"203.0.113.8"_s)));
        QCOMPARE(cache.addresses(doc), QList<quint32>{addr("203.0.113.8")});
        QCOMPARE(cache.addresses(IniDocument()), QList<quint32>());
    }
};

QTEST_APPLESS_MAIN(TestLineServers)
#include "tst_line_servers.moc"
