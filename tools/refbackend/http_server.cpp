// SPDX-License-Identifier: MIT
#include "http_server.h"

#include "endpoint_names.h"
#include "faults.h"
#include "request_log.h"
#include "service.h"
#include "validation.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace nivora::refbackend {

namespace {

// Accepts HTTP requests on httplib worker threads and turns them into service calls, fault
// behaviour or control commands. handle sends control paths aside first, then resolves the route,
// takes a fault for it, and calls the service only if the fault lets the real reply through.
// Control requests change the shared FaultTable, which the other workers consult. Requests that
// httplib refuses itself are logged by its logger callback, with a per-thread flag preventing
// double entries. bind must succeed before run, and run blocks until stop.
constexpr size_t WorkerThreads = 64;
const std::string ControlPrefix = "/refbackend/";

QString qs(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Set while the handler deals with a request, so the logger (which httplib
// calls on the same thread after every reply) logs only what the handler
// never saw: requests httplib itself refused.
thread_local bool handledHere = false;

// Compares one end of a socket with the address text and port that httplib reports; families other
// than IPv4 and IPv6 never match.
bool sameEndpoint(const sockaddr_storage &addr, const std::string &ip, int port)
{
    char text[INET6_ADDRSTRLEN] = {};
    int p = -1;
    if (addr.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        p = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        p = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    return p == port && ip == text;
}

// Drops the connection a request came on without a reply. httplib does not
// hand its socket to a handler, so the socket is found among the process's
// descriptors by its two ends; shutting it down (not closing it, which httplib
// still does) makes the reply httplib writes afterwards go nowhere.
bool dropConnection(const httplib::Request &req)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool dropped = false;
    while (dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor opened for this directory
        // listing.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t len = sizeof local;
        // getsockname fails for descriptors that are not sockets, so files and pipes drop out
        // here.
        if (getsockname(int(fd), reinterpret_cast<sockaddr *>(&local), &len) != 0
            || !sameEndpoint(local, req.local_addr, req.local_port))
            continue;
        // len is both input and output, so it must be set back to the full size before the second
        // call.
        len = sizeof peer;
        // Connections accepted on one port share the local end, so only the peer tells them apart.
        // The listening socket has no peer and fails here.
        if (getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &len) != 0
            || !sameEndpoint(peer, req.remote_addr, req.remote_port))
            continue;
        dropped = ::shutdown(int(fd), SHUT_RDWR) == 0;
        break;
    }
    closedir(dir);
    return dropped;
}

QList<std::pair<QString, QString>> paramsOf(const httplib::Request &req)
{
    QList<std::pair<QString, QString>> params;
    for (const auto &[name, value] : req.params)
        params.append({qs(name), qs(value)});
    return params;
}

} // namespace

bool isLoopbackPeer(const QString &address)
{
    if (address == u"::1")
        return true;
    QString v4 = address;
    if (v4.startsWith(u"::ffff:", Qt::CaseInsensitive))
        v4 = v4.mid(7);
    return isDottedQuad(v4) && v4.startsWith(u"127.");
}

struct HttpServer::Impl
{
    Service &service;
    FaultTable &faults;
    RequestLog &log;
    httplib::Server server;

    Impl(Service &s, FaultTable &f, RequestLog &l)
        : service(s)
        , faults(f)
        , log(l)
    {
    }

    void handle(const httplib::Request &req, httplib::Response &res);
    void control(const httplib::Request &req, httplib::Response &res);
    void logUnhandled(const httplib::Request &req, const httplib::Response &res);
};

void HttpServer::Impl::handle(const httplib::Request &req, httplib::Response &res)
{
    // Set before any return, so that control requests and early exits are also skipped by
    // logUnhandled.
    handledHere = true;
    // rfind with position 0 is a starts-with test. Control comes before the fault lookup, so a
    // fault on "*" cannot block the request that clears it.
    if (req.path.rfind(ControlPrefix, 0) == 0) {
        control(req, res);
        return;
    }

    const QString path = qs(req.path);
    // The status of -1 stays in the log when the connection is dropped without a reply.
    LogEntry entry{qs(req.remote_addr), qs(req.method), path, QStringLiteral("-"), paramsOf(req), -1, 0, {}};
    const std::optional<Route> route = routeForPath(path);
    // Unknown paths are answered before take, so they do not use up a counted "*" fault.
    if (!route) {
        res.status = entry.status = 404;
        log.write(entry);
        return;
    }
    entry.endpoint = route->name;

    const std::optional<Fault> fault = faults.take(route->name);
    if (fault) {
        entry.fault = fault->describe();
        // sleep returns false only when the server is stopping; the request is then logged and
        // dropped without reaching the service.
        if (fault->delayMs > 0 && !faults.sleep(fault->delayMs)) {
            log.write(entry);
            dropConnection(req);
            return;
        }
        switch (fault->action) {
        case Fault::Action::Answer:
            break;
        case Fault::Action::Hang:
            // Logged before the wait, so the log shows the request while it is still hanging.
            log.write(entry);
            // False means shutdown or the time limit, and either way the client gets no reply.
            if (!faults.hang(MaxHangMs)) {
                dropConnection(req);
                return;
            }
            // Released: the real reply follows, logged once more with it.
            entry.fault = QStringLiteral("hang, released");
            break;
        case Fault::Action::Close:
            log.write(entry);
            dropConnection(req);
            return;
        case Fault::Action::Status:
            res.status = entry.status = fault->status;
            res.set_content(fault->body.toStdString(), "text/plain; charset=GBK");
            entry.bytes = fault->body.size();
            log.write(entry);
            return;
        case Fault::Action::Body: {
            const QByteArray body = fault->bodyBytes();
            res.status = entry.status = 200;
            // Not a text type, so httplib sends it exactly, uncompressed.
            res.set_content(body.constData(), size_t(body.size()), "application/octet-stream");
            entry.bytes = body.size();
            log.write(entry);
            return;
        }
        }
    }

    Request request;
    request.route = *route;
    request.method = entry.method;
    request.peer = entry.peer;
    request.self = qs(req.local_addr) + u':' + QString::number(req.local_port);
    // A field given twice counts with its first value.
    for (const auto &[name, value] : entry.params)
        if (!request.params.contains(name))
            request.params.insert(name, value);
    // Reached without a fault, after a delay, with an append or after a released hang. The other
    // faults returned earlier, so they cause no change in the service.
    Reply reply = service.handle(request);
    // The extra bytes are added to the finished body as given, without any conversion, and are
    // included in the logged size.
    if (fault)
        reply.body += fault->append;
    res.status = entry.status = reply.status;
    res.set_content(reply.body.constData(), size_t(reply.body.size()), reply.contentType.toStdString());
    entry.bytes = reply.body.size();
    log.write(entry);
}

void HttpServer::Impl::control(const httplib::Request &req, httplib::Response &res)
{
    auto answer = [&res](int status, const QString &text) {
        res.status = status;
        res.set_content(text.toStdString() + "\n", "text/plain; charset=utf-8");
    };
    // The peer check comes first, so a remote caller learns nothing about valid paths or fields
    // and cannot change a fault.
    if (!isLoopbackPeer(qs(req.remote_addr)))
        return answer(403, QStringLiteral("control is for loopback peers only"));
    if (req.method != "POST")
        return answer(405, QStringLiteral("use POST"));

    if (req.path == ControlPrefix + "clear") {
        faults.clear();
        log.writeLine(QStringLiteral("control: faults cleared"));
        return answer(200, QStringLiteral("ok"));
    }
    if (req.path != ControlPrefix + "fault")
        return answer(404, QStringLiteral("control endpoints: /refbackend/fault, /refbackend/clear"));

    for (const auto &param : req.params) {
        const QString name = qs(param.first);
        if (name != u"endpoint" && !Fault::fieldNames().contains(name))
            return answer(400, u"unknown field " + name + u"; use endpoint, " + Fault::fieldNames().join(u", "));
    }
    // A missing endpoint parameter reads as an empty string, which the name check then refuses
    // with 400.
    const QString endpoint = qs(req.get_param_value("endpoint"));
    if (endpoint != u"*" && !allEndpointNames().contains(endpoint))
        return answer(400, u"endpoint must be * or one of: " + allEndpointNames().join(u' '));
    QString error;
    const std::optional<Fault> fault = Fault::fromFields(
        [&req](const char *name) -> std::optional<QByteArray> {
            // Tells an absent field, which takes its default, from one that is present but empty.
            if (!req.has_param(name))
                return std::nullopt;
            const std::string v = req.get_param_value(name);
            // The bytes are passed on without going through QString, so a body that is not valid
            // UTF-8 arrives unchanged.
            return QByteArray(v.data(), qsizetype(v.size()));
        },
        false, error);
    if (!fault)
        return answer(400, error);
    faults.set(endpoint, *fault);
    log.writeLine(u"control: fault on " + endpoint + u": " + fault->describe()
        + (fault->count > 0 ? QStringLiteral(" for %1 requests").arg(fault->count) : QString()));
    answer(200, QStringLiteral("ok"));
}

void HttpServer::Impl::logUnhandled(const httplib::Request &req, const httplib::Response &res)
{
    if (handledHere) {
        // The thread serves further requests, so the flag must be cleared here or the next refused
        // request would go unlogged.
        handledHere = false;
        return;
    }
    LogEntry entry{qs(req.remote_addr), qs(req.method), qs(req.path), QStringLiteral("-"), {}, res.status,
        qint64(res.body.size()), {}};
    log.write(entry);
}

HttpServer::HttpServer(Service &service, FaultTable &faults, RequestLog &log)
    : d(std::make_unique<Impl>(service, faults, log))
{
    httplib::Server &s = d->server;
    // A delayed or hanging request occupies its worker for the whole wait, so this number limits
    // how many can wait while others are still answered. httplib takes ownership of the pool.
    s.new_task_queue = [] { return new httplib::ThreadPool(WorkerThreads); };
    s.set_payload_max_length(MaxRequestBodyBytes);
    s.set_read_timeout(10, 0);
    s.set_write_timeout(10, 0);
    auto handler = [this](const httplib::Request &req, httplib::Response &res) { d->handle(req, res); };
    // One handler takes every path, because routing is done in handle. Methods such as PUT have no
    // handler here, so httplib refuses them and logUnhandled records them.
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.set_logger([this](const httplib::Request &req, const httplib::Response &res) { d->logUnhandled(req, res); });
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const QString &address, int port, QString &error)
{
    if (!isDottedQuad(address)) {
        error = address + u": not an IPv4 address";
        return -1;
    }
    const std::string host = address.toStdString();
    int bound = -1;
    // Port 0 lets the system choose a free port, and the chosen number is returned so the caller
    // can tell clients where to connect.
    if (port == 0)
        bound = d->server.bind_to_any_port(host);
    else if (d->server.bind_to_port(host, port))
        bound = port;
    if (bound <= 0) {
        error = QStringLiteral("cannot listen on %1:%2").arg(address).arg(port);
        return -1;
    }
    return bound;
}

bool HttpServer::run() { return d->server.listen_after_bind(); }

// This does not wake requests waiting in the FaultTable; its shutdown does that, and without it
// run would have to wait for those workers to finish.
void HttpServer::stop() { d->server.stop(); }

} // namespace nivora::refbackend
