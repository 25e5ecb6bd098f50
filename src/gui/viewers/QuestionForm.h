// gui/viewers: the question viewers, one form per question type (choice, typed answer, ordering,
// matching, classification), their bases (this file, and DragQuestionForm.h with its keyboard for
// the drag viewers) and their place in the class table (ViewerClasses.h). They stand on the
// controls and know no window: a window hosts a viewer through TQuestionViewer.
//
// The question viewers' common base: a borderless form that shows one question and edits its
// answer state (never the question itself, which it does not own), the viewer with the question's
// text, the rule by which that text shares the viewer with the answer area, and the creation of
// the viewer a question's class names.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "tech/Object.h"

class QKeyEvent;

namespace velk {

class TPaperViewer;
class TQuestion;

class TQuestionForm : public QWidget, public TObject {
  Q_OBJECT
  VELK_CLASS(TQuestionForm)

 public:
  // The classes' factory makes an empty form; CreateViewer makes it show a question.
  TQuestionForm();
  ~TQuestionForm() override;

  TQuestion* Question() const { return Question_; }
  bool ReadOnly() const { return ReadOnly_; }
  // Stores ReadOnly; descendants also lock their controls. May be called again at any time.
  virtual void SetReadOnly(bool value);
  // The virtual constructor: stores the question, then builds the form for it.
  virtual void CreateViewer(TQuestion& question);
  // Called by the host once the viewer is parented, aligned and shown.
  virtual void AfterShow() {}

  // Form-level handlers the host forwards its keys and wheel to (the viewer is a child of the
  // host's window and sees no keys of its own before its focused control does). Each returns true
  // when it consumed the event.
  virtual bool FormKeyDown(QKeyEvent& event);
  virtual bool FormKeyPress(QKeyEvent& event);
  virtual bool FormKeyUp(QKeyEvent& event);
  virtual bool FormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint mousePos);
  // Whether the viewer takes Enter itself just now (a drag viewer holding an item drops it):
  // the host then leaves Enter to the viewer instead of pressing its default button.
  virtual bool TakesEnter() const { return false; }
  // Keys that scroll the question text from wherever the focus is in the viewer (see
  // TPaperQuestionForm); they also reach the viewer in hosts that do not forward their keys.
  virtual bool ScrollKey(QKeyEvent& event) {
    (void)event;
    return false;
  }

  // Lets go of the question before the form is freed later: hides the form, stops what runs on
  // its own (timers, idle work) and forgets the question, which its owner may free at once.
  virtual void Release();

 protected:
  // Wheel events on any control of the viewer go to FormMouseWheel, not to the control under the
  // mouse; keys on its controls pass ScrollKey first.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TQuestion* Question_ = nullptr;
  bool ReadOnly_ = false;
};

// The viewer with the question's text at its top.
class TPaperQuestionForm : public TQuestionForm {
  Q_OBJECT
  VELK_CLASS(TPaperQuestionForm)

 public:
  TPaperQuestionForm();
  // Asserts that the question is a paper question, creates QuestionPaper docked to the top with a
  // soft raised bevel on its bottom edge, and shows a read-only copy of the question's text.
  void CreateViewer(TQuestion& question) override;
  // The wheel scrolls the part under the mouse (the question text or the answer area) while it
  // can still move that way, else the other part (see ScrollAnswerArea).
  bool FormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint mousePos) override;
  // Ctrl+Up and Ctrl+Down scroll the question text by a line, Shift+Page Up and Shift+Page Down
  // by a page, while it can move that way (the focus stays where it is).
  bool ScrollKey(QKeyEvent& event) override;
  bool FormKeyDown(QKeyEvent& event) override;

  // The height the question text needs: its content height plus its bevel.
  int PaperHeight() const;
  // Shares the client height H between the question text and the answer area, which needs N
  // pixels: while the larger of H - N and H div 2 is less than the text's height P, the area is
  // docked to the bottom with min(max(H - P, N), H div 2) and the text fills the rest (and
  // scrolls); otherwise the text is docked to the top with height P and the area fills the rest.
  void SplitPaperAndItems(QWidget* items, int needed);

  TPaperViewer* QuestionPaper = nullptr;

 protected:
  // The answer area's part of the wheel: false when it cannot scroll; and whether it can still
  // move the way a turn of that sign scrolls it.
  virtual bool ScrollAnswerArea(int wheelDelta) {
    (void)wheelDelta;
    return false;
  }
  virtual bool AnswerAreaCanScroll(int wheelDelta) const {
    (void)wheelDelta;
    return false;
  }
};

// Frees a viewer without deleting it inside its own event dispatch (a key or click handled by the
// viewer may lead its host to replace it): it is released at once and deleted by the event loop.
struct TViewerDeleter {
  void operator()(TQuestionForm* viewer) const;
};
using TQuestionViewer = std::unique_ptr<TQuestionForm, TViewerDeleter>;

// The viewer named by the question class's metadata ("catQuestion", "ViewerClass"), found in the
// class registry and checked to be a question form ("Can't find class "%s".", "Can't convert class
// "%s" to "%s"."), made to show the question.
TQuestionViewer CreateQuestionViewer(TQuestion& question);

}  // namespace velk
