// SPDX-License-Identifier: MIT
// The record carried by every row of the line view.
#pragma once

#include <QString>
#include <QtGlobal>

namespace nivora {

// One line of the shown area. Filled from the line-list document; the
// latency code writes `delay` and `losttimes` later.
struct ps
{
    QString ip;         // decoded server address
    QString name;       // the line name (the key in its area)
    QString delay;      // "NA" until measured, then milliseconds or a failure word
    QString lostpacket; // never set
    QString sendtimes;  // never set
    qint32 losttimes = 0;
    QString onlinerate; // shown as the backend sent it
    QString l2tpstatus; // mode-2 text in the language of the fill
    QString marknum;    // line kind code, decimal text
};

} // namespace nivora
