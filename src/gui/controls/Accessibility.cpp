/*
 * Gives widgets and painted cells the objects a screen reader asks about, and sends the events
 * that tell it of changes. The setters store a widget's role, texts, selection and current control
 * as dynamic properties; the interfaces read them back at each question, so most changes need no
 * new interface. Factory picks the interface class when the toolkit first asks about a widget, and
 * the toolkit then keeps that interface, so whatever Factory looks at must be set before that.
 * Painted cells come from a callback held by a provider object on the widget. Events built here go
 * out through Tell, first to the observer, then to the toolkit.
 */
#include "gui/controls/Accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "gui/controls/GuiText.h"
#include "gui/controls/PaperViewer.h"
#include "paper/Paper.h"

namespace velk {

namespace {

// Names of the widgets' dynamic properties. Being set at all carries meaning apart from the value:
// a selection property holding false still makes the control selectable, and an empty name that
// was set replaces the default one.
const char* const kRole = "velkAccessibleRole";
const char* const kIgnored = "velkAccessibleIgnored";
const char* const kSelected = "velkAccessibleSelected";
const char* const kCurrent = "velkAccessibleCurrent";
const char* const kName = "velkAccessibleName";
const char* const kDescription = "velkAccessibleDescription";

// Kept inside the function so that it exists at the first use, whatever the order of static
// initialization. The reference lets callers replace or swap it in place.
std::function<void(QAccessibleEvent&)>& Observer() {
  static std::function<void(QAccessibleEvent&)> observer;
  return observer;
}

// The observer is called whether or not a screen reader is active, and before the toolkit handles
// the event.
void Tell(QAccessibleEvent& event) {
  if (Observer()) Observer()(event);
  QAccessible::updateAccessibility(&event);
}

// The area whose current control this is, when the area (or a control in it) has the focus.
bool IsFocusedCurrent(const QWidget* widget) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return false;
  // The nearest ancestor that names this widget as its current control decides. With the focus on
  // a sibling inside that area the answer is still true, since the focus there stands for the
  // current control.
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

  // A role from SetAccessibleRole wins over the one given at construction. It is read at each
  // call, so a later change shows without a new interface.
  QAccessible::Role role() const override {
    const QVariant role = widget()->property(kRole);
    return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessibleWidget::role();
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Returns before selection and focus are looked at, so an ignored control never reports either
    // of them through these properties.
    if (widget()->property(kIgnored).toBool()) {
      s.invisible = true;
      s.focusable = false;
      return s;
    }
    if (widget()->property(kSelected).isValid()) {
      s.selectable = true;
      s.selected = widget()->property(kSelected).toBool();
    }
    // Has to come before the two checks that clear the focus: a current control that is itself an
    // area with a current control, or that passes its focus to a proxy, must still give the
    // focused state up.
    if (IsFocusedCurrent(widget())) {
      s.focusable = true;
      s.focused = true;
    }
    // An area whose focus stands for its current control leaves the focused state to it, and a
    // control whose focus proxy has the focus is not focused itself: one focused object at a time.
    if (s.focused && AccessibleCurrent(widget())) s.focused = false;
    // QWidget::hasFocus() follows the focus proxy, so the toolkit's state marks both the widget
    // and its proxy as focused. The application's focus widget tells which one really has it.
    if (s.focused && widget()->focusProxy() && QApplication::focusWidget() != widget()) s.focused = false;
    return s;
  }

  // A stored text is returned even when empty. Kinds other than name and description have no
  // property and go straight to the toolkit.
  QString text(QAccessible::Text t) const override {
    const char* property = t == QAccessible::Name ? kName : t == QAccessible::Description ? kDescription : nullptr;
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

  // The name comes from the stored property first, then from the widget's own accessible name, and
  // from the paper when neither is there. The name is the text on one line, while the value keeps
  // the line breaks.
  QString text(QAccessible::Text t) const override {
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
    // The cast matters: the text interface is the second base and lies at another address than the
    // object, and a void pointer can't be adjusted by the caller.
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
  // The end is clamped against the start, not against 0, so the length can't become negative;
  // mid() takes -1 as "up to the end". In a text of 5 characters, 2 to 9 becomes 2 to 5 and gives
  // 3 characters, and 2 to 1 gives none.
  QString text(int startOffset, int endOffset) const override {
    const QString all = Text();
    startOffset = std::clamp(startOffset, 0, int(all.size()));
    endOffset = std::clamp(endOffset, startOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
  }
  // Counts the same string that the offsets of text() index, where a line break is one character.
  int characterCount() const override { return int(Text().size()); }
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    return QString();
  }

 private:
  // The cast rests on Factory, which makes this interface only under the viewer's class name.
  TPaperViewer* Viewer() const { return static_cast<TPaperViewer*>(widget()); }
  QString Text() const { return AccessibleText(Viewer()->Paper()); }
};

// ---------------------------------------------------------------------------------------------
// Painted cells

class TCellsProvider : public QObject {
 public:
  // The widget is the parent, so the provider and its callbacks go when the widget does.
  TCellsProvider(QWidget* widget, std::function<std::vector<TAccessibleCell>()> cells, std::function<void(int)> press)
      : QObject(widget), Cells(std::move(cells)), Press(std::move(press)) {
    widget->installEventFilter(this);
  }
  std::function<std::vector<TAccessibleCell>()> Cells;
  std::function<void(int)> Press;
  // The cells as AccessibleCellsChanged last saw them, for comparison with the next ones. Empty at
  // first, so the first comparison is with default cells.
  std::vector<TAccessibleCell> Last;

 protected:
  // The control getting the focus tells of its focused cell, after the toolkit's own event.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Holds a guarded pointer to the provider: once the provider is deleted, the property reads as
// null instead of dangling.
const char* const kCells = "velkAccessibleCells";

TCellsProvider* ProviderOf(const QWidget* widget) {
  if (!widget) return nullptr;
  const QVariant value = widget->property(kCells);
  // dynamic_cast, because the provider class has no Q_OBJECT macro, which qobject_cast needs.
  return value.isValid() ? dynamic_cast<TCellsProvider*>(value.value<QPointer<QObject>>().data()) : nullptr;
}

// Runs the callback anew at each call, so two calls may give lists of different length. Code that
// needs a consistent view takes one copy and works on that.
std::vector<TAccessibleCell> CellsOf(const QWidget* widget) {
  TCellsProvider* provider = ProviderOf(widget);
  return provider && provider->Cells ? provider->Cells() : std::vector<TAccessibleCell>();
}

// One cell: no object of its own, its parent the control's list.
class TCellAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Keeps the index, not the cell: the object describes whatever the callback gives at that place
  // now. The widget pointer is guarded, as a screen reader may still hold the interface when the
  // widget is gone.
  TCellAccessible(QWidget* widget, int index) : Widget_(widget), Index_(index) {}

  bool isValid() const override { return Widget_ && Index_ < int(CellsOf(Widget_).size()); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return Widget_ ? Widget_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(Widget_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    const TAccessibleCell cell = Cell();
    if (t == QAccessible::Name) return cell.Name;
    if (t == QAccessible::Description) return cell.Description;
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  // Cell rectangles are in the widget's coordinates, the toolkit wants the screen's. With the
  // widget at (100, 50), a 30 by 15 cell at (10, 20) is reported at (110, 70) in the same size.
  QRect rect() const override {
    if (!Widget_) return QRect();
    const QRect r = Cell().Rect;
    return QRect(Widget_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return Cell().Role; }
  QAccessible::State state() const override {
    QAccessible::State s;
    const TAccessibleCell cell = Cell();
    s.selectable = true;
    s.selected = cell.Current;
    // The cell is focusable as soon as the control marks it, but focused only while the widget
    // itself has the keyboard focus.
    if (cell.Focused) {
      s.focusable = true;
      s.focused = Widget_ && Widget_->hasFocus();
    }
    if (!Widget_ || !Widget_->isVisible() || cell.Rect.isEmpty()) s.invisible = true;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    TCellsProvider* provider = ProviderOf(Widget_);
    // The index is checked again here, since the list may have become shorter after the reader got
    // this interface.
    if (action == pressAction() && provider && provider->Press && isValid()) provider->Press(Index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // A widget that is gone or an index past the end gives a default cell, so the questions above
  // need no check of their own.
  TAccessibleCell Cell() const {
    const std::vector<TAccessibleCell> cells = CellsOf(Widget_);
    return Index_ < int(cells.size()) ? cells[size_t(Index_)] : TAccessibleCell();
  }
  QPointer<QWidget> Widget_;
  int Index_;
};

class TCellListAccessible : public TAccessibleWidget {
 public:
  explicit TCellListAccessible(QWidget* widget) : TAccessibleWidget(widget, QAccessible::List) {}
  // The cells' interfaces belong to the toolkit's registry, not to this object, and have no
  // QObject whose end would remove them; they must be taken out by id.
  ~TCellListAccessible() override {
    for (QAccessible::Id id : Ids_) QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override { return int(CellsOf(widget()).size()); }
  // Interfaces are made on the first request and found by id afterwards, so an index keeps the
  // same object and indexOfChild can compare pointers. Asking for child 3 first makes the table 4
  // long, with 0 (not made yet) for the first three.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (size_t(index) >= Ids_.size()) Ids_.resize(size_t(index) + 1, 0);
    QAccessible::Id& id = Ids_[size_t(index)];
    if (!id) id = QAccessible::registerAccessibleInterface(new TCellAccessible(widget(), index));
    return QAccessible::accessibleInterface(id);
  }
  // Searches only the interfaces made so far; a pointer that child() never handed out gives -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (size_t i = 0; i < Ids_.size(); ++i)
      if (Ids_[i] && QAccessible::accessibleInterface(Ids_[i]) == child) return int(i);
    return -1;
  }
  QAccessible::State state() const override {
    QAccessible::State s = TAccessibleWidget::state();
    if (s.focused && FocusedCell() >= 0) s.focused = false;  // the focused cell speaks for it
    return s;
  }
  QAccessibleInterface* focusChild() const override {
    const int cell = FocusedCell();
    return cell >= 0 && widget()->hasFocus() ? child(cell) : nullptr;
  }
  // The first cell marked as focused counts, or -1 without one.
  int FocusedCell() const {
    const std::vector<TAccessibleCell> cells = CellsOf(widget());
    for (size_t i = 0; i < cells.size(); ++i)
      if (cells[i].Focused) return int(i);
    return -1;
  }
  // Takes screen coordinates. Where cells overlap, the first in the list wins.
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
    const std::vector<TAccessibleCell> cells = CellsOf(widget());
    for (size_t i = 0; i < cells.size(); ++i)
      if (cells[i].Rect.contains(local)) return child(int(i));
    return nullptr;
  }

 private:
  // Ids by cell index. Mutable because child(), const in the toolkit's interface, fills it. It
  // doesn't shrink with the list: the entries are used again when the list grows back.
  mutable std::vector<QAccessible::Id> Ids_;
};

// Tells the screen reader of an area's current control when the area gets the focus: queued, so
// that it comes after the toolkit's own focus event for the area.
class TCurrentFocusFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      // Guarded, because the area may be destroyed before the queued call runs. The focus and the
      // current control are looked up then too, so a change in between is respected.
      QPointer<QWidget> area = qobject_cast<QWidget*>(watched);
      QTimer::singleShot(0, this, [area] {
        if (area && area->hasFocus()) NotifyAccessible(AccessibleCurrent(area), QAccessible::Focus);
      });
    }
    return false;
  }
};

// One filter serves all areas. It belongs to the application object, and the guarded pointer lets
// a new one be made if that object is gone.
TCurrentFocusFilter& CurrentFocusFilter() {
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
  // A disabled button offers no action, and doAction checks again, as the button may be disabled
  // after the list was asked for.
  QStringList actionNames() const override {
    return Button()->isEnabled() ? QStringList{pressAction(), toggleAction()} : QStringList();
  }
  void doAction(const QString& action) override {
    if (Button()->isEnabled() && (action == pressAction() || action == toggleAction())) Button()->click();
  }

 private:
  QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

// The toolkit calls this with the object's own class name, then with those of its base classes,
// until an interface is made; null passes the question on. A subclass of a named class is
// therefore met under its base's name.
QAccessibleInterface* Factory(const QString& key, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  // Asked before any class name, since any kind of widget can have painted cells.
  if (ProviderOf(widget)) return new TCellListAccessible(widget);
  // Buttons without a role of their own are left to the toolkit. The role must be set before the
  // interface is first asked for, because this test isn't repeated for an interface already made.
  if ((key == QLatin1String("QRadioButton") || key == QLatin1String("QCheckBox")) && widget->property(kRole).isValid())
    return new TAnswerButtonAccessible(static_cast<QAbstractButton*>(widget));
  // A label the program gave a role of its own (the clock).
  if (key == QLatin1String("QLabel") && widget->property(kRole).isValid())
    return new TAccessibleWidget(widget, QAccessible::StaticText);
  if (key == QLatin1String("velk::TPaperViewer")) return new TPaperAccessible(static_cast<TPaperViewer*>(widget));
  if (key == QLatin1String("velk::TDragShape")) return new TAccessibleWidget(widget, QAccessible::Grouping);
  if (key == QLatin1String("velk::TFocusFrame")) {
    // Set while the interface is being made, so its very first state already says invisible.
    widget->setProperty(kIgnored, true);
    return new TAccessibleWidget(widget, QAccessible::Border);
  }
  if (key == QLatin1String("velk::TScrollBox")) return new TAccessibleWidget(widget, QAccessible::Pane);
  // Forms of ours (the viewers hand their focus to a control), and plain containers that pass their
  // focus on (a scroll area's view): focused only as their focus proxy, never beside it.
  if (key.startsWith(QLatin1String("velk::T")) && key.endsWith(QLatin1String("Form")))
    return new TAccessibleWidget(widget, QAccessible::Client);
  if (key == QLatin1String("QWidget") && widget->focusProxy()) return new TAccessibleWidget(widget, QAccessible::Client);
  return nullptr;
}

}  // namespace

// May be called repeatedly; SetAccessibleCells does so for each control. Interfaces the toolkit
// made earlier are not replaced by this.
void InstallAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) { widget->setProperty(kRole, int(role)); }

void SetAccessibleIgnored(QWidget* widget) { widget->setProperty(kIgnored, true); }

// Anything but the name is stored as the description. An unchanged text sends no event, so a
// caller may set it at each refresh without the reader repeating it.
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
  // From unset to false the control becomes selectable, but nothing was selected or deselected, so
  // no event is sent. Unset to true, and later changes between true and false, do send one.
  if (!before.isValid() && !selected) return;
  // This state says which flags changed, not their new values; the reader asks state() for those.
  QAccessible::State changed;
  changed.selected = true;
  NotifyStateChanged(widget, changed);
}

bool AccessibleSelected(const QWidget* widget) { return widget->property(kSelected).toBool(); }

void SetAccessibleCurrent(QWidget* area, QWidget* current) {
  // Compared before the property is overwritten below, or a change could not be seen.
  const bool changed = AccessibleCurrent(area) != current;
  // The property stays valid even when it holds a null control, so the filter is installed once
  // per area.
  if (!area->property(kCurrent).isValid()) area->installEventFilter(&CurrentFocusFilter());
  area->setProperty(kCurrent, QVariant::fromValue(QPointer<QObject>(current)));
  if (!current) return;
  QWidget* focus = QApplication::focusWidget();
  // With the focus elsewhere nothing is told now; the filter tells it when the area gets the
  // focus.
  if (changed && focus && (focus == area || area->isAncestorOf(focus))) NotifyAccessible(current, QAccessible::Focus);
}

// Null when no current control was set, when it was set to null, or when the control has been
// deleted since.
QWidget* AccessibleCurrent(const QWidget* area) {
  const QVariant value = area->property(kCurrent);
  return value.isValid() ? qobject_cast<QWidget*>(value.value<QPointer<QObject>>().data()) : nullptr;
}

void SetAccessibleCells(QWidget* widget, std::function<std::vector<TAccessibleCell>()> cells,
                        std::function<void(int)> press) {
  InstallAccessibility();
  // Replaces an earlier provider; its event filter and its queued calls go with it. Deleting null,
  // the case of the first call, does nothing.
  delete ProviderOf(widget);
  auto* provider = new TCellsProvider(widget, std::move(cells), std::move(press));
  widget->setProperty(kCells, QVariant::fromValue(QPointer<QObject>(provider)));
  // A control whose interface the toolkit made already (an item view makes it while it is built,
  // once a screen reader listens) gets the cells' interface in its place.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  // Deleting makes the next query go through Factory, which now finds the provider, so the
  // property must be set before this. A cell list already in place stays: it looks the provider up
  // at each question and so follows the new callbacks.
  if (iface && !dynamic_cast<TCellListAccessible*>(iface)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void AccessibleCellsChanged(QWidget* widget) {
  TCellsProvider* provider = ProviderOf(widget);
  if (!provider || !provider->Cells) return;
  std::vector<TAccessibleCell> cells = provider->Cells();
  const std::vector<TAccessibleCell> last = std::move(provider->Last);
  // Stored even when nobody listens, so that a reader that starts later isn't told of old changes.
  provider->Last = cells;
  // Only while someone listens: the cells' interfaces are made for the events.
  if (!QAccessible::isActive() && !Observer()) return;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(widget);
  if (!list) return;
  for (size_t i = 0; i < cells.size(); ++i) {
    // A cell past the end of the earlier list is compared with a default one: going from 2 cells
    // to 3, the third tells of whatever differs from an empty cell.
    const TAccessibleCell before = i < last.size() ? last[i] : TAccessibleCell();
    QAccessibleInterface* cell = list->child(int(i));
    if (!cell) continue;
    if (cells[i].Name != before.Name) {
      QAccessibleEvent e(cell, QAccessible::NameChanged);
      Tell(e);
    }
    if (cells[i].Description != before.Description) {
      QAccessibleEvent e(cell, QAccessible::DescriptionChanged);
      Tell(e);
    }
    if (cells[i].Current != before.Current) {
      QAccessible::State changed;
      changed.selected = true;
      QAccessibleStateChangeEvent e(cell, changed);
      Tell(e);
    }
    // Only a cell that has just become the focused one is told, and only if the widget has the
    // focus; otherwise the provider's event filter tells it when the focus arrives.
    if (cells[i].Focused && !before.Focused && widget->hasFocus()) {
      QAccessibleEvent e(cell, QAccessible::Focus);
      Tell(e);
    }
  }
}

bool TCellsProvider::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    QPointer<QWidget> widget = qobject_cast<QWidget*>(watched);
    // The provider is the timer's context, so the call is dropped if the provider is replaced or
    // destroyed first.
    QTimer::singleShot(0, this, [widget] {
      if (!widget || !widget->hasFocus() || (!QAccessible::isActive() && !Observer())) return;
      const std::vector<TAccessibleCell> cells = CellsOf(widget);
      QAccessibleInterface* list = QAccessible::queryAccessibleInterface(widget);
      for (size_t i = 0; list && i < cells.size(); ++i)
        if (cells[i].Focused)
          if (QAccessibleInterface* cell = list->child(int(i))) {
            QAccessibleEvent e(cell, QAccessible::Focus);
            Tell(e);
          }
    });
  }
  return false;
}

void NotifyAccessible(QObject* object, QAccessible::Event event) {
  // Null is allowed, as the focus filter passes on an area's current control without checking that
  // there is one.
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

// Puts the new observer in and keeps the old one for the destructor. Nested overrides must end in
// reverse order, or an outer observer's return would be undone.
TAccessibilityObserverOverride::TAccessibilityObserverOverride(std::function<void(QAccessibleEvent&)> observer)
    : Previous_(std::exchange(Observer(), std::move(observer))) {}

TAccessibilityObserverOverride::~TAccessibilityObserverOverride() { Observer() = std::move(Previous_); }

// Replaces the first placeholder only, when the first percent sign starts %s or %d: "Part %d" with
// "3" gives "Part 3". The argument itself isn't searched, so percent signs in it stay.
QString ResFormat(int id, const QString& argument) {
  QString text = ResText(id);
  const qsizetype at = text.indexOf(QLatin1Char('%'));
  if (at >= 0 && at + 1 < text.size() && (text[at + 1] == QLatin1Char('s') || text[at + 1] == QLatin1Char('d')))
    text.replace(at, 2, argument);
  return text;
}

QString AccessibleText(const TPaper& paper) {
  QString text = FromCp1251(paper.GetPlainText());
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

// Runs of white space shrink to one blank and the ends are trimmed: "a", two line breaks and "b"
// become "a b".
QString AccessibleLine(const TPaper& paper) { return AccessibleText(paper).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified(); }

}  // namespace velk
