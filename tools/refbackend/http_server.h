// SPDX-License-Identifier: MIT
// The HTTP side of the reference backend (cpp-httplib): it listens only on
// the address it is given, caps what a request may carry, resolves each path
// to its endpoint, applies the fault set for it, asks the Service for the
// reply and logs the request before the reply goes out.
//
// Control endpoint, answered only to loopback peers and never logged as a
// backend request:
//   POST /refbackend/fault   endpoint=NAME|* plus the fields of Fault
//   POST /refbackend/clear   removes every fault (hanging requests end)
// Each answers "ok", or 400 with the reason.
#pragma once

#include <QString>

#include <memory>

namespace nivora::refbackend {

class FaultTable;
class RequestLog;
class Service;

// Requests are small: form fields and list queries. Bodies above this are
// refused with 413 (httplib also refuses form bodies above 8 KiB and request
// lines above 8 KiB).
inline constexpr size_t MaxRequestBodyBytes = 64 * 1024;
// How long a hanging request is held at most.
inline constexpr int MaxHangMs = 10 * 60 * 1000;

class HttpServer
{
public:
    HttpServer(Service &service, FaultTable &faults, RequestLog &log);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds to an IPv4 address and port (0: any free port). The port bound,
    // or -1 with `error` set.
    int bind(const QString &address, int port, QString &error);
    // Serves until stop(); false when serving failed.
    bool run();
    // From any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Whether an address (as the socket layer gives it) is a loopback address.
bool isLoopbackPeer(const QString &address);

} // namespace nivora::refbackend
