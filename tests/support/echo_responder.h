// SPDX-License-Identifier: MIT
// An ICMP echo responder of the tests' own, inside the test's network
// namespace: a TUN device takes a whole prefix, and each echo request to a
// configured address is answered after that address's delay; addresses
// without a delay (or with a negative one) never answer. Replies are sent
// from a thread of the responder, so the delays overlap as on a network.
#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

namespace nivora::test {

class EchoResponder
{
public:
    EchoResponder() = default;
    ~EchoResponder();
    EchoResponder(const EchoResponder &) = delete;
    EchoResponder &operator=(const EchoResponder &) = delete;

    // Brings the device up with `prefix` (say "10.99.0.0/16") routed into
    // it. False when the device cannot be made (not root, no TUN).
    bool start(const QString &prefix = QStringLiteral("10.99.0.0/16"));
    void answer(const QString &address, int delayMs);
    // Answers `address` after `firstMs` and `secondMs` in turn (a path
    // whose round trip wavers by their difference).
    void answerAlternating(const QString &address, int firstMs, int secondMs);
    // Leaves every `n`th request to `address` unanswered (1: all of them).
    void dropEvery(const QString &address, int n);
    // Echo requests seen for an address so far.
    int requests(const QString &address) const;

private:
    void run();

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    mutable std::mutex m_lock;
    QHash<quint32, int> m_delays;
    QHash<quint32, int> m_seen;
    QHash<quint32, int> m_second; // the other delay of an alternating address
    QHash<quint32, int> m_dropEvery;
};

} // namespace nivora::test
