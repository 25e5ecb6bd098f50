#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <memory>
#include <string>

#include "QuestionSamples.h"
#include "ViewerHost.h"
#include "gui/controls/Bevels.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/PaperViewer.h"
#include "gui/viewers/SimpleQuestionForm.h"
#include "gui/windows/Shell.h"
#include "tech/Text.h"

namespace velk {
namespace {

using testing::TViewerHost;
using testing::TypedQuestion;
using testing::TypedState;

class TypedViewerTest : public ::testing::Test {
 public:
  TSimpleQuestionForm& Show(const std::string& answer = {}, bool readOnly = false, QSize size = QSize(617, 155),
                            const std::string& text = "Столица России?") {
    Host.reset();
    Question = TypedQuestion(text, answer);
    Host = std::make_unique<TViewerHost>(size);
    Host->Show(*Question, readOnly);
    return Form();
  }
  TSimpleQuestionForm& Form() { return Host->As<TSimpleQuestionForm>(); }
  std::string Answer() { return Cp1251ToUtf8(TypedState(*Question).Answer()); }
  QString EditText() { return Form().edtAnswer->text(); }

  std::unique_ptr<TSimpleQuestion> Question;  // outlives the host's viewer
  std::unique_ptr<TViewerHost> Host;
};

TEST_F(TypedViewerTest, EveryChangeOfTheEditIsTheAnswer) {
  TSimpleQuestionForm& form = Show("Москв");
  EXPECT_EQ(EditText(), QStringLiteral("Москв"));
  EXPECT_TRUE(form.edtAnswer->hasFocus());
  uint64_t version = Question->Version();
  Host->Type(QStringLiteral("а!"));
  EXPECT_EQ(Answer(), "Москва!");
  EXPECT_GT(Question->Version(), version);
  version = Question->Version();
  Host->Key(Qt::Key_Backspace);
  EXPECT_EQ(Answer(), "Москва");
  EXPECT_GT(Question->Version(), version);
  EXPECT_EQ(form.lblAnswer->text(), QStringLiteral("Ответ:"));
}

// Only characters Windows-1251 holds get in, so the answer never holds a "?" nobody typed.
TEST_F(TypedViewerTest, CharactersWindows1251CannotHoldAreRefused) {
  struct Case {
    QString Typed;
    std::string Answer;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("ё№€«»"), "ё№€«»"},
      {QStringLiteral("aäb"), "ab"},
      {QStringLiteral("x中y"), "xy"},
      {QString::fromUtf8("1\xF0\x9F\x98\x80" "2"), "12"},  // a character outside the basic plane
      {QString::fromUtf8("е\xCC\x88"), "е"},                  // a combining diaeresis
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Answer);
    Show();
    Host->Type(c.Typed);
    EXPECT_EQ(Answer(), c.Answer);
    EXPECT_EQ(EditText().toStdString(), c.Answer);
  }
  // Pasted or inserted text is judged whole: a text with a character the code page cannot hold,
  // or with the character code 0, is refused.
  TSimpleQuestionForm& form = Show("abc");
  form.edtAnswer->insert(QStringLiteral("дä"));
  form.edtAnswer->insert(QStringLiteral("д") + QChar(0) + QStringLiteral("е"));
  QGuiApplication::clipboard()->setText(QStringLiteral("中文"));
  form.edtAnswer->paste();
  EXPECT_EQ(Answer(), "abc");
  QGuiApplication::clipboard()->setText(QStringLiteral("где"));
  form.edtAnswer->paste();
  EXPECT_EQ(Answer(), "abcгде");
}

// At most 200 characters, counted as Windows-1251 characters (one byte each), whether typed or
// pasted.
TEST_F(TypedViewerTest, AnswerIsLimitedTo200Characters) {
  std::string cyrillic;
  for (int i = 0; i < 199; ++i) cyrillic += "ж";
  Show(cyrillic);
  Host->Type(QStringLiteral("эю"));
  EXPECT_EQ(TypedState(*Question).Answer().size(), 200u);
  EXPECT_EQ(EditText().size(), 200);
  EXPECT_EQ(Answer(), cyrillic + "э");

  TSimpleQuestionForm& form = Show();
  QGuiApplication::clipboard()->setText(QString(250, QChar(u'ш')));
  form.edtAnswer->paste();
  EXPECT_EQ(TypedState(*Question).Answer().size(), 200u);
  EXPECT_EQ(EditText(), QString(200, QChar(u'ш')));
}

TEST_F(TypedViewerTest, EscapeIsSwallowedByTheEdit) {
  struct TKeyLog : QObject {
    int Escapes = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) ++Escapes;
      return false;
    }
  } log;
  TSimpleQuestionForm& form = Show("abc");
  // The windows around the edit: the viewer, its panel and the host's panel.
  form.installEventFilter(&log);
  form.pnlAnswer->installEventFilter(&log);
  Host->Panel->installEventFilter(&log);
  Host->Key(Qt::Key_Escape);
  EXPECT_EQ(log.Escapes, 0);
  EXPECT_EQ(Answer(), "abc");
  EXPECT_TRUE(form.edtAnswer->hasFocus());
}

TEST_F(TypedViewerTest, FocusPutsTheCaretAtTheEnd) {
  for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::OtherFocusReason}) {
    SCOPED_TRACE(int(reason));
    TSimpleQuestionForm& form = Show("abcdef");
    form.edtAnswer->setCursorPosition(2);
    form.QuestionPaper->setFocus();
    ASSERT_FALSE(form.edtAnswer->hasFocus());
    form.edtAnswer->setFocus(reason);
    EXPECT_EQ(form.edtAnswer->cursorPosition(), 6);
    EXPECT_FALSE(form.edtAnswer->hasSelectedText());
  }
  // A click puts the caret where it was clicked.
  TSimpleQuestionForm& form = Show("abcdef");
  form.QuestionPaper->setFocus();
  Host->Click(form.edtAnswer, QPoint(6, form.edtAnswer->height() / 2));
  EXPECT_TRUE(form.edtAnswer->hasFocus());
  EXPECT_EQ(form.edtAnswer->cursorPosition(), 0);
}

TEST_F(TypedViewerTest, ReadOnlyShowsTheAnswerAndLetsTabReachTheText) {
  TSimpleQuestionForm& form = Show("Москва", true);
  EXPECT_EQ(EditText(), QStringLiteral("Москва"));
  EXPECT_TRUE(form.edtAnswer->isReadOnly());
  const uint64_t version = Question->Version();
  Host->Type(QStringLiteral("xyz"));
  Host->Key(Qt::Key_Backspace);
  EXPECT_EQ(Answer(), "Москва");
  EXPECT_EQ(Question->Version(), version);
  EXPECT_TRUE(form.QuestionPaper->TabStop());
  EXPECT_TRUE(form.edtAnswer->hasFocus());
  Host->Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(form.QuestionPaper->hasFocus());
  Host->Key(Qt::Key_Tab);
  EXPECT_TRUE(form.edtAnswer->hasFocus());

  // Editable: the text is no tab stop.
  TSimpleQuestionForm& editable = Show("Москва");
  EXPECT_FALSE(editable.QuestionPaper->TabStop());
  Host->Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_FALSE(editable.QuestionPaper->hasFocus());
}

// A locked answer looks locked: the edit takes the button face instead of white, here and in the
// results window alike; an editable one stays white.
TEST_F(TypedViewerTest, AReadOnlyAnswerLooksReadOnly) {
  auto background = [this] {
    const QImage image = Form().edtAnswer->grab().toImage();
    return image.pixelColor(image.width() - 12, image.height() / 2);
  };
  Show("Москва");
  EXPECT_EQ(background(), QColor(Qt::white));
  Form().SetReadOnly(true);
  EXPECT_EQ(background(), ButtonFaceColor());
  Show("Москва", true);
  EXPECT_EQ(background(), ButtonFaceColor());
  EXPECT_EQ(Form().edtAnswer->palette().color(QPalette::Text), QColor(0, 0, 128));
}

TEST_F(TypedViewerTest, LockingEmptiesTheUndoHistory) {
  TSimpleQuestionForm& form = Show();
  Host->Type(QStringLiteral("abc"));
  ASSERT_TRUE(form.edtAnswer->isUndoAvailable());
  form.SetReadOnly(true);
  EXPECT_EQ(EditText(), QStringLiteral("abc"));
  // Nothing is left to undo, even for an edit that took writing back.
  form.edtAnswer->setReadOnly(false);
  EXPECT_FALSE(form.edtAnswer->isUndoAvailable());
  Host->Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Answer(), "abc");
}

// The question text gets its height but leaves 45 pixels for the answer (and never less than
// nothing); the answer panel takes the rest; the edit keeps its distance to the right edge.
TEST_F(TypedViewerTest, QuestionTextIsSizedToLeaveRoomForTheAnswer) {
  TSimpleQuestionForm& first = Show();
  const int P = first.PaperHeight();
  struct Case {
    int H;
    int PaperHeight;
  };
  const std::vector<Case> cases = {{40, 0}, {45, 0}, {46, 1}, {45 + P - 1, P - 1}, {45 + P, P}, {45 + P + 60, P}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.H);
    TSimpleQuestionForm& form = Show({}, false, QSize(500, c.H));
    EXPECT_EQ(form.QuestionPaper->geometry(), QRect(0, 0, 500, c.PaperHeight));
    EXPECT_EQ(form.pnlAnswer->geometry(), QRect(0, c.PaperHeight, 500, c.H - c.PaperHeight));
    EXPECT_EQ(form.edtAnswer->geometry(), QRect(56, 12, 500 - 56 - 9, 24));
    EXPECT_EQ(form.lblAnswer->geometry(), QRect(8, 16, 40, 13));
  }
  // A resize sizes the text again.
  TSimpleQuestionForm& form = Show({}, false, QSize(500, 300));
  Host->Window.resize(700, 60);
  EXPECT_EQ(form.QuestionPaper->geometry(), QRect(0, 0, 700, 15));
  EXPECT_EQ(form.edtAnswer->width(), 700 - 56 - 9);
  EXPECT_EQ(form.pnlAnswer->Color(), QColor(192, 192, 192));
}

}  // namespace
}  // namespace velk
