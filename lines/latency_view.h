// SPDX-License-Identifier: MIT
// What the batch latency test asks of the main window. `Tfrmmain`
// implements it; tests implement it with a recorder.
#pragma once

#include <QString>

namespace nivora {

class LatencyView
{
public:
    virtual ~LatencyView() = default;
    virtual QString lineName() const = 0;              // IPAddrTxt
    virtual void focusLineBox() = 0;                   // IPAddrTxt
    virtual QString speedCaption() const = 0;          // btn_speed
    virtual void setSpeedCaption(const QString &text) = 0;
    virtual void clearHiddenStatus() = 0;              // sb001
    virtual void setPoolInfo(const QString &text) = 0; // lbl_info
    // No echo can be sent at all: `text` in the interface language, `detail`
    // the echo's own words.
    virtual void showEchoUnavailable(const QString &text, const QString &detail) = 0;
};

} // namespace nivora
