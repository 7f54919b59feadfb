/*
 * Paints the check box by hand. The style, mirrored by the constructor's right-to-left direction,
 * places the indicator at the right, and the text is drawn left-aligned in the space before it.
 */
#include "ui/controls.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace vobisk {

void LeftTextCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  QStyleOptionButton box = option;
  box.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);

  QRect text_area = rect();
  // The text ends one label-spacing short of the indicator, so the two never touch.
  text_area.setRight(box.rect.left() - style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this));
  // AlignAbsolute together with a left-to-right painter keeps the text at the left edge despite
  // the widget's right-to-left direction.
  painter.setLayoutDirection(Qt::LeftToRight);
  style()->drawItemText(&painter, text_area, Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter, palette(),
                        isEnabled(), text(), QPalette::WindowText);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // The focus frame hugs the text's actual extent, widened by 1 px on each side, rather than the
    // whole text area.
    focus.rect = style()
                     ->itemTextRect(fontMetrics(), text_area, Qt::AlignLeft | Qt::AlignVCenter, isEnabled(), text())
                     .adjusted(-1, 0, 1, 0);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

}  // namespace vobisk
