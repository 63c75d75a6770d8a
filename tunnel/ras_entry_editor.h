// SPDX-License-Identifier: MIT
// rasedt: writes the dial entry of a connect. The caller sets the
// properties (starting from the PPP defaults), then writes the entry and its
// credentials under a name; the root helper keeps them.
#pragma once

#include "dial_platform.h"

#include <QString>

namespace nivora::tunnel {

class RasEntryEditor
{
public:
    explicit RasEntryEditor(dial::DialPlatform &platform);

    // The entry being edited, and the dial credentials.
    dial::EntryProperties props;
    QString UserName;
    QString Password;
    int PBLocation = 1; // the all-users phonebook: the helper's, the only one here

    // Properties back to the PPP defaults: TCP/IP, header compression and
    // the remote default gateway on, everything else off.
    void PPPDefault();

    // 0 when the entry was created or replaced. A server given by name is
    // resolved here to its first IPv4 address; only an address reaches the
    // helper. Non-zero: 623 for a server that is not usable, 633 when the
    // helper refused or cannot be reached.
    int PutAllEntryProps(const QString &entryName);
    // 0 when the credentials are stored with the entry.
    int PutDialProps(const QString &entryName);

    QString lastError() const { return m_lastError; }

private:
    dial::DialPlatform &m_platform;
    QString m_lastError;
};

// The server address an entry may carry: a dotted quad as it is, a host
// name resolved to its first IPv4 address; empty when neither works.
// `resolve` is injectable for tests.
QString serverAddressFor(const QString &server, bool (*resolve)(const QString &, QString &));

} // namespace nivora::tunnel
