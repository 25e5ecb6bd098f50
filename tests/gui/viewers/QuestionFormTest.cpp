/*
 * Tests how a question becomes a viewer and how a viewer divides its height. The question's class
 * is registered with a settings text whose ViewerClass entry names the form, and
 * CreateQuestionViewer turns that name into a form tied to the question. The odd question classes
 * below carry names that make this fail, and must be registered before a test uses them. Other
 * tests build forms directly, to check the height split and the assertion on a question of the
 * wrong class. Questions are declared before their viewers, so they outlive them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QuestionSamples.h"
#include "RegisteredClassNames.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/PaperViewer.h"
#include "gui/viewers/QuestionForm.h"
#include "gui/viewers/SimpleQuestionForm.h"
#include "gui/viewers/TestQuestionForm.h"
#include "gui/viewers/ViewerClasses.h"
#include "tech/ClassReg.h"
#include "tech/Errors.h"

namespace velk {
namespace {

// Paper questions whose class names a viewer that is not there or is no question form.
class TLostViewerQuestion : public TPaperQuestion {
  VELK_CLASS(TLostViewerQuestion)
 public:
  // Borrows the choice question's state class, since these tests stop at creating the viewer and
  // need no state class of their own.
  TLostViewerQuestion() : TPaperQuestion(StaticClassInfo(), TTestQuestionState::StaticClassInfo()) {}
  bool IsStateCompatible(const TQuestionState&) const override { return true; }
};
VELK_IMPLEMENT_CLASS(TLostViewerQuestion, TPaperQuestion)

class TStateViewerQuestion : public TPaperQuestion {
  VELK_CLASS(TStateViewerQuestion)
 public:
  TStateViewerQuestion() : TPaperQuestion(StaticClassInfo(), TTestQuestionState::StaticClassInfo()) {}
  bool IsStateCompatible(const TQuestionState&) const override { return true; }
};
VELK_IMPLEMENT_CLASS(TStateViewerQuestion, TPaperQuestion)

// A question without a text of its own.
class TBareQuestion : public TQuestion {
  VELK_CLASS(TBareQuestion)
 public:
  // Derives from TQuestion directly, not from TPaperQuestion, which makes it the wrong class even
  // for the general TPaperQuestionForm.
  TBareQuestion() : TQuestion(StaticClassInfo(), TTestQuestionState::StaticClassInfo()) {}
  bool IsStateCompatible(const TQuestionState&) const override { return true; }
};
VELK_IMPLEMENT_CLASS(TBareQuestion, TQuestion)

void RegisterOddQuestions() {
  static bool done = false;
  // Two tests call this, and either may run first or alone; the flag keeps the classes from being
  // registered a second time.
  if (done) return;
  done = true;
  // No class has the name NoSuchQuestionForm, so the lookup itself fails.
  ClassRegistry().RegisterClassWithInfo(TLostViewerQuestion::StaticClassInfo(),
                                        "[catQuestion]\r\nDefaultEvaluationModelClass=evmDichotomic\r\n"
                                        "ViewerClass=NoSuchQuestionForm\r\n");
  // TestQuestionState does exist but is no question form, so the lookup succeeds and the
  // conversion to a form fails, with a different message.
  ClassRegistry().RegisterClassWithInfo(TStateViewerQuestion::StaticClassInfo(),
                                        "[catQuestion]\r\nDefaultEvaluationModelClass=evmDichotomic\r\n"
                                        "ViewerClass=TestQuestionState\r\n");
  ClassRegistry().RegisterClassWithInfo(TBareQuestion::StaticClassInfo(),
                                        "[catQuestion]\r\nDefaultEvaluationModelClass=evmDichotomic\r\n"
                                        "ViewerClass=TestQuestionForm\r\n");
}

// Returns the message of the EVelkError that creation throws. A creation that succeeds gives "no
// error", which equals none of the expected messages, so a missing exception fails the comparison.
// Exceptions of other types pass through to the test.
std::string ErrorOf(TQuestion& question) {
  try {
    TQuestionViewer viewer = CreateQuestionViewer(question);
  } catch (const EVelkError& e) {
    return e.Message();
  }
  return "no error";
}

TEST(QuestionViewerCreation, TheQuestionClassNamesItsViewer) {
  auto choice = testing::ChoiceQuestion("Вопрос", {"а"}, true);
  auto typed = testing::TypedQuestion("Вопрос");
  TQuestionViewer a = CreateQuestionViewer(*choice);
  TQuestionViewer b = CreateQuestionViewer(*typed);
  EXPECT_NE(dynamic_cast<TTestQuestionForm*>(a.get()), nullptr);
  EXPECT_NE(dynamic_cast<TSimpleQuestionForm*>(b.get()), nullptr);
  EXPECT_EQ(a->Question(), choice.get());
  EXPECT_EQ(b->Question(), typed.get());
  // The cast is unchecked and relies on the viewer being the choice form expected above.
  TPaperViewer* paper = static_cast<TPaperQuestionForm&>(*a).QuestionPaper;
  EXPECT_EQ(paper->objectName(), "QuestionPaper");
  EXPECT_TRUE(paper->ReadOnly());
  EXPECT_TRUE(paper->Paper().SameContent(choice->Question()));
  a.reset();
  b.reset();
  // No event loop runs in the test, so deletions posted with deleteLater are delivered here, while
  // both questions still exist.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(QuestionViewerCreation, UnknownOrForeignViewerClassFails) {
  RegisterOddQuestions();
  TLostViewerQuestion lost;
  TStateViewerQuestion state;
  EXPECT_EQ(ErrorOf(lost), "Can't find class \"NoSuchQuestionForm\".");
  EXPECT_EQ(ErrorOf(state), "Can't convert class \"TestQuestionState\" to \"QuestionForm\".");
}

// The viewer forms register at their places in the program's one table.
TEST(QuestionViewerCreation, ViewerClassesRegisterInTableOrder) {
  std::vector<std::string> table;
  for (const TClassInfo* cls : ViewerClassTable()) table.push_back(cls->StorableName());
  // An empty table would pass the order comparison below, because the expected list would then be
  // empty too; these two names rule that out.
  for (const char* name : {"SimpleQuestionForm", "TestQuestionForm"})
    EXPECT_NE(std::find(table.begin(), table.end(), name), table.end()) << name;
  // Keeps the registered names that the table holds, in their registered order. A table A, B
  // against registered names B, X, A gives B, A and fails. A table name missing from the
  // registered ones makes the lists differ in length and fails as well.
  std::vector<std::string> expected;
  for (const char* name : velktest::kRegisteredNames)
    if (std::find(table.begin(), table.end(), name) != table.end()) expected.push_back(name);
  EXPECT_EQ(table, expected);
  for (const std::string& name : table)
    EXPECT_TRUE(ClassRegistry().GetClass(name).InheritsFrom(TQuestionForm::StaticClassInfo())) << name;
}

// The split rule with H the viewer's height, N what the answer area needs and P the text's
// height: the text keeps P unless the larger of H - N and H div 2 is less than P; then the area
// gets min(max(H - P, N), H div 2) at the bottom and the text the rest.
TEST(PaperQuestionForm, SplitRuleAtItsBoundaries) {
  auto question = testing::ChoiceQuestion("Первая строка\rвторая строка\rтретья\rчетвёртая", {}, true);
  TPaperQuestionForm form;
  form.CreateViewer(*question);
  // A bare widget stands for the answer area, so its needed height can be any number; the form
  // owns it as its child.
  auto* items = new QWidget(&form);
  form.resize(400, 300);
  // The text height depends on the font, so the boundary cases are written in terms of P. The
  // width stays 400 throughout, because another width could wrap the text differently.
  const int P = form.PaperHeight();
  // The cases with fixed heights need a text that cannot fit: at H = 60 and N = 10 the text may
  // take max(50, 30) = 50, which must be less than P.
  ASSERT_GT(P, 70);  // four lines of text
  struct Case {
    const char* What;
    int H, N;
    int PaperHeight, ItemsHeight;
    bool ItemsAtBottom;
  };
  // Example for H = 61 and N = 100: max(-39, 30) = 30 is less than P, so the area gets min(max(61
  // - P, 100), 30) = 30 and the text the remaining 31. The odd pixel goes to the text.
  const std::vector<Case> cases = {
      {"H - N equals P", 2 * P - 2, P - 2, P, P - 2, false},
      {"H - N one less than P", 2 * P - 2, P - 1, P - 1, P - 1, true},
      {"H div 2 equals P", 2 * P, 10 * P, P, P, false},
      {"H div 2 one less than P (odd H)", 2 * P - 1, 10 * P, P, P - 1, true},
      {"plenty of room", 3 * P, P, P, 2 * P, false},
      {"long text, the answers need little", 60, 10, 50, 10, true},
      {"long text, the answers need much", 60, 100, 30, 30, true},
      {"long text, odd height", 61, 100, 31, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    form.resize(400, c.H);
    form.SplitPaperAndItems(items, c.N);
    EXPECT_EQ(form.QuestionPaper->geometry(), QRect(0, 0, 400, c.PaperHeight));
    EXPECT_EQ(items->geometry(), QRect(0, c.PaperHeight, 400, c.ItemsHeight));
    // In the case of odd H just below 2P the text still gets P and the area P - 1, the same
    // rectangles as without a forced split, so only the alignment shows which branch was taken.
    EXPECT_EQ(Anchors(&form).AlignOf(items), c.ItemsAtBottom ? TAlign::Bottom : TAlign::Client);
  }
}

// Each viewer asserts the class of the question it is made for.
TEST(QuestionViewerCreation, WrongQuestionClassFailsAnAssertion) {
  RegisterOddQuestions();
  TBareQuestion bare;
  auto choice = testing::ChoiceQuestion("Вопрос", {"а"}, true);
  auto typed = testing::TypedQuestion("Вопрос");
  struct Case {
    TQuestionForm* Form;
    TQuestion* Question;
    const char* Message;
  };
  const Case cases[] = {
      {new TPaperQuestionForm(), &bare, "Assertion failure (mod/velkVisual/velkVisual_PaperQuestion, line 35)"},
      {new TTestQuestionForm(), typed.get(), "Assertion failure (mod/velkVisual/velkVisual_TestQuestion, line 115)"},
      {new TSimpleQuestionForm(), choice.get(), "Assertion failure (mod/velkVisual/velkVisual_SimpleQuestion, line 47)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    // Takes ownership of the form, so it is released whether or not CreateViewer throws.
    TQuestionViewer viewer(c.Form);
    try {
      viewer->CreateViewer(*c.Question);
      ADD_FAILURE() << "no error";
    } catch (const EVelkError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace velk
