#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace vobisk {

// A combo box that tells when its list is about to drop down, so that an empty list can be
// filled first.
class DropDownComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  void showPopup() override {
    emit DropDown();
    QComboBox::showPopup();
  }

 signals:
  void DropDown();
};

// An edit box that tells about a mouse click in it, and about the keys that ask for the file
// dialog from the keyboard: Alt+Down, F4 and Ctrl+O (which an edit box uses for nothing else).
class ClickableLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked();
  }
  void keyPressEvent(QKeyEvent* event) override;
};

// A check box whose text stands at its left edge and whose box stands at its right end. A click
// on the text or on the box toggles it, a click in the gap between them does not.
class LeftTextCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;

  QRect BoxRect() const;
  QRect TextRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

// A push button that Enter (and Return) presses while it has the focus, as Space does: what the
// tool's users know from Windows. It is never a default button, so Enter elsewhere presses nothing.
class TButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vobisk
