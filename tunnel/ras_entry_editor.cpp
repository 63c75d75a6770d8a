// SPDX-License-Identifier: MIT
#include "ras_entry_editor.h"

#include "host_info.h"
#include "log_scrubber.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRasEdt, "nivora.tunnel.entry")

using namespace Qt::StringLiterals;

namespace nivora::tunnel {

namespace {

bool isHostName(const QString &name)
{
    if (name.isEmpty() || name.size() > 253 || name.startsWith(u'-'))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
              || u == u'-'))
            return false;
    }
    // A name whose last label is all digits is an address written short
    // ("1.2.3"), which the resolver would quietly turn into another one.
    const QString last = name.section(u'.', -1);
    return std::any_of(last.cbegin(), last.cend(), [](QChar c) { return c.isLetter(); });
}

} // namespace

QString serverAddressFor(const QString &server, bool (*resolve)(const QString &, QString &))
{
    const QString trimmed = server.trimmed();
    if (dial::isServerAddress(trimmed))
        return trimmed;
    // Anything else must look like a host name before it is even looked up;
    // what the lookup gives must be an address again.
    if (!isHostName(trimmed))
        return {};
    QString address;
    if (!resolve(trimmed, address) || !dial::isServerAddress(address))
        return {};
    return address;
}

RasEntryEditor::RasEntryEditor(dial::DialPlatform &platform)
    : m_platform(platform)
{
    PPPDefault();
}

void RasEntryEditor::PPPDefault()
{
    props = dial::EntryProperties();
    UserName.clear();
    Password.clear();
}

int RasEntryEditor::PutAllEntryProps(const QString &entryName)
{
    m_lastError.clear();
    dial::EntryProperties entry = props;
    entry.localPhoneNumber = serverAddressFor(props.localPhoneNumber, resolveipv4);
    if (entry.localPhoneNumber.isEmpty()) {
        m_lastError = u"the server address is not usable"_s;
        qCWarning(lcRasEdt).noquote() << "entry" << entryName << "not written:" << m_lastError;
        return 623;
    }
    const net::OpResult r = m_platform.putEntry(entryName, entry);
    if (!r.ok) {
        m_lastError = r.error;
        qCWarning(lcRasEdt).noquote() << "entry" << entryName << "not written:" << r.error;
        return 633;
    }
    return 0;
}

int RasEntryEditor::PutDialProps(const QString &entryName)
{
    m_lastError.clear();
    addLogSecret(Password);
    const net::OpResult r = m_platform.putCredentials(entryName, {UserName, Password});
    if (!r.ok) {
        m_lastError = r.error;
        qCWarning(lcRasEdt).noquote() << "credentials of" << entryName << "not stored:" << r.error;
        return 633;
    }
    return 0;
}

} // namespace nivora::tunnel
