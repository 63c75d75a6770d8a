// SPDX-License-Identifier: MIT
// A small picture of the tunnel's round trip over the last three minutes:
// the current round trip in words, a line of the replies beside it, a mark
// at the foot for each lost echo, and the figures (latency, jitter, loss) in
// words for a screen reader and the tooltip. Drawn with the window's palette, so it reads on
// a dark desktop as on a light one.
#pragma once

#include <QWidget>

namespace nivora {

class QualitySeries;

class QualityGraph : public QWidget
{
    Q_OBJECT
public:
    explicit QualityGraph(QWidget *parent = nullptr);

    // The series to draw (kept by its owner), or none; call refresh() when
    // it has a new sample.
    void setSeries(const QualitySeries *series);
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const QualitySeries *m_series = nullptr;
};

} // namespace nivora
