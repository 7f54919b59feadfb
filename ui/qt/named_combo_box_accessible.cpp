/*
 * Gives a combo box an accessible interface that reports its shown or typed text as the value,
 * whether its popup is open as the expanded state, and its line edit as the focus child, and that
 * opens or closes the popup for the show-menu and press actions. Factory hands Qt this interface
 * only for widgets whose class name matches the one UseFor stored.
 */
#include "ui/qt/named_combo_box_accessible.h"

#include <QAbstractItemView>
#include <QLineEdit>

namespace vobisk {

NamedComboBoxAccessible::NamedComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
  // Objects connected to activated(int) are then reported, in this box's accessibility relations,
  // as controlled by it.
  addControllingSignal(QStringLiteral("activated(int)"));
}

QComboBox* NamedComboBoxAccessible::Box() const { return static_cast<QComboBox*>(widget()); }

QString NamedComboBoxAccessible::text(QAccessible::Text which) const {
  // An editable box reads its line edit, so the value follows what the user is typing, while a
  // fixed box gives the current item's text. Every other text kind, the name included, comes from
  // QAccessibleWidget.
  if (which == QAccessible::Value) return Box()->isEditable() ? Box()->lineEdit()->text() : Box()->currentText();
  return QAccessibleWidget::text(which);
}

QAccessible::State NamedComboBoxAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.expandable = true;
  // Expanded follows the visibility of the popup view, so it flips as showPopup and hidePopup run.
  state.expanded = Box()->view()->isVisible();
  state.editable = Box()->isEditable();
  return state;
}

// The editable box hands its focus to its line edit, which is what has it for a screen reader.
QAccessibleInterface* NamedComboBoxAccessible::focusChild() const {
  // Checked on each call, so a box switched between editable and fixed needs no further step.
  if (Box()->isEditable() && Box()->hasFocus()) return QAccessible::queryAccessibleInterface(Box()->lineEdit());
  return QAccessibleWidget::focusChild();
}

QStringList NamedComboBoxAccessible::actionNames() const {
  return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void NamedComboBoxAccessible::doAction(const QString& action) {
  // Both names toggle the popup: it closes when open and opens when closed.
  if (action != showMenuAction() && action != pressAction()) return QAccessibleWidget::doAction(action);
  if (Box()->view()->isVisible())
    Box()->hidePopup();
  else
    Box()->showPopup();
}

QAccessibleInterface* NamedComboBoxAccessible::Factory(const QString& class_name, QObject* object) {
  // Returning nullptr leaves the widget to other factories or to Qt's own interface. Nothing is
  // made before UseFor has stored a class name.
  if (factory_class_ == nullptr || class_name != QLatin1String(factory_class_) || !object->isWidgetType())
    return nullptr;
  return new NamedComboBoxAccessible(static_cast<QComboBox*>(object));
}

}  // namespace vobisk
