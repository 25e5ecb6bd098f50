// Pictures of the question viewers as the test-taking window hosts them, with demo questions.
#include <QCoreApplication>
#include <QSaveFile>

#include "QuestionSamples.h"
#include "RenderSamples.h"
#include "ViewerHost.h"
#include "gui/viewers/SimpleQuestionForm.h"
#include "gui/viewers/TestQuestionForm.h"

namespace velk {

namespace {

using testing::AddPicture;
using testing::ChoiceQuestion;
using testing::ChoiceState;

// The conditions run in order and stop at the first failure, so the commit happens only after a
// complete PNG was written, and only then is the path recorded.
void Write(testing::TViewerHost& host, const QString& path, QStringList& written) {
  QCoreApplication::processEvents();
  const QImage image = host.Window.grab().toImage();
  QSaveFile file(path);
  if (!image.isNull() && file.open(QIODevice::WriteOnly) && image.save(&file, "png") && file.commit()) written << path;
}

// Leaves every answer unselected, because the callers choose: one answer for the single-choice
// picture, two for the read-only one.
std::unique_ptr<TTestQuestion> PrimeQuestion(bool singleChoice) {
  auto question = ChoiceQuestion("Какое из чисел на рисунке является простым? ", {}, singleChoice);
  AddPicture(question->Question(), 80, 48, QColor(255, 236, 180));
  question->Question().AppendText(Utf8ToCp1251(" Выберите ответ щелчком или цифрой."));
  const char* answers[] = {"4", "7 (семь) и картинка: ", "9", "Среди предложенных вариантов нет верного."};
  for (int i = 0; i < 4; ++i) {
    TPaper& paper = question->AddAnswer().Paper();
    paper.SetPlainText(Utf8ToCp1251(answers[i]));
    if (i == 1) AddPicture(paper, 60, 40, QColor(200, 230, 255));
  }
  return question;
}

}  // namespace

// Returns the paths of the pictures that were written; one that failed is left out and the rest
// are still made.
QStringList RenderViewers(const QString& dir) {
  QStringList written;
  {
    auto question = PrimeQuestion(true);
    // The selection is made in the question's state before the viewer is shown, so the viewer
    // starts out with it.
    ChoiceState(*question).SelectAnswer(1);
    testing::TViewerHost host(QSize(700, 330));
    host.Show(*question);
    Write(host, dir + QStringLiteral("/viewer-choice-single.png"), written);
  }
  {
    auto question = ChoiceQuestion(
        "Какие из утверждений о столицах верны? Отметьте все верные утверждения.",
        {"Столица Франции - Париж.",
         "Столица Австралии - Сидней, самый большой город страны, который часто принимают за столицу, хотя "
         "столицей с 1913 года является Канберра, построенная специально для этого.",
         "Столица Канады - Оттава.", "Столица Бразилии - Рио-де-Жанейро."},
        false);
    // Two answers at once need the multiple-choice question that the false above asks for.
    ChoiceState(*question).SelectAnswer(0);
    ChoiceState(*question).SelectAnswer(2);
    testing::TViewerHost host(QSize(617, 300));
    host.Show(*question);
    Write(host, dir + QStringLiteral("/viewer-choice-multiple.png"), written);
  }
  {
    std::string text;
    // Twelve sentences joined by spaces form one flowing text. With eight answers in a window 240
    // pixels high, text and answers compete for the height, and neither has room to spare.
    for (int i = 1; i <= 12; ++i)
      text += "Это длинный текст вопроса, который не помещается в окне целиком (абзац " + std::to_string(i) + "). ";
    std::vector<std::string> answers;
    for (int i = 1; i <= 8; ++i) answers.push_back("Вариант ответа " + std::to_string(i));
    auto question = ChoiceQuestion(text, answers, true);
    testing::TViewerHost host(QSize(617, 240));
    host.Show(*question);
    Write(host, dir + QStringLiteral("/viewer-choice-long-text.png"), written);
  }
  {
    // Multiple choice again, so that the locked viewer shows two marked answers, one of them with
    // a picture.
    auto question = PrimeQuestion(false);
    ChoiceState(*question).SelectAnswer(0);
    ChoiceState(*question).SelectAnswer(1);
    testing::TViewerHost host(QSize(700, 330));
    host.Show(*question, true);
    Write(host, dir + QStringLiteral("/viewer-choice-readonly.png"), written);
  }
  // Each pass builds a new question and host, so nothing carries over from the editable picture to
  // the locked one, and the different answers tell them apart.
  for (bool readOnly : {false, true}) {
    auto question = testing::TypedQuestion("Назовите столицу России. Ответ введите с заглавной буквы.",
                                           readOnly ? "Санкт-Петербург" : "Москва");
    AddPicture(question->Question(), 120, 60, QColor(220, 240, 220));
    // The typed viewer keeps 45 pixels for the answer, which leaves 155 - 45 = 110 for the text
    // and its picture of height 60.
    testing::TViewerHost host(QSize(617, 155));
    host.Show(*question, readOnly);
    Write(host, dir + (readOnly ? QStringLiteral("/viewer-typed-readonly.png") : QStringLiteral("/viewer-typed.png")),
          written);
  }
  return written;
}

}  // namespace velk
