// SPDX-License-Identifier: MIT
// The single latency test: seven echo requests to one line, one after
// another, each reply (or time-out) reported as a line of text as it comes.
// The requests run on a thread of their own; the window only shows the
// lines.
#pragma once

#include "icmp_echo.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace nivora {

class SingleLatencyTest : public QObject
{
    Q_OBJECT
public:
    static constexpr int Requests = 7;
    static constexpr int PayloadBytes = 32;
    static constexpr int TimeoutMs = 1000;

    explicit SingleLatencyTest(net::EchoFunction echo, QObject *parent = nullptr);
    ~SingleLatencyTest() override;

    // Starts the series to `host` (an address or a name, looked up off the
    // user-interface thread); each line is headed by `name`. A series still
    // running is ended first, and nothing of it is signalled after this call,
    // not even a reply that was already on its way.
    void start(const QString &host, const QString &name);
    bool isRunning() const { return m_running; }

    // One line of the list: "<name>:  time<1 ms", "<name>:  time=N ms", or
    // "Request timed out." for no reply (or one of a second or more).
    static QString replyLine(const QString &name, std::optional<int> roundTripMs);
    // The name a line is shown with: the line box's text up to its first ",".
    static QString shownName(const QString &lineText);

signals:
    void replied(const QString &line);
    // The same result as a figure, for the line's history: none when lost.
    void measured(std::optional<double> roundTripMs);
    // The series could not go on: `text` in the interface language, `detail`
    // the echo's own words (or the name that was not found).
    void failed(const QString &text, const QString &detail);
    // The series ended: all seven done, or an error ended it early.
    void finished();

private:
    void join();

    net::EchoFunction m_echo;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_running = false;
};

} // namespace nivora
