// SPDX-License-Identifier: MIT
#include "ppp_options.h"

#include <QByteArrayList>

using namespace Qt::StringLiterals;

namespace nivora::dial {

namespace {

// pppd reads an options file word by word into a 1024-byte buffer and cuts
// longer words off silently.
constexpr qsizetype PppWordMax = 1023;
// xl2tpd reads one control command with a single 1024-byte read.
constexpr qsizetype Xl2tpdCommandMax = 1023;

// The pppd options that express one entry's authentication, encryption and
// compression.
//
// MPPE: its keys come only out of MS-CHAP and MS-CHAPv2, so while MPPE is
// asked for, PAP and CHAP are refused whatever the entry allows, and at
// least one of the two MS-CHAPs must stay allowed or the dial could never
// succeed (pppd itself accepts that combination and fails only at
// negotiation). Required encryption refuses such an entry; optional
// encryption then dials without MPPE.
//
// Otherwise the four "require" protocol flags list what the entry allows.
// An entry with none of them set allows every protocol, as such an entry
// does on Windows; "require encrypted password" then still keeps PAP (the
// one protocol that sends the password in clear) out.
QString addSecurity(const EntryProperties &p, bool withoutMppe, QByteArrayList &out)
{
    const bool anyProtocol = p.requirePap || p.requireChap || p.requireMsChap || p.requireMsChap2;
    const bool msChap = !anyProtocol || p.requireMsChap;
    const bool msChap2 = !anyProtocol || p.requireMsChap2;
    const Encryption encryption = encryptionOf(p);
    bool mppe = encryption != Encryption::None;
    if (encryption == Encryption::Optional && (withoutMppe || (!msChap && !msChap2)))
        mppe = false;
    if (mppe) {
        if (!msChap && !msChap2)
            return u"data encryption needs MS-CHAP or MS-CHAP v2, and the entry allows neither"_s;
        out << "require-mppe-128" << "refuse-pap" << "refuse-chap";
    } else if (anyProtocol) {
        if (!p.requirePap)
            out << "refuse-pap";
        if (!p.requireChap)
            out << "refuse-chap";
    } else if (p.requireEncryptedPassword) {
        out << "refuse-pap";
    }
    if (!msChap)
        out << "refuse-mschap";
    if (!msChap2)
        out << "refuse-mschap-v2";

    if (!p.headerCompression)
        out << "novj" << "novjccomp";
    if (!p.softwareCompression)
        out << "nobsdcomp" << "nodeflate";
    return {};
}

QString checkCredentials(const Credentials &c)
{
    if (c.userName.isEmpty())
        return u"the user name is empty"_s;
    if (const QString problem = credentialProblem(c.userName); !problem.isEmpty())
        return u"the user name "_s + problem;
    if (const QString problem = credentialProblem(c.password); !problem.isEmpty())
        return u"the password "_s + problem;
    return {};
}

QString checkInput(const PppOptionsInput &in)
{
    if (!isValidEntryName(in.entryName))
        return u"the entry name is not acceptable"_s;
    if (in.props.strategy != Strategy::PptpFirst && in.props.strategy != Strategy::L2tpOnly)
        return u"the entry asks for an unknown tunnel kind"_s;
    // Both modes: mode 1 puts the server on pptp's command line, mode 2
    // hands it to xl2tpd; a host name must have been resolved before.
    if (!isServerAddress(in.serverAddress))
        return u"the server is not an IPv4 address"_s;
    if (const QString problem = checkCredentials(in.credentials); !problem.isEmpty())
        return problem;
    if (!isSafePath(in.hookProgram) || in.hookProgram.size() > PppWordMax)
        return u"the hook program path is not acceptable"_s;
    if (!isSafePath(in.logFile) || in.logFile.size() > PppWordMax)
        return u"the log file path is not acceptable"_s;
    if (in.props.strategy == Strategy::PptpFirst && !isSafePath(in.pptpProgram))
        return u"the pptp program path is not acceptable"_s;
    return {};
}

QByteArray word(const QString &checked) { return checked.toLatin1(); }

} // namespace

Encryption encryptionOf(const EntryProperties &props)
{
    if (props.encryptionOptional)
        return Encryption::Optional;
    return props.requireDataEncryption ? Encryption::Required : Encryption::None;
}

QByteArray pppQuote(QStringView value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 8);
    out += '"';
    for (const char c : utf8) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

GeneratedFile pppOptions(const PppOptionsInput &in)
{
    if (const QString problem = checkInput(in); !problem.isEmpty())
        return {{}, problem};

    QByteArrayList security;
    if (const QString problem = addSecurity(in.props, in.withoutMppe, security); !problem.isEmpty())
        return {{}, problem};

    QByteArray pty;
    if (in.props.strategy == Strategy::PptpFirst) {
        // pppd runs the pty command through /bin/sh -c: only checked words
        // (a safe path, a dotted quad, an entry name) go into it.
        pty = word(in.pptpProgram) + ' ' + word(in.serverAddress)
            + " --nolaunchpppd --nohostroute --loglevel 1 --logstring " + word(in.entryName);
        if (pty.size() > PppWordMax)
            return {{}, u"the pptp program path is too long"_s};
    }

    const QByteArray name = word(in.entryName);
    const QByteArray hook = word(in.hookProgram);
    QByteArray text = "# generated by nivora; do not edit\n";
    // The credentials come first: were their quoting ever wrong, the options
    // after them would be swallowed, and that shows at once.
    text += "user " + pppQuote(in.credentials.userName) + '\n';
    text += "password " + pppQuote(in.credentials.password) + '\n';
    // Debian's /etc/ppp/options says "auth"; the server never authenticates
    // itself to us. EAP would come along with "password" otherwise.
    text += "noauth\nrefuse-eap\n";
    for (const QByteArray &option : std::as_const(security))
        text += option + '\n';
    // The helper owns the routes: an entry that uses the remote default
    // gateway gets routes of the helper's own once the link is up. pppd's
    // replacedefaultroute would lose the replaced route if pppd were killed.
    text += "nodefaultroute\nnoreplacedefaultroute\n";
    text += "usepeerdns\nnoipv6\n";
    text += "nodetach\nnopersist\nmaxfail 1\n";
    text += "linkname " + name + "\nipparam " + name + '\n';
    text += "ip-up-script " + hook + "\nip-down-script " + hook + '\n';
    text += "logfile " + word(in.logFile) + '\n';
    text += "lcp-echo-interval 10\nlcp-echo-failure 3\n";
    if (!pty.isEmpty())
        text += "pty " + pppQuote(QString::fromLatin1(pty)) + '\n';
    return {text, {}};
}

GeneratedFile xl2tpdConfig()
{
    // xl2tpd comments start with ';'. Port 0: the kernel picks a free port,
    // so a system xl2tpd on 1701 is never disturbed (xl2tpd sets SO_REUSEADDR,
    // two daemons on one port would both start and steal each other's
    // packets). The LNS is still called on 1701.
    return {"; generated by nivora; do not edit\n"
            "[global]\n"
            "port = 0\n"
            "access control = no\n",
            {}};
}

GeneratedFile lacAddCommand(const QString &resultFifo, const QString &entryName, const QString &serverAddress,
                            const QString &optionsFile)
{
    if (!isSafePath(resultFifo))
        return {{}, u"the result FIFO path is not acceptable"_s};
    if (!isValidEntryName(entryName))
        return {{}, u"the entry name is not acceptable"_s};
    if (!isServerAddress(serverAddress))
        return {{}, u"the server is not an IPv4 address"_s};
    if (!isSafePath(optionsFile) || optionsFile.size() > Xl2tpdPathMax)
        return {{}, u"the options file path is not acceptable"_s};

    // Nothing here is quoted: blanks end the FIFO path and the name, ';'
    // separates the settings. No setting may be blank (xl2tpd 1.3.18 spins
    // forever on "; ;"). The client dials and hangs up itself (no
    // redial, no autodial), the peer is never asked to authenticate, and
    // xl2tpd must not refuse PAP/CHAP on pppd's command line: the options
    // file decides.
    const QByteArray text = '@' + word(resultFifo) + " a " + word(entryName) + " lns=" + word(serverAddress)
        + ";pppoptfile=" + word(optionsFile)
        + ";redial=no;autodial=no;length bit=yes"
          ";require pap=no;require chap=no;require authentication=no"
          ";refuse pap=no;refuse chap=no;refuse authentication=no"
          ";ppp debug=no\n";
    if (text.size() > Xl2tpdCommandMax)
        return {{}, u"the control command is too long"_s};
    return {text, {}};
}

QByteArray lacCommand(const QString &resultFifo, char verb, const QString &entryName)
{
    if (verb != 'c' && verb != 'd' && verb != 'r')
        return {};
    if (!isSafePath(resultFifo) || !isValidEntryName(entryName))
        return {};
    const QByteArray text = '@' + word(resultFifo) + ' ' + verb + ' ' + word(entryName) + '\n';
    return text.size() > Xl2tpdCommandMax ? QByteArray() : text;
}

bool isSafePath(QStringView path)
{
    if (path.size() < 2 || path.front() != u'/')
        return false;
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'_' || u == u'.' || u == u'/' || u == u'-';
        if (!ok)
            return false;
    }
    return !path.contains(u"..") && !path.contains(u"//");
}

} // namespace nivora::dial
