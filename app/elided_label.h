// A label for the status bar: a text longer than the room it has is drawn
// cut with an ellipsis, and the whole text shows as its tooltip. text()
// always gives the whole text.
#pragma once

#include <QLabel>

namespace nivora {

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace nivora
