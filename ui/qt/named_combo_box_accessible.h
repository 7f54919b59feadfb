#pragma once

#include <QAccessibleWidget>
#include <QComboBox>

namespace vobisk {

// What a screen reader is told of a combo box whose name is its label, not what it holds. Qt on
// Linux names an editable combo box by its text (the old GTK habit), so a screen reader says
// "COM3" and never "Port"; this one keeps the role, states, value, line edit and the drop-down
// action of Qt's own and takes its name from accessibleName (or the label whose buddy it is).
class NamedComboBoxAccessible : public QAccessibleWidget {
 public:
  explicit NamedComboBoxAccessible(QComboBox* box);

  QString text(QAccessible::Text which) const override;
  QAccessible::State state() const override;
  QAccessibleInterface* focusChild() const override;
  QStringList actionNames() const override;
  void doAction(const QString& action) override;

  // Makes Qt ask for this interface for every widget of the given class (a QComboBox); installing
  // twice is harmless.
  template <class Box>
  static void UseFor() {
    factory_class_ = Box::staticMetaObject.className();
    QAccessible::installFactory(&Factory);
  }

 private:
  QComboBox* Box() const;
  static QAccessibleInterface* Factory(const QString& class_name, QObject* object);
  static inline const char* factory_class_ = nullptr;
};

}  // namespace vobisk
