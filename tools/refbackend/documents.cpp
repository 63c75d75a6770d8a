// SPDX-License-Identifier: MIT
#include "documents.h"

#include "codec.h"
#include "encoder.h"
#include "language.h"
#include "traditional.h"

#include <nivora/build_settings.h>

namespace nivora::refbackend {

namespace {

// Builds the reply texts of the backend from configured data and holds nothing between calls. Each
// builder takes plain values and a language index. Simplified text passes through forLanguage,
// which converts it for the Traditional endpoints, while English wording is chosen separately. The
// IP-check reply goes further: it is encoded, then decoded again with the client's interpretation,
// and handed out only when the configured credentials come back.
QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Backend texts of the Traditional endpoints are the Simplified texts
// converted, like the client's own.
QString forLanguage(const QString &simplified, int langindex)
{
    return langindex == LangTraditional ? toTraditional(simplified) : simplified;
}

} // namespace

QString discoveryReply(const DiscoveryConfig &c, const QString &peer, const QString &self)
{
    const QString localip = c.localip.isEmpty() ? peer : c.localip;
    const QString host = c.host.isEmpty() ? self : c.host;
    return localip + u'-' + c.bypassaddr + u'|' + c.version + u'-' + c.updatemode + u'-' + c.routelistflag + u'|' + host
        + u"|(" + c.updateurl + u")|" + c.rotationallow;
}

QString lineListDocument(const QList<Area> &areas, int langindex)
{
    QString doc;
    for (const Area &area : areas) {
        doc += u'[' + forLanguage(area.name, langindex) + u"]\r\n";
        for (const Line &line : area.lines) {
            // Only the name and the rate are converted; encoded, mode2 and kind must go out
            // exactly as configured, since converting characters there would change data and not
            // wording.
            doc += forLanguage(line.name, langindex) + u'=' + line.encoded + u','
                + forLanguage(line.onlinerate, langindex) + u',' + line.mode2 + u',' + line.kind + u"\r\n";
        }
    }
    return doc;
}

QString allGamesSection(int langindex) { return textFor(langindex, u"global", u"全部游戏"); }

QString routeListDocument(const QList<RouteCategory> &routes, int langindex)
{
    // The all-games section is a bare header without keys, and it is written even when routes is
    // empty.
    QString doc = u'[' + allGamesSection(langindex) + u"]\r\n";
    for (const RouteCategory &category : routes) {
        doc += u'[' + category.id + u"]\r\n";
        for (const auto &[key, value] : category.routes)
            doc += key + u'=' + value + u"\r\n";
    }
    return doc;
}

std::optional<QString> ipCheckReply(const Line &line, const QString &loginuser)
{
    const QString sep1 = latin1(build::ipCheckSeparator1);
    const QString sep2 = latin1(build::ipCheckSeparator2);
    // A stand-in the client would use as the dial password in the second
    // form; the check below proves the reply carries no password of its own.
    const QString loginpass = QStringLiteral("\x01login");

    switch (line.form) {
    case CredentialForm::None:
    case CredentialForm::Own:
        return latin1(build::ownCredentialsCode);
    case CredentialForm::Issued: {
        // This test must precede the encoding, because base64encode asserts that its input is
        // Latin-1.
        if (!isLatin1(line.dialuser) || !isLatin1(line.dialpass))
            return std::nullopt;
        const QString reply = credentialuserencode(line.dialuser) + sep1 + credentialencode(line.dialpass);
        const IpCheckCredentials back = interpretIpCheckCredentials(reply, loginpass);
        // The separator is not escaped, so encoded text that contains it would split in the wrong
        // place; comparing both decoded fields catches that.
        if (back.user != line.dialuser || back.password != line.dialpass || back.ownpassword)
            return std::nullopt;
        return reply;
    }
    case CredentialForm::Second: {
        // An empty dialuser means the user dials under the login name; if that is empty too there
        // is nothing to send.
        const QString user = line.dialuser.isEmpty() ? loginuser : line.dialuser;
        if (user.isEmpty() || !isLatin1(user))
            return std::nullopt;
        const QString reply = QStringLiteral("ok") + sep2 + credentialuserencode(user);
        const IpCheckCredentials back = interpretIpCheckCredentials(reply, loginpass);
        // Here the expected password is loginpass itself, with ownpassword set, which shows that
        // the decoder found no password in the reply.
        if (back.user != user || back.password != loginpass || !back.ownpassword)
            return std::nullopt;
        return reply;
    }
    }
    return std::nullopt;
}

QString accountText(const Account &account, int langindex)
{
    const QString date = account.expires.toString(Qt::ISODate);
    const QString simplified
        = (account.trial ? QStringLiteral("帐户类型:试用") : QStringLiteral("帐户类型:正式")) + u" 到期日期:" + date;
    if (langindex == LangEnglish)
        return (account.trial ? QStringLiteral("Account: trial") : QStringLiteral("Account: regular")) + u", expires "
            + date;
    return forLanguage(simplified, langindex);
}

QString remainingDaysReply(qint64 days, int langindex)
{
    // The number is kept out of the conversion and appended afterwards, so 5 days in English gives
    // "remaind day:5".
    const QString count = QString::number(days);
    if (langindex == LangEnglish)
        return u"remaind day:" + count;
    return forLanguage(QStringLiteral("剩余天数:"), langindex) + count;
}

} // namespace nivora::refbackend
