// Pictures of the viewers answered by keys (the focus frame, an item held over its target) and of
// the viewers painted at device pixel ratios 1, 1.5 and 2.
#include <QApplication>
#include <QSaveFile>
#include <cmath>

#include "DragQuestionSamples.h"
#include "DragViewerHost.h"
#include "QuestionSamples.h"
#include "RenderSamples.h"
#include "ViewerHost.h"
#include "gui/viewers/ArrangeQuestionForm.h"
#include "gui/viewers/SequenceQuestionForm.h"
#include "gui/windows/Shell.h"
#include "gui/windows/TestStudentForm.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "session/Session.h"
#include "tech/SecureRandom.h"

namespace velk {

namespace {

using namespace dragsamples;

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failure at any
// step leaves an earlier picture untouched. The path is added only after the commit; a caller
// notices a failure by the path missing from the list.
void SaveImage(const QImage& image, const QString& path, QStringList& written) {
  QSaveFile file(path);
  if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "png") || !file.commit()) return;
  written << path;
}

void SaveWindow(TDragViewerHost& host, const QString& path, QStringList& written) {
  // Pending layout and focus events must be handled first, or the grab could show the state before
  // the last key.
  QApplication::processEvents();
  SaveImage(host.Window.grab().toImage(), path, written);
}

// The window painted into an image of the given device pixel ratio, the way a scaled screen's
// backing store is painted: the same logical layout, more device pixels.
QImage RenderAt(QWidget& window, qreal dpr) {
  QApplication::processEvents();
  // Rounds up so that a fractional edge keeps its pixels: a width of 617 at 1.5 is 925.5, which
  // gives 926 columns.
  QImage image(int(std::ceil(window.width() * dpr)), int(std::ceil(window.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
  // Must be set before rendering: it makes the painter work in logical coordinates. Without it the
  // window would be painted at 1x into the top left part of the image.
  image.setDevicePixelRatio(dpr);
  // A new QImage has undefined contents, and the rounded-up last row or column may be covered only
  // in part.
  image.fill(Qt::white);
  window.render(&image);
  return image;
}

// NAME-1x.png, NAME-1.5x.png, NAME-2x.png.
void SaveScaled(QWidget& window, const QString& dir, const QString& name, QStringList& written) {
  for (const auto& [dpr, suffix] : {std::pair(1.0, "1x"), std::pair(1.5, "1.5x"), std::pair(2.0, "2x")})
    SaveImage(RenderAt(window, dpr), dir + "/" + name + "-" + suffix + ".png", written);
}

// Puts a picture between two pieces of the question text and another inside the second answer, so
// that both papers mix text with images.
std::unique_ptr<TTestQuestion> ChoiceWithPicture() {
  auto question = testing::ChoiceQuestion("Какое из чисел на рисунке является простым? ", {}, true);
  testing::AddPicture(question->Question(), 80, 48, QColor(255, 236, 180));
  // Papers hold Windows-1251 text while the literals here are UTF-8, so each text is converted on
  // its way in.
  question->Question().AppendText(Utf8ToCp1251(" Выберите ответ щелчком или цифрой."));
  const char* answers[] = {"4", "7 (семь) и картинка: ", "9", "Среди предложенных вариантов нет верного."};
  for (int i = 0; i < 4; ++i) {
    TPaper& paper = question->AddAnswer().Paper();
    paper.SetPlainText(Utf8ToCp1251(answers[i]));
    if (i == 1) testing::AddPicture(paper, 60, 40, QColor(200, 230, 255));
  }
  // Answers count from 0, so this picks the one with the picture; it has to follow the loop that
  // adds them.
  testing::ChoiceState(*question).SelectAnswer(1);
  return question;
}

}  // namespace

// In the blocks with a host, the question is declared before it and so destroyed after it, because
// the viewer keeps a pointer to its question.
void RenderAccessible(const QString& dir, QStringList& written) {
  // The viewers at 1x, 1.5x and 2x.
  {
    auto q = ChoiceWithPicture();
    testing::TViewerHost host(QSize(617, 300));
    host.Show(*q);
    SaveScaled(host.Window, dir, "scaled-choice", written);
  }
  {
    auto q = testing::TypedQuestion("Назовите столицу России. Ответ введите с заглавной буквы.", "Москва");
    testing::TViewerHost host(QSize(617, 155));
    host.Show(*q);
    SaveScaled(host.Window, dir, "scaled-typed", written);
  }
  {
    // The first country is already paired with capital 1, and -1 marks a country without a pair,
    // so the picture shows both kinds.
    auto q = Matching("Соотнесите страны и их столицы.", {"Франция", "Япония", "Канада"},
                      {"Оттава", "Париж", "Токио", "Сидней"}, {1, -1, -1});
    TDragViewerHost host(*q, false, QSize(560, 330));
    host.Key(Qt::Key_Down);
    SaveScaled(host.Window, dir, "scaled-matching", written);
  }
  {
    // The test-taking window with a real session: an ordering question on show, an item held by
    // the keys over a place.
    std::unique_ptr<TMainForm> shell;
    // Creates a main form only if the program has none yet. It is declared before the student form
    // and therefore outlives it.
    if (!MainForm()) shell = std::make_unique<TMainForm>();
    auto test = std::make_unique<TvkTest>();
    test->Section().AddQuestion(Ordering("Расположите события в хронологическом порядке.",
                                         {"Крещение Руси", "Куликовская битва", "Полтавская битва"}, {}));
    test->Section().AddQuestion(ChoiceWithPicture());
    SeedRandomDeterministic("pictures");  // the same attempt every time
    auto form = std::make_unique<TvkTestStudentForm>();
    form->setWindowTitle(QStringLiteral("Пример теста"));
    // The connector takes over the test, so `test` is null from here on and questions must be
    // added before.
    form->SetConnector(std::make_unique<TvkLocalTestSessionConnector>(std::move(test),
                                                                      std::make_unique<TvkTestProfile>(), false));
    form->StartSession();
    // A maximized or full-screen window would not keep the size set next.
    form->setWindowState(Qt::WindowNoState);
    form->resize(700, 420);
    form->show();
    QApplication::processEvents();
    // The window handle exists once the form has been shown, and keys sent to it reach whichever
    // widget has the focus. Space takes the item, the arrows carry it over a place.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Down}) QTest::keyClick(form->windowHandle(), key);
    SaveScaled(*form, dir, "scaled-student-form", written);
    // Ends the hold before the form is destroyed.
    QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
  }
  const QSize size(560, 400);
  {
    auto q = Ordering("Расположите события в хронологическом порядке: стрелками выберите событие, "
                      "пробелом возьмите его и положите на место.",
                      {"Крещение Руси", "Куликовская битва", "Основание Москвы\rупоминание в летописи",
                       "Полтавская битва", "Ледовое побоище"},
                      {-1, 0, 2, -1});
    TDragViewerHost host(*q, false, size);
    host.Key(Qt::Key_Down);
    SaveWindow(host, dir + "/keys-ordering-focus.png", written);
    // The keys go on from the focus of the previous picture: Space takes that event, and the
    // arrows then move it without putting it down.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) host.Key(key);
    SaveWindow(host, dir + "/keys-ordering-held.png", written);
    host.Key(Qt::Key_Escape);
  }
  {
    // The numbers give each animal's class: the first is in class 0, the last in class 1, and the
    // three with -1 are not placed yet, which leaves free animals to pick up.
    auto q = Classification("Распределите животных по классам.", {"Птицы", "Рыбы", "Млекопитающие"},
                            {"Сова", "Щука", "Кит", "Ворона", "Карп"}, {0, -1, -1, -1, 1});
    TDragViewerHost host(*q, false, size);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Space, Qt::Key_Left, Qt::Key_Down, Qt::Key_Down}) host.Key(key);
    SaveWindow(host, dir + "/keys-classification-held.png", written);
    host.Key(Qt::Key_Escape);
  }
}

}  // namespace velk
