// SPDX-License-Identifier: MIT
#include "packet_filter.h"

#include <nftables/libnftables.h>

#include <QRegularExpression>

#include <arpa/inet.h>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace nivora::net {

namespace {

// The longest error text kept from the filter (it quotes the script line,
// which can hold a whole set).
constexpr int MaxErrorChars = 300;

void appendIpv4(QByteArray &out, quint32 address)
{
    out += QByteArray::number(address >> 24) + '.' + QByteArray::number((address >> 16) & 0xff) + '.'
         + QByteArray::number((address >> 8) & 0xff) + '.' + QByteArray::number(address & 0xff);
}

void appendIpv6(QByteArray &out, const std::array<quint8, 16> &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, address.data(), text, sizeof text);
    out += text;
}

// The elements of a set, as the script writes them: "a, b, c", or empty
// when the set has none (an empty element list is not valid).
template<typename T, typename Write>
QByteArray elements(const QList<T> &items, Write write)
{
    QByteArray out;
    out.reserve(items.size() * 17);
    for (const T &item : items) {
        if (!out.isEmpty())
            out += ", ";
        write(out, item);
    }
    return out;
}

QByteArray hostElements(const QList<quint32> &hosts) { return elements(hosts, appendIpv4); }

QByteArray net4Elements(const QList<Ipv4Net> &nets)
{
    return elements(nets, [](QByteArray &out, const Ipv4Net &n) {
        appendIpv4(out, n.address);
        out += '/' + QByteArray::number(n.length);
    });
}

QByteArray net6Elements(const QList<Ipv6Net> &nets)
{
    return elements(nets, [](QByteArray &out, const Ipv6Net &n) {
        appendIpv6(out, n.address);
        out += '/' + QByteArray::number(n.length);
    });
}

QByteArray tunnelElements(const QStringList &names)
{
    QStringList safe = names;
    safe.removeIf([](const QString &name) { return !isSafeInterfaceName(name); });
    return elements(safe, [](QByteArray &out, const QString &name) { out += '"' + name.toLatin1() + '"'; });
}

struct SetText
{
    const char *name;
    const char *declaration;
    QByteArray elements;
};

QList<SetText> setsOf(const FilterRules &rules)
{
    return {
        {"tunnels", "type ifname;", tunnelElements(rules.tunnels)},
        {"hosts4", "type ipv4_addr;", hostElements(rules.allowedHosts)},
        {"nets4", "type ipv4_addr; flags interval;", net4Elements(rules.localNets4)},
        {"nets6", "type ipv6_addr; flags interval;", net6Elements(rules.localNets6)},
    };
}

QString firstError(const char *buffer)
{
    QString text = QString::fromUtf8(buffer ? buffer : "").trimmed();
    // The first line says what went wrong; the next ones quote the script.
    text = text.section(u'\n', 0, 0).trimmed();
    if (text.startsWith(u"Error: "_s))
        text = text.mid(7);
    if (text.size() > MaxErrorChars)
        text = text.left(MaxErrorChars) + u"…"_s;
    return text.isEmpty() ? u"the packet filter refused the change"_s : text;
}

} // namespace

bool isSafeInterfaceName(const QString &name)
{
    static const QRegularExpression form(u"^[A-Za-z0-9_.-]{1,15}$"_s);
    return form.match(name).hasMatch();
}

PacketFilter::PacketFilter(QString table)
    : m_table(std::move(table))
    , m_ctx(nft_ctx_new(NFT_CTX_DEFAULT))
{
    if (m_ctx) {
        // Nothing is printed: answers and errors are read from the buffers.
        nft_ctx_buffer_output(m_ctx);
        nft_ctx_buffer_error(m_ctx);
    }
}

PacketFilter::~PacketFilter()
{
    if (m_ctx)
        nft_ctx_free(m_ctx);
}

OpResult PacketFilter::run(const QByteArray &script)
{
    if (!m_ctx)
        return OpResult::failure(ENOMEM, u"the packet filter library could not be started"_s);
    const int rc = nft_run_cmd_from_buffer(m_ctx, script.constData());
    // Reading a buffer empties it for the next command.
    const char *errors = nft_ctx_get_error_buffer(m_ctx);
    nft_ctx_get_output_buffer(m_ctx);
    const QString error = rc == 0 ? QString() : firstError(errors);
    if (rc != 0) {
        const int errnum = error.contains(u"Operation not permitted"_s) ? EPERM
                         : error.contains(u"not supported"_s)           ? EOPNOTSUPP
                                                                        : EINVAL;
        return OpResult::failure(errnum, error);
    }
    return OpResult::success();
}

QByteArray PacketFilter::script(const QString &table, const FilterRules &rules)
{
    const QByteArray t = "inet " + table.toLatin1();
    QByteArray s;
    // Made empty first so the delete always finds it: the script then
    // replaces whatever an earlier helper left in one step.
    s += "table " + t + " {}\ndelete table " + t + "\n";
    if (!rules.active())
        return s;
    s += "table " + t + " {\n";
    for (const SetText &set : setsOf(rules)) {
        s += "\tset " + QByteArray(set.name) + " { " + set.declaration;
        if (!set.elements.isEmpty())
            s += " elements = { " + set.elements + " };";
        s += " }\n";
    }
    // What leaves through a tunnel, or stays on this machine, is never
    // held back; the rest is judged by family.
    s += "\tchain egress {\n"
         "\t\toifname \"lo\" accept\n"
         "\t\toifname @tunnels accept\n";
    if (rules.keepIpv4Local)
        s += "\t\tmeta nfproto ipv4 jump egress4\n";
    if (rules.keepIpv6Local)
        s += "\t\tmeta nfproto ipv6 jump egress6\n";
    s += "\t}\n";
    if (rules.keepIpv4Local)
        // The local networks first: they carry most of what is let out.
        s += "\tchain egress4 {\n"
             "\t\tip daddr @nets4 accept\n"
             "\t\tip daddr @hosts4 accept\n"
             "\t\tip daddr { 127.0.0.0/8, 224.0.0.0/24, 255.255.255.255 } accept\n"
             "\t\tudp sport 68 udp dport 67 accept\n"
             "\t\tcounter drop\n"
             "\t}\n";
    if (rules.keepIpv6Local)
        s += "\tchain egress6 {\n"
             "\t\tip6 daddr { ::1, fe80::/10, ff01::/16, ff02::/16 } accept\n"
             "\t\tip6 daddr @nets6 accept\n"
             "\t\tcounter drop\n"
             "\t}\n";
    // Sent from this machine, or routed through it (containers, virtual
    // machines): both leave it.
    s += "\tchain output {\n"
         "\t\ttype filter hook output priority filter; policy accept;\n"
         "\t\tjump egress\n"
         "\t}\n"
         "\tchain forward {\n"
         "\t\ttype filter hook forward priority filter; policy accept;\n"
         "\t\tjump egress\n"
         "\t}\n"
         "}\n";
    return s;
}

QByteArray PacketFilter::updateScript(const QString &table, const FilterRules &from, const FilterRules &to)
{
    if (!from.active() || from.keepIpv4Local != to.keepIpv4Local || from.keepIpv6Local != to.keepIpv6Local)
        return {};
    const QByteArray t = "inet " + table.toLatin1();
    const QList<SetText> before = setsOf(from);
    const QList<SetText> after = setsOf(to);
    QByteArray s;
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (after[i].elements == before[i].elements)
            continue;
        s += "flush set " + t + ' ' + after[i].name + '\n';
        if (!after[i].elements.isEmpty())
            s += "add element " + t + ' ' + after[i].name + " { " + after[i].elements + " }\n";
    }
    return s;
}

OpResult PacketFilter::apply(const FilterRules &rules)
{
    if (!rules.active())
        return remove();
    if (m_applied && *m_applied == rules)
        return OpResult::success();
    QByteArray s = m_applied ? updateScript(m_table, *m_applied, rules) : QByteArray();
    if (s.isEmpty())
        s = script(m_table, rules);
    const OpResult r = run(s);
    if (r.ok)
        m_applied = rules;
    else
        m_applied.reset(); // made afresh at the next apply
    return r;
}

OpResult PacketFilter::remove()
{
    const OpResult r = run(script(m_table, {}));
    if (r.ok)
        m_applied.reset();
    return r;
}

std::optional<bool> PacketFilter::present()
{
    if (!m_ctx)
        return std::nullopt;
    const QByteArray command = "list table inet " + m_table.toLatin1();
    const int rc = nft_run_cmd_from_buffer(m_ctx, command.constData());
    const char *errors = nft_ctx_get_error_buffer(m_ctx);
    nft_ctx_get_output_buffer(m_ctx);
    const QString error = rc == 0 ? QString() : firstError(errors);
    if (rc == 0)
        return true;
    if (error.contains(u"No such file or directory"_s))
        return false;
    return std::nullopt;
}

} // namespace nivora::net
