// Small questions for the viewer tests and the sample pictures: texts are given in UTF-8.
#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/PaperViewer.h"
#include "questions/ChoiceQuestion.h"
#include "questions/SimpleQuestion.h"
#include "tech/Text.h"

namespace velk::testing {

// Returns a filled picture with a darker outline and one diagonal, encoded as PNG. With a
// one-pixel pen, drawRect reaches one pixel past the given size, so width - 1 and height - 1 put
// the outline on the last column and row: a 10 x 10 picture is framed at 0 and 9.
inline std::string PngBytes(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QPainter painter(&image);
  painter.setPen(color.darker(160));
  painter.drawRect(0, 0, width - 1, height - 1);
  painter.drawLine(0, 0, width - 1, height - 1);
  // Painting must be finished before the image is read for encoding.
  painter.end();
  return EncodePaperPng(image);
}

inline void AddPicture(TPaper& paper, int width, int height, QColor color) {
  auto picture = std::make_unique<TGPO>();
  // The view points into a temporary string that lives until the end of this statement, which
  // covers the call.
  picture->SetPicture(kPngPictureFormat, std::string_view(PngBytes(width, height, color)));
  paper.Add(std::move(picture));
}

inline std::unique_ptr<TTestQuestion> ChoiceQuestion(const std::string& text, const std::vector<std::string>& answers,
                                                    bool singleChoice) {
  auto question = std::make_unique<TTestQuestion>();
  question->Question().SetPlainText(Utf8ToCp1251(text));
  for (const std::string& answer : answers) question->AddAnswer().Paper().SetPlainText(Utf8ToCp1251(answer));
  question->SetSingleChoice(singleChoice);
  return question;
}

inline std::unique_ptr<TSimpleQuestion> TypedQuestion(const std::string& text, const std::string& answer = {}) {
  auto question = std::make_unique<TSimpleQuestion>();
  question->Question().SetPlainText(Utf8ToCp1251(text));
  // The text goes into the question's state, as if the student had typed it, and not into the
  // question as its correct answer. With the default argument an empty answer is set. The cast is
  // unchecked and relies on the state matching the question's type.
  static_cast<TSimpleQuestionState&>(question->State()).SetAnswer(Utf8ToCp1251(answer));
  return question;
}

// Gives access to the state held by the question, so a test can select answers before a viewer is
// shown and read the selection back after input.
inline TTestQuestionState& ChoiceState(TTestQuestion& question) {
  return static_cast<TTestQuestionState&>(question.State());
}

inline TSimpleQuestionState& TypedState(TSimpleQuestion& question) {
  return static_cast<TSimpleQuestionState&>(question.State());
}

}  // namespace velk::testing
