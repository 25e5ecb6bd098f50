/*
 * Opens the results window on prepared or really computed results, works it by mouse, keys and
 * direct calls, and reads back its widgets, pixels and accessibility data. The fixture owns one
 * window at a time: Open builds it without showing it, which is enough for texts and geometry, and
 * Show is added where clicks, focus or painting matter. Each Open destroys the window before it,
 * so a reference from an earlier call must not be used again. The layout tests pin exact pixel
 * positions, and a change of the form's design has to be carried over to them.
 */
#include <gtest/gtest.h>
#include <QAccessible>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "LogCapture.h"
#include "ResultSamples.h"
#include "gui/controls/Bevels.h"
#include "gui/controls/ClassicControls.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/PaperViewer.h"
#include "gui/viewers/TestQuestionForm.h"
#include "gui/windows/DiagramColors.h"
#include "gui/windows/SessionResultForm.h"
#include "gui/windows/Shell.h"
#include "model/Section.h"
#include "session/Session.h"
#include "tech/Platform.h"
#include "tech/Text.h"

namespace velk {
namespace {

using testing::FullPolicy;
using testing::RegisterReviewClasses;
using testing::SampleQuestions;
using testing::SampleResult;
using testing::TRvQuestionForm;
using testing::TSampleQuestion;

// Texts read from widgets are QString, so expected ones are decoded here; texts put into a result
// go through Utf8ToCp1251 instead.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Closes every error box that opens while it lives and keeps its text: a handler's failure shows
// one, and a modal box would stop the test.
class TErrorBoxWatch {
 public:
  // A modal box runs an event loop of its own, in which this timer goes on firing; that is how the
  // box can be closed while the handler that opened it is still waiting. The connection ends with
  // the timer, so the captured pointer cannot outlive the object.
  TErrorBoxWatch() {
    Timer_.setInterval(20);
    QObject::connect(&Timer_, &QTimer::timeout, [this] {
      // The cast gives null both when no modal window is open and when it is something other than
      // a message box; neither is touched.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Texts.push_back(box->text());
        box->reject();
      }
    });
    Timer_.start();
  }
  std::vector<QString> Texts;

 private:
  QTimer Timer_;
};

// Counts the close requests the shell receives and keeps them from closing anything.
class TCloseCounter : public QObject {
 public:
  int Count = 0;

 protected:
  // Both steps are needed: a close event starts out accepted, so ignore refuses the close, and
  // returning true keeps the event from the shell's own handler.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    ++Count;
    event->ignore();
    return true;
  }
};

class ResultForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReviewClasses(); }
  // The failure message is static and could be left over from a test that stopped early. A shell
  // is made only when the process has no main form yet, so Shell can stay null; tests that need
  // their own shell assert it.
  void SetUp() override {
    TRvQuestionForm::FailAfterShow.clear();
    if (!MainForm()) Shell = std::make_unique<TMainForm>();
  }
  // The window goes before the shell. Windows that scheduled their own deletion are freed in
  // between, which takes an explicit flush because processEvents does not deliver deferred
  // deletions.
  void TearDown() override {
    Form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Shell.reset();
  }

  // The result and the question list both end with this call, so the window must not go on
  // referring to them.
  TvkSessionResultForm& Open(std::unique_ptr<TvkStudentSessionResult> result, size_t questions,
                             bool standalone = false) {
    const auto list = SampleQuestions(questions);
    Form = std::make_unique<TvkSessionResultForm>();
    // The fixture's pointer owns the window; if closing deleted it as well, it would be freed
    // twice.
    Form->setAttribute(Qt::WA_DeleteOnClose, false);
    // The third argument turns on the product line with its link.
    Form->ShowResult(*result, list, true, standalone);
    return *Form;
  }
  // The question count comes from the samples, so it agrees with the number of question results,
  // which the window insists on when it shows questions.
  TvkSessionResultForm& Open(const TvkStudentResultPolicy& policy, const std::vector<std::string>& sections,
                             const std::vector<TSampleQuestion>& samples, bool standalone = false) {
    return Open(SampleResult(policy, sections, samples), samples.size(), standalone);
  }
  // Runs the pending events so that the show, layout and paint work is done before a test clicks
  // or grabs a picture.
  TvkSessionResultForm& Show(TvkSessionResultForm& form) {
    form.show();
    QApplication::processEvents();
    return form;
  }

  std::unique_ptr<TMainForm> Shell;
  std::unique_ptr<TvkSessionResultForm> Form;
};

// Three sections: A holds questions 0 and 1, B 2 and 3, C 4.
const std::vector<std::string> kSections = {"Раздел A", "Раздел B", "Раздел C"};
// Each entry is weight, section, score. Together they cover right, half right, unanswered, wrong
// and right again, and earn 3 points of 8.
const std::vector<TSampleQuestion> kQuestions = {{1, 0, 1.0f}, {2, 0, 0.5f}, {1, 1, -1.0f}, {3, 1, 0.0f}, {1, 2, 1.0f}};

// What a person sees: the tabs, the summary's values, the review's controls and figures, the
// table's columns.
std::set<std::string> Shown(TvkSessionResultForm& f) {
  // Visibility is read with isHidden, which tells whether a widget was itself switched off.
  // isVisible would be false for everything here, as the window need not be on screen and its
  // other pages are not current.
  std::set<std::string> shown;
  const std::pair<const char*, QWidget*> summary[] = {
      {"user", f.edtUserName},      {"group", f.edtGroupName}, {"test", f.edtTestName}, {"date", f.edtRegDate},
      {"part", f.edtPartRight},     {"chart", f.pbxChart},     {"mark", f.edtMark},     {"count", f.edtQuestionCount},
      {"points", f.edtWeightRight}, {"bevel2", f.Bevel2},      {"about", f.lblAbout},
  };
  for (const auto& [name, w] : summary)
    if (!w->isHidden()) shown.insert(name);
  // The controls of the questions page count only where the page is there.
  const std::pair<const char*, QWidget*> questions[] = {
      {"userAnswer", f.sbUserAnswer},        {"rightAnswer", f.sbRightAnswer},   {"filter", f.cbxSections},
      {"qWeight", f.lblQuestionWeight},      {"qSection", f.lblQuestionSection}, {"qMark", f.lblQuestionPartRight},
      {"qPoints", f.lblQuestionWeightRight},
  };
  if (f.pgcResults->isTabVisible(1))
    for (const auto& [name, w] : questions)
      if (!w->isHidden()) shown.insert(name);
  // Titles go with their values.
  const std::pair<QWidget*, QWidget*> pairs[] = {
      {f.lblUserName, f.edtUserName},
      {f.lblGroupName, f.edtGroupName},
      {f.lblPartRight, f.edtPartRight},
      {f.lblMark, f.edtMark},
      {f.lblWeightRight, f.edtWeightRight},
      {f.lblSections, f.cbxSections},
      {f.lblQuestionWeightTitle, f.lblQuestionWeight},
      {f.lblQuestionSectionTitle, f.lblQuestionSection},
      {f.lblQuestionPartRightTitle, f.lblQuestionPartRight},
      {f.lblQuestionWeightRightTitle, f.lblQuestionWeightRight},
  };
  // A caption left standing without its value, or the reverse, fails here, so each caller checks
  // the pairs without listing them.
  for (const auto& [title, value] : pairs) EXPECT_EQ(title->isHidden(), value->isHidden());
  if (f.pgcResults->isTabVisible(1)) shown.insert("tab:questions");
  if (f.pgcResults->isTabVisible(2)) {
    shown.insert("tab:sections");
    for (int i = 0; i < f.lvSections->columnCount(); ++i)
      shown.insert("col:" + f.lvSections->headerItem()->text(i).toStdString());
  }
  return shown;
}

// ResultsAvailable is on from the start because the window refuses a result without it; the
// members passed in are switched on one by one over a default policy.
TvkStudentResultPolicy Policy(std::initializer_list<bool TvkStudentResultPolicy::*> on) {
  TvkStudentResultPolicy p;
  p.ResultsAvailable = true;
  for (auto field : on) p.*field = true;
  return p;
}

using P = TvkStudentResultPolicy;

// Every switch alone and in the combinations the layout depends on: what is shown and where the
// gaps close.
TEST_F(ResultForm, VisibilityAndCompactionFollowThePolicy) {
  // What stays on the summary under each policy below. A case adds its extras, and the whole sets
  // are compared, so a widget that shows without permission fails just like a missing one.
  const std::set<std::string> base = {"user", "group", "test", "date", "count", "about"};
  struct Case {
    const char* what;
    TvkStudentResultPolicy policy;
    std::set<std::string> extra;
    std::function<void(TvkSessionResultForm&)> geometry;
  };
  const Case cases[] = {
      {"only results",
       Policy({}),
       {},
       [](TvkSessionResultForm& f) {
         // No part right, no mark: the bottom rows move up by the distance of the two bevels.
         EXPECT_EQ(f.edtQuestionCount->y(), 160);
         // The question count keeps 16 pixels below the last bevel: 144 + 16 = 160 here, 232 + 16
         // = 248 when Bevel2 is shown. The points row follows 24 pixels further down.
         EXPECT_EQ(f.lblWeightRight->y(), 184);
         EXPECT_EQ(f.Bevel1->geometry(), QRect(8, 144, 623, 9));
       }},
      {"part right",
       Policy({&P::TotalPartRightAvailable}),
       {"part", "chart", "bevel2"},
       [](TvkSessionResultForm& f) {
         // With the chart on the left the bevel starts at 258 and is 373 wide; without it, at 8
         // and 623 wide. Its right end stays at 631 both times.
         EXPECT_EQ(f.Bevel1->geometry(), QRect(258, 144, 373, 9));
         EXPECT_EQ(f.Bevel2->y(), 232);
         EXPECT_EQ(f.edtQuestionCount->y(), 248);
       }},
      {"weight right",
       Policy({&P::TotalWeightRightAvailable}),
       {"points"},
       [](TvkSessionResultForm& f) { EXPECT_EQ(f.edtWeightRight->y(), 184); }},
      {"mark",
       Policy({&P::TotalMarkAvailable}),
       {"mark", "bevel2"},
       [](TvkSessionResultForm& f) {
         // The mark takes the part right's row and Bevel2 the mark's.
         EXPECT_EQ(f.edtMark->y(), 160);
         EXPECT_EQ(f.lblMark->y(), 160);
         // The row that closes up is 40 pixels high: Bevel2 rises from 232 to 192 and the question
         // count from 248 to 208.
         EXPECT_EQ(f.Bevel2->y(), 192);
         EXPECT_EQ(f.edtQuestionCount->y(), 208);
         EXPECT_EQ(f.edtWeightRight->y(), 232);
       }},
      {"part right and mark",
       Policy({&P::TotalPartRightAvailable, &P::TotalMarkAvailable}),
       {"part", "chart", "mark", "bevel2"},
       [](TvkSessionResultForm& f) {
         EXPECT_EQ(f.edtMark->y(), 192);
         EXPECT_EQ(f.edtQuestionCount->y(), 248);
       }},
      {"question results",
       Policy({&P::QuestionResultsAvailable}),
       {"tab:questions"},
       [](TvkSessionResultForm& f) {
         // No toggles: the question grows up to their top; no figures: the control strip gives
         // the question its upper 41 pixels.
         EXPECT_EQ(f.pnlQuestion->y(), 61);
         EXPECT_EQ(f.pnlControl->height(), 82 - 41);
         // QRect::bottom is the last row inside the rectangle, hence the + 1. The gap of 11 pixels
         // must survive whatever height the strip gives up.
         EXPECT_EQ(f.pnlControl->y() - (f.pnlQuestion->geometry().bottom() + 1), 11);
         EXPECT_EQ(f.btnBack->y(), 52 - 41);
       }},
      {"question marks",
       Policy({&P::QuestionResultsAvailable, &P::QuestionPartRightAvailable}),
       {"tab:questions", "qMark"},
       [](TvkSessionResultForm& f) {
         // One figure: one row less, the mark moved down to the second row.
         EXPECT_EQ(f.pnlControl->height(), 82 - 14);
         // The second row sits at 22 in the full strip. Taking 14 pixels off the top puts it at 8.
         EXPECT_EQ(f.lblQuestionPartRight->pos(), QPoint(115, 22 - 14));
         EXPECT_EQ(f.pnlControl->y() - (f.pnlQuestion->geometry().bottom() + 1), 11);
       }},
      {"question weights",
       Policy({&P::QuestionResultsAvailable, &P::QuestionWeightAvailable}),
       {"tab:questions", "qWeight"},
       [](TvkSessionResultForm& f) {
         // Down to the section's row and left into the first column.
         EXPECT_EQ(f.lblQuestionWeightTitle->pos(), QPoint(11, 22 - 14));
         // The value moves from x 275, its place in the second column, to 115 in the first, as
         // nothing else is left there.
         EXPECT_EQ(f.lblQuestionWeight->pos(), QPoint(115, 22 - 14));
       }},
      {"question weights and marks",
       Policy({&P::QuestionResultsAvailable, &P::QuestionWeightAvailable, &P::QuestionPartRightAvailable}),
       {"tab:questions", "qWeight", "qMark", "qPoints"},
       [](TvkSessionResultForm& f) {
         // Two figures in the first column: nothing lost; the weight moved down to the section's row.
         EXPECT_EQ(f.pnlControl->height(), 82);
         EXPECT_EQ(f.lblQuestionPartRight->pos(), QPoint(115, 6));
         EXPECT_EQ(f.lblQuestionWeightRight->pos(), QPoint(115, 22));
         // The first column is occupied by the mark and the points, so the weight stays in the
         // second one and only drops from row 6 to row 22, left free by the section.
         EXPECT_EQ(f.lblQuestionWeight->pos(), QPoint(275, 22));
       }},
      {"right answers",
       Policy({&P::QuestionResultsAvailable, &P::QuestionRightAnswerAvailable}),
       {"tab:questions", "userAnswer", "rightAnswer"},
       [](TvkSessionResultForm& f) { EXPECT_EQ(f.pnlQuestion->y(), 83); }},
      {"section results", Policy({&P::SectionResultsAvailable}), {"tab:sections", "col:Название раздела"}, {}},
      {"section part right",
       Policy({&P::SectionResultsAvailable, &P::SectionPartRightAvailable}),
       {"tab:sections", "col:Название раздела", "col:Итог, %"},
       {}},
      {"section weights",
       Policy({&P::SectionResultsAvailable, &P::SectionWeightRightAvailable}),
       {"tab:sections", "col:Название раздела", "col:Набрано баллов", "col:Всего баллов"},
       {}},
      {"section question counts",
       Policy({&P::SectionResultsAvailable, &P::SectionQuestionCountAvailable}),
       {"tab:sections", "col:Название раздела", "col:Всего вопросов"},
       {}},
      {"section questions without question results",
       Policy({&P::SectionResultsAvailable, &P::SectionQuestionsAvailable}),
       {"tab:sections", "col:Название раздела"},
       {}},
      {"questions by section",
       Policy({&P::QuestionResultsAvailable, &P::SectionResultsAvailable, &P::SectionQuestionsAvailable}),
       {"tab:questions", "filter", "qSection", "tab:sections", "col:Название раздела"},
       [](TvkSessionResultForm& f) {
         // Section alone: in the second row, moved left into the first column.
         EXPECT_EQ(f.lblQuestionSection->pos(), QPoint(115, 22 - 14));
         // One item for all sections and one for each of the three.
         EXPECT_EQ(f.cbxSections->count(), 4);
       }},
      {"everything",
       FullPolicy(),
       {"part", "chart", "mark", "points", "bevel2", "tab:questions", "userAnswer", "rightAnswer", "filter", "qWeight",
        "qSection", "qMark", "qPoints", "tab:sections", "col:Название раздела", "col:Итог, %", "col:Набрано баллов",
        "col:Всего баллов", "col:Всего вопросов"},
       [](TvkSessionResultForm& f) {
         EXPECT_EQ(f.pnlControl->height(), 82);
         EXPECT_EQ(f.pnlQuestion->geometry(), QRect(8, 83, 623, 173));
         EXPECT_EQ(f.lblQuestionWeight->pos(), QPoint(275, 6));
         // Nothing is hidden, so these are the design positions the narrower cases are measured
         // against.
         EXPECT_EQ(f.lblQuestionSection->pos(), QPoint(275, 22));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each policy gets a fresh window, so no case depends on the layout another one left behind.
    TvkSessionResultForm& form = Open(c.policy, kSections, kQuestions);
    std::set<std::string> expected = base;
    expected.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(Shown(form), expected);
    // Cases that concern only the table's columns leave the function empty, and calling an empty
    // std::function would throw.
    if (c.geometry) c.geometry(form);
  }
}

TEST_F(ResultForm, SummaryFigures) {
  struct Case {
    double weightRight;
    int32_t weightTotal;
    const char* points;
  } cases[] = {{7.5, 12, "7.5 из 12"}, {7, 12, "7 из 12"}, {2.0 / 3, 3, "0.67 из 3"}, {0, 5, "0 из 5"}};
  for (const Case& c : cases) {
    auto result = SampleResult(FullPolicy(), kSections, kQuestions);
    // The figures are set over the ones SampleResult worked out and need not agree with the
    // questions: the summary has to show the stored totals.
    result->WeightRight = c.weightRight;
    result->WeightTotal = c.weightTotal;
    // 0.625 is exact in a float, so 62.5 percent is a true tie and tests the rounding rule itself.
    result->PartRight = 0.625f;
    result->Mark = Utf8ToCp1251("  хорошо \t");
    TvkSessionResultForm& form = Open(std::move(result), kQuestions.size());
    EXPECT_EQ(form.edtWeightRight->text(), U(c.points));
    // 62.5 rounds to the even 62; the mark is trimmed.
    EXPECT_EQ(form.edtPartRight->text(), QStringLiteral("62%"));
    EXPECT_EQ(form.edtMark->text(), U("хорошо"));
    EXPECT_EQ(form.edtUserName->text(), U("Иванов Пётр Сергеевич"));
    EXPECT_EQ(form.edtRegDate->text(), U("21 декабря 2026 г."));
    EXPECT_EQ(form.edtQuestionCount->text(), QStringLiteral("5"));
    // The values are edit fields made to look like labels: their text can be selected but not
    // changed.
    EXPECT_TRUE(form.edtTestName->isReadOnly());
    EXPECT_FALSE(form.edtTestName->hasFrame());
  }

  // Names of blanks only and an empty mark hide their rows; a missing first name leaves no gap.
  auto result = SampleResult(FullPolicy(), kSections, kQuestions);
  result->FirstName.clear();
  // With the first name empty, the last and the middle name must be joined by one blank, not two.
  result->MiddleName = "M";
  result->GroupName = " \t ";
  result->Mark = "  ";
  TvkSessionResultForm& form = Open(std::move(result), kQuestions.size());
  EXPECT_EQ(form.edtUserName->text(), U("Иванов M"));
  EXPECT_TRUE(form.edtGroupName->isHidden());
  EXPECT_TRUE(form.edtMark->isHidden());
  auto blank = SampleResult(FullPolicy(), kSections, kQuestions);
  blank->LastName = " ";
  blank->FirstName.clear();
  blank->MiddleName.clear();
  EXPECT_TRUE(Open(std::move(blank), kQuestions.size()).edtUserName->isHidden());
}

TEST(ResultTexts, DatesAndNumbersWhateverTheLocale) {
  const std::pair<double, const char*> dates[] = {
      {46377.5, "21 декабря 2026 г."},
      {45351, "29 февраля 2024 г."},
      {45352.99, "1 марта 2024 г."},
      {60, "28 февраля 1900 г."},
      {0, "30 декабря 1899 г."},
      {-1.5, "29 декабря 1899 г."},
      {-693593, "1 января 0001 г."},
      {2958465.9, "31 декабря 9999 г."},
      {2958466, "???"},
      {-693594, "???"},
      {std::nan(""), "???"},
      {INFINITY, "???"},
  };
  // Day 0 is 30 December 1899 and the fraction is the time of day, which is dropped towards zero:
  // -1.5 gives day -1, 29 December, where rounding down would give the 28th. The first and last
  // days of the years 1 to 9999 pass; one day beyond either end, or a value that is not finite,
  // gives question marks.
  for (const auto& [value, text] : dates) EXPECT_EQ(Cp1251ToUtf8(LongDateText(value)), text) << value;

  const std::tuple<double, const char*, const char*> numbers[] = {
      {0, "0.00", "0"},        {1, "1.00", "1"},        {7.5, "7.50", "7.5"}, {2.0 / 3, "0.67", "0.67"},
      {0.125, "0.13", "0.13"}, {2.675, "2.68", "2.68"}, {0.004, "0.00", "0"}, {1234.5, "1234.50", "1234.5"},
      {0.995, "1.00", "1"},
  };
  // 2.675 and 0.995 are stored slightly below their decimal values, so formatting the exact binary
  // number would give 2.67 and 0.99. The expected 2.68 and 1.00 demand rounding as the decimal
  // number reads, with halves going up.
  for (const auto& [value, two, atMost] : numbers) {
    EXPECT_EQ(TwoDecimalsText(value), two) << value;
    // The second form drops the zeros at the end and then a bare point: 7.50 becomes 7.5, 1.00
    // becomes 1, and 0.004 becomes 0.
    EXPECT_EQ(AtMostTwoDecimalsText(value), atMost) << value;
  }
  const std::pair<double, int64_t> percents[] = {{0.625, 62},   {0.375, 38},       {1, 100},     {0, 0},
                                                 {0.9975, 100}, {std::nan(""), 0}, {INFINITY, 0}};
  // Halves go to the even neighbour: 62.5 gives 62 and 37.5 gives 38. Values that are not finite
  // count as 0.
  for (const auto& [part, percent] : percents) EXPECT_EQ(RoundedPercent(part), percent) << part;
}

// The chart against the classic pie's points: the green slice grows clockwise from twelve o'clock.
// Qt draws the radials from angles in sixteenths of a degree and its own ellipse, so pixels are
// checked a few degrees off the edges and a few pixels inside the rim.
TEST_F(ResultForm, ChartAngles) {
  const QColor green(0, 224, 0), silver(192, 192, 192);
  // Turns a clock angle into a pixel: sine for x and minus cosine for y, as y grows downwards. The
  // centre of a 200 pixel box lies at 99.5, between two pixels, so 0 degrees at radius 90 gives
  // the pixel (100, 10).
  auto colourAt = [](const QImage& image, double clockDegrees, double radius) {
    const double a = clockDegrees * M_PI / 180;
    const int x = int(std::lround(99.5 + radius * std::sin(a)));
    const int y = int(std::lround(99.5 - radius * std::cos(a)));
    return QColor(image.pixel(x, y));
  };
  // Near the ends the slice snaps: 0.9975 would be 359.1 degrees but must fill the whole circle,
  // and 0.0035 would be about 1.3 degrees but must leave it empty. From 0.01 on there is a slice
  // again.
  struct Case {
    double part;
    double greenTo;  // the slice's end in degrees clockwise from twelve; 0: none, 360: all
  } cases[] = {{0.9975, 360}, {0.998, 360}, {0.003, 0},    {0.0035, 0}, {0.25, 90},
               {0.5, 180},    {0.6, 216},   {0.99, 356.4}, {0.01, 3.6}};
  // Degrees this close to an edge are not checked. For the part 0.01 the slice ends at 3.6, so no
  // degree counts as inside and only the silver from 7 degrees on is tested.
  constexpr double kTolerance = 3.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    auto result = SampleResult(Policy({&P::TotalPartRightAvailable}), kSections, kQuestions);
    result->PartRight = float(c.part);
    TvkSessionResultForm& form = Open(std::move(result), kQuestions.size());
    const QImage image = form.pbxChart->grab().toImage();
    ASSERT_EQ(image.size(), QSize(200, 200));
    // Two radii are read at each degree, one near the rim and one half way in, so that a ring or a
    // misplaced centre would show.
    for (double deg = 0; deg < 360; deg += 1) {
      const bool inside = deg > kTolerance && deg < c.greenTo - kTolerance;
      const bool outside = deg > c.greenTo + kTolerance && deg < 360 - kTolerance;
      // A full circle has no edges, so all degrees are checked, twelve o'clock included; an empty
      // one is likewise checked all round in the other branch.
      if (c.greenTo >= 360 ? true : inside) {
        EXPECT_EQ(colourAt(image, deg, 90), green) << deg;
        EXPECT_EQ(colourAt(image, deg, 45), green) << deg;
      } else if (c.greenTo <= 0 || outside) {
        EXPECT_EQ(colourAt(image, deg, 90), silver) << deg;
        EXPECT_EQ(colourAt(image, deg, 45), silver) << deg;
      }
    }
    // The black rim touches the box's edges.
    EXPECT_EQ(QColor(image.pixel(100, 0)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(0, 100)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(100, 199)), QColor(Qt::black));
  }
  // 0.25 exactly: a quarter from twelve to three o'clock.
  auto result = SampleResult(Policy({&P::TotalPartRightAvailable}), kSections, kQuestions);
  result->PartRight = 0.25f;
  const QImage quarter = Open(std::move(result), kQuestions.size()).pbxChart->grab().toImage();
  // The three points are far from any edge. The one at 315 degrees would be green if the slice
  // grew anticlockwise.
  EXPECT_EQ(colourAt(quarter, 45, 60), green);
  EXPECT_EQ(colourAt(quarter, 135, 60), silver);
  EXPECT_EQ(colourAt(quarter, 315, 60), silver);
}

TEST_F(ResultForm, ReviewShowsTheAnswerAskedFor) {
  TvkSessionResultForm& form = Show(Open(FullPolicy(), kSections, kQuestions));
  // Fetches the viewer anew at each call, since moving on can replace it, and checks on the way
  // that it is read-only and sits in the question panel.
  auto answer = [&form]() -> QString {
    if (!form.Viewer()) return QStringLiteral("<none>");
    auto* viewer = dynamic_cast<TRvQuestionForm*>(form.Viewer());
    EXPECT_NE(viewer, nullptr);
    EXPECT_TRUE(form.Viewer()->ReadOnly());
    EXPECT_EQ(form.Viewer()->parentWidget(), form.pnlQuestion);
    return viewer ? viewer->Answer->text() : QString();
  };
  EXPECT_EQ(form.CurrentIndex(), 0);
  // SampleResult names its states by question number, so the text tells both which question is on
  // show and whose answer it is.
  EXPECT_EQ(answer(), QStringLiteral("user 1"));
  EXPECT_EQ(form.lblQuestionOrdinal->text(), U("Вопрос 1 из 5"));
  EXPECT_EQ(form.lblQuestionSection->text(), U("Раздел A"));
  EXPECT_TRUE(form.sbUserAnswer->isChecked());
  // The two buttons act as a pair: pressing one has to release the other and change the answer on
  // show without leaving the question.
  QTest::mouseClick(form.sbRightAnswer, Qt::LeftButton);
  EXPECT_TRUE(form.ShowRightAnswer());
  EXPECT_FALSE(form.sbUserAnswer->isChecked());
  EXPECT_EQ(answer(), QStringLiteral("right 1"));
  // Moving on keeps showing right answers.
  form.actForward->trigger();
  EXPECT_EQ(answer(), QStringLiteral("right 2"));
  QTest::mouseClick(form.sbUserAnswer, Qt::LeftButton);
  EXPECT_EQ(answer(), QStringLiteral("user 2"));
  // Question 2: weight 2, half right.
  EXPECT_EQ(form.lblQuestionPartRight->text(), QStringLiteral("50%"));
  EXPECT_EQ(form.lblQuestionWeight->text(), QStringLiteral("2"));
  // Weight 2 times a score of 0.5. The figures of a question keep both decimals, unlike the
  // summary, which drops zeros at the end.
  EXPECT_EQ(form.lblQuestionWeightRight->text(), QStringLiteral("1.00"));
  // Question 3 was not answered: its empty answer, 0% and no points.
  QTest::keyClick(form.windowHandle(), Qt::Key_F3);
  EXPECT_EQ(form.CurrentIndex(), 2);
  // An unanswered sample has no user answer in its result, so the window falls back on the empty
  // one.
  EXPECT_EQ(answer(), QStringLiteral("empty"));
  EXPECT_EQ(form.lblQuestionPartRight->text(), QStringLiteral("0%"));
  EXPECT_EQ(form.lblQuestionWeightRight->text(), QStringLiteral("0.00"));
  EXPECT_EQ(form.lblQuestionSection->text(), U("Раздел B"));
  // F2 steps back as F3 stepped forward. The keys are sent to the window, not to a particular
  // widget.
  QTest::keyClick(form.windowHandle(), Qt::Key_F2);
  EXPECT_EQ(form.CurrentIndex(), 1);
  EXPECT_TRUE(form.lblError->isHidden());
}

// A real attempt of choice questions: the review shows the student's choice and the right one
// through the choice viewer, read-only.
TEST_F(ResultForm, ChoiceQuestionReview) {
  // This result is computed by the session, not by SampleResult, so it also shows that the window
  // copes with states of a real question type.
  testing::TChoiceAttempt attempt = testing::RunChoiceAttempt(FullPolicy());
  Form = std::make_unique<TvkSessionResultForm>();
  Form->setAttribute(Qt::WA_DeleteOnClose, false);
  Form->ShowResult(*attempt.Result, attempt.Questions, false, false);
  TvkSessionResultForm& form = Show(*Form);
  // Collects the checked options and, for each option, checks that its button is disabled and its
  // paper has the colour that matches its state.
  auto selected = [&form] {
    auto* viewer = dynamic_cast<TTestQuestionForm*>(form.Viewer());
    EXPECT_NE(viewer, nullptr);
    std::vector<int> checked;
    // An EXPECT does not stop the test, and a lambda that returns a value cannot use ASSERT, so a
    // missing viewer has to be left here by hand.
    if (!viewer) return checked;
    for (size_t i = 0; i < viewer->AnswerButtons.size(); ++i) {
      EXPECT_FALSE(viewer->AnswerButtons[i]->isEnabled());
      const bool on = viewer->AnswerButtons[i]->isChecked();
      EXPECT_EQ(viewer->AnswerViewers[i]->Color(),
                on ? TTestQuestionForm::SelectedColor() : TTestQuestionForm::UnselectedColor());
      if (on) checked.push_back(int(i));
    }
    return checked;
  };
  // The second question was answered with option 2; option 0 is right.
  form.actForward->trigger();
  EXPECT_EQ(selected(), (std::vector<int>{2}));
  EXPECT_EQ(form.lblQuestionPartRight->text(), QStringLiteral("0%"));
  QTest::mouseClick(form.sbRightAnswer, Qt::LeftButton);
  EXPECT_EQ(selected(), (std::vector<int>{0}));
  // The fourth was not answered: nothing selected, the right answer still there.
  form.actForward->trigger();
  // Two steps lead from the second question to the fourth. The window still shows right answers,
  // so option 0 here is the fourth question's right one, not a selection carried over from the
  // second.
  form.actForward->trigger();
  EXPECT_EQ(selected(), (std::vector<int>{0}));
  QTest::mouseClick(form.sbUserAnswer, Qt::LeftButton);
  EXPECT_EQ(selected(), (std::vector<int>{}));
  EXPECT_EQ(form.lblQuestionWeightRight->text(), QStringLiteral("0.00"));
  // A click on an option of a read-only viewer changes nothing.
  auto* viewer = dynamic_cast<TTestQuestionForm*>(form.Viewer());
  ASSERT_NE(viewer, nullptr);
  // The click goes to the paper of the option, not to its disabled button, since an editable
  // viewer could take either.
  QTest::mouseClick(viewer->AnswerViewers[1], Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(selected(), (std::vector<int>{}));
}

TEST_F(ResultForm, QuestionsThatCannotBeShownShowWhy) {
  auto result = SampleResult(FullPolicy(), kSections, kQuestions);
  auto questions = SampleQuestions(kQuestions.size());
  auto orphan = std::make_unique<testing::TRvOrphanQuestion>();
  // Only the viewer is missing: the class derives from TRvQuestion and accepts the same states, so
  // the answers in the result still fit it.
  questions[1] = std::move(orphan);
  Form = std::make_unique<TvkSessionResultForm>();
  Form->setAttribute(Qt::WA_DeleteOnClose, false);
  Form->ShowResult(*result, questions, false, false);
  TvkSessionResultForm& form = Show(*Form);
  EXPECT_TRUE(form.lblError->isHidden());
  // No viewer class: the window's own message in place of the question, its cause in the log.
  {
    // The capture lives for this one step, so the cause must have been logged by this very move.
    testing::TLogCapture log;
    form.actForward->trigger();
    EXPECT_TRUE(log.Has({"results window, showing the question", "Can't find class"}))
        << ::testing::PrintToString(log.Lines);
  }
  EXPECT_EQ(form.Viewer(), nullptr);
  EXPECT_FALSE(form.lblError->isHidden());
  EXPECT_EQ(form.lblError->text(), U("Ошибка при отображении вопроса."));
  // A viewer that fails once shown: its own message, and it is gone.
  TRvQuestionForm::FailAfterShow = Utf8ToCp1251("Сбой показа");
  form.actForward->trigger();
  // A viewer that failed half way must not stay: its remains would lie under the message.
  EXPECT_EQ(form.Viewer(), nullptr);
  EXPECT_EQ(form.lblError->text(), U("Сбой показа"));
  // The step counts although the question could not be shown; otherwise the user would be stuck in
  // front of it.
  EXPECT_EQ(form.CurrentIndex(), 2);
  // Navigation goes on working.
  TRvQuestionForm::FailAfterShow.clear();
  // Success has to hide the message again as well as create a viewer.
  form.actForward->trigger();
  EXPECT_NE(form.Viewer(), nullptr);
  EXPECT_TRUE(form.lblError->isHidden());
  EXPECT_EQ(form.lblQuestionOrdinal->text(), U("Вопрос 4 из 5"));
}

TEST_F(ResultForm, OneSectionShowsNeitherTableNorFilter) {
  const TvkSessionResultForm& form = Open(FullPolicy(), {"Единственный"}, {{1, 0, 1.0f}, {2, 0, 0.5f}, {1, 0, -1.0f}});
  // The policy allows all section figures, so it is the single section alone that hides them.
  EXPECT_FALSE(form.SectionsShown());
  EXPECT_FALSE(form.pgcResults->isTabVisible(2));
  EXPECT_TRUE(form.cbxSections->isHidden());
  EXPECT_TRUE(form.lblQuestionSection->isHidden());
  EXPECT_TRUE(form.pgcResults->isTabVisible(1));
}

TEST_F(ResultForm, SectionFilterMovesTheReview) {
  TvkSessionResultForm& form = Show(Open(FullPolicy(), kSections, kQuestions));
  // A handler that fails shows a box instead of throwing into the test, so the absence of boxes is
  // checked at the end.
  TErrorBoxWatch errors;
  // Setting the index in code does not emit activated, which Qt keeps for choices made by the
  // user, so the signal is sent by hand. Item 0 means all sections and item n the section n - 1.
  auto choose = [&form](int item) {
    form.cbxSections->setCurrentIndex(item);
    emit form.cbxSections->activated(item);
  };
  // Works out the cell borders with the function and weights the diagram is expected to use, then
  // clicks half way between two of them. The list has one border more than there are cells, which
  // makes cell + 1 valid for the last one.
  auto clickCell = [&form](int cell) {
    std::vector<int32_t> weights;
    for (const auto& q : kQuestions) weights.push_back(q.Weight);
    const std::vector<int> lefts = DiagramCellLefts(weights, form.pbxDiagram->width());
    QTest::mouseClick(form.pbxDiagram, Qt::LeftButton, {}, QPoint((lefts[cell] + lefts[cell + 1]) / 2, 8));
  };
  // Holds one action and the state expected after it; a filter of -1 means all sections.
  struct Step {
    const char* what;
    std::function<void()> act;
    int current, filter;
    bool back, forward;
  };
  // The steps share one window and each starts where the one before ended, so they cannot be
  // reordered. Choosing section A from question 4 goes back to 1, the nearest of its questions 0
  // and 1; choosing B from there goes on to 2, its first.
  const Step steps[] = {
      {"start", [] {}, 0, -1, false, true},
      {"to the last", [&] { clickCell(4); }, 4, -1, true, false},
      {"a section all before: back to its nearest", [&] { choose(1); }, 1, 0, true, false},
      {"a section after: its first", [&] { choose(2); }, 2, 1, false, true},
      {"forward inside it", [&] { form.actForward->trigger(); }, 3, 1, true, false},
      {"the same section again", [&] { choose(2); }, 3, 1, true, false},
      {"a grey cell resets the filter", [&] { clickCell(0); }, 0, -1, false, true},
      {"the current cell does nothing", [&] { clickCell(0); }, 0, -1, false, true},
      {"a section whose question is current stays", [&] { choose(1); }, 0, 0, false, true},
      {"all sections", [&] { choose(0); }, 0, -1, false, true},
      {"outside every cell", [&] { QTest::mouseClick(form.pbxDiagram, Qt::LeftButton, {}, QPoint(-1, 8)); }, 0, -1,
       false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(form.CurrentIndex(), s.current);
    EXPECT_EQ(form.SectionFilter(), s.filter);
    // The list has the item for all sections in front, so filter -1 is item 0 and section 1 is
    // item 2.
    EXPECT_EQ(form.cbxSections->currentIndex(), s.filter + 1);
    EXPECT_EQ(form.actBack->isEnabled(), s.back);
    // At question 3 with the filter on B this is false although question 4 exists: the steps stop
    // at the end of the filtered section.
    EXPECT_EQ(form.actForward->isEnabled(), s.forward);
    // The number counts among all five questions, whatever the filter.
    EXPECT_EQ(form.lblQuestionOrdinal->text(), U("Вопрос %1 из 5").arg(s.current + 1));
  }
  EXPECT_TRUE(errors.Texts.empty());
}

// Cells in the filter are filled by their result, the others only outlined; the current one is
// framed.
TEST_F(ResultForm, DiagramCells) {
  // With results shown, green is right, yellow partly right, red wrong and grey unanswered. With
  // results hidden, every answered question is the same blue, so the diagram gives no mark away.
  const struct {
    const char* what;
    bool partRight;
    int filter;
    std::vector<QColor> fills;  // invalid: outlined only
  } cases[] = {
      {"results shown",
       true,
       -1,
       {QColor(0, 224, 0), QColor(255, 255, 0), QColor(128, 128, 128), QColor(224, 0, 0), QColor(0, 224, 0)}},
      {"results hidden",
       false,
       -1,
       {QColor(0, 0, 255), QColor(0, 0, 255), QColor(128, 128, 128), QColor(0, 0, 255), QColor(0, 0, 255)}},
      {"filtered to B", true, 1, {QColor(), QColor(), QColor(128, 128, 128), QColor(224, 0, 0), QColor()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TvkStudentResultPolicy policy = FullPolicy();
    policy.QuestionPartRightAvailable = c.partRight;
    TvkSessionResultForm& form = Show(Open(policy, kSections, kQuestions));
    // Choosing B also moves the review to question 2, so in the filtered case the framed cell is
    // one inside the filter and has a fill to test.
    if (c.filter >= 0) {
      form.cbxSections->setCurrentIndex(c.filter + 1);
      emit form.cbxSections->activated(c.filter + 1);
    }
    const QImage image = form.pbxDiagram->grab().toImage();
    std::vector<int32_t> weights;
    for (const auto& q : kQuestions) weights.push_back(q.Weight);
    // The borders depend on the width, so they are taken from the picture that is being examined.
    const std::vector<int> lefts = DiagramCellLefts(weights, image.width());
    const int h = image.height();
    for (size_t i = 0; i < kQuestions.size(); ++i) {
      SCOPED_TRACE(i);
      const int left = lefts[i] + 1, right = lefts[i + 1] - 2;  // the cell's first and last column
      const int mid = (left + right) / 2;
      // From the outside in: the dark red frame, a line of background, then the fill. The frame is
      // read at the left side and at the top row.
      if (int(i) == form.CurrentIndex()) {
        EXPECT_EQ(QColor(image.pixel(left, h / 2)), QColor(128, 0, 0));
        EXPECT_EQ(QColor(image.pixel(left + 1, 1)), QColor(128, 0, 0));
        EXPECT_EQ(QColor(image.pixel(left + 2, h / 2)), ButtonFaceColor());
        EXPECT_EQ(QColor(image.pixel(mid, h / 2)), c.fills[i]);
      } else if (c.fills[i].isValid()) {
        // Two opposite corners and the middle: the fill has to reach from row 1 to the last row
        // but one.
        EXPECT_EQ(QColor(image.pixel(left, 1)), c.fills[i]);
        EXPECT_EQ(QColor(image.pixel(right, h - 2)), c.fills[i]);
        EXPECT_EQ(QColor(image.pixel(mid, h / 2)), c.fills[i]);
      } else {
        // Left, top and bottom are grey while the middle is background, which tells an outline
        // from a grey fill.
        EXPECT_EQ(QColor(image.pixel(left, h / 2)), QColor(128, 128, 128));
        EXPECT_EQ(QColor(image.pixel(mid, 1)), QColor(128, 128, 128));
        EXPECT_EQ(QColor(image.pixel(mid, h - 2)), QColor(128, 128, 128));
        EXPECT_EQ(QColor(image.pixel(mid, h / 2)), ButtonFaceColor());
      }
      // The gap between cells and the rows above and below are the background.
      EXPECT_EQ(QColor(image.pixel(lefts[i], h / 2)), ButtonFaceColor());
      EXPECT_EQ(QColor(image.pixel(mid, 0)), ButtonFaceColor());
    }
  }
}

// Four sections whose columns order them differently, with ties.
TEST_F(ResultForm, SortingByEachColumnBothWays) {
  // Part right 50, 100, 50, 0; points 1, 3, 2, 0; weights 2, 3, 4, 1; questions 2, 1, 2, 1.
  const std::vector<TSampleQuestion> questions = {{1, 0, 1.0f}, {1, 0, 0.0f}, {3, 1, 1.0f},
                                                  {2, 2, 1.0f}, {2, 2, 0.0f}, {1, 3, -1.0f}};
  TvkSessionResultForm& form = Show(Open(FullPolicy(), {"S0", "S1", "S2", "S3"}, questions));
  ASSERT_EQ(form.lvSections->columnCount(), 5);
  // Reads the digit after the S of each name, so the list gives the original section numbers in
  // their present order.
  auto order = [&form] {
    std::vector<int> names;
    for (int i = 0; i < form.lvSections->topLevelItemCount(); ++i)
      names.push_back(form.lvSections->topLevelItem(i)->text(0).mid(1).toInt());
    return names;
  };
  // Clicks ten pixels inside the column's left edge, away from the border, where a header is
  // dragged to change widths.
  auto clickHeader = [&form](int column) {
    QHeaderView* header = form.lvSections->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
  };
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(form.lvSections->topLevelItem(0)->text(1), QStringLiteral("50"));
  EXPECT_EQ(form.lvSections->topLevelItem(1)->text(2), QStringLiteral("3.00"));
  // A second click on a column turns its order round. The first click on a column of figures sorts
  // downwards, while coming back to the names sorts upwards. Ties keep the order of the sections
  // both ways: S0 and S2 with 50 percent each stand as 0, 2 in both sorts of column 1.
  const struct {
    int column;
    bool ascending;
    std::vector<int> order;
  } steps[] = {
      {0, false, {3, 2, 1, 0}}, {1, false, {1, 0, 2, 3}}, {1, true, {3, 0, 2, 1}}, {2, false, {1, 2, 0, 3}},
      {2, true, {3, 0, 2, 1}},  {3, false, {2, 1, 0, 3}}, {3, true, {3, 0, 1, 2}}, {4, false, {0, 2, 1, 3}},
      {4, true, {1, 3, 0, 2}},  {0, true, {0, 1, 2, 3}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.column);
    clickHeader(s.column);
    EXPECT_EQ(form.SortColumn(), s.column);
    EXPECT_EQ(form.SortAscending(), s.ascending);
    EXPECT_EQ(order(), s.order);
    // Only the sorted column has an arrow, so the old one must lose its own when the sorting
    // moves.
    for (int i = 0; i < form.lvSections->columnCount(); ++i)
      EXPECT_EQ(form.lvSections->headerItem()->icon(i).isNull(), i != s.column) << i;
  }
  // Rows are never selected.
  QTest::mouseClick(form.lvSections->viewport(), Qt::LeftButton, {},
                    form.lvSections->visualItemRect(form.lvSections->topLevelItem(3)).center());
  EXPECT_TRUE(form.lvSections->selectedItems().isEmpty());
}

// A row leads to its section's questions, but only where there is a questions page: without
// question results a row takes neither hover nor clicks (it would lead to a page that is not
// there and fail on a filter without questions).
TEST_F(ResultForm, RowClickOnlyWithAQuestionsPage) {
  for (const bool questionPage : {true, false}) {
    SCOPED_TRACE(questionPage);
    // Only the switch for question results differs between the two rounds, so a difference in
    // behaviour comes from the questions page alone.
    TvkStudentResultPolicy policy = Policy({&P::SectionResultsAvailable, &P::SectionQuestionsAvailable});
    policy.QuestionResultsAvailable = questionPage;
    TvkSessionResultForm& form = Show(Open(policy, kSections, kQuestions));
    TErrorBoxWatch errors;
    form.pgcResults->setCurrentWidget(form.tsSections);
    QWidget* viewport = form.lvSections->viewport();
    const QPoint row = form.lvSections->visualItemRect(form.lvSections->topLevelItem(1)).center();
    // The move is built and sent directly, which keeps the hover check independent of where the
    // real pointer is.
    QMouseEvent move(QEvent::MouseMove, QPointF(row), viewport->mapToGlobal(QPointF(row)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    EXPECT_EQ(form.RowsClickable(), questionPage);
    // -1 stands for no row under the mouse.
    EXPECT_EQ(form.HotRow(), questionPage ? 1 : -1);
    EXPECT_EQ(viewport->cursor().shape(), questionPage ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row);
    QApplication::processEvents();
    EXPECT_TRUE(errors.Texts.empty()) << (errors.Texts.empty() ? "" : errors.Texts[0].toStdString());
    if (questionPage) {
      EXPECT_EQ(form.pgcResults->currentWidget(), form.tsQuestions);
      // Row 1 is section B: filter 1, item 2 in the list because of the item for all sections, and
      // question 2 as the first of B.
      EXPECT_EQ(form.SectionFilter(), 1);
      EXPECT_EQ(form.cbxSections->currentIndex(), 2);
      EXPECT_EQ(form.CurrentIndex(), 2);
    } else {
      EXPECT_EQ(form.pgcResults->currentWidget(), form.tsSections);
      EXPECT_EQ(form.SectionFilter(), -1);
      // Without question results no question is ever made current.
      EXPECT_EQ(form.CurrentIndex(), -1);
    }
    // Leaving must clear the hover in both rounds, also after the click has switched to another
    // page.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(form.HotRow(), -1);
  }
}

// A clicked row never looks selected: neither a fill nor a focus frame stays on it, whether the
// click led to the questions page and back or did nothing.
TEST_F(ResultForm, AClickedRowNeverLooksSelected) {
  for (const bool questionPage : {true, false}) {
    SCOPED_TRACE(questionPage);
    TvkStudentResultPolicy policy = Policy({&P::SectionResultsAvailable, &P::SectionQuestionsAvailable});
    policy.QuestionResultsAvailable = questionPage;
    TvkSessionResultForm& form = Show(Open(policy, kSections, kQuestions));
    form.pgcResults->setCurrentWidget(form.tsSections);
    QWidget* viewport = form.lvSections->viewport();
    const QRect row = form.lvSections->visualItemRect(form.lvSections->topLevelItem(1));
    // The strip takes the whole width of the table, so a mark on any column or beyond the last one
    // is compared too.
    const QRect strip(0, row.top(), viewport->width(), row.height());
    // Taken before the click and without focus; this is how the row has to look again at the end.
    const QImage before = viewport->grab(strip).toImage();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row.center());
    QApplication::processEvents();
    form.pgcResults->setCurrentWidget(form.tsSections);
    // Removes the hover look, which would otherwise make the pictures differ for a reason that is
    // not tested here.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    // A focus frame is painted only while the table has the focus, so it is given back before the
    // second picture.
    form.lvSections->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(viewport->grab(strip).toImage(), before);
    EXPECT_TRUE(form.lvSections->selectedItems().isEmpty());
  }
}

// Without the mouse: Ctrl+Tab turns the pages wherever the focus is (also on "Закрыть"), Tab
// reaches the answer buttons and the product link, Enter on a section's row opens its questions.
// Assistive technology reads each value with its caption, the diagram's cells and the table's
// rows, which offer no toggling.
TEST_F(ResultForm, KeysAndNamesWithoutTheMouse) {
  TvkSessionResultForm& form = Show(Open(FullPolicy(), kSections, kQuestions));
  form.activateWindow();
  // Focus and key checks mean nothing in an inactive window, so the test stops here if it cannot
  // be activated.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // Keys go to the window, which passes them to the widget with the focus as real typing would be.
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(form.windowHandle(), k, m);
    QApplication::processEvents();
  };
  auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).toStdString(); };
  EXPECT_EQ(name(form.edtPartRight), "Итог:");
  EXPECT_EQ(name(form.edtTestName), "Тест:");
  EXPECT_EQ(name(form.edtQuestionCount), "Предложено вопросов:");
  // The filter is labelled by its caption (on this platform a drop-down list's name is its item).
  const auto labels = QAccessible::queryAccessibleInterface(form.cbxSections)->relations(QAccessible::Label);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0].first->text(QAccessible::Name).toStdString(), "Показать раздел:");
  // The close button stands for a focus outside the page itself; Ctrl+Tab has to turn the pages
  // from there too.
  form.btnClose->setFocus();
  key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(form.pgcResults->currentWidget(), form.tsQuestions);
  // The diagram's cells: number, state, the one on show.
  QAccessibleInterface* diagram = QAccessible::queryAccessibleInterface(form.pbxDiagram);
  ASSERT_EQ(diagram->childCount(), 5);
  EXPECT_EQ(diagram->child(0)->text(QAccessible::Name).toStdString(), "Вопрос 1");
  // The cell's result is put into words, since its colour says nothing to a screen reader.
  EXPECT_EQ(diagram->child(1)->text(QAccessible::Description).toStdString(), "Отвечен, результат: 50 %");
  EXPECT_EQ(diagram->child(2)->text(QAccessible::Description).toStdString(), "Не отвечен");
  EXPECT_TRUE(diagram->child(0)->state().selected);
  // Tab reaches "Верный ответ"; Space shows the right answer.
  for (int i = 0; i < 12 && !form.sbRightAnswer->hasFocus(); ++i) key(Qt::Key_Tab);
  // At most 12 presses are tried, so a button outside the tab order fails here instead of looping
  // for ever.
  ASSERT_TRUE(form.sbRightAnswer->hasFocus());
  key(Qt::Key_Space);
  EXPECT_TRUE(form.ShowRightAnswer());
  EXPECT_TRUE(form.sbRightAnswer->isChecked());
  // The review takes the focus, to be read; pressed again, the button stays pressed.
  EXPECT_TRUE(form.Viewer() && form.Viewer()->isAncestorOf(QApplication::focusWidget()));
  // Showing the answer moved the focus into the review, so it is put back before the key is
  // pressed again.
  form.sbRightAnswer->setFocus();
  key(Qt::Key_Space);
  // An ordinary toggle would be released by the second press and leave neither answer chosen.
  EXPECT_TRUE(form.sbRightAnswer->isChecked());
  form.sbUserAnswer->setFocus();
  key(Qt::Key_Return);
  EXPECT_FALSE(form.ShowRightAnswer());
  EXPECT_FALSE(form.sbRightAnswer->isChecked());
  key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(form.pgcResults->currentWidget(), form.tsSections);
  // The rows: named, described by their figures, focused as the keys walk them; Enter opens.
  form.lvSections->setFocus();
  key(Qt::Key_Down);
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(form.lvSections);
  ASSERT_EQ(table->childCount(), 3);
  // The row reached by the key is read from the table, not assumed, and serves both the focus
  // check and the filter check below.
  const int row = form.lvSections->currentIndex().row();
  ASSERT_GE(row, 0);
  EXPECT_TRUE(table->child(row)->state().focused);
  EXPECT_EQ(table->child(0)->text(QAccessible::Name).toStdString(), "Раздел A");
  EXPECT_NE(table->child(0)->text(QAccessible::Description).indexOf(QStringLiteral("Итог, %: ")), -1);
  // Press is the only action offered; a toggle would promise a selection that the rows do not
  // have.
  EXPECT_EQ(table->child(0)->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  key(Qt::Key_Return);
  EXPECT_EQ(form.pgcResults->currentWidget(), form.tsQuestions);
  // Each row carries the index of its section in its data, because sorting can make the row number
  // differ from it.
  EXPECT_EQ(form.SectionFilter(), form.lvSections->topLevelItem(row)->data(0, Qt::UserRole + 1).toInt());
  // Ctrl+Shift+Tab goes back, round past the first page.
  key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(form.pgcResults->currentWidget(), form.tsSummary);
  key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(form.pgcResults->currentWidget(), form.tsSections);
  // The product link takes the focus and looks as under the mouse.
  form.lblSite->setFocus();
  EXPECT_TRUE(form.lblSite->hasFocus());
  // The same blue that the mouse gives the link, so keyboard users see where they are.
  EXPECT_EQ(form.lblSite->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.lblSite)->role(), QAccessible::Link);
}

// Closing is always allowed; a stand-alone run asks the shell to end the program once the window
// is gone, unless the shell is closing everything itself.
TEST_F(ResultForm, ClosingEndsAStandaloneRun) {
  // The counter has to sit on a shell that belongs to this fixture; with a main form from
  // elsewhere Shell is null.
  ASSERT_TRUE(Shell);
  for (const bool standalone : {true, false}) {
    SCOPED_TRACE(standalone);
    TCloseCounter counter;
    Shell->installEventFilter(&counter);
    TvkSessionResultForm& form = Show(Open(FullPolicy(), kSections, kQuestions, standalone));
    // Closing does not destroy the window here, as delete-on-close is off. The request to the
    // shell is expected only after the reset below.
    EXPECT_TRUE(form.close());
    EXPECT_EQ(form.CloseApplication(), standalone);
    Form.reset();
    // The request may arrive as a posted event, so the queue is emptied before counting.
    QApplication::processEvents();
    EXPECT_EQ(counter.Count, standalone ? 1 : 0);
    Shell->removeEventFilter(&counter);
  }
  TCloseCounter counter;
  Shell->installEventFilter(&counter);
  // Has no owner in the test: this window keeps its own way of being freed when it is closed.
  auto* form = new TvkSessionResultForm();
  form->ShowResult(*SampleResult(FullPolicy(), kSections, kQuestions), SampleQuestions(kQuestions.size()), false, true);
  EXPECT_TRUE(Shell->CloseAll());
  EXPECT_EQ(Shell->WindowCount(), 0);
  QApplication::processEvents();
  // The run was stand-alone, yet no request comes: a shell that is closing all windows must not be
  // asked to close a second time.
  EXPECT_EQ(counter.Count, 0);
  Shell->removeEventFilter(&counter);
}

// The session's finishing opens the window through the installed presenter; the exit code stays
// the one finishing set, also after the window closed.
TEST_F(ResultForm, FinishOpensTheWindow) {
  ASSERT_TRUE(Shell);
  TCloseCounter counter;
  Shell->installEventFilter(&counter);
  auto test = std::make_unique<TvkTest>();
  test->SetTitle(Utf8ToCp1251("Проверка"));
  for (int i = 0; i < 3; ++i) {
    auto q = std::make_unique<testing::TRvQuestion>();
    q->RvState().SetText("yes");
    // Weights 1, 2 and 3, so that the share of points differs from the share of questions.
    q->SetPoints(i + 1);
    test->Section().AddQuestion(std::move(q));
  }
  auto profile = std::make_unique<TvkTestProfile>();
  profile->ResultPolicy().Assign(FullPolicy());
  // Taken ahead of the installation below, so that what it changes for the whole process lasts
  // only for this test.
  TResultsPresenterOverride keepPresenter(ResultsPresenter());
  TExitCodeOverride keepCode;
  InstallSessionResultPresenter();
  {
    // The session ends with this block, before the window is examined, so the window has to manage
    // without it.
    TvkLocalTestSessionConnector session(std::move(test), std::move(profile), true, "", "", "", "", "", true);
    std::vector<std::unique_ptr<TQuestion>> questions;
    session.GetQuestions(questions);
    testing::TRvState right;
    right.SetText("yes");
    session.SubmitAnswer(0, right);
    // The question at index 1 is left out and counts as unanswered: its 2 points are in the total
    // but not earned.
    session.SubmitAnswer(2, right);
    // Starts as true, so the false expected afterwards must have been set by Finish.
    bool close = true;
    session.Finish(true, questions, close);
    EXPECT_FALSE(close);
  }
  // Weights 1 and 3 of 6 right: 67 + 10.
  EXPECT_EQ(ProcessExitCode(), 77);
  TvkSessionResultForm* form = nullptr;
  // The presenter creates the window and returns no pointer to it, so it is looked for among the
  // top-level windows.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TvkSessionResultForm*>(w)) form = f;
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->StandaloneRun());
  EXPECT_TRUE(form->FullScreen());
  EXPECT_FALSE(form->lblSite->isHidden());
  EXPECT_EQ(form->windowTitle(), U("Результаты тестирования"));
  EXPECT_EQ(form->edtTestName->text(), U("Проверка"));
  EXPECT_EQ(form->QuestionCount(), 3);
  EXPECT_EQ(form->focusWidget(), form->btnClose);
  // Enter on "Закрыть" closes it; the window frees itself and asks the shell to end the program.
  QPointer<TvkSessionResultForm> alive(form);
  QTest::keyClick(form->windowHandle(), Qt::Key_Return);
  // The closed window is deleted through a deferred event, which processEvents alone does not
  // deliver. The request to the shell follows from the deletion, so the flush has to come first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  // QPointer turns null when its object is destroyed, which proves that the window freed itself;
  // the raw pointer must not be used from here on.
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(counter.Count, 1);
  EXPECT_EQ(ProcessExitCode(), 77);
  Shell->removeEventFilter(&counter);
}

TEST_F(ResultForm, ProductLink) {
  TFakePlatform platform;
  // The fake platform records the addresses it is asked to open, so no browser starts and the
  // click can be checked.
  TPlatformOverride over(platform);
  const std::string saved = ProductSiteAddress();
  // Held in an optional so that it can be ended in the middle of the test, to see the earlier
  // address come back.
  std::optional<TProductSiteOverride> site(std::in_place, "https://velk.test/site");
  // The address is given without a slash at the end and gets one, which lets the link's path be
  // appended directly.
  EXPECT_EQ(ProductSiteAddress(), "https://velk.test/site/");
  TvkSessionResultForm& form = Show(Open(Policy({}), kSections, kQuestions));
  ASSERT_FALSE(form.lblSite->isHidden());
  EXPECT_EQ(form.lblAbout->text(), U("Тест создан в среде"));
  EXPECT_EQ(form.lblSite->text(), QStringLiteral("Velk"));
  EXPECT_TRUE(form.lblSite->font().underline());
  EXPECT_EQ(form.lblSite->cursor().shape(), Qt::PointingHandCursor);
  auto colour = [&form] { return form.lblSite->palette().color(QPalette::WindowText); };
  EXPECT_EQ(colour(), QColor(128, 128, 128));
  // Entering and leaving are sent as events, which makes the colours independent of the real
  // pointer.
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QApplication::sendEvent(form.lblSite, &enter);
  EXPECT_EQ(colour(), QColor(0, 0, 255));
  QApplication::sendEvent(form.lblSite, &leave);
  EXPECT_EQ(colour(), QColor(128, 128, 128));
  QTest::mouseClick(form.lblSite, Qt::LeftButton);
  EXPECT_EQ(platform.OpenedUrls, (std::vector<std::string>{"https://velk.test/site/redirect-from-player"}));
  site.reset();
  EXPECT_EQ(ProductSiteAddress(), saved);
  // Without the product label neither shows.
  auto result = SampleResult(Policy({}), kSections, kQuestions);
  // Replacing the window destroys the one that form and colour refer to; only Form is used from
  // here on.
  Form = std::make_unique<TvkSessionResultForm>();
  Form->setAttribute(Qt::WA_DeleteOnClose, false);
  // An empty question list passes because this policy shows no question results, though the result
  // itself holds five.
  Form->ShowResult(*result, {}, false, false);
  EXPECT_TRUE(Form->lblSite->isHidden());
  EXPECT_TRUE(Form->lblAbout->isHidden());
  // The tooltip is filled in even while the link is hidden, and with the restored address, not the
  // overridden one.
  EXPECT_EQ(Form->lblSite->toolTip(), QString::fromStdString(saved));
}

TEST_F(ResultForm, AltAndF10GoNowhere) {
  TvkSessionResultForm& form = Show(Open(Policy({}), kSections, kQuestions));
  form.activateWindow();
  form.btnClose->setFocus();
  // Notes each key press that reaches the button and returns false, so that the keys are still
  // handled as usual.
  struct TKeys : QObject {
    std::vector<int> Seen;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) Seen.push_back(static_cast<QKeyEvent*>(e)->key());
      return false;
    }
  } keys;
  form.btnClose->installEventFilter(&keys);
  for (Qt::Key key : {Qt::Key_Alt, Qt::Key_F10, Qt::Key_F9}) QTest::keyClick(form.windowHandle(), key);
  // F9 is the comparison: it proves that presses do arrive at the button, so the absence of Alt
  // and F10 means that they were stopped on the way.
  EXPECT_EQ(keys.Seen, (std::vector<int>{Qt::Key_F9}));
}

// Broken input fails cleanly with the window's assertions.
TEST_F(ResultForm, BrokenResultsFailAssertions) {
  auto closed = SampleResult(Policy({}), kSections, kQuestions);
  closed->Policy().ResultsAvailable = false;
  TvkSessionResultForm form;
  // The window is a local variable, and a window that deleted itself on closing would free memory
  // that was never allocated.
  form.setAttribute(Qt::WA_DeleteOnClose, false);
  EXPECT_THROW(form.ShowResult(*closed, {}, false, false), EVelkError);
  TvkSessionResultForm counts;
  counts.setAttribute(Qt::WA_DeleteOnClose, false);
  // Five question results against two questions. Under a policy that shows questions, the counts
  // have to agree, or the review would look for questions that are not there.
  EXPECT_THROW(counts.ShowResult(*SampleResult(FullPolicy(), kSections, kQuestions), SampleQuestions(2), false, false),
               EVelkError);
}

}  // namespace
}  // namespace velk
