// Ordering, matching and classification questions as a viewer gets them (planned copies: the
// items in display order, the answer state the student's), built in code for the drag viewers'
// tests and pictures. Texts are UTF-8 here; "\r" starts a new line inside an item.
#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/PaperViewer.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/Sequence.h"
#include "tech/Text.h"

namespace velk::dragsamples {

inline void SetText(TPaper& paper, const std::string& utf8) { paper.SetPlainText(Utf8ToCp1251(utf8)); }

// A PNG of the given size: a framed plate, so that pictures are visible in the screenshots.
inline std::string PlatePng(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QPainter p(&image);
  p.setPen(color.darker(160));
  p.drawRect(0, 0, width - 1, height - 1);
  p.end();
  return EncodePaperPng(image);
}

// An item: its text, then (pictureHeight > 0) a picture of that height after it on the same line.
inline std::unique_ptr<TContentItem> Item(const std::string& utf8, int pictureHeight = 0) {
  auto item = std::make_unique<TContentItem>();
  SetText(item->Content(), utf8);
  if (pictureHeight > 0) {
    auto picture = std::make_unique<TGPO>();
    picture->SetPicture(kPngPictureFormat, std::string_view(PlatePng(24, pictureHeight, QColor(255, 220, 150))));
    item->Content().Add(std::move(picture));
  }
  return item;
}

inline std::unique_ptr<TSequenceQuestion> Ordering(const std::string& text, const std::vector<std::string>& items,
                                                   std::vector<int32_t> answer) {
  auto q = std::make_unique<TSequenceQuestion>();
  SetText(q->Question(), text);
  for (const std::string& item : items) q->Sequence().Add(Item(item));
  q->SequenceState().SetAnswer(std::move(answer));
  return q;
}

inline std::unique_ptr<TBindQuestion> Matching(const std::string& text, const std::vector<std::string>& left,
                                               const std::vector<std::string>& right, std::vector<int32_t> answer) {
  auto q = std::make_unique<TBindQuestion>();
  SetText(q->Question(), text);
  for (const std::string& item : left) q->Left().Add(Item(item));
  for (const std::string& item : right) q->Right().Add(Item(item));
  q->BindState().SetAnswer(std::move(answer));
  return q;
}

// Items with pictureHeight > 0 carry a picture of that height (see Item).
inline std::unique_ptr<TArrangeQuestion> Classification(const std::string& text, const std::vector<std::string>& titles,
                                                        const std::vector<std::string>& items,
                                                        std::vector<int32_t> answer, int pictureHeight = 0) {
  auto q = std::make_unique<TArrangeQuestion>();
  SetText(q->Question(), text);
  for (const std::string& title : titles) {
    auto category = std::make_unique<TArrangeCategory>();
    SetText(category->Title().Content(), title);
    q->AddCategory(std::move(category));
  }
  for (const std::string& item : items) q->Right().Add(Item(item, pictureHeight));
  q->ArrangeState().SetAnswer(std::move(answer));
  return q;
}

// One small question of each drag type with its second item placed, and each with its state: the
// read-only tests run over all three.
struct TPlacedSamples {
  std::unique_ptr<TSequenceQuestion> OrderingQuestion = Ordering("Order them.", {"Alpha", "Beta"}, {-1, 1});
  std::unique_ptr<TBindQuestion> MatchingQuestion = Matching("Match them.", {"One", "Two"}, {"Uno", "Dos"}, {-1, 1});
  std::unique_ptr<TArrangeQuestion> ClassificationQuestion =
      Classification("Sort them.", {"Birds", "Fish"}, {"owl", "pike"}, {-1, 1});
  struct TCase {
    const char* What;
    TQuestion* Question;
    TQuestionState* State;
  };
  std::vector<TCase> Cases() const {
    return {{"ordering", OrderingQuestion.get(), &OrderingQuestion->SequenceState()},
            {"matching", MatchingQuestion.get(), &MatchingQuestion->BindState()},
            {"classification", ClassificationQuestion.get(), &ClassificationQuestion->ArrangeState()}};
  }
};

}  // namespace velk::dragsamples
