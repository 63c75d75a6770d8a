// SPDX-License-Identifier: MIT
// Check boxes and radio buttons whose captions wrap (the settings window's
// English captions are longer than its fixed columns).
#pragma once

#include <QCheckBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <type_traits>

namespace nivora {

// A check box or radio button whose caption wraps onto further lines where
// its room is narrower than the caption: the English captions are longer
// than the columns of the fixed-size window. text() stays the whole caption;
// the indicator stands beside the first line, and the whole caption is the
// target of a click.
template <typename Button>
class Wrapping : public Button
{
public:
    explicit Wrapping(QWidget *parent)
        : Button(parent)
    {
        // Narrower than the caption's one line (a button's own policy keeps
        // that as its least width), and as tall as the wrapped caption.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, this->sizePolicy().controlType());
        policy.setHeightForWidth(true);
        this->setSizePolicy(policy);
    }

    // Any width down to the widest piece the caption cannot be broken in
    // will do: the height follows the width the layout gives (a layout
    // that has room left gives it, see the hotkey row).
    QSize sizeHint() const override { return {sizeFor(1).width(), sizeFor(QWIDGETSIZE_MAX).height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return sizeFor(width - sizeAround({0, 0}).width()).height(); }

protected:
    bool hitButton(const QPoint &pos) const override { return this->rect().contains(pos); }

    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        const QStyleOptionButton opt = option();
        const QRect room = this->style()->subElementRect(Radio ? QStyle::SE_RadioButtonContents
                                                               : QStyle::SE_CheckBoxContents,
                                                         &opt, this);
        const int flags = int(QStyle::visualAlignment(opt.direction, Qt::AlignLeft | Qt::AlignVCenter))
            | Qt::TextWordWrap;
        const QRect text = this->fontMetrics().boundingRect(room, flags, this->text());
        QStyleOptionButton indicator = opt;
        indicator.rect = this->style()->subElementRect(Radio ? QStyle::SE_RadioButtonIndicator
                                                             : QStyle::SE_CheckBoxIndicator,
                                                       &opt, this);
        indicator.rect.moveTop(text.top() + (this->fontMetrics().height() - indicator.rect.height()) / 2);
        painter.drawPrimitive(Radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, indicator);
        painter.drawItemText(room, flags, opt.palette, this->isEnabled(), this->text(), QPalette::WindowText);
        if (opt.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(opt);
            focus.rect = text.adjusted(-1, 0, 1, 0);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }

private:
    static constexpr bool Radio = std::is_base_of_v<QRadioButton, Button>;

    QStyleOptionButton option() const
    {
        QStyleOptionButton opt;
        this->initStyleOption(&opt);
        return opt;
    }

    // The button's size around a caption of this size: the indicator, the
    // spacing and the style's margins added.
    QSize sizeAround(QSize caption) const
    {
        const QStyleOptionButton opt = option();
        return this->style()->sizeFromContents(Radio ? QStyle::CT_RadioButton : QStyle::CT_CheckBox, &opt, caption,
                                               this);
    }

    // The button's size with its caption wrapped into `textWidth`.
    QSize sizeFor(int textWidth) const
    {
        const QRect room(0, 0, std::max(textWidth, 1), QWIDGETSIZE_MAX);
        return sizeAround(this->fontMetrics().boundingRect(room, Qt::TextWordWrap, this->text()).size());
    }
};

using WrappingCheckBox = Wrapping<QCheckBox>;
using WrappingRadioButton = Wrapping<QRadioButton>;

} // namespace nivora
