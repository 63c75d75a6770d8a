// SPDX-License-Identifier: MIT
// Gathers the diagnostic summary without holding up the window: the system
// name, resolv.conf and the route table are read on a worker thread, the
// helper is asked for its lines and the last dial's log without waiting,
// and ready() brings the text once every part has answered, or once the
// time is up with what did.
//
//   DiagnosticCollector collector(helperDiagnostics, readers);
//   connect(&collector, &DiagnosticCollector::ready, ..., [](const QString &text) { ... });
//   collector.collect(factsTheWindowKnows);
#pragma once

#include "diagnostic_summary.h"
#include "net_types.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace nivora {

// The helper's part. Each function asks without waiting and answers later
// from the event loop, with an error text when it could not (the helper
// client's logTail and lastDialLog). Empty functions: there is no helper.
struct HelperDiagnostics
{
    std::function<void(int lines, std::function<void(const QStringList &lines, const QString &error)> done)> logTail;
    std::function<void(std::function<void(const dial::DialLog &log, const QString &error)> done)> lastDialLog;
};

// What the worker reads. The functions run on the worker thread.
struct DiagnosticReaders
{
    std::function<std::optional<QList<net::RouteRow>>()> routeTable; // empty: not read
    std::function<QString(int ifindex)> interfaceName;               // empty: if_indextoname(3)
    QString osRelease;                                 // empty: /etc/os-release, else /usr/lib/os-release
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
};

class DiagnosticCollector : public QObject
{
    Q_OBJECT
public:
    DiagnosticCollector(HelperDiagnostics helper, DiagnosticReaders readers, QObject *parent = nullptr);
    ~DiagnosticCollector() override;

    // Gathers the rest of `known` (what the window has: the program, the
    // mode, the line, the state) and returns at once; false while an
    // earlier collect is still gathering.
    bool collect(DiagnosticFacts known);
    bool busy() const { return m_waiting > 0; }
    // How long the parts are waited for (5 s).
    void setTimeout(int ms) { m_timeout.setInterval(ms); }

    // How many lines of each log the summary takes.
    static constexpr int ClientLines = 150;
    static constexpr int HelperLines = 150;

signals:
    void ready(const QString &summary);

private:
    struct Shared;
    void partDone();
    void finish();

    HelperDiagnostics m_helper;
    DiagnosticReaders m_readers;
    DiagnosticFacts m_facts;
    int m_waiting = 0;
    quint64 m_round = 0; // answers of an earlier round that timed out are not this one's
    QTimer m_timeout;
    std::shared_ptr<Shared> m_shared;
};

} // namespace nivora
