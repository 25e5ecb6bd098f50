// The program's controls as assistive technology sees them (Qt's accessibility interfaces, on
// Linux exposed over AT-SPI): roles, names, descriptions and states of the controls the program
// paints itself, an "active descendant" for the areas that keep the focus while the keys move
// among their boxes, and the events that tell a screen reader what changed.
#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class QObject;
class QWidget;

namespace velk {

class TPaper;

// Installs the interfaces of the program's own controls, once (every such control's constructor
// calls it, so it is in place before anybody asks for an interface).
void InstallAccessibility();

// The role a control of ours reports (else its kind's own: a paper viewer is static text, a
// shape a grouping, a scroll box a pane).
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);
// A control that is no part of what a student reads (lines, frames): it reports itself invisible.
void SetAccessibleIgnored(QWidget* widget);
// The name or description (QAccessible::Name, Description) of a control of ours, which it reports
// in place of its own; a change is announced.
void SetAccessibleText(QWidget* widget, QAccessible::Text which, const QString& text);
// The selected state of a control of ours (a chosen answer, an item held by the keys); a change
// is announced.
void SetAccessibleSelected(QWidget* widget, bool selected);
bool AccessibleSelected(const QWidget* widget);

// The control inside an area that the area's focus stands for (the box under the focus frame,
// the answer last chosen). It reports itself focused while the area (or a control inside it)
// has the focus, is the area's focus child, and becomes the screen reader's focus: at once when
// the area has the focus, else when the area gets it.
void SetAccessibleCurrent(QWidget* area, QWidget* current);
QWidget* AccessibleCurrent(const QWidget* area);

// A control painted as a row of cells (the question diagram): assistive technology sees a list of
// the cells that `cells` gives, each one pressable (`press` does what a click on the cell does).
// Set it before anything asks for the control's interface.
struct TAccessibleCell {
  QRect Rect;  // in the control's coordinates
  QString Name;
  QString Description;
  bool Current = false;  // reported as the selected cell
  // The cell the keys stand on: reported focused (and the control not) while the control has the
  // focus, its focus child, and told to the screen reader when it changes or the control gets the
  // focus.
  bool Focused = false;
  QAccessible::Role Role = QAccessible::ListItem;
};
void SetAccessibleCells(QWidget* widget, std::function<std::vector<TAccessibleCell>()> cells,
                        std::function<void(int)> press);
// Tells of the cells whose name, description or current state changed since the last call.
void AccessibleCellsChanged(QWidget* widget);

// Sends an event about an object (to assistive technology while it listens) and a change of
// states.
void NotifyAccessible(QObject* object, QAccessible::Event event);
void NotifyStateChanged(QObject* object, const QAccessible::State& changed);
// Also shows every event the program sends to an observer, listening or not (tests watch them
// with it; nullptr removes it).
void SetAccessibilityObserver(std::function<void(QAccessibleEvent&)> observer);
// For the guard's lifetime: the given observer; the one before after.
class TAccessibilityObserverOverride {
 public:
  explicit TAccessibilityObserverOverride(std::function<void(QAccessibleEvent&)> observer);
  ~TAccessibilityObserverOverride();
  TAccessibilityObserverOverride(const TAccessibilityObserverOverride&) = delete;
  TAccessibilityObserverOverride& operator=(const TAccessibilityObserverOverride&) = delete;

 private:
  std::function<void(QAccessibleEvent&)> Previous_;
};

// A string-table text with its first %s or %d filled in.
QString ResFormat(int id, const QString& argument);

// A paper's text as assistive technology reads it: line feeds as new lines, pictures as blanks;
// as a name on one line.
QString AccessibleText(const TPaper& paper);
QString AccessibleLine(const TPaper& paper);

}  // namespace velk
