// SPDX-License-Identifier: MIT
#include "faults.h"

#include "data_loader.h"
#include "ini_document.h"

#include <chrono>
#include <random>

namespace nivora::refbackend {

namespace {

// Turns named text fields into faults and back, keeps the faults in force, and makes request
// threads wait or wake. fromFields is the common reader for control requests and faults.ini, and
// accepted faults go into a FaultTable. A request thread takes a fault, which uses up one of its
// counted uses, then waits in sleep or hang or asks bodyBytes for the reply. One mutex guards the
// table, the generation number and the stop flag, and one condition variable wakes the waiters.
constexpr int MaxDelayMs = 600000;
constexpr qint64 MaxBodyBytes = 64 * 1024 * 1024;
constexpr qsizetype MaxGivenBody = 1024 * 1024;

const char *actionName(Fault::Action a)
{
    switch (a) {
    case Fault::Action::Answer:
        return "answer";
    case Fault::Action::Hang:
        return "hang";
    case Fault::Action::Close:
        return "close";
    case Fault::Action::Status:
        return "status";
    case Fault::Action::Body:
        return "body";
    }
    return "answer";
}

std::optional<Fault::Action> actionFromName(const QByteArray &name)
{
    // Parsing compares against actionName, so the spelling lives in one place, but a new action
    // must also be added to this list to be accepted.
    for (Fault::Action a : {Fault::Action::Answer, Fault::Action::Hang, Fault::Action::Close, Fault::Action::Status,
             Fault::Action::Body}) {
        if (name == actionName(a))
            return a;
    }
    return std::nullopt;
}

// Returns nothing for an unknown escape, a backslash at the end or an incomplete \x, so a typing
// error is reported instead of changing the bytes.
std::optional<QByteArray> unescape(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out.append(c);
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case '\\':
            out.append('\\');
            break;
        case 'x': {
            bool ok = false;
            const int byte = text.mid(i + 1, 2).toInt(&ok, 16);
            // Two digits must follow. For "\x4" the size is 3 and i is 1, so i + 2 reaches the end
            // and the text is refused although "4" alone would parse.
            if (!ok || i + 2 >= text.size())
                return std::nullopt;
            out.append(char(byte));
            // Steps onto the second digit; the loop's own increment then moves past it.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

// An absent field counts as success and leaves out untouched, so the caller's initial value is the
// default. On failure only error is written.
bool readNumber(const Fault::FieldGetter &get, const char *name, qint64 min, qint64 max, qint64 &out, QString &error)
{
    const std::optional<QByteArray> raw = get(name);
    if (!raw)
        return true;
    bool ok = false;
    const qint64 v = raw->toLongLong(&ok);
    if (!ok || v < min || v > max) {
        error = QStringLiteral("%1 must be a number from %2 to %3").arg(QLatin1StringView(name)).arg(min).arg(max);
        return false;
    }
    out = v;
    return true;
}

} // namespace

Fault Fault::delay(int ms)
{
    Fault f;
    f.delayMs = ms;
    return f;
}

Fault Fault::hang()
{
    Fault f;
    f.action = Action::Hang;
    return f;
}

Fault Fault::close()
{
    Fault f;
    f.action = Action::Close;
    return f;
}

Fault Fault::httpStatus(int code)
{
    Fault f;
    f.action = Action::Status;
    f.status = code;
    return f;
}

Fault Fault::fixedBody(const QByteArray &bytes)
{
    Fault f;
    f.action = Action::Body;
    f.body = bytes;
    return f;
}

// A single "x" is stored and bodyBytes repeats it, so the fault stays small in the table and the
// large body exists only while a reply is made.
Fault Fault::oversized(qint64 bytes)
{
    Fault f;
    f.action = Action::Body;
    f.body = "x";
    f.size = bytes;
    return f;
}

Fault Fault::garbageBody(qint64 bytes)
{
    Fault f;
    f.action = Action::Body;
    f.garbage = bytes;
    return f;
}

Fault Fault::trailing(const QByteArray &extra)
{
    Fault f;
    f.append = extra;
    return f;
}

Fault Fault::times(int n) const
{
    Fault f = *this;
    f.count = n;
    return f;
}

QByteArray Fault::bodyBytes() const
{
    // garbage wins over size and body when more than one is set; describe follows the same order.
    if (garbage > 0) {
        // Reproducible noise: the same bytes on every run.
        std::mt19937 rng(20240229u);
        QByteArray out(garbage, '\0');
        for (char &c : out)
            c = char(rng() & 0xff);
        return out;
    }
    // A negative size means not set, whereas 0 is a real request for an empty reply.
    if (size < 0)
        return body;
    const QByteArray unit = body.isEmpty() ? QByteArrayLiteral("x") : body;
    // The extra repeat covers the remainder that the division drops. For "abc" and size 7 it makes
    // 7 / 3 + 1 = 3 copies, 9 bytes, which truncate cuts to "abcabca".
    QByteArray out = unit.repeated(size / unit.size() + 1);
    out.truncate(size);
    return out;
}

QString Fault::describe() const
{
    QString d;
    if (delayMs > 0)
        d = QStringLiteral("delay %1ms").arg(delayMs);
    // Adds the separator only after earlier text, giving for example "delay 50ms, hang".
    auto add = [&d](const QString &part) { d += (d.isEmpty() ? QString() : QStringLiteral(", ")) + part; };
    switch (action) {
    case Action::Answer:
        if (!append.isEmpty())
            add(QStringLiteral("append %1 bytes").arg(append.size()));
        break;
    case Action::Hang:
        add(QStringLiteral("hang"));
        break;
    case Action::Close:
        add(QStringLiteral("close"));
        break;
    case Action::Status:
        add(QStringLiteral("status %1").arg(status));
        break;
    case Action::Body:
        add(QStringLiteral("body %1 bytes").arg(garbage > 0 ? garbage : size >= 0 ? size : body.size()));
        break;
    }
    return d.isEmpty() ? QStringLiteral("none") : d;
}

// Writes only the fields that differ from the defaults or matter to the action. body and append go
// out as raw bytes, so they must be read back with escaped set to false.
QList<std::pair<QByteArray, QByteArray>> Fault::toFields() const
{
    QList<std::pair<QByteArray, QByteArray>> f;
    auto add = [&f](const char *name, const QByteArray &value) { f.append(std::pair{QByteArray(name), value}); };
    add("action", actionName(action));
    if (delayMs > 0)
        add("delay", QByteArray::number(delayMs));
    if (action == Action::Status)
        add("status", QByteArray::number(status));
    if (!body.isEmpty())
        add("body", body);
    if (!append.isEmpty())
        add("append", append);
    // Compares with >= because a size of 0 has a meaning of its own and would be lost with a >
    // test.
    if (size >= 0)
        add("size", QByteArray::number(size));
    if (garbage > 0)
        add("garbage", QByteArray::number(garbage));
    if (count > 0)
        add("count", QByteArray::number(count));
    return f;
}

const QStringList &Fault::fieldNames()
{
    // Both readers reject a field missing from this list, so it has to grow together with toFields
    // and fromFields.
    static const QStringList names{QStringLiteral("action"), QStringLiteral("delay"), QStringLiteral("status"),
        QStringLiteral("body"), QStringLiteral("append"), QStringLiteral("size"), QStringLiteral("garbage"),
        QStringLiteral("count")};
    return names;
}

std::optional<Fault> Fault::fromFields(const FieldGetter &get, bool escaped, QString &error)
{
    Fault f;
    const QByteArray action = get("action").value_or("answer");
    const auto a = actionFromName(action);
    if (!a) {
        error = QStringLiteral("action must be answer, hang, close, status or body");
        return std::nullopt;
    }
    f.action = *a;

    // These repeat the defaults of the struct. The -1 for size lies outside the accepted range, so
    // only leaving the field out can produce it.
    qint64 delay = 0, status = 500, size = -1, garbage = 0, count = 0;
    if (!readNumber(get, "delay", 0, MaxDelayMs, delay, error) || !readNumber(get, "status", 100, 599, status, error)
        || !readNumber(get, "size", 0, MaxBodyBytes, size, error)
        || !readNumber(get, "garbage", 0, MaxBodyBytes, garbage, error)
        || !readNumber(get, "count", 0, 1000000, count, error))
        return std::nullopt;
    // The limits checked above fit an int, so the narrowing loses nothing.
    f.delayMs = int(delay);
    f.status = int(status);
    f.size = size;
    f.garbage = garbage;
    f.count = int(count);

    for (auto [name, target] : {std::pair{"body", &f.body}, std::pair{"append", &f.append}}) {
        std::optional<QByteArray> raw = get(name);
        if (!raw)
            continue;
        // A failed unescape empties raw, so the next test reports it together with the length
        // limit. The limit applies to the unescaped bytes.
        if (escaped)
            raw = unescape(*raw);
        if (!raw || raw->size() > MaxGivenBody) {
            error = QStringLiteral("%1 must be at most 1 MiB (escapes: \\n \\r \\t \\\\ \\xHH)")
                        .arg(QLatin1StringView(name));
            return std::nullopt;
        }
        *target = *raw;
    }
    // Gives an error reply some content when none was supplied; an empty body given explicitly is
    // replaced as well.
    if (f.action == Action::Status && f.body.isEmpty())
        f.body = "error";
    // Combinations are checked once the fields are read, so their order in the request does not
    // matter. A size of 0 counts as given, a garbage of 0 does not.
    if ((f.size >= 0 || f.garbage > 0) && f.action != Action::Body) {
        error = QStringLiteral("size and garbage go with action=body");
        return std::nullopt;
    }
    if (!f.append.isEmpty() && f.action != Action::Answer) {
        error = QStringLiteral("append goes with action=answer");
        return std::nullopt;
    }
    return f;
}

void FaultTable::set(const QString &endpoint, const Fault &fault)
{
    std::lock_guard lock(m_mutex);
    // Replaces an earlier fault of the same endpoint along with its remaining count. The
    // generation stays as it is, so requests already hanging keep waiting.
    m_faults.insert(endpoint, fault);
}

void FaultTable::clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_faults.clear();
        // The number must change under the lock, since hang compares it while holding the same
        // mutex.
        ++m_generation;
    }
    m_changed.notify_all();
}

std::optional<Fault> FaultTable::take(const QString &endpoint)
{
    std::lock_guard lock(m_mutex);
    // The endpoint's own fault hides "*"; once its count is used up and it is erased, "*" applies
    // to the following requests.
    auto it = m_faults.find(endpoint);
    if (it == m_faults.end())
        it = m_faults.find(QStringLiteral("*"));
    if (it == m_faults.end())
        return std::nullopt;
    // Copied before the erase below invalidates the iterator. The copy still has the count from
    // before this use.
    const Fault fault = *it;
    // A count of 0 skips the decrement and stays until cleared. With 2, the first take leaves 1
    // and the second reaches 0 and erases the entry.
    if (it->count > 0 && --it->count == 0)
        m_faults.erase(it);
    return fault;
}

bool FaultTable::sleep(int ms)
{
    std::unique_lock lock(m_mutex);
    // wait_for releases the mutex while waiting and returns the predicate's final value. A clear
    // wakes this wait too, but the predicate is still false, so the delay runs its full time.
    return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

bool FaultTable::hang(int capMs)
{
    std::unique_lock lock(m_mutex);
    // Remembering the number makes only a later clear count. Testing for an empty table would miss
    // a clear followed at once by a new set.
    const quint64 generation = m_generation;
    m_changed.wait_for(
        lock, std::chrono::milliseconds(capMs), [&] { return m_stopping || m_generation != generation; });
    // The wait can end by clear, shutdown or timeout, so the state is examined again; a shutdown
    // takes precedence over a clear.
    return !m_stopping && m_generation != generation;
}

void FaultTable::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is not reset in this class, which is why later waits return at once.
        m_stopping = true;
    }
    m_changed.notify_all();
}

bool loadFaultsFile(const QString &path, const QStringList &knownEndpoints, FaultTable &table, QString &error)
{
    QString text;
    bool missing = false;
    if (!readTextFile(path, MaxDataFileBytes, text, error, &missing))
        return false;
    if (missing)
        return true;
    const IniDocument doc = IniDocument::parse(text);
    for (const QString &endpoint : doc.sections()) {
        if (endpoint != u"*" && !knownEndpoints.contains(endpoint)) {
            error = u"faults.ini [" + endpoint + u"]: no such endpoint";
            return false;
        }
        for (const QString &key : doc.keys(endpoint)) {
            // fromFields asks only for names it knows, so a misspelt key would go unnoticed
            // without this check.
            if (!Fault::fieldNames().contains(key)) {
                error = u"faults.ini [" + endpoint + u"] " + key + u": unknown; use " + Fault::fieldNames().join(u", ");
                return false;
            }
        }
        QString why;
        const auto fault = Fault::fromFields(
            [&](const char *name) -> std::optional<QByteArray> {
                const QString key = QString::fromLatin1(name);
                // A control character serves as the default value, so an absent key can be told
                // from one that is present but empty.
                const QString none = QStringLiteral("\x01");
                const QString v = doc.value(endpoint, key, none);
                if (v == none)
                    return std::nullopt;
                return v.toUtf8();
            },
            true, why);
        if (!fault) {
            error = u"faults.ini [" + endpoint + u"]: " + why;
            return false;
        }
        // Sections are stored as they pass, so an error in a later one leaves the earlier ones in
        // the table.
        table.set(endpoint, *fault);
    }
    return true;
}

} // namespace nivora::refbackend
