// SPDX-License-Identifier: MIT
#include "quality_graph.h"

#include "language.h"
#include "quality_series.h"
#include "quality_texts.h"
#include "readable_colour.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {
// The last three minutes: enough to see a trend, at a point a second.
constexpr qint64 ShownMs = 3 * 60 * 1000;
constexpr qint64 MinShownMs = 30 * 1000;
} // namespace

QualityGraph::QualityGraph(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(txt(u"Tunnel latency", u"隧道延迟"));
    setFocusPolicy(Qt::NoFocus);
}

QSize QualityGraph::sizeHint() const
{
    // One line of text high: it sits in a row of the window's controls.
    return {fontMetrics().horizontalAdvance(u"9999 ms"_s) + 130, fontMetrics().height() + 8};
}

void QualityGraph::setSeries(const QualitySeries *series)
{
    m_series = series;
    refresh();
}

void QualityGraph::refresh()
{
    const QString description = m_series ? qualitySummary(*m_series) : QString();
    if (description != accessibleDescription()) {
        setAccessibleDescription(description);
        setToolTip(description);
        QAccessibleEvent e(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&e);
    }
    update();
}

void QualityGraph::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        setAccessibleName(txt(u"Tunnel latency", u"隧道延迟"));
        refresh();
    }
    QWidget::changeEvent(event);
}

void QualityGraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const QColor ground = pal.color(QPalette::Base);
    p.fillRect(rect(), ground);
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!m_series || m_series->samples().isEmpty())
        return;

    // The round trip in words at the left, the picture beside it.
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(u"9999 ms"_s) + 8;
    p.setPen(pal.color(QPalette::Text));
    p.drawText(QRect(4, 0, textWidth - 4, height()), Qt::AlignLeft | Qt::AlignVCenter, latencyText(*m_series));
    const QRect plot = rect().adjusted(textWidth, 3, -3, -5);
    const auto &samples = m_series->samples();
    // Up to the last three minutes; while there is less, what there is
    // fills the width (half a minute at the least).
    const qint64 end = samples.constLast().atMs;
    const qint64 shown = std::clamp(end - samples.constFirst().atMs, MinShownMs, ShownMs);
    const qint64 start = end - shown;
    // The picture spans the replies' range (a few milliseconds at least),
    // so that the wavering shows, not only the level.
    double lowest = 1e9, highest = 0;
    for (const QualitySample &s : samples)
        if (s.atMs >= start && s.roundTripMs) {
            lowest = std::min(lowest, *s.roundTripMs);
            highest = std::max(highest, *s.roundTripMs);
        }
    if (highest < lowest)
        lowest = highest = 0;
    const double span = std::max(highest - lowest, 4.0) * 1.2;
    const double floor = std::max(0.0, (lowest + highest) / 2 - span / 2);
    auto xOf = [&](qint64 at) { return plot.left() + double(at - start) / shown * plot.width(); };
    auto yOf = [&](double ms) { return plot.bottom() - (ms - floor) / span * plot.height(); };

    QPainterPath line;
    bool open = false;
    const QColor lossColour = readableOn(QColor(0xd0, 0x20, 0x20), ground, 3.0);
    for (const QualitySample &s : samples) {
        if (s.atMs < start)
            continue;
        if (!s.roundTripMs) {
            // A loss: a mark at the foot, and the line breaks.
            p.setPen(QPen(lossColour, 2));
            p.drawLine(QPointF(xOf(s.atMs), plot.bottom() + 4), QPointF(xOf(s.atMs), plot.bottom() - 3));
            open = false;
            continue;
        }
        const QPointF point(xOf(s.atMs), yOf(*s.roundTripMs));
        if (open)
            line.lineTo(point);
        else
            line.moveTo(point);
        open = true;
    }
    p.setPen(QPen(readableOn(pal.color(QPalette::Highlight), ground, 3.0), 1.5));
    p.drawPath(line);
}

} // namespace nivora
