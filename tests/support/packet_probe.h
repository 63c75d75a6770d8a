// SPDX-License-Identifier: MIT
// Probes that show what leaves this machine: UDP datagrams sent to an
// address, and a counter on the far end of a veth pair that sees every
// frame that came out of the near end, whatever happens to it afterwards.
#pragma once

#include <QByteArray>
#include <QString>

namespace nivora::test {

// Sends `count` UDP datagrams to `address` (IPv4, or IPv6 with an optional
// "%interface"), port `port`, from `fromPort` (0: any). Returns how many the
// kernel took (a datagram the packet filter drops fails with EPERM).
int sendUdp(const QString &address, quint16 port, int count = 5, quint16 fromPort = 0);

// Counts, on an interface, the UDP datagrams (either family) to one port.
class ProbeCounter
{
public:
    explicit ProbeCounter(const QByteArray &interface);
    ~ProbeCounter();
    ProbeCounter(const ProbeCounter &) = delete;
    ProbeCounter &operator=(const ProbeCounter &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The datagrams to `port` that arrived since the last call (or since
    // the counter was made), after a moment for the frames in flight.
    int take(quint16 port);

private:
    int m_fd = -1;
};

} // namespace nivora::test
