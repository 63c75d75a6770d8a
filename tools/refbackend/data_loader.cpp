// SPDX-License-Identifier: MIT
#include "data_loader.h"

#include "codec.h"
#include "digests.h"
#include "documents.h"
#include "encoder.h"
#include "gbk.h"
#include "hosts.h"
#include "ini_document.h"
#include "traditional.h"
#include "validation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace nivora::refbackend {

namespace {

// Turns a directory of INI files into one checked DataSet and stops at the first value that breaks
// a rule. Each loader reads its file through readIni, which rests on readTextFile, then walks the
// sections and keys and appends finished entries. Problems go through a Checker, whose message
// travels up in the shared error string while false ends each caller in turn. loadDataSet and
// loadLines both fill a local object and move it to the caller at the very end, so a failed load
// leaves the caller's data as it was.
constexpr int MaxLinesPerArea = 10000;
constexpr int MaxRoutesPerGame = 20000; // the client's route lists hold 20000 slots
// Counted in UTF-16 units, as QString::size() does. Shared by INI names, link values, user names
// and card numbers.
constexpr qsizetype MaxNameLength = 64;

// Errors name the file, the section and the key they were found in.
class Checker
{
public:
    explicit Checker(QString file)
        : m_file(std::move(file))
    {
    }
    // The result is false on purpose, so a loader can report and leave in one statement. A bad
    // line name gives, for example, "lines.ini [North] a=b: is not a usable line name".
    bool fail(QString &error, const QString &section, const QString &key, const QString &what) const
    {
        error = m_file;
        // Null, not empty, means "leave this part out": callers pass {} for it, while an empty but
        // non-null section name still shows as [].
        if (!section.isNull())
            error += u" [" + section + u']';
        if (!key.isNull())
            error += u' ' + key;
        error += u": " + what;
        return false;
    }
    bool fail(QString &error, const QString &what) const { return fail(error, {}, {}, what); }

private:
    QString m_file;
};

// Asks readTextFile to treat absence as success, then decides here whether the file was required.
// A missing optional file is parsed as empty text, so the caller's loop over sections has nothing
// to do and the load succeeds.
bool readIni(
    const QString &dir, const QString &name, IniDocument &doc, QString &error, bool optional, QString *header = nullptr)
{
    QString text;
    bool missing = false;
    if (!readTextFile(QDir(dir).filePath(name), MaxDataFileBytes, text, error, &missing))
        return false;
    if (missing && !optional) {
        error = name + u": missing from " + dir;
        return false;
    }
    doc = IniDocument::parse(text);
    if (header) {
        // The comment block above the first section, kept when the server
        // writes the file back.
        header->clear();
        // Works on the raw text and stops at the first line that begins with '[' after trimming;
        // without any section the whole text becomes the header. Trimming also drops the carriage
        // return of files with CRLF line ends.
        for (QStringView line : QStringView(text).split(u'\n')) {
            if (line.trimmed().startsWith(u'['))
                break;
            header->append(line.trimmed().isEmpty() ? QString() : line.toString().trimmed());
            header->append(u'\n');
        }
    }
    return true;
}

// Switches are written yes or no; an absent one is no.
bool isYes(const QString &v) { return v.compare(u"yes", Qt::CaseInsensitive) == 0; }
// Not the plain opposite of isYes: a word such as "true" fails both tests, which is how the
// loaders tell a typing error from an answer.
bool isNo(const QString &v) { return v.isEmpty() || v.compare(u"no", Qt::CaseInsensitive) == 0; }

// A text the client shows: no control characters, a GBK form in both
// Chinese variants, at most `max` characters.
bool isShownText(const QString &text, qsizetype max)
{
    return !text.isEmpty() && text.size() <= max && !hasControlChars(text) && gbkEncodable(text)
        && gbkEncodable(toTraditional(text));
}

// An INI section name or key the client will read back unchanged.
bool isIniName(const QString &text)
{
    // Each refused character has a meaning in INI text: a leading ';' starts a comment, a leading
    // '[' starts a section, '=' ends a key and ']' closes a section name.
    return isShownText(text, MaxNameLength) && text == text.trimmed() && !text.startsWith(u';')
        && !text.startsWith(u'[') && !text.contains(u'=') && !text.contains(u']');
}

// A value carried in a game link: the client cuts such links at '#', '=',
// blanks and quotes.
bool isLinkValue(const QString &text)
{
    if (!isShownText(text, MaxNameLength))
        return false;
    for (QChar c : text)
        if (c.isSpace() || QStringView(u"#=\"'<>&%").contains(c))
            return false;
    return true;
}

// Writes to out only on success. Empty text is not a number and fails, so a key read without a
// default is in effect required.
bool parseInt(const QString &text, int min, int max, int &out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Fills out field by field, before the checks, so it can be half changed on failure. loadDataSet
// copes with that by passing its own local object.
bool loadServer(const QString &dir, ServerConfig &out, QString &error)
{
    const Checker c(QStringLiteral("server.ini"));
    IniDocument doc;
    if (!readIni(dir, QStringLiteral("server.ini"), doc, error, false))
        return false;

    const QString disc = QStringLiteral("discovery");
    // This is the one section that must exist. [registration] and [sessions] may be left out, as
    // their values have defaults below.
    if (!doc.hasSection(disc))
        return c.fail(error, QStringLiteral("has no [discovery] section"));
    DiscoveryConfig &d = out.discovery;
    d.localip = doc.value(disc, u"localip");
    d.bypassaddr = doc.value(disc, u"bypassaddr");
    d.version = doc.value(disc, u"version");
    d.updatemode = doc.value(disc, u"updatemode");
    d.routelistflag = doc.value(disc, u"routelistflag");
    d.host = doc.value(disc, u"host");
    d.updateurl = doc.value(disc, u"updateurl");
    d.rotationallow = doc.value(disc, u"rotationallow");

    // Empty pieces drop out of the reply and move later fields up, so every
    // piece but the update address must be present.
    if (!d.localip.isEmpty() && !isDottedQuad(d.localip))
        return c.fail(error, disc, QStringLiteral("localip"), QStringLiteral("must be empty or a dotted quad"));
    if (!isDottedQuad(d.bypassaddr))
        return c.fail(error, disc, QStringLiteral("bypassaddr"), QStringLiteral("must be a dotted quad"));
    if (!isPrintableAscii(d.version, 16, u"|-()"))
        return c.fail(error, disc, QStringLiteral("version"),
            QStringLiteral("must be 1-16 printable characters without '|', '-', '(' or ')'"));
    // Pairing each key with a pointer to its field lets one test cover the three flags and still
    // name the key at fault.
    for (auto [key, value] : {std::pair{u"updatemode", &d.updatemode}, std::pair{u"routelistflag", &d.routelistflag},
             std::pair{u"rotationallow", &d.rotationallow}}) {
        if (!isAlnum(*value, 8))
            return c.fail(error, disc, QString::fromUtf16(key), QStringLiteral("must be 1-8 letters or digits"));
    }
    // Empty is accepted here, as for localip, because the server then has an address of its own to
    // put in: the one the client reached it by.
    if (!d.host.isEmpty() && !isHostPort(d.host))
        return c.fail(error, disc, QStringLiteral("host"), QStringLiteral("must be empty or host:port"));
    if (!d.updateurl.isEmpty() && !isPrintableAscii(d.updateurl, 1024, u"|()"))
        return c.fail(error, disc, QStringLiteral("updateurl"),
            QStringLiteral("must be printable ASCII without blanks, '|', '(' or ')'"));

    const QString reg = QStringLiteral("registration");
    // The default applies to a file without this key, which leaves registration open. isNo would
    // otherwise read the absent value as a no.
    const QString open = doc.value(reg, u"open", QStringLiteral("yes"));
    if (!isYes(open) && !isNo(open))
        return c.fail(error, reg, QStringLiteral("open"), QStringLiteral("must be yes or no"));
    out.registrationOpen = isYes(open);
    if (!parseInt(doc.value(reg, u"trial_days", QStringLiteral("1")), 0, 3650, out.trialDays))
        return c.fail(error, reg, QStringLiteral("trial_days"), QStringLiteral("must be a number from 0 to 3650"));

    const QString sessions = QStringLiteral("sessions");
    // The lower bound is 1, so a timeout of 0 is refused and cannot be used to mean "no timeout".
    if (!parseInt(doc.value(sessions, u"timeout", QStringLiteral("600")), 1, 86400, out.sessionTimeoutSecs))
        return c.fail(error, sessions, QStringLiteral("timeout"), QStringLiteral("must be 1 to 86400 seconds"));
    return true;
}

// Used for accounts and cards alike. Exactly one of the two keys must be filled: both together are
// refused first, and with neither the empty password fails its length test. The kind of secret
// left in out decides how loadAccounts obtains the digests.
bool loadSecret(const Checker &c, const IniDocument &doc, const QString &section, StoredSecret &out, QString &error)
{
    const QString clear = doc.value(section, u"password");
    const QString verifier = doc.value(section, u"passcheck");
    if (!clear.isEmpty() && !verifier.isEmpty())
        return c.fail(error, section, {}, QStringLiteral("give either password or passcheck, not both"));
    if (!verifier.isEmpty()) {
        const auto secret = StoredSecret::fromVerifier(verifier);
        if (!secret)
            return c.fail(error, section, QStringLiteral("passcheck"), QStringLiteral("is not a valid verifier"));
        out = *secret;
        return true;
    }
    if (clear.isEmpty() || clear.size() > 128 || hasControlChars(clear))
        return c.fail(error, section, QStringLiteral("password"),
            QStringLiteral("must be 1-128 characters without control characters"));
    // Stays clear in memory after loading; the hashing happens in writeAccounts and writeCards.
    out = StoredSecret::fromClear(clear);
    return true;
}

// The size test does the counting, so one pattern serves both the 8-digit viewkey and the 32-digit
// connecthash. Upper-case digits are refused.
bool isLowerHex(const QString &text, qsizetype size)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]*$"));
    return text.size() == size && re.match(text).hasMatch();
}

bool loadAccounts(const QString &dir, DataSet &out, QString &error)
{
    const Checker c(QStringLiteral("accounts.ini"));
    IniDocument doc;
    if (!readIni(dir, QStringLiteral("accounts.ini"), doc, error, false, &out.accountsHeader))
        return false;
    // Taken once, so that each relative expiry in the file counts from the same day even if
    // loading runs past midnight.
    const QDate today = QDate::currentDate();
    for (const QString &name : doc.sections()) {
        Account a;
        a.name = name;
        // Looser than isIniName: the name only ever stands in a section heading, so '=' is
        // allowed, and no GBK form is asked for. Brackets, outer blanks or a leading ';' could
        // change it when writeAccounts puts it back as a heading.
        if (name.size() > MaxNameLength || hasControlChars(name) || name.contains(u'[') || name.contains(u']')
            || name != name.trimmed() || name.startsWith(u';'))
            return c.fail(error, name, {}, QStringLiteral("is not a usable user name"));
        if (!loadSecret(c, doc, name, a.secret, error))
            return false;
        if (a.secret.isClear()) {
            // The digests the list and IP-check endpoints expect, from the
            // client's own formulas.
            const QString clear = doc.value(name, u"password");
            // The digests build on each other: the name and password give userhash, passhash and
            // viewkey, the first two give the session hashes, and those give connecthash. With a
            // clear password, viewkey and connecthash entries in the file are not read at all.
            const LoginDigests login = loginDigests(name, clear);
            const StartupDigests startup = startupDigests(login.userhash, login.passhash);
            a.viewkey = login.viewkey;
            a.connecthash = connectDigest(startup.sessionhash1, startup.sessionhash2);
        } else {
            // A verifier does not contain the password, so the digests cannot be computed here and
            // must stand in the file. writeAccounts stores them beside passcheck, which is what
            // lets a rewritten file load again.
            a.viewkey = doc.value(name, u"viewkey");
            a.connecthash = doc.value(name, u"connecthash");
            if (!isLowerHex(a.viewkey, 8))
                return c.fail(error, name, QStringLiteral("viewkey"), QStringLiteral("must be 8 lowercase hex digits"));
            if (!isLowerHex(a.connecthash, 32))
                return c.fail(
                    error, name, QStringLiteral("connecthash"), QStringLiteral("must be 32 lowercase hex digits"));
        }
        // Both forms are kept: the date for use now, the text for writing back. An account with
        // today+30 thus stays relative after a rewrite and is resolved afresh at each load.
        a.expiresText = doc.value(name, u"expires");
        a.expires = parseExpiry(a.expiresText, today);
        if (!a.expires.isValid())
            return c.fail(error, name, QStringLiteral("expires"),
                QStringLiteral("must be YYYY-MM-DD, today, today+N or today-N"));
        const QString trial = doc.value(name, u"trial");
        if (!isYes(trial) && !isNo(trial))
            return c.fail(error, name, QStringLiteral("trial"), QStringLiteral("must be yes or no"));
        a.trial = isYes(trial);
        if (!parseInt(doc.value(name, u"computers", QStringLiteral("1")), 1, 1000, a.computers))
            return c.fail(error, name, QStringLiteral("computers"), QStringLiteral("must be a number from 1 to 1000"));
        out.accounts.append(std::move(a));
    }
    return true;
}

// The file is optional, and without it the card list is simply empty. Card numbers may not hold
// brackets because each one is a section heading.
bool loadCards(const QString &dir, DataSet &out, QString &error)
{
    const Checker c(QStringLiteral("cards.ini"));
    IniDocument doc;
    if (!readIni(dir, QStringLiteral("cards.ini"), doc, error, true, &out.cardsHeader))
        return false;
    for (const QString &number : doc.sections()) {
        Card card;
        card.number = number;
        if (!isPrintableAscii(number, MaxNameLength, u"[]"))
            return c.fail(error, number, {}, QStringLiteral("a card number is 1-64 printable ASCII characters"));
        if (!loadSecret(c, doc, number, card.secret, error))
            return false;
        // Read without a default, so a card that does not say how many days it is worth is
        // refused.
        if (!parseInt(doc.value(number, u"days"), 1, 3650, card.days))
            return c.fail(error, number, QStringLiteral("days"), QStringLiteral("must be a number from 1 to 3650"));
        // A hand-written card needs just a secret and its days; a missing state counts as unused.
        // Unlike yes and no, these words are compared with case, so "Used" is refused.
        const QString state = doc.value(number, u"state", QStringLiteral("unused"));
        if (state == u"unused")
            card.state = Card::Unused;
        else if (state == u"used")
            card.state = Card::Used;
        else if (state == u"expired")
            card.state = Card::Expired;
        else
            return c.fail(error, number, QStringLiteral("state"), QStringLiteral("must be unused, used or expired"));
        out.cards.append(std::move(card));
    }
    return true;
}

// None has no word of its own: loadLine sets it for kinds that need no credentials. On failure
// form is left alone.
bool parseForm(const QString &text, CredentialForm &form)
{
    if (text == u"issued")
        form = CredentialForm::Issued;
    else if (text == u"second")
        form = CredentialForm::Second;
    else if (text == u"own")
        form = CredentialForm::Own;
    else
        return false;
    return true;
}

// Takes one value apart by position, for example "host, 80%, 1, 2, issued, u, p": address, online
// rate, mode 2, kind 2, then the credentials. The kind is settled before the credentials because
// it decides whether they are required or forbidden.
bool loadLine(
    const Checker &c, const QString &area, const QString &name, const QString &value, Line &line, QString &error)
{
    line.name = name;
    if (!isIniName(name))
        return c.fail(error, area, name, QStringLiteral("is not a usable line name"));
    // Empty pieces are kept, so "a,b,c,d,,," has seven fields, the last three empty, and passes
    // the count below. There is no escape for a comma inside a field.
    QStringList fields = value.split(u',');
    for (QString &f : fields)
        f = f.trimmed();
    if (fields.size() < 4 || fields.size() > 7)
        return c.fail(error, area, name,
            QStringLiteral("needs: address, online rate, mode 2, kind[, credentials, dial user, dial "
                           "password]"));
    line.address = fields[0];
    line.onlinerate = fields[1];
    line.mode2 = fields[2];
    line.kind = fields[3];
    if (!isDottedQuad(line.address) && !isHostName(line.address))
        return c.fail(error, area, name, QStringLiteral("the address must be a dotted quad or a host name"));
    // An empty field would drop out of the served value and move the
    // following ones up.
    if (!isShownText(line.onlinerate, 32))
        return c.fail(error, area, name, QStringLiteral("the online rate must be a short non-empty text"));
    if (!isDigits(line.mode2, 9))
        return c.fail(error, area, name, QStringLiteral("mode 2 must be a decimal number (1 = supported)"));
    if (!isDigits(line.kind, 9))
        return c.fail(error, area, name, QStringLiteral("the kind must be a decimal number"));

    // QStringList::value gives an empty string past the end of the list, so a line with just four
    // fields reads as one without credentials.
    const QString form = fields.value(4);
    line.dialuser = fields.value(5);
    line.dialpass = fields.value(6);
    // A kind that dials with the login must leave all three fields empty. For other kinds
    // parseForm must recognise the word, so a missing one fails there as well.
    if (!kindNeedsIpCheck(line.kind)) {
        if (!form.isEmpty() || !line.dialuser.isEmpty() || !line.dialpass.isEmpty())
            return c.fail(
                error, area, name, QStringLiteral("kinds 1 and 3-7 dial with the login; they take no credentials"));
        line.form = CredentialForm::None;
    } else if (!parseForm(form, line.form)) {
        return c.fail(error, area, name,
            QStringLiteral("kind %1 asks the IP check: credentials must be issued, second or own").arg(line.kind));
    }
    // Checks only the form of what is given. Empty passes because whether a field is needed
    // depends on the credential form, which the switch below decides.
    const bool userOk = line.dialuser.isEmpty() || isPrintableAscii(line.dialuser, 64);
    const bool passOk = line.dialpass.isEmpty() || isPrintableAscii(line.dialpass, 64);
    if (!userOk || !passOk)
        return c.fail(error, area, name, QStringLiteral("dial user and password are 1-64 printable ASCII characters"));
    // Issued needs both fields, Second may name a user but no password, and Own takes neither.
    // None was already held to empty fields above and shares the last branch so that each form is
    // handled.
    switch (line.form) {
    case CredentialForm::Issued:
        if (line.dialuser.isEmpty() || line.dialpass.isEmpty())
            return c.fail(error, area, name, QStringLiteral("issued credentials need a dial user and password"));
        break;
    case CredentialForm::Second:
        if (!line.dialpass.isEmpty())
            return c.fail(error, area, name,
                QStringLiteral("the second form dials with the login password; give no dial password"));
        break;
    case CredentialForm::Own:
    case CredentialForm::None:
        if (!line.dialuser.isEmpty() || !line.dialpass.isEmpty())
            return c.fail(error, area, name, QStringLiteral("own credentials take no dial user or password"));
        break;
    }

    // Encodes the address once at load time and decodes it again as a test, so an address the
    // codec cannot carry is refused here and not when a client asks for it.
    line.encoded = lineaddrencode(line.address);
    if (lineaddrdecode(line.encoded) != line.address)
        return c.fail(error, area, name, QStringLiteral("the address does not survive the line-address codec"));
    // A trial reply is built only when the file itself supplies credentials. Own, and Second
    // without a dial user, depend on the login, which is not known at load time.
    if (line.form == CredentialForm::Issued || (line.form == CredentialForm::Second && !line.dialuser.isEmpty())) {
        if (!ipCheckReply(line, QString()))
            return c.fail(error, area, name, QStringLiteral("the credentials do not survive the credential codec"));
    }
    return true;
}

// Two lines on one server must hand out the same credentials: the IP check
// knows a line only by its address.
bool sameCredentials(const Line &a, const Line &b)
{
    // Name, online rate and mode 2 are left out on purpose: two lines may show the same server
    // differently.
    return a.kind == b.kind && a.form == b.form && a.dialuser == b.dialuser && a.dialpass == b.dialpass;
}

} // namespace

bool kindNeedsIpCheck(const QString &kind)
{
    // Compared as text against the kinds that dial with the login. Any other number, such as 2 or
    // 8, asks the IP check.
    static const QSet<QString> own{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
        QStringLiteral("6"), QStringLiteral("7")};
    return !own.contains(kind);
}

bool readTextFile(const QString &path, qint64 maxBytes, QString &text, QString &error, bool *missing)
{
    // Reset before anything can fail, so a value left from an earlier call is not taken for this
    // one.
    if (missing)
        *missing = false;
    QFile file(path);
    if (!file.exists()) {
        // The pointer chooses the behaviour: with it, absence is a success with empty text;
        // without it, absence is an error.
        if (missing) {
            *missing = true;
            text.clear();
            return true;
        }
        error = path + u": missing";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + u": " + file.errorString();
        return false;
    }
    // Asks for one byte more than allowed. A file of exactly maxBytes passes, while a larger one
    // shows itself by that extra byte without being read in full.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        error = path + u": larger than " + QString::number(maxBytes) + u" bytes";
        return false;
    }
    // Stateless makes a character cut off at the end of the data count as an error, instead of
    // being held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    text = decoder.decode(bytes);
    // The conversion runs when the result is assigned to text, so the error state means something
    // only after that line.
    if (decoder.hasError()) {
        error = path + u": not valid UTF-8";
        return false;
    }
    // A byte order mark left in place would stand before the first '[' and keep that line from
    // being seen as a section.
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return true;
}

QDate parseExpiry(const QString &text, const QDate &today)
{
    // Sign and number form one optional group, so "today" and "today-1" match but "today+" does
    // not. At most five digits keep the number well inside an int.
    static const QRegularExpression relative(QStringLiteral("^today(?:([+-])([0-9]{1,5}))?$"));
    const auto m = relative.match(text);
    if (m.hasMatch()) {
        if (m.captured(1).isEmpty())
            return today;
        const int n = m.captured(2).toInt();
        return today.addDays(m.captured(1) == u"+" ? n : -n);
    }
    // Fixes the shape before Qt parses the text. A well-shaped date that is not in the calendar,
    // such as 30 February, still comes back invalid from fromString, and callers test isValid().
    static const QRegularExpression absolute(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!absolute.match(text).hasMatch())
        return {};
    return QDate::fromString(text, Qt::ISODate);
}

// On a refresh the old list stays in use if the new file is refused, because out is assigned only
// after the last area has passed.
bool loadLines(const QString &dir, QList<Area> &out, QString &error)
{
    const Checker c(QStringLiteral("lines.ini"));
    IniDocument doc;
    if (!readIni(dir, QStringLiteral("lines.ini"), doc, error, false))
        return false;
    QList<Area> areas;
    // Declared outside the loop so that it spans areas: the same server listed in two areas is
    // compared as well.
    QHash<QString, Line> byAddress;
    for (const QString &areaName : doc.sections()) {
        if (!isIniName(areaName))
            return c.fail(error, areaName, {}, QStringLiteral("is not a usable area name"));
        Area area;
        area.name = areaName;
        const QStringList keys = doc.keys(areaName);
        if (keys.size() > MaxLinesPerArea)
            return c.fail(error, areaName, {}, QStringLiteral("has more than %1 lines").arg(MaxLinesPerArea));
        for (const QString &key : keys) {
            Line line;
            if (!loadLine(c, areaName, key, doc.value(areaName, key), line, error))
                return false;
            const auto seen = byAddress.constFind(line.address);
            if (seen != byAddress.constEnd() && !sameCredentials(*seen, line))
                return c.fail(error, areaName, key,
                    QStringLiteral("shares its address with line %1 but not its kind and credentials").arg(seen->name));
            // Must come before the move below, which empties line. For a repeated address it
            // replaces the earlier entry; their credentials are equal by then, so later
            // comparisons come out the same.
            byAddress.insert(line.address, line);
            area.lines.append(std::move(line));
        }
        areas.append(std::move(area));
    }
    out = std::move(areas);
    return true;
}

namespace {

bool loadRoutes(const QString &dir, DataSet &out, QString &error)
{
    const Checker c(QStringLiteral("routes.ini"));
    IniDocument doc;
    if (!readIni(dir, QStringLiteral("routes.ini"), doc, error, true))
        return false;
    for (const QString &id : doc.sections()) {
        // Besides the INI characters, the ones that would break a game link are refused, in step
        // with the ids loadGames accepts.
        if (!isPrintableAscii(id, 32, u"#=\"'<>&%[];"))
            return c.fail(error, id, {}, QStringLiteral("a game id is 1-32 printable ASCII characters"));
        // These names are reserved: an entry from the file would collide with the one the server
        // adds.
        if (id == allGamesSection(1) || id == allGamesSection(2) || id == allGamesSection(3))
            return c.fail(error, id, {}, QStringLiteral("is the all-games entry, which the server adds itself"));
        RouteCategory category;
        category.id = id;
        const QStringList keys = doc.keys(id);
        if (keys.size() > MaxRoutesPerGame)
            return c.fail(error, id, {}, QStringLiteral("has more than %1 routes").arg(MaxRoutesPerGame));
        for (const QString &key : keys) {
            if (!isIniName(key))
                return c.fail(error, id, key, QStringLiteral("is not a usable key"));
            const QStringList parts = doc.value(id, key).split(u'|');
            if (parts.size() != 2 || !isDottedQuad(parts[0].trimmed()) || !isDottedQuad(parts[1].trimmed()))
                return c.fail(error, id, key, QStringLiteral("must be destination|mask, both dotted quads"));
            // Rebuilt from the trimmed parts, so "net | mask" is stored as "net|mask". Entries
            // keep the order in which keys() lists them.
            category.routes.append({key, parts[0].trimmed() + u'|' + parts[1].trimmed()});
        }
        out.routes.append(std::move(category));
    }
    return true;
}

bool loadGames(const QString &dir, DataSet &out, QString &error)
{
    const Checker c(QStringLiteral("games.ini"));
    IniDocument doc;
    if (!readIni(dir, QStringLiteral("games.ini"), doc, error, true))
        return false;
    for (const QString &id : doc.sections()) {
        Game g;
        g.id = id;
        g.name = doc.value(id, u"name");
        g.area = doc.value(id, u"area");
        g.gameclass = doc.value(id, u"class");
        // Both tests are needed: isLinkValue alone would let through 64 characters and Chinese
        // text, and isPrintableAscii alone would let through '#' or '='.
        if (!isLinkValue(id) || !isPrintableAscii(id, 32))
            return c.fail(error, id, {}, QStringLiteral("a game id is 1-32 printable ASCII characters"));
        // Unlike the id, these three may hold Chinese text, as long as it has a GBK form in both
        // variants.
        for (auto [key, value] :
            {std::pair{u"name", &g.name}, std::pair{u"area", &g.area}, std::pair{u"class", &g.gameclass}}) {
            if (!isLinkValue(*value))
                return c.fail(error, id, QString::fromUtf16(key),
                    QStringLiteral("must be a non-empty text without blanks, '#', '=', quotes, '<', '>', "
                                   "'&' or '%'"));
        }
        const QString hot = doc.value(id, u"hot");
        if (!isYes(hot) && !isNo(hot))
            return c.fail(error, id, QStringLiteral("hot"), QStringLiteral("must be yes or no"));
        g.hot = isYes(hot);
        out.games.append(std::move(g));
    }
    return true;
}

} // namespace

bool loadDataSet(const QString &dir, DataSet &out, QString &error)
{
    DataSet data;
    // Made absolute because the writer later builds its paths from data.dir, which must still hold
    // if the working directory changes.
    data.dir = QDir(dir).absolutePath();
    if (!QFileInfo(data.dir).isDir()) {
        error = dir + u": not a directory";
        return false;
    }
    // The chain stops at the first loader that fails, so its message is not overwritten by a later
    // one.
    if (!loadServer(data.dir, data.server, error) || !loadAccounts(data.dir, data, error)
        || !loadLines(data.dir, data.areas, error) || !loadRoutes(data.dir, data, error)
        || !loadGames(data.dir, data, error) || !loadCards(data.dir, data, error))
        return false;
    out = std::move(data);
    return true;
}

} // namespace nivora::refbackend
