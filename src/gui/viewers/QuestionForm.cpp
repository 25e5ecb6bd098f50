/*
 * Creates the viewer for a question and gives viewers their common wheel and key handling.
 * CreateQuestionViewer finds the viewer class through the question's class descriptor, makes the
 * object and calls its CreateViewer, which stores the question and so switches on the
 * application-wide event filter. The filter sends wheel turns and key presses inside the viewer to
 * FormMouseWheel and ScrollKey, which scroll the question text or the answer area. Release
 * switches all this off again before the deferred deletion.
 */
#include "gui/viewers/QuestionForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>

#include "gui/controls/Anchors.h"
#include "gui/controls/Bevels.h"
#include "gui/controls/Fonts.h"
#include "gui/controls/PaperViewer.h"
#include "model/Question.h"
#include "tech/ClassReg.h"
#include "tech/Errors.h"

namespace velk {

VELK_IMPLEMENT_ABSTRACT_CLASS(TQuestionForm, TObject)
VELK_IMPLEMENT_ABSTRACT_CLASS(TPaperQuestionForm, TQuestionForm)

// ---------------------------------------------------------------------------------------------
// TQuestionForm

TQuestionForm::TQuestionForm() : QWidget(nullptr) {
  resize(393, 196);
  SetFormBackground(this, ButtonFaceColor());
  setFont(FormFont());
  // Installed on the application, the filter sees an event before the child control it is meant
  // for. It lets everything pass until CreateViewer has set Question_.
  qApp->installEventFilter(this);
}

TQuestionForm::~TQuestionForm() = default;

void TQuestionForm::SetReadOnly(bool value) { ReadOnly_ = value; }

// Only the address is kept, so the question must stay alive until Release clears it.
void TQuestionForm::CreateViewer(TQuestion& question) { Question_ = &question; }

bool TQuestionForm::FormKeyDown(QKeyEvent&) { return false; }
bool TQuestionForm::FormKeyPress(QKeyEvent&) { return false; }
bool TQuestionForm::FormKeyUp(QKeyEvent&) { return false; }
bool TQuestionForm::FormMouseWheel(Qt::KeyboardModifiers, int, QPoint) { return false; }

void TQuestionForm::Release() {
  qApp->removeEventFilter(this);
  hide();
  setEnabled(false);
  Question_ = nullptr;
}

bool TQuestionForm::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() != QEvent::Wheel && event->type() != QEvent::KeyPress) || !Question_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // isAncestorOf does not count the widget itself, hence the separate comparison with this.
  if (!widget || (widget != this && !isAncestorOf(widget))) return false;
  // A key that ScrollKey does not take goes on to the focused control.
  if (event->type() == QEvent::KeyPress) return ScrollKey(static_cast<QKeyEvent&>(*event));
  auto* wheel = static_cast<QWheelEvent*>(event);
  // Handled or not, the wheel goes no further: no control scrolls just for lying under the mouse.
  FormMouseWheel(wheel->modifiers(), wheel->angleDelta().y(), mapFromGlobal(wheel->globalPosition().toPoint()));
  event->accept();
  return true;
}

// ---------------------------------------------------------------------------------------------
// TPaperQuestionForm

TPaperQuestionForm::TPaperQuestionForm() { resize(405, 202); }

void TPaperQuestionForm::CreateViewer(TQuestion& question) {
  // Must precede the static_cast below, which checks nothing itself.
  VELK_ASSERT_AT(question.InheritsFrom(TPaperQuestion::StaticClassInfo()), "mod/velkVisual/velkVisual_PaperQuestion",
                 35);
  TQuestionForm::CreateViewer(question);
  QuestionPaper = new TPaperViewer(this);
  QuestionPaper->setObjectName(QStringLiteral("QuestionPaper"));
  TBevel bevel;
  bevel.Kind = TBevelKind::Soft;
  bevel.Edges = beBottom;
  bevel.Inner = TBevelCut::None;
  bevel.Outer = TBevelCut::Raised;
  QuestionPaper->SetBevel(bevel);
  QuestionPaper->Paper().Assign(static_cast<TPaperQuestion&>(question).Question());
  QuestionPaper->SetReadOnly(true);
  Anchors(this).Dock(QuestionPaper, TAlign::Top);
}

bool TPaperQuestionForm::FormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint mousePos) {
  // The question text takes the wheel only while it can still move that way: a text scrolled to
  // its end, or the mouse over the answers, leaves the wheel to the answer area.
  auto text = [&] {
    return QuestionPaper && QuestionPaper->CanScrollBy(wheelDelta) &&
           QuestionPaper->ScrollByWheel(shift, wheelDelta, QuestionPaper->mapFrom(this, mousePos));
  };
  auto answers = [&] { return AnswerAreaCanScroll(wheelDelta) && ScrollAnswerArea(wheelDelta); };
  const bool overText = QuestionPaper && QuestionPaper->isVisible() && QuestionPaper->geometry().contains(mousePos);
  // The part under the mouse goes first; the other is tried only when the first did not scroll.
  return overText ? text() || answers() : answers() || text();
}

bool TPaperQuestionForm::ScrollKey(QKeyEvent& event) {
  if (!QuestionPaper) return false;
  // Arrow and page keys on the numeric keypad carry this extra modifier, which would defeat the
  // exact comparisons below.
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  const int key = event.key();
  // The direction as a wheel turn's sign: negative scrolls down.
  int direction = 0;
  if (mods == Qt::ControlModifier && (key == Qt::Key_Up || key == Qt::Key_Down))
    direction = key == Qt::Key_Up ? 1 : -1;
  else if (mods == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown))
    direction = key == Qt::Key_PageUp ? 1 : -1;
  // At the end of the text the key is left untaken, so the focused control can still use it.
  if (direction == 0 || !QuestionPaper->CanScrollBy(direction)) return false;
  if (key == Qt::Key_Up)
    QuestionPaper->ScrollLineUp();
  else if (key == Qt::Key_Down)
    QuestionPaper->ScrollLineDown();
  else if (key == Qt::Key_PageUp)
    QuestionPaper->ScrollPageUp();
  else
    QuestionPaper->ScrollPageDown();
  return true;
}

bool TPaperQuestionForm::FormKeyDown(QKeyEvent& event) { return ScrollKey(event); }

int TPaperQuestionForm::PaperHeight() const {
  return QuestionPaper->GetContentHeight() + QuestionPaper->BevelWidth();
}

// The text gets its full height P if that leaves the items what they need, or if P is at most half
// of H. Otherwise the items get what they need, up to half, and the text scrolls in the rest. With
// H = 400 and P = 300, needed = 150 gives items 150 and text 250; needed = 300 gives 200 each.
// With P = 100 the text keeps 100 and the items fill 300.
void TPaperQuestionForm::SplitPaperAndItems(QWidget* items, int needed) {
  // The text is as wide as the viewer either way; its height is measured at that width.
  QuestionPaper->resize(width(), QuestionPaper->height());
  const int H = height();
  const int P = PaperHeight();
  TAnchorHelper& anchors = Anchors(this);
  if (std::max(H - needed, H / 2) < P) {
    anchors.Dock(items, TAlign::Bottom, std::min(std::max(H - P, needed), H / 2));
    anchors.Dock(QuestionPaper, TAlign::Client);
  } else {
    anchors.Dock(QuestionPaper, TAlign::Top, P);
    anchors.Dock(items, TAlign::Client);
  }
}

// ---------------------------------------------------------------------------------------------
// Creation and freeing

void TViewerDeleter::operator()(TQuestionForm* viewer) const {
  if (!viewer) return;
  // Release takes effect at once, while deleteLater waits for the event loop, so a viewer can be
  // dropped from within its own event handler.
  viewer->Release();
  viewer->deleteLater();
}

TQuestionViewer CreateQuestionViewer(TQuestion& question) {
  const TClassDescriptor& descriptor = ClassRegistry().GetDescriptorOf(question.ClassInfo());
  // A question class without the entry fails with the descriptors' own message.
  const std::string& name = descriptor.GetCategory("catQuestion").GetProperty("ViewerClass").Value;
  const TClassInfo& cls = ClassRegistry().GetClass(name);
  // Checked before Create, so that a class of the wrong kind is never instantiated.
  if (!cls.InheritsFrom(TQuestionForm::StaticClassInfo()))
    Raise("Can't convert class \"%s\" to \"%s\".", cls.StorableName(), TQuestionForm::StaticClassInfo().StorableName());
  std::unique_ptr<TObject> object = cls.Create();
  auto* form = dynamic_cast<TQuestionForm*>(object.get());
  VELK_ASSERT(form != nullptr);
  // The unique_ptr gives up the object only after the cast is checked; the TQuestionViewer takes
  // it over before CreateViewer runs.
  object.release();
  TQuestionViewer viewer(form);
  viewer->CreateViewer(question);
  return viewer;
}

}  // namespace velk
