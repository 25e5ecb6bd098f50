/*
 * Builds the answer panel under the question text and keeps the question's state in step with the
 * edit: a change of the text runs AnswerChange, which converts it to Windows-1251 and stores it.
 * CreateViewer has to come first, as it makes the controls the other methods work on. AfterShow
 * then does the first layout, and resizeEvent repeats it from that time on.
 */
#include "gui/viewers/SimpleQuestionForm.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>

#include "gui/controls/Accessibility.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/Bevels.h"
#include "gui/controls/Fonts.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/MessageBoxes.h"
#include "gui/controls/PaperViewer.h"
#include "questions/SimpleQuestion.h"
#include "tech/Errors.h"
#include "tech/Text.h"

namespace velk {

VELK_IMPLEMENT_CLASS(TSimpleQuestionForm, TPaperQuestionForm)

namespace {

enum : int { kAnswerCaption = 6210, kAnswerName = 6702 };

}  // namespace

// ---------------------------------------------------------------------------------------------
// The edit

QValidator::State TCp1251Validator::validate(QString& input, int&) const {
  // Characters of Windows-1251 are all in the basic plane: one UTF-16 unit each, so the size of
  // an acceptable text is its number of characters.
  if (input.size() > MaxLength_) return Invalid;
  // There is no Intermediate result, so the edit refuses a bad change as a whole: pasting a text
  // with one unsuitable character inserts nothing of it.
  for (const QChar c : input)
    if (c.isSurrogate() || c.unicode() == 0 || UnicodeToCp1251(c.unicode()) < 0) return Invalid;
  return Acceptable;
}

void TAnswerEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TAnswerEdit::focusInEvent(QFocusEvent* event) {
  // The base comes first because QLineEdit selects the whole text when Tab brings the focus;
  // moving the caret afterwards drops that selection, so the next key typed does not replace the
  // answer.
  QLineEdit::focusInEvent(event);
  // A press that brought the focus puts the caret under the mouse afterwards.
  end(false);
}

// ---------------------------------------------------------------------------------------------
// TSimpleQuestionForm

TSimpleQuestionForm::TSimpleQuestionForm() { resize(368, 285); }

void TSimpleQuestionForm::CreateViewer(TQuestion& question) {
  // The casts of the question's state here and in AnswerChange rely on this check.
  VELK_ASSERT_AT(question.InheritsFrom(TSimpleQuestion::StaticClassInfo()), "mod/velkVisual/velkVisual_SimpleQuestion",
                 47);
  TPaperQuestionForm::CreateViewer(question);
  const auto& state = static_cast<const TSimpleQuestionState&>(question.State());

  pnlAnswer = new TPanel(this);
  pnlAnswer->setObjectName(QStringLiteral("pnlAnswer"));
  pnlAnswer->SetBevels(TBevelCut::None, TBevelCut::None);
  pnlAnswer->SetColor(QColor(192, 192, 192));
  Anchors(this).Dock(pnlAnswer, TAlign::Client);

  lblAnswer = new QLabel(ResText(kAnswerCaption), pnlAnswer);
  lblAnswer->setObjectName(QStringLiteral("lblAnswer"));
  lblAnswer->setFont(FormFont(true));
  QPalette labelPalette = lblAnswer->palette();
  labelPalette.setColor(QPalette::WindowText, Qt::black);
  lblAnswer->setPalette(labelPalette);
  lblAnswer->setContentsMargins(0, 0, 0, 0);
  Anchors(pnlAnswer).Place(lblAnswer, QRect(8, 16, 40, 13));

  edtAnswer = new TAnswerEdit(pnlAnswer);
  edtAnswer->setObjectName(QStringLiteral("edtAnswer"));
  edtAnswer->setFont(PixelFont(QStringLiteral("Courier New"), 13));
  QPalette editPalette = edtAnswer->palette();
  editPalette.setColor(QPalette::Base, Qt::white);
  editPalette.setColor(QPalette::Text, QColor(0, 0, 128));
  edtAnswer->setPalette(editPalette);
  Anchors(pnlAnswer).Place(edtAnswer, QRect(56, 12, 303, 24), akLeft | akTop | akRight);
  edtAnswer->setMaxLength(TSimpleQuestion::MaxAnswerLength());
  // The edit is the validator's parent and so frees it.
  edtAnswer->setValidator(new TCp1251Validator(TSimpleQuestion::MaxAnswerLength(), edtAnswer));
  edtAnswer->setText(FromCp1251(state.Answer()));
  edtAnswer->setAccessibleName(ResText(kAnswerName));
  edtAnswer->setAccessibleDescription(AccessibleLine(QuestionPaper->Paper()));
  // Connected after the initial text is set, so that loading the answer is not taken for a change
  // and written back.
  connect(edtAnswer, &QLineEdit::textChanged, this, [this](const QString& text) { AnswerChange(text); });
  // The host's focus goes to the edit.
  setFocusProxy(edtAnswer);
}

void TSimpleQuestionForm::AnswerChange(const QString& text) {
  // Release forgets the question while the form still exists, so a late change of the text has
  // nowhere to go.
  if (!Question()) return;
  try {
    static_cast<TSimpleQuestionState&>(Question()->State()).SetAnswer(ToCp1251(text));
  } catch (const std::exception& e) {
    // Reported here because an exception must not leave a slot and pass through Qt's event
    // dispatch.
    ShowException(e, this);
  }
}

void TSimpleQuestionForm::SetReadOnly(bool value) {
  // Taken before the base stores the new value; after that ReadOnly() would equal value and the
  // change to locked could not be seen.
  const bool locking = value && !ReadOnly();
  TPaperQuestionForm::SetReadOnly(value);
  // Before CreateViewer there is no edit to lock.
  if (!edtAnswer) return;
  edtAnswer->setReadOnly(value);
  // A locked answer looks locked: the button face instead of white.
  QPalette editPalette = edtAnswer->palette();
  editPalette.setColor(QPalette::Base, value ? ButtonFaceColor() : QColor(Qt::white));
  edtAnswer->setPalette(editPalette);
  // Setting the text anew empties the undo history (the text itself does not change).
  if (locking) edtAnswer->setText(edtAnswer->text());
}

void TSimpleQuestionForm::AfterShow() {
  if (ReadOnly() && QuestionPaper && edtAnswer) {
    QuestionPaper->SetTabStop(true);
    setTabOrder(QuestionPaper, edtAnswer);
  }
  Shown = true;
  SizeQuestionPaper();
}

void TSimpleQuestionForm::resizeEvent(QResizeEvent* event) {
  TPaperQuestionForm::resizeEvent(event);
  // Resizes before AfterShow are ignored; AfterShow does the layout itself.
  if (Shown) SizeQuestionPaper();
}

void TSimpleQuestionForm::SizeQuestionPaper() {
  if (!QuestionPaper || !pnlAnswer) return;
  // The text's height is measured at the viewer's width.
  QuestionPaper->resize(width(), QuestionPaper->height());
  // The panel keeps 45 pixels while the form has them. In a client height of 285, a text needing
  // 300 gets 240 and scrolls, while one needing 100 gets 100 and the panel 185.
  const int height = std::min(PaperHeight(), std::max(0, this->height() - 45));
  TAnchorHelper& anchors = Anchors(this);
  anchors.Dock(QuestionPaper, TAlign::Top, height);
  anchors.Dock(pnlAnswer, TAlign::Client);
}

}  // namespace velk
