#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <set>

#include "gui/controls/GuiText.h"
#include "gui/windows/QuestionBrowser.h"
#include "tech/Text.h"

namespace velk {
namespace {

std::vector<TBrowserText> SampleTexts() {
  return {
      {Utf8ToCp1251("Первый вопрос"), true},
      {"Second question", false},
      {"Third question", false},
      {std::string(300, 'W'), true},
  };
}

QPoint RowCentre(TQuestionBrowserForm* form, int row) {
  return form->lvQuestions->visualItemRect(form->lvQuestions->topLevelItem(row)).center();
}

// The modal browser answers what the student did with it.
TEST(QuestionBrowser, ReturnValues) {
  const struct {
    const char* what;
    std::function<void(TQuestionBrowserForm*)> act;
    int expected;
  } cases[] = {
      {"escape", [](TQuestionBrowserForm* f) { QTest::keyClick(f, Qt::Key_Escape); }, -1},
      {"close button", [](TQuestionBrowserForm* f) { f->btnClose->click(); }, -1},
      {"other row",
       [](TQuestionBrowserForm* f) {
         QTest::mouseClick(f->lvQuestions->viewport(), Qt::LeftButton, {}, RowCentre(f, 2));
       },
       2},
      // By keys: the rows are walked from the question on show, Enter picks one.
      {"down and enter",
       [](TQuestionBrowserForm* f) {
         EXPECT_EQ(f->focusWidget(), f->lvQuestions);
         EXPECT_EQ(f->KeyRow(), 1);
         QTest::keyClick(f->lvQuestions, Qt::Key_Down);
         QTest::keyClick(f->lvQuestions, Qt::Key_Return);
       },
       2},
      {"home and enter",
       [](TQuestionBrowserForm* f) {
         QTest::keyClick(f->lvQuestions, Qt::Key_Home);
         QTest::keyClick(f->lvQuestions, Qt::Key_Enter);
       },
       0},
      {"current row",
       [](TQuestionBrowserForm* f) {
         QTest::mouseClick(f->lvQuestions->viewport(), Qt::LeftButton, {}, RowCentre(f, 1));
       },
       1},
      {"below the rows, then escape",
       [](TQuestionBrowserForm* f) {
         const QPoint below(10, f->lvQuestions->viewport()->height() - 3);
         QTest::mouseClick(f->lvQuestions->viewport(), Qt::LeftButton, {}, below);
         EXPECT_TRUE(f->isVisible());
         QTest::keyClick(f, Qt::Key_Escape);
       },
       -1},
  };
  for (const auto& c : cases) {
    bool acted = false;
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<TQuestionBrowserForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      acted = true;
      EXPECT_EQ(form->Current(), 1);
      EXPECT_EQ(form->geometry(), QRect(100, 50, 495, 323));
      c.act(form);
      // Whatever happened, the dialog must not stay open past the case.
      if (form->isVisible()) form->reject();
    });
    const int result = TQuestionBrowserForm::ShowQuestionBrowser(QRect(100, 50, 495, 323), SampleTexts(), 1);
    EXPECT_TRUE(acted) << c.what;
    EXPECT_EQ(result, c.expected) << c.what;
  }
}

TEST(QuestionBrowser, RowsCarryNumberAndText) {
  TQuestionBrowserForm form;
  form.Prepare(QRect(0, 0, 495, 323), SampleTexts(), 1);
  ASSERT_EQ(form.lvQuestions->topLevelItemCount(), 4);
  EXPECT_EQ(form.lvQuestions->topLevelItem(0)->text(0).toStdString(), "1. Первый вопрос");
  EXPECT_EQ(form.lvQuestions->topLevelItem(2)->text(0).toStdString(), "3. Third question");
  EXPECT_EQ(form.Label1->text().toStdString(), " Обзор вопросов");
  EXPECT_EQ(form.btnClose->geometry(), QRect(415, 293, 75, 23));
  EXPECT_EQ(form.lvQuestions->geometry(), QRect(2, 20, 491, 267));
  const int bar = form.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form.lvQuestions);
  // The client width inside the tiled bevel (two lines a side), less the scroll bar.
  EXPECT_EQ(form.lvQuestions->columnWidth(0), 491 - 4 - bar);
}

// Assistive technology reads the rows with their states: answered or not, the question on show;
// the row the keys stand on is the focused one; a row is pressed, never toggled.
TEST(QuestionBrowser, RowsAsAssistiveTechnologyReadsThem) {
  TQuestionBrowserForm form;
  form.Prepare(QRect(0, 0, 495, 323), SampleTexts(), 1);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.lvQuestions->setFocus();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.lvQuestions);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  ASSERT_EQ(list->childCount(), 4);
  EXPECT_EQ(list->child(0)->text(QAccessible::Name).toStdString(), "1. Первый вопрос");
  EXPECT_EQ(list->child(0)->text(QAccessible::Description).toStdString(), "Отвечен");
  EXPECT_EQ(list->child(1)->text(QAccessible::Description).toStdString(), "Не отвечен, текущий вопрос");
  EXPECT_TRUE(list->child(1)->state().selected);
  EXPECT_TRUE(list->child(1)->state().focused);
  EXPECT_FALSE(list->state().focused);
  EXPECT_EQ(list->focusChild(), list->child(1));
  QTest::keyClick(form.lvQuestions, Qt::Key_Down);
  EXPECT_TRUE(list->child(2)->state().focused);
  EXPECT_FALSE(list->child(1)->state().focused);
  QAccessibleActionInterface* action = list->child(3)->actionInterface();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(form.ChosenIndex(), 3);
}

TEST(QuestionBrowser, AnchorsFollowTheBounds) {
  TQuestionBrowserForm form;
  form.Prepare(QRect(0, 0, 595, 423), SampleTexts(), 0);
  EXPECT_EQ(form.btnClose->geometry(), QRect(515, 393, 75, 23));
  EXPECT_EQ(form.lvQuestions->geometry(), QRect(2, 20, 591, 367));
  EXPECT_EQ(form.Label1->geometry(), QRect(2, 2, 591, 18));
}

// The colour a row's text is drawn in: its darkest pixel, the others being blends of it with the
// background (the form's font is smoothed). Fails the test when a pixel is no such blend.
QRgb InkColour(TQuestionBrowserForm& form, int row, int* rightmostInk = nullptr) {
  const QImage image = form.lvQuestions->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect r = form.lvQuestions->visualItemRect(form.lvQuestions->topLevelItem(row));
  const QColor background(212, 208, 200);
  auto distance = [&](QColor c) {
    return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
           std::abs(c.blue() - background.blue());
  };
  QColor ink = background;
  std::vector<QColor> seen;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c(image.pixel(x, y));
      if (c == background) continue;
      seen.push_back(c);
      if (distance(c) > distance(ink)) ink = c;
      if (rightmostInk) *rightmostInk = std::max(*rightmostInk, x);
    }
  for (const QColor& c : seen) {
    // Each channel lies between the background's and the ink's (a little slack for rounding).
    auto between = [](int v, int a, int b) { return v >= std::min(a, b) - 2 && v <= std::max(a, b) + 2; };
    EXPECT_TRUE(between(c.red(), background.red(), ink.red()) && between(c.green(), background.green(), ink.green()) &&
                between(c.blue(), background.blue(), ink.blue()))
        << "row " << row << ": " << c.name().toStdString() << " is no blend of " << ink.name().toStdString();
  }
  return ink.rgb();
}

TEST(QuestionBrowser, DrawingRules) {
  TQuestionBrowserForm form;
  form.Prepare(QRect(0, 0, 495, 323), SampleTexts(), 1);
  form.show();
  form.btnClose->setFocus();  // no frame of the keys over the rows
  const QRgb grey = QColor(128, 128, 128).rgb(), dark = QColor(128, 0, 0).rgb(),
             black = QColor(0, 0, 0).rgb(), blue = QColor(0, 0, 255).rgb();
  EXPECT_EQ(InkColour(form, 0), grey);
  EXPECT_EQ(InkColour(form, 1), dark);
  EXPECT_EQ(InkColour(form, 2), black);
  // The row under the mouse is blue whatever its state.
  QTest::mouseMove(form.lvQuestions->viewport(), RowCentre(&form, 1));
  EXPECT_EQ(form.HotIndex(), 1);
  EXPECT_EQ(InkColour(form, 1), blue);
  EXPECT_EQ(InkColour(form, 2), black);
  // A long text is cut at the row's right edge.
  int rightmost = -1;
  InkColour(form, 3, &rightmost);
  EXPECT_EQ(rightmost, form.lvQuestions->columnWidth(0) - 1);
}

}  // namespace
}  // namespace velk
