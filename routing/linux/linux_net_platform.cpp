// SPDX-License-Identifier: MIT
#include "linux_net_platform.h"

#include "private_files.h"

#include "netlink_socket.h"
#include "settings_store.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nivora::net {

namespace {

// Reads IPv4 routes, addresses and neighbours and the list of links from the kernel over
// rtnetlink, changes IPv4 routes, and passes DNS requests to a backend. The kernel traffic goes
// through the one m_socket; each dump callback turns messages into rows with addresses in host
// byte order. A route change runs through checkRow, appendRouteMessage and one transact call,
// whose acknowledgements are then matched to the rows they belong to. The adapter list joins three
// separate dumps, and the DNS methods look an adapter up in it by name before they call m_dns,
// which may be null.
quint32 readAddr(const void *data, int length)
{
    // Any other length yields 0, which the rows use for an absent address.
    if (length != 4)
        return 0;
    quint32 be;
    // Copied rather than read through a cast pointer, since the attribute data is plain bytes with
    // no promise of a quint32 there.
    std::memcpy(&be, data, 4);
    return qFromBigEndian(be);
}

// The longest route request: the header, the fixed part and six 4-byte
// attributes (destination, gateway, interface, metric, table, realm).
constexpr int RouteAttrBytes = RTA_SPACE(4);
constexpr int MaxRouteRequestBytes = NLMSG_SPACE(sizeof(rtmsg)) + 6 * RouteAttrBytes;

char *putU32Attr(char *at, quint16 type, quint32 value)
{
    rtattr a {};
    a.rta_type = type;
    a.rta_len = RTA_LENGTH(4);
    std::memcpy(at, &a, sizeof a);
    std::memcpy(at + RTA_LENGTH(0), &value, 4);
    return at + RouteAttrBytes;
}

// Writes the request for one route at `at`, which has room for
// MaxRouteRequestBytes, and returns where the next one goes. A batch of tens
// of thousands is built in one buffer without an allocation per row.
char *writeRouteRequest(char *at, const RouteRow &row, int prefix, bool create, bool marked)
{
    nlmsghdr h {};
    h.nlmsg_type = create ? RTM_NEWROUTE : RTM_DELROUTE;
    h.nlmsg_flags = quint16(NLM_F_REQUEST | (create ? (NLM_F_CREATE | NLM_F_EXCL) : 0));
    rtmsg rtm {};
    rtm.rtm_family = AF_INET;
    rtm.rtm_dst_len = quint8(prefix);
    rtm.rtm_table = row.table < 256 ? quint8(row.table) : quint8(RT_TABLE_UNSPEC);
    rtm.rtm_protocol = row.protocol;
    rtm.rtm_type = row.type;
    if (create)
        rtm.rtm_scope = row.gateway ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
    else
        rtm.rtm_scope = RT_SCOPE_NOWHERE; // any scope
    char *p = at + NLMSG_SPACE(sizeof(rtmsg));
    if (prefix > 0)
        p = putU32Attr(p, RTA_DST, qToBigEndian(row.destination));
    if (row.gateway)
        p = putU32Attr(p, RTA_GATEWAY, qToBigEndian(row.gateway));
    if (row.ifindex > 0)
        p = putU32Attr(p, RTA_OIF, quint32(row.ifindex));
    if (row.metric)
        p = putU32Attr(p, RTA_PRIORITY, row.metric);
    if (row.table >= 256)
        p = putU32Attr(p, RTA_TABLE, row.table);
    if (marked)
        p = putU32Attr(p, RTA_FLOW, LinuxNetPlatform::OwnRealm);
    h.nlmsg_len = quint32(p - at);
    std::memcpy(at, &h, sizeof h);
    std::memcpy(at + NLMSG_HDRLEN, &rtm, sizeof rtm);
    return p;
}

// What is wrong with a row (a text of static storage), or null.
const char *rowProblem(const RouteRow &row, bool create, int *prefix)
{
    const auto length = prefixLength(row.mask);
    if (!length)
        return "mask is not contiguous";
    *prefix = *length;
    if (row.destination & ~row.mask)
        return "destination has bits outside its mask";
    if (row.table != MainTable)
        return "only the main table is served";
    if (row.ifindex < 0)
        return "bad interface index";
    if (create) {
        if (row.type != RouteTypeUnicast)
            return "only unicast routes are created";
        if (row.protocol == ProtocolUnspec)
            return "a created route needs a protocol";
        if (row.ifindex == 0 && row.gateway == 0)
            return "a route needs a next hop or an interface";
    }
    return nullptr;
}

QString describe(int err, const QString &kernelMessage)
{
    QString text = QString::fromLocal8Bit(std::strerror(err));
    if (!kernelMessage.isEmpty())
        text += QStringLiteral(": ") + kernelMessage;
    return text;
}

// Orders by destination, then mask, then metric. A default route has 0 for both of the first two,
// so it comes before everything else, and among several the lowest metric leads; adapters and
// localAdapterName depend on this.
bool rowLess(const RouteRow &a, const RouteRow &b)
{
    if (a.destination != b.destination)
        return a.destination < b.destination;
    if (a.mask != b.mask)
        return a.mask < b.mask;
    if (a.metric != b.metric)
        return a.metric < b.metric;
    return a.ifindex < b.ifindex;
}

} // namespace

// An empty settings path selects the machine's default file. `dns` may be null: routes and tables
// work without it, and the DNS methods check for it.
LinuxNetPlatform::LinuxNetPlatform(std::unique_ptr<DnsBackend> dns, QString machineSettingsFile)
    : m_socket(std::make_unique<NetlinkSocket>())
    , m_dns(std::move(dns))
    , m_machineSettingsFile(machineSettingsFile.isEmpty() ? defaultMachineSettingsFile()
                                                          : std::move(machineSettingsFile))
{
}

// Destroying m_socket needs the complete NetlinkSocket type, which is included here.
LinuxNetPlatform::~LinuxNetPlatform() = default;

QString LinuxNetPlatform::checkRow(const RouteRow &row, bool create)
{
    int prefix = 0;
    return QString::fromLatin1(rowProblem(row, create, &prefix));
}

// Dumps the kernel's IPv4 routes and keeps those of the main table, sorted by rowLess. A failed
// dump gives nullopt, so callers can tell it from an empty table.
std::optional<QList<RouteRow>> LinuxNetPlatform::routeTable()
{
    rtmsg rtm {};
    rtm.rtm_family = AF_INET;
    QList<RouteRow> rows;
    const int rc = m_socket->dump(RTM_GETROUTE, QByteArray(reinterpret_cast<const char *>(&rtm), sizeof(rtm)),
                                  [&](const nlmsghdr *h) {
                                      if (h->nlmsg_type != RTM_NEWROUTE)
                                          return;
                                      const auto *r = static_cast<const rtmsg *>(NLMSG_DATA(h));
                                      // Cloned entries are cached results of lookups, not
                                      // configured routes.
                                      if (r->rtm_family != AF_INET || (r->rtm_flags & RTM_F_CLONED))
                                          return;
                                      RouteRow row;
                                      // The prefix length comes from the message header. A default
                                      // route carries no RTA_DST, so its destination keeps the
                                      // row's initial value.
                                      row.mask = maskOfPrefix(r->rtm_dst_len);
                                      row.type = r->rtm_type;
                                      row.protocol = r->rtm_protocol;
                                      // Only a first value: the header has 8 bits for it, and
                                      // RTA_TABLE replaces it below when present. That is why the
                                      // table is compared after all attributes have been read.
                                      row.table = r->rtm_table;
                                      forEachAttr(h, sizeof(rtmsg), [&](quint16 type, const void *data, int len) {
                                          switch (type) {
                                          case RTA_DST:
                                              row.destination = readAddr(data, len);
                                              break;
                                          case RTA_GATEWAY:
                                              row.gateway = readAddr(data, len);
                                              break;
                                          case RTA_OIF:
                                              // The length is checked before copying, so an
                                              // attribute of another size leaves the field as it
                                              // was instead of reading past its end.
                                              if (len == 4)
                                                  std::memcpy(&row.ifindex, data, 4);
                                              break;
                                          case RTA_PRIORITY:
                                              if (len == 4)
                                                  std::memcpy(&row.metric, data, 4);
                                              break;
                                          case RTA_TABLE:
                                              if (len == 4)
                                                  std::memcpy(&row.table, data, 4);
                                              break;
                                          case RTA_MULTIPATH:
                                              // Several next hops: the first stands for the route.
                                              if (len >= int(sizeof(rtnexthop)) && !row.gateway) {
                                                  const auto *nh = static_cast<const rtnexthop *>(data);
                                                  if (!row.ifindex)
                                                      row.ifindex = nh->rtnh_ifindex;
                                                  // The length of a next hop includes its own 8-byte
                                                  // header. With one 8-byte gateway attribute it is
                                                  // 16, which leaves 8 to walk; the limit also keeps
                                                  // the loop from running into the second hop.
                                                  int left = int(nh->rtnh_len) - int(sizeof(rtnexthop));
                                                  const auto *a = RTNH_DATA(nh);
                                                  for (; left > 0 && RTA_OK(a, left); a = RTA_NEXT(a, left))
                                                      if (a->rta_type == RTA_GATEWAY)
                                                          row.gateway = readAddr(RTA_DATA(a), int(RTA_PAYLOAD(a)));
                                              }
                                              break;
                                          default:
                                              break;
                                          }
                                      });
                                      if (row.table == MainTable)
                                          rows.append(row);
                                  });
    if (rc != 0)
        return std::nullopt;
    // The sort is stable, so rows equal in all four compared fields keep the kernel's order.
    std::stable_sort(rows.begin(), rows.end(), rowLess);
    return rows;
}

QList<OpResult> LinuxNetPlatform::changeRoutes(const QList<RouteRow> &rows, bool create, const RowsSettled &onSettled,
                                               const QList<bool> &marked, const RowsGate &beforeSent)
{
    // Most rows succeed: only the others are written as the answers come.
    QList<OpResult> results(rows.size(), OpResult::success());
    int knownIfindex = 0; // the rows of a batch mostly share one interface
    auto interfaceExists = [&knownIfindex](int ifindex) {
        char name[IF_NAMESIZE];
        if (ifindex <= 0 || ifindex == knownIfindex)
            return true;
        if (!if_indextoname(unsigned(ifindex), name))
            return false;
        knownIfindex = ifindex;
        return true;
    };
    QByteArray requests(rows.size() * MaxRouteRequestBytes, Qt::Uninitialized);
    char *end = requests.data();
    QList<qsizetype> positions;
    positions.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        int prefix = 0;
        if (const char *problem = rowProblem(rows[i], create, &prefix)) {
            results[i] = OpResult::failure(EINVAL, QString::fromLatin1(problem));
            continue;
        }
        if (create && !interfaceExists(rows[i].ifindex)) {
            results[i] = OpResult::failure(ENODEV, QStringLiteral("no interface with index %1").arg(rows[i].ifindex));
            continue;
        }
        end = writeRouteRequest(end, rows[i], prefix, create, i < marked.size() && marked[i]);
        positions.append(i);
    }
    requests.truncate(end - requests.constData());
    // The rows of a part are its requests' and those refused before the
    // kernel between them.
    auto rowOf = [&](qsizetype request) { return request < positions.size() ? positions[request] : rows.size(); };
    qsizetype settled = 0; // requests whose results are in `results`
    auto take = [&](qsizetype end, const QList<NetlinkSocket::Ack> &acks) {
        for (; settled < end; ++settled)
            if (const auto &ack = acks[settled]; ack.error)
                results[positions[settled]] = OpResult::failure(ack.error, describe(ack.error, ack.message));
        if (onSettled)
            // Rows refused before the kernel up to the next request are settled too.
            onSettled(rowOf(end), results);
    };
    NetlinkSocket::ChunkGate gate;
    if (beforeSent)
        gate = [&](qsizetype begin, qsizetype end) { return beforeSent(begin ? rowOf(begin) : 0, rowOf(end)); };
    const QList<NetlinkSocket::Ack> acks = m_socket->transact(std::move(requests), take, gate);
    take(acks.size(), acks);
    return results;
}

// One row in gives exactly one result, so constFirst has an element to return.
OpResult LinuxNetPlatform::createRoute(const RouteRow &row) { return changeRoutes({row}, true).constFirst(); }

OpResult LinuxNetPlatform::deleteRoute(const RouteRow &row) { return changeRoutes({row}, false).constFirst(); }


BatchResult LinuxNetPlatform::createRoutes(const QList<RouteRow> &rows) { return summarise(changeRoutes(rows, true)); }

BatchResult LinuxNetPlatform::deleteRoutes(const QList<RouteRow> &rows)
{
    return summarise(changeRoutes(rows, false));
}

std::optional<QList<LocalAddress>> LinuxNetPlatform::addressTable()
{
    const auto addresses = interfaceAddresses(AF_INET);
    if (!addresses)
        return std::nullopt;
    QList<LocalAddress> rows;
    rows.reserve(addresses->size());
    for (const InterfaceAddress &a : *addresses)
        rows.append({qFromBigEndian<quint32>(a.local.data()), maskOfPrefix(a.length), a.ifindex});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LocalAddress &a, const LocalAddress &b) { return a.address < b.address; });
    return rows;
}

// Lists the IPv4 neighbour entries in the kernel's order. They are not filtered by state, so
// entries that are unresolved or failed appear too; without a link-layer attribute in the message
// hwaddr stays unset. Callers have to look at `state` before they use an entry.
std::optional<QList<Neighbour>> LinuxNetPlatform::neighbourTable()
{
    ndmsg nd {};
    nd.ndm_family = AF_INET;
    QList<Neighbour> rows;
    const int rc = m_socket->dump(RTM_GETNEIGH, QByteArray(reinterpret_cast<const char *>(&nd), sizeof(nd)),
                                  [&](const nlmsghdr *h) {
                                      if (h->nlmsg_type != RTM_NEWNEIGH)
                                          return;
                                      const auto *m = static_cast<const ndmsg *>(NLMSG_DATA(h));
                                      if (m->ndm_family != AF_INET)
                                          return;
                                      Neighbour row;
                                      row.ifindex = m->ndm_ifindex;
                                      row.state = m->ndm_state;
                                      forEachAttr(h, sizeof(ndmsg), [&](quint16 type, const void *d, int len) {
                                          if (type == NDA_DST)
                                              row.address = readAddr(d, len);
                                          else if (type == NDA_LLADDR)
                                              row.hwaddr = QByteArray(static_cast<const char *>(d), len);
                                      });
                                      rows.append(row);
                                  });
    if (rc != 0)
        return std::nullopt;
    return rows;
}

// Builds the adapters from the link dump, then adds addresses and default gateways by interface
// index. Only a failed link dump gives nullopt; if one of the other two fails, the list is
// returned without that part.
std::optional<QList<Adapter>> LinuxNetPlatform::adapters()
{
    ifinfomsg ifi {};
    ifi.ifi_family = AF_UNSPEC;
    QList<Adapter> list;
    const int rc = m_socket->dump(RTM_GETLINK, QByteArray(reinterpret_cast<const char *>(&ifi), sizeof(ifi)),
                                  [&](const nlmsghdr *h) {
                                      if (h->nlmsg_type != RTM_NEWLINK)
                                          return;
                                      const auto *m = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
                                      Adapter a;
                                      a.ifindex = m->ifi_index;
                                      forEachAttr(h, sizeof(ifinfomsg), [&](quint16 type, const void *d, int len) {
                                          // The kernel's name ends with a zero byte that counts in
                                          // the length. qstrnlen stops before it, as otherwise the
                                          // comparison in findAdapter would not match, and does
                                          // not read beyond the attribute.
                                          if (type == IFLA_IFNAME)
                                              a.name = QString::fromUtf8(static_cast<const char *>(d),
                                                                         qstrnlen(static_cast<const char *>(d),
                                                                                  size_t(len)));
                                          else if (type == IFLA_ADDRESS)
                                              a.hwaddr = QByteArray(static_cast<const char *>(d), len);
                                      });
                                      list.append(a);
                                  });
    if (rc != 0)
        return std::nullopt;
    std::stable_sort(list.begin(), list.end(), [](const Adapter &x, const Adapter &y) { return x.ifindex < y.ifindex; });

    // The dumps are taken one after another, so an interface may appear in between; its address
    // then matches no adapter in the list and is passed over.
    if (const auto addresses = addressTable()) {
        for (const LocalAddress &la : *addresses)
            for (Adapter &a : list)
                if (a.ifindex == la.ifindex)
                    a.addresses.append({la.address, la.mask});
    }
    if (const auto routes = routeTable()) {
        // Default routes are sorted by metric already: best gateway first.
        for (const RouteRow &r : *routes)
            if (r.destination == 0 && r.mask == 0 && r.gateway)
                for (Adapter &a : list)
                    if (a.ifindex == r.ifindex && !a.gateways.contains(r.gateway))
                        a.gateways.append(r.gateway);
    }
    return list;
}

// Builds the full adapter list on each call, so the result is current but costs three dumps. A
// failed link dump gives nullopt, just as an unknown name does.
std::optional<Adapter> LinuxNetPlatform::findAdapter(const QString &name)
{
    if (const auto list = adapters())
        for (const Adapter &a : *list)
            if (a.name == name)
                return a;
    return std::nullopt;
}

QString LinuxNetPlatform::localAdapterName()
{
    const auto routes = routeTable();
    if (!routes || routes->isEmpty())
        return {};
    // rowLess puts a default route first when there is one, and of several the one with the lowest
    // metric. With metrics 100 and 600, the interface of the route with 100 is named.
    const int ifindex = routes->constFirst().ifindex;
    char name[IF_NAMESIZE] = {};
    // if_indextoname fails when the interface has gone since the dump; the name is then empty, as
    // it is when there are no routes.
    return ifindex > 0 && if_indextoname(unsigned(ifindex), name) ? QString::fromUtf8(name) : QString();
}

// Gives nullopt without a backend, for an unknown adapter, or when the backend has no answer for
// it.
std::optional<AdapterDns> LinuxNetPlatform::adapterDns(const QString &adapter)
{
    if (!m_dns)
        return std::nullopt;
    const auto a = findAdapter(adapter);
    return a ? m_dns->read(*a) : std::nullopt;
}

OpResult LinuxNetPlatform::setAdapterDns(const QString &adapter, const QStringList &servers)
{
    if (!m_dns)
        return OpResult::failure(ENOTSUP, QStringLiteral("no DNS backend"));
    // Looked up anew on each call, because the backend gets an interface index from it and an
    // interface made again under the same name has another one.
    const auto a = findAdapter(adapter);
    if (!a)
        return OpResult::failure(ENODEV, QStringLiteral("no such adapter"));
    return m_dns->replace(*a, servers);
}

// Works only for an adapter that still exists; one that has gone gives ENODEV here before the
// backend is asked.
OpResult LinuxNetPlatform::restoreAdapterDns(const QString &adapter)
{
    if (!m_dns)
        return OpResult::failure(ENOTSUP, QStringLiteral("no DNS backend"));
    const auto a = findAdapter(adapter);
    if (!a)
        return OpResult::failure(ENODEV, QStringLiteral("no such adapter"));
    return m_dns->restore(*a);
}

OpResult LinuxNetPlatform::writeMachineSettings(const QList<std::pair<QString, QString>> &values)
{
    // The store is root's, in a directory others read: neither it nor its
    // directory may be a link someone planted.
    const QString file = m_machineSettingsFile.isEmpty() ? defaultMachineSettingsFile() : m_machineSettingsFile;
    if (const QString problem = ensurePrivateDir(QFileInfo(file).absolutePath(), 0755); !problem.isEmpty())
        return OpResult::failure(EACCES, problem);
    if (const QString problem = checkPrivateFile(file); !problem.isEmpty())
        return OpResult::failure(EACCES, problem);
    try {
        MachineSettings store(m_machineSettingsFile);
        store.writeAll(std::vector<std::pair<QString, QString>>(values.begin(), values.end()));
        return OpResult::success();
    } catch (const SettingsError &e) {
        return OpResult::failure(EIO, QString::fromUtf8(e.what()));
    }
}

std::unique_ptr<DnsBackend> makeDnsBackendForLocalAdapter(const DnsPaths &paths)
{
    // A temporary platform reads the route table and is gone before the backend is made. The name
    // is then fixed: the lambda holds a copy, so a tunnel that takes over the default route later
    // does not change the answer. Call this before such a tunnel is up.
    const QString local = LinuxNetPlatform().localAdapterName();
    return makeDnsBackend(paths, [local] { return local; });
}

} // namespace nivora::net
