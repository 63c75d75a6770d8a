// SPDX-License-Identifier: MIT
// Faults a test can make an endpoint show: a slow reply, no reply at all, a
// dropped connection, an HTTP error, or a body other than the real one.
// They are set per endpoint name (see endpoint_names.h; "*" for every
// endpoint) through the control endpoint or the optional faults.ini of the
// data directory, and stay until cleared or until they have affected
// `count` requests. A faulted request is not acted on (no session counted,
// no account changed) unless the fault is a delay or an append.
//
// Note for tests: Qt's network access sends a request once more on a fresh
// connection when the first one is closed without any reply, so a "close"
// limited to one request is invisible to the client; limit an HTTP error
// status instead.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace nivora::refbackend {

struct Fault
{
    enum class Action {
        Answer, // the real reply (after `delayMs`, with `append` added)
        Hang, // no answer while the fault stands (logged as it starts); once cleared, the
              // real reply follows (logged again); the server stopping, or 10 minutes,
              // drops the connection
        Close, // drop the connection without a reply
        Status, // answer with the HTTP status `status` and `body`
        Body, // answer 200 with `body` (repeated to `size` bytes), or `garbage` random bytes
    };

    Action action = Action::Answer;
    int delayMs = 0;
    int status = 500;
    QByteArray body;
    QByteArray append;
    qint64 size = -1;
    qint64 garbage = 0;
    int count = 0; // requests affected; 0: until cleared

    static Fault delay(int ms);
    static Fault hang();
    static Fault close();
    static Fault httpStatus(int code);
    static Fault fixedBody(const QByteArray &bytes);
    static Fault oversized(qint64 bytes);
    static Fault garbageBody(qint64 bytes);
    static Fault trailing(const QByteArray &extra);
    // The same fault for the next `n` requests only.
    Fault times(int n) const;

    // The bytes of a Body reply.
    QByteArray bodyBytes() const;
    // A short description for the request log: "hang", "status 503", ...
    QString describe() const;

    // As fields of a control request: action, delay, status, body, append,
    // size, garbage, count.
    QList<std::pair<QByteArray, QByteArray>> toFields() const;

    // Reads those fields. `get` returns a field's raw value, or nothing when
    // it is absent. With `escaped`, body and append are written with the
    // escapes \n \r \t \\ \xHH (faults.ini). Unknown values are an error.
    using FieldGetter = std::function<std::optional<QByteArray>(const char *name)>;
    static const QStringList &fieldNames();
    static std::optional<Fault> fromFields(const FieldGetter &get, bool escaped, QString &error);
};

// The faults in force, shared by the request threads.
class FaultTable
{
public:
    void set(const QString &endpoint, const Fault &fault);
    // Removes every fault and lets hanging requests go.
    void clear();
    // The fault for a request to `endpoint` (its own, else "*"), counting
    // one use of it.
    std::optional<Fault> take(const QString &endpoint);

    // Waits `ms`; false when the server stopped meanwhile.
    bool sleep(int ms);
    // Waits until the faults are cleared (true), or the server stops or
    // `capMs` passed (false).
    bool hang(int capMs);
    // Ends every wait at once; later waits return immediately.
    void shutdown();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<QString, Fault> m_faults;
    quint64 m_generation = 0;
    bool m_stopping = false;
};

// Reads faults.ini: one section per endpoint name (or "*"), keys as the
// control fields. A missing file is no error.
bool loadFaultsFile(const QString &path, const QStringList &knownEndpoints, FaultTable &table, QString &error);

} // namespace nivora::refbackend
