/*
 * Defines the custom Qt controls used by the window. The edit box turns F4, Alt+Down and Ctrl+O
 * into Clicked. The check box puts its box at the right edge and its text at the left, with
 * painting and hit testing sharing BoxRect and TextRect so that both agree. The push button
 * presses on Enter or Return.
 */
#include "ui/qt/controls.h"

#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace vobisk {

namespace {
// Builds the style option that both painting and geometry use, so the two see the same checked and
// pressed state.
QStyleOptionButton OptionOf(const LeftTextCheckBox& box) {
  QStyleOptionButton option;
  option.initFrom(&box);
  option.text = box.text();
  option.state |= box.isChecked() ? QStyle::State_On : QStyle::State_Off;
  if (box.isDown()) option.state |= QStyle::State_Sunken;
  return option;
}
}  // namespace

void ClickableLineEdit::keyPressEvent(QKeyEvent* event) {
  // The keypad flag is masked off, so Alt with the keypad's Down arrow also asks for the dialog.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool asks_for_the_dialog = (event->key() == Qt::Key_F4 && modifiers == Qt::NoModifier) ||
                                   (event->key() == Qt::Key_Down && modifiers == Qt::AltModifier) ||
                                   (event->key() == Qt::Key_O && modifiers == Qt::ControlModifier);
  if (!asks_for_the_dialog) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // Accepted and not passed to QLineEdit, so the key does nothing else in the field.
  event->accept();
  emit Clicked();
}

QRect LeftTextCheckBox::BoxRect() const {
  const QStyleOptionButton option = OptionOf(*this);
  QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  // The style's indicator rectangle is moved to the widget's right edge, keeping its size and
  // vertical place.
  box.moveRight(rect().right());
  return box;
}

QRect LeftTextCheckBox::TextRect() const {
  const QStyleOptionButton option = OptionOf(*this);
  QRect area = rect();
  // The text area ends one label spacing left of the box. itemTextRect then shrinks it to the text
  // itself, so the gap lies in neither rectangle.
  area.setRight(BoxRect().left() - style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this));
  return style()->itemTextRect(fontMetrics(), area, Qt::AlignLeft | Qt::AlignVCenter, isEnabled(), text());
}

void LeftTextCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton box = OptionOf(*this);
  box.rect = BoxRect();
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);

  const QRect text_area = TextRect();
  style()->drawItemText(&painter, text_area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), text(),
                        QPalette::WindowText);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // The focus frame reaches one pixel beyond the text on each side.
    focus.rect = text_area.adjusted(-1, 0, 1, 0);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

bool LeftTextCheckBox::hitButton(const QPoint& pos) const {
  // Widened like the focus frame, so a click on the frame's edge toggles too.
  return BoxRect().contains(pos) || TextRect().adjusted(-1, 0, 1, 0).contains(pos);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter from the keypad counts as well; with any other modifier the key goes to QPushButton.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace vobisk
