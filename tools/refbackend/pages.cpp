// SPDX-License-Identifier: MIT
#include "pages.h"

#include "endpoint_names.h"

#include <QHash>

namespace nivora::refbackend {

// Supplies the backend's web pages: a table leads from an endpoint name to a file name, and the
// game pages are built as HTML text from the loaded game list. Each game link carries the game's
// values behind '#', so a browser that follows it asks the server only for the picked page.
// Nothing here reads files or encodes; Service::page does both, and the gbk charset named in the
// HTML matches its encoding.
QString pageFileName(const QString &endpoint)
{
    static const QHash<QString, QString> files{
        {QStringLiteral("top"), QStringLiteral("top.htm")},
        {QStringLiteral("maintop"), QStringLiteral("maintop.htm")},
        {QStringLiteral("news"), QStringLiteral("news.htm")},
        {QStringLiteral("apps"), QStringLiteral("app.htm")},
        {QStringLiteral("help"), QStringLiteral("help.htm")},
        {QStringLiteral("qa"), QStringLiteral("qa.htm")},
        {QStringLiteral("usernotice"), QStringLiteral("user.htm")},
        {QStringLiteral("gg"), QStringLiteral("gg.htm")},
        {SitePage, QStringLiteral("index.htm")},
    };
    // A name outside the table yields an empty string, which Service::page answers with 404.
    return files.value(endpoint);
}

QString gameLink(const Game &g)
{
    // Values never hold '#', '=', blanks, quotes or markup (checked when
    // games.ini is read), so they go into the link as they are.
    return PickedPath + u"#WebGameJqId=" + g.id + u"#name=" + g.name + u"#area=" + g.area + u"#class=" + g.gameclass;
}

QString gamePage(const QList<Game> &games, bool hotOnly)
{
    const QString title = hotOnly ? QStringLiteral("热门游戏") : QStringLiteral("游戏大全");
    QString html;
    html += u"<!DOCTYPE html>\n<html><head><meta charset=\"gbk\"><title>";
    html += title;
    html += u"</title>\n<style>body{font-family:sans-serif;margin:8px}"
            u"a{display:inline-block;width:150px;margin:4px;padding:6px;border:1px solid #9bc;"
            u"text-decoration:none;color:#036}</style></head>\n<body>\n<h3>";
    html += title;
    html += u"</h3>\n";
    // Counts the links written, not the games given: a hot page for five games with none marked
    // hot still gets the placeholder text.
    int shown = 0;
    for (const Game &g : games) {
        if (hotOnly && !g.hot)
            continue;
        html += QStringLiteral("<a href=\"") + gameLink(g) + QStringLiteral("\">") + g.name + u"<br><small>" + g.area
            + u' ' + g.gameclass + QStringLiteral("</small></a>\n");
        ++shown;
    }
    if (shown == 0)
        html += QStringLiteral("<p>暂无游戏</p>\n");
    html += QStringLiteral("</body></html>\n");
    return html;
}

QString pickedPage()
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"gbk\"><title>已选择游戏</title></head>\n"
                          "<body><p>已选择游戏。</p></body></html>\n");
}

} // namespace nivora::refbackend
