/*
 * Drives the question browser dialog and checks its result, layout and painting. One test goes
 * through the blocking modal call and acts on the dialog from a timer; the others call Prepare on
 * a form of their own and inspect it directly. All of them feed on the same four sample rows,
 * which cover Cyrillic text, both values of the flag and a text too wide for the list. Painting is
 * checked by grabbing the list's pixels and reducing a row to the set of colours found in it.
 */
#include <gtest/gtest.h>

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

#include "gui/GuiText.h"
#include "gui/QuestionBrowser.h"
#include "tech/Text.h"

namespace velk {
namespace {

// Texts are handed over in CP1251, hence the conversion of the Cyrillic one; plain ASCII is the
// same in both encodings. The drawing test depends on the flags: row 0 (true) must come out grey
// and row 2 (false) black.
std::vector<TBrowserText> SampleTexts() {
  return {
      {Utf8ToCp1251("Первый вопрос"), true},
      {"Second question", false},
      {"Third question", false},
      {std::string(300, 'W'), true},
  };
}

// The point is in viewport coordinates, so mouse events must be sent to the viewport and not to
// the list itself.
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
      {"current row",
       [](TQuestionBrowserForm* f) {
         QTest::mouseClick(f->lvQuestions->viewport(), Qt::LeftButton, {}, RowCentre(f, 1));
       },
       1},
      {"below the rows, then escape",
       [](TQuestionBrowserForm* f) {
         // Four rows leave the bottom of the list empty, so a point 3 pixels above the viewport's
         // lower edge hits no item. Such a click must neither choose a row nor close the dialog.
         const QPoint below(10, f->lvQuestions->viewport()->height() - 3);
         QTest::mouseClick(f->lvQuestions->viewport(), Qt::LeftButton, {}, below);
         EXPECT_TRUE(f->isVisible());
         QTest::keyClick(f, Qt::Key_Escape);
       },
       -1},
  };
  for (const auto& c : cases) {
    bool acted = false;
    // Queued before the modal call, the action runs once that call spins its own event loop.
    // Capturing by reference works because the call returns only after the dialog has closed,
    // while acted and c are still alive.
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<TQuestionBrowserForm*>(QApplication::activeModalWidget());
      // A failed ASSERT leaves only this lambda, so acted stays false and the check after the call
      // reports the case by name.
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
  // The button keeps 5 pixels to the right edge and 7 to the bottom: 495 - 75 - 5 = 415 and 323 -
  // 23 - 7 = 293.
  EXPECT_EQ(form.btnClose->geometry(), QRect(415, 293, 75, 23));
  EXPECT_EQ(form.lvQuestions->geometry(), QRect(2, 20, 491, 267));
  // The column leaves room for a vertical scroll bar; its width depends on the style, so it is
  // asked for and not written as a number.
  const int bar = form.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form.lvQuestions);
  EXPECT_EQ(form.lvQuestions->columnWidth(0), 491 - bar);
}

// The form is 100 pixels wider and higher than in the previous test. The button must move by 100
// both ways with its size unchanged, while the list grows from 491 x 267 to 591 x 367 and its
// corner stays at (2, 20).
TEST(QuestionBrowser, AnchorsFollowTheBounds) {
  TQuestionBrowserForm form;
  form.Prepare(QRect(0, 0, 595, 423), SampleTexts(), 0);
  EXPECT_EQ(form.btnClose->geometry(), QRect(515, 393, 75, 23));
  EXPECT_EQ(form.lvQuestions->geometry(), QRect(2, 20, 591, 367));
  EXPECT_EQ(form.Label1->geometry(), QRect(2, 2, 591, 18));
}

// The set of colours drawn in a row of the list.
std::set<QRgb> RowColours(TQuestionBrowserForm& form, int row, int* rightmostInk = nullptr) {
  const QImage image = form.lvQuestions->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect r = form.lvQuestions->visualItemRect(form.lvQuestions->topLevelItem(row));
  std::set<QRgb> colours;
  // Pixels of this exact colour count as empty; whatever else is found in the row is ink.
  const QRgb background = QColor(212, 208, 200).rgb();
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y) | 0xff000000u;
      if (c == background) continue;
      colours.insert(c);
      // The maximum is taken with the value passed in, so the caller must set it first; -1 stands
      // for no ink found.
      if (rightmostInk) *rightmostInk = std::max(*rightmostInk, x);
    }
  return colours;
}

TEST(QuestionBrowser, DrawingRules) {
  TQuestionBrowserForm form;
  form.Prepare(QRect(0, 0, 495, 323), SampleTexts(), 1);
  form.show();
  const QRgb grey = QColor(128, 128, 128).rgb(), dark = QColor(128, 0, 0).rgb(),
             black = QColor(0, 0, 0).rgb(), blue = QColor(0, 0, 255).rgb();
  // Comparing whole sets means that one stray pixel of another colour, such as a smoothed glyph
  // edge, fails the check.
  EXPECT_EQ(RowColours(form, 0), std::set<QRgb>{grey});
  EXPECT_EQ(RowColours(form, 1), std::set<QRgb>{dark});
  EXPECT_EQ(RowColours(form, 2), std::set<QRgb>{black});
  // The row under the mouse is blue whatever its state.
  QTest::mouseMove(form.lvQuestions->viewport(), RowCentre(&form, 1));
  EXPECT_EQ(form.HotIndex(), 1);
  EXPECT_EQ(RowColours(form, 1), std::set<QRgb>{blue});
  EXPECT_EQ(RowColours(form, 2), std::set<QRgb>{black});
  // A long text is cut at the row's right edge.
  int rightmost = -1;
  RowColours(form, 3, &rightmost);
  EXPECT_EQ(rightmost, form.lvQuestions->columnWidth(0) - 1);
}

}  // namespace
}  // namespace velk
