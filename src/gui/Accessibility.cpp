/*
 * Tells assistive technology what the program's own widgets cannot report by themselves. The facts
 * live in dynamic properties on the widgets: setters write them, and the interface classes made by
 * the factory read them back at every query. An area can also name one of its controls as current,
 * and that control counts as focused while the keyboard focus is in the area. Events sent here
 * reach an optional observer first and then Qt. The factory must be installed before interfaces
 * are requested, since Qt keeps the interface it has once made for a widget.
 */
#include "gui/Accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "gui/GuiText.h"
#include "gui/PaperViewer.h"
#include "paper/Paper.h"

namespace velk {

namespace {

// Keys of the dynamic properties. A property never set reads as an invalid QVariant, which the
// code keeps apart from a stored false or empty value.
const char* const kRole = "velkAccessibleRole";
const char* const kIgnored = "velkAccessibleIgnored";
const char* const kSelected = "velkAccessibleSelected";
const char* const kCurrent = "velkAccessibleCurrent";
const char* const kName = "velkAccessibleName";
const char* const kDescription = "velkAccessibleDescription";

std::function<void(QAccessibleEvent&)>& Observer() {
  static std::function<void(QAccessibleEvent&)> observer;
  return observer;
}

// The observer is called whether or not an assistive tool is listening, and before Qt handles the
// event.
void Tell(QAccessibleEvent& event) {
  if (Observer()) Observer()(event);
  QAccessible::updateAccessibility(&event);
}

// The area whose current control this is, when the area (or a control in it) has the focus.
bool IsFocusedCurrent(const QWidget* widget) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return false;
  // The search starts at the parent and climbs, so a control may sit at any depth in its area; the
  // nearest area that names it as current decides.
  for (const QWidget* area = widget->parentWidget(); area; area = area->parentWidget()) {
    if (AccessibleCurrent(area) == widget) return focus == area || area->isAncestorOf(focus);
  }
  return false;
}

// The interface of our own controls: role, name and description from the widget (the name by
// default from the control's content), the states the program sets, and the area's current
// control as its focus child.
class TAccessibleWidget : public QAccessibleWidget {
 public:
  TAccessibleWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  // The constructor's role is only the fallback. A stored role wins and is read at each query, so
  // it can change after the interface was made.
  QAccessible::Role role() const override {
    const QVariant role = widget()->property(kRole);
    return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessibleWidget::role();
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Returns before the selected and focused states are added, so an ignored control does not
    // gain them here.
    if (widget()->property(kIgnored).toBool()) {
      s.invisible = true;
      s.focusable = false;
      return s;
    }
    // The property's presence makes the control selectable, its value makes it selected: stored
    // false gives selectable but not selected.
    if (widget()->property(kSelected).isValid()) {
      s.selectable = true;
      s.selected = widget()->property(kSelected).toBool();
    }
    if (IsFocusedCurrent(widget())) {
      s.focusable = true;
      s.focused = true;
    }
    return s;
  }

  QString text(QAccessible::Text t) const override {
    const char* property = t == QAccessible::Name ? kName : t == QAccessible::Description ? kDescription : nullptr;
    // A stored text wins even when it is empty, so an empty name suppresses the default one.
    if (property && widget()->property(property).isValid()) return widget()->property(property).toString();
    return QAccessibleWidget::text(t);
  }

  QAccessibleInterface* focusChild() const override {
    if (QWidget* current = AccessibleCurrent(widget())) return QAccessible::queryAccessibleInterface(current);
    return QAccessibleWidget::focusChild();
  }
};

// A paper viewer: its text as its name (unless a name is set) and through the text interface.
class TPaperAccessible : public TAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TPaperAccessible(TPaperViewer* viewer) : TAccessibleWidget(viewer, QAccessible::StaticText) {}

  QAccessible::Role role() const override {
    if (widget()->property(kRole).isValid()) return TAccessibleWidget::role();
    return Viewer()->ReadOnly() ? QAccessible::StaticText : QAccessible::EditableText;
  }

  QString text(QAccessible::Text t) const override {
    // The paper's text serves as the name only if neither Qt's accessible name nor the stored one
    // is set. The name is flattened to one line, while the value keeps its line breaks.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty() && !widget()->property(kName).isValid())
      return AccessibleLine(Viewer()->Paper());
    if (t == QAccessible::Value) return Text();
    return TAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = TAccessibleWidget::state();
    s.readOnly = Viewer()->ReadOnly();
    s.multiLine = true;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The cast matters because of the multiple inheritance: the text interface is a second base at
    // its own address, and a plain this turned into void* would point to the wrong part.
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return TAccessibleWidget::interface_cast(t);
  }

  // Read-only text: no selection, the cursor at the start.
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString all = Text();
    // The end is clamped against the already clamped start, so a reversed range gives an empty
    // string. With 10 characters, (8, 20) returns the last two and (5, 3) returns nothing.
    startOffset = std::clamp(startOffset, 0, int(all.size()));
    endOffset = std::clamp(endOffset, startOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(Text().size()); }
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    return QString();
  }

 private:
  TPaperViewer* Viewer() const { return static_cast<TPaperViewer*>(widget()); }
  // Converted anew at each call, so the text follows changes to the paper, and offsets and
  // character count refer to the same string.
  QString Text() const { return AccessibleText(Viewer()->Paper()); }
};

// Tells the screen reader of an area's current control when the area gets the focus: queued, so
// that it comes after the toolkit's own focus event for the area.
class TCurrentFocusFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      QPointer<QWidget> area = qobject_cast<QWidget*>(watched);
      // The area may be destroyed or lose the focus before the timer fires, hence the QPointer and
      // the second focus check. The current control is looked up only then, so the latest one is
      // announced.
      QTimer::singleShot(0, this, [area] {
        if (area && area->hasFocus()) NotifyAccessible(AccessibleCurrent(area), QAccessible::Focus);
      });
    }
    return false;
  }
};

TCurrentFocusFilter& CurrentFocusFilter() {
  // The application object owns the filter. The QPointer turns null when the filter is deleted, so
  // no dangling pointer is handed out afterwards.
  static QPointer<TCurrentFocusFilter> filter;
  if (!filter) filter = new TCurrentFocusFilter(qApp);
  return *filter;
}

// An answer's radio button or check box: the role the form gave it (the answer buttons do not
// exclude one another by themselves, which the toolkit would take for a check box), its checked
// state, and pressing it as its action.
class TAnswerButtonAccessible : public TAccessibleWidget {
 public:
  explicit TAnswerButtonAccessible(QAbstractButton* button) : TAccessibleWidget(button, QAccessible::CheckBox) {}

  QAccessible::State state() const override {
    QAccessible::State s = TAccessibleWidget::state();
    s.checkable = true;
    s.checked = Button()->isChecked();
    return s;
  }
  QStringList actionNames() const override {
    return Button()->isEnabled() ? QStringList{pressAction(), toggleAction()} : QStringList();
  }
  void doAction(const QString& action) override {
    // Both actions end in the same click, which runs the button's usual signals. The enabled state
    // is tested again because a caller may use an action name it got earlier.
    if (Button()->isEnabled() && (action == pressAction() || action == toggleAction())) Button()->click();
  }

 private:
  QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Qt asks with the class name of the object and then with those of its base classes, until an
// interface is returned; null passes the question on.
QAccessibleInterface* Factory(const QString& key, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  // Only buttons with a stored role are taken, so SetAccessibleRole must come before the first
  // query; other buttons keep Qt's own interface.
  if ((key == QLatin1String("QRadioButton") || key == QLatin1String("QCheckBox")) && widget->property(kRole).isValid())
    return new TAnswerButtonAccessible(static_cast<QAbstractButton*>(widget));
  if (key == QLatin1String("velk::TPaperViewer")) return new TPaperAccessible(static_cast<TPaperViewer*>(widget));
  if (key == QLatin1String("velk::TDragShape")) return new TAccessibleWidget(widget, QAccessible::Grouping);
  if (key == QLatin1String("velk::TFocusFrame")) {
    widget->setProperty(kIgnored, true);
    return new TAccessibleWidget(widget, QAccessible::Border);
  }
  if (key == QLatin1String("velk::TScrollBox")) return new TAccessibleWidget(widget, QAccessible::Pane);
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) { widget->setProperty(kRole, int(role)); }

void SetAccessibleIgnored(QWidget* widget) { widget->setProperty(kIgnored, true); }

// Anything other than Name is stored as the description. Setting the same text again sends no
// event.
void SetAccessibleText(QWidget* widget, QAccessible::Text which, const QString& text) {
  const bool name = which == QAccessible::Name;
  const char* property = name ? kName : kDescription;
  const QVariant before = widget->property(property);
  if (before.isValid() && before.toString() == text) return;
  widget->setProperty(property, text);
  NotifyAccessible(widget, name ? QAccessible::NameChanged : QAccessible::DescriptionChanged);
}

void SetAccessibleSelected(QWidget* widget, bool selected) {
  const QVariant before = widget->property(kSelected);
  if (before.isValid() && before.toBool() == selected) return;
  widget->setProperty(kSelected, selected);
  // The first false only makes the control selectable and is not announced; a later change to true
  // is.
  if (!before.isValid() && !selected) return;
  QAccessible::State changed;
  // The flag marks which state changed, not its new value; the listener gets that from state().
  changed.selected = true;
  NotifyStateChanged(widget, changed);
}

bool AccessibleSelected(const QWidget* widget) { return widget->property(kSelected).toBool(); }

void SetAccessibleCurrent(QWidget* area, QWidget* current) {
  // Must be read before the property is overwritten below. The property's validity likewise serves
  // as the mark that the filter is already installed, and stays valid when the current control is
  // cleared.
  const bool changed = AccessibleCurrent(area) != current;
  if (!area->property(kCurrent).isValid()) area->installEventFilter(&CurrentFocusFilter());
  area->setProperty(kCurrent, QVariant::fromValue(QPointer<QObject>(current)));
  if (!current) return;
  QWidget* focus = QApplication::focusWidget();
  // Announced at once only if the focus is already in the area; otherwise the filter does it when
  // the area itself receives the focus.
  if (changed && focus && (focus == area || area->isAncestorOf(focus))) NotifyAccessible(current, QAccessible::Focus);
}

// Gives null when no control was set, when it was cleared and when it has since been destroyed.
QWidget* AccessibleCurrent(const QWidget* area) {
  const QVariant value = area->property(kCurrent);
  return value.isValid() ? qobject_cast<QWidget*>(value.value<QPointer<QObject>>().data()) : nullptr;
}

void NotifyAccessible(QObject* object, QAccessible::Event event) {
  // Lets callers pass the result of AccessibleCurrent unchecked.
  if (!object) return;
  QAccessibleEvent e(object, event);
  Tell(e);
}

void NotifyStateChanged(QObject* object, const QAccessible::State& changed) {
  if (!object) return;
  QAccessibleStateChangeEvent e(object, changed);
  Tell(e);
}

void SetAccessibilityObserver(std::function<void(QAccessibleEvent&)> observer) { Observer() = std::move(observer); }

// Only the first percent sign is considered: "%d of %d" with "3" gives "3 of %d", and "100% of %s"
// comes back unchanged.
QString ResFormat(int id, const QString& argument) {
  QString text = ResText(id);
  const qsizetype at = text.indexOf(QLatin1Char('%'));
  if (at >= 0 && at + 1 < text.size() && (text[at + 1] == QLatin1Char('s') || text[at + 1] == QLatin1Char('d')))
    text.replace(at, 2, argument);
  return text;
}

QString AccessibleText(const TPaper& paper) {
  QString text = FromCp1251(paper.GetPlainText());
  // Makes each line break one character, so that it counts once in the text interface's offsets.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

QString AccessibleLine(const TPaper& paper) { return AccessibleText(paper).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified(); }

}  // namespace velk
