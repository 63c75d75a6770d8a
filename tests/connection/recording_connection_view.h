// SPDX-License-Identifier: MIT
// A main window stand-in for the connection controller: it answers with the
// choices the test set and keeps what the controller asked it to show.
// `calls` lists the requests that are events rather than state, in order:
//   message:TEXT  warning:TEXT  balloon:TITLE|TEXT  minimise  endLatency
//   cookies  cache  select:ROW  focus:line-box  focus:line-view  mode1
// (and `notices` the kind of each balloon).
#pragma once

#include "connection_view.h"
#include "line_list_model.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringList>

// Keeps a test's choices and the controller's output in plain public fields, so a test sets the
// first group, drives the controller, then compares the rest. The getters return the choice fields
// unchanged. Requests that set state overwrite their fields, so just the latest value survives,
// while one-off requests append a string to `calls`, which keeps their order. A few requests also
// change the choices, as the real window would: picking a line or falling back to PPTP alters what
// the getters answer next.
class RecordingConnectionView : public nivora::ConnectionView
{
public:
    explicit RecordingConnectionView(const nivora::LineListModel &lines)
        : m_lines(lines)
    {
    }

    // The user's choices.
    QString area;
    QString line;
    // Row in the line list, counted from 0; a negative value means that no line has the focus.
    int focusedRow = -1;
    nivora::tunnel::DialMode mode = nivora::tunnel::DialMode::Pptp;
    bool allTraffic = true;
    QString routeTypeText = QStringLiteral("全部游戏");
    // The line box's items: selectLine() empties it for other names.
    QStringList lineBoxItems;
    // Result that both clean-up requests report; set it to false to play a clean-up that is not
    // confirmed.
    bool cleanupWorks = true;

    // What is shown.
    QStringList calls;
    QList<nivora::NoticeKind> notices;
    bool locked = false;
    QMap<nivora::ConnectionControl, bool> enabled;
    QString status;
    QString statusDetail;
    // The failure behind the status; empty when the status is none.
    nivora::FailureReport failure;
    // Sticky: once red, no request in this class turns it back, so it tells whether red was shown
    // at some point, not whether the latest status is red.
    bool statusRed = false;
    QString panel0;
    QString lineLabel;
    QString traffic;
    bool trafficRed = false;
    QString trayHint;
    QString blockText;
    QString blockDetail;
    bool blockFailed = false;

    QString areaName() const override { return area; }
    QString lineName() const override { return line; }
    nivora::LineRef focusedLine() const override
    {
        return focusedRow >= 0 ? m_lines.refAt(focusedRow) : nivora::LineRef();
    }
    nivora::tunnel::DialMode dialMode() const override { return mode; }
    bool allTrafficMode() const override { return allTraffic; }
    QString routeType() const override { return routeTypeText; }

    void lockConnectionControls(bool lock) override
    {
        locked = lock;
        // These four entries replace whatever setControlEnabled() stored before; Disconnect gets
        // the opposite value of the other three.
        enabled[nivora::ConnectionControl::Connect] = !lock;
        enabled[nivora::ConnectionControl::SpeedTest] = !lock;
        enabled[nivora::ConnectionControl::LineView] = !lock;
        enabled[nivora::ConnectionControl::Disconnect] = lock;
    }
    void setControlEnabled(nivora::ConnectionControl control, bool on) override { enabled[control] = on; }
    // A control that was never switched has no entry and counts as enabled.
    bool isEnabled(nivora::ConnectionControl control) const { return enabled.value(control, true); }
    void focusLineBox() override { calls << QStringLiteral("focus:line-box"); }
    void focusLineView() override { calls << QStringLiteral("focus:line-view"); }
    void selectPptpMode() override
    {
        mode = nivora::tunnel::DialMode::Pptp;
        calls << QStringLiteral("mode1");
    }
    void selectLine(int row) override
    {
        focusedRow = row;
        const QString name = m_lines.record(row).name;
        // A name missing from the box leaves `line` empty although the row is focused, so
        // lineName() and focusedLine() can then disagree.
        line = lineBoxItems.contains(name) ? name : QString();
        calls << QStringLiteral("select:%1").arg(row);
    }

    void setStatus(const QString &text, bool red) override
    {
        status = text;
        statusRed = statusRed || red;
        // A new status drops the detail and the failure of the one before, so a caller must set
        // those after setStatus(), not before it.
        statusDetail.clear();
        failure = {};
    }
    void setStatusDetail(const QString &text) override { statusDetail = text; }
    void showFailureDetails(const nivora::FailureReport &report) override { failure = report; }
    void setConnectionPanel(const QString &text) override { panel0 = text; }
    void setLineLabel(const QString &text) override { lineLabel = text; }
    void showTraffic(const QString &text) override
    {
        traffic = text;
        trafficRed = true;
        statusRed = true;
    }
    void clearTraffic() override { traffic.clear(); }
    // Leaves `statusRed` alone, which showTraffic() also raised.
    void uncolourTraffic() override { trafficRed = false; }

    void message(const QString &text) override { calls << QStringLiteral("message:") + text; }
    void warning(const QString &text) override { calls << QStringLiteral("warning:") + text; }
    QString caption() const override { return QStringLiteral("Nivora"); }
    void showBalloon(nivora::NoticeKind kind, const QString &title, const QString &text) override
    {
        calls << QStringLiteral("balloon:") + title + u'|' + text;
        // One entry for each "balloon:" string, in the same order, so the two can be matched by
        // position.
        notices << kind;
    }
    void setTrayHint(const QString &text) override { trayHint = text; }
    void showQuality(const nivora::QualitySeries *series) override
    {
        quality = series;
        ++qualityShown;
    }
    // Not owned: the series belongs to the caller, and null means that none is shown.
    const nivora::QualitySeries *quality = nullptr;
    // Counts calls, including those that pass null to end the display.
    int qualityShown = 0;
    void setLocalBlockIndicator(const QString &text, const QString &detail, bool failed) override
    {
        blockText = text;
        blockDetail = detail;
        blockFailed = failed;
    }
    void minimiseToTray() override { calls << QStringLiteral("minimise"); }
    void endBatchLatencyTest() override { calls << QStringLiteral("endLatency"); }
    bool cleanCookies() override
    {
        // Logged before the result is known, so a clean-up that reports failure still appears in
        // `calls`.
        calls << QStringLiteral("cookies");
        return cleanupWorks;
    }
    bool cleanCache() override
    {
        calls << QStringLiteral("cache");
        return cleanupWorks;
    }

    // The calls that start with `prefix`.
    QStringList callsStartingWith(const QString &prefix) const { return calls.filter(QRegularExpression(u'^' + QRegularExpression::escape(prefix))); }

private:
    // A reference, not a copy: the model must outlive this view, and refilling it changes what a
    // row number refers to.
    const nivora::LineListModel &m_lines;
};
