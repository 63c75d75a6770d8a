// SPDX-License-Identifier: MIT
// A label for the status bar: a text longer than the room it has is drawn
// cut with an ellipsis, and the whole text shows as its tooltip. text()
// always gives the whole text. A detail, when set, is the tooltip instead
// (the whole story behind a short status).
#pragma once

#include <QLabel>

namespace nivora {

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // A short text that must always show whole (the traffic figures): the
    // label then asks the layout for all of its width, and the others cut.
    void setKeepsWhole(bool whole);
    void setDetail(const QString &detail);
    QString detail() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_detail;
    bool m_keepsWhole = false;
};

} // namespace nivora
