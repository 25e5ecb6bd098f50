// A large test for the benchmarks: questions of the five types in turn, 100 a section, each with
// texts of ordinary length, and a profile that shuffles questions and options.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "model/Content.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "paper/Paper.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"

namespace velkbench {

using namespace velk;

// Builds a test and a profile in memory, reading no file and drawing no random numbers. MakeTest
// cuts the range of question indices into sections and calls MakeQuestion for each index, which
// alone decides the type, the texts and the right answer. Item wraps one text for the types built
// from content items. Each function hands its result to the caller as a unique_ptr, and finished
// parts are moved into their container.
inline std::unique_ptr<TContentItem> Item(const std::string& text) {
  auto item = std::make_unique<TContentItem>();
  item->Content().SetPlainText(text);
  return item;
}

inline std::unique_ptr<TQuestion> MakeQuestion(int i) {
  const std::string n = std::to_string(i);
  const std::string text = "Question " + n + ": a question text of ordinary length, as a teacher writes it.";
  switch (i % 5) {
    case 0: {
      auto q = std::make_unique<TTestQuestion>();
      q->Question().SetPlainText(text);
      for (int k = 0; k < 4; ++k) q->AddAnswer().Paper().SetPlainText("Option " + std::to_string(k) + " of " + n);
      // Here i is a multiple of 5, yet i % 4 still reaches all four options: 0, 5, 10 and 15 give
      // 0, 1, 2 and 3. The options must be added before one is selected.
      q->RightAnswer().SelectAnswer(i % 4);
      return q;
    }
    case 1: {
      auto q = std::make_unique<TSimpleQuestion>();
      q->Question().SetPlainText(text);
      // For i = 1 the patterns are "answer1" with quality 1.0 and "answer1*" with 0.5.
      for (auto [criterion, quality] : {std::pair{"answer" + n, 1.0f}, std::pair{"answer" + n + "*", 0.5f}}) {
        auto p = std::make_unique<TBasicTextPattern>();
        p->SetDefaults();
        p->SetCriterionText(criterion);
        p->SetQuality(quality);
        q->RightAnswer().AddPattern(std::move(p));
      }
      q->SetEvaluationModel(std::make_unique<TevmLax>());
      return q;
    }
    case 2: {
      auto q = std::make_unique<TSequenceQuestion>();
      q->Question().SetPlainText(text);
      for (int k = 0; k < 5; ++k) q->Sequence().Add(Item("Step " + std::to_string(k) + " of " + n));
      q->Trash().Add(Item("Not a step of " + n));
      return q;
    }
    case 3: {
      auto q = std::make_unique<TBindQuestion>();
      q->Question().SetPlainText(text);
      for (int k = 0; k < 4; ++k) {
        q->Left().Add(Item("Left " + std::to_string(k) + " of " + n));
        q->Right().Add(Item("Right " + std::to_string(k) + " of " + n));
      }
      // A fifth right item against four left ones, so the two sides differ in length.
      q->Right().Add(Item("Extra of " + n));
      return q;
    }
    default: {
      auto q = std::make_unique<TArrangeQuestion>();
      q->Question().SetPlainText(text);
      for (int c = 0; c < 2; ++c) {
        auto category = std::make_unique<TArrangeCategory>();
        category->Title().Content().SetPlainText("Category " + std::to_string(c));
        // The text leaves out c, so both categories hold items with the same three texts.
        for (int k = 0; k < 3; ++k) category->Data().Add(Item("Thing " + std::to_string(k) + " of " + n));
        q->AddCategory(std::move(category));
      }
      return q;
    }
  }
}

inline std::unique_ptr<TvkTest> MakeTest(int questions) {
  auto test = std::make_unique<TvkTest>();
  const int perSection = 100;
  // 250 questions give sections of 100, 100 and 50; 200 give two, with no empty one after them;
  // zero or less gives none.
  for (int s = 0; s * perSection < questions; ++s) {
    auto section = std::make_unique<TvkSection>();
    section->SetName("Section " + std::to_string(s));
    // The index runs on across sections, so question numbers don't repeat within a test.
    for (int i = s * perSection; i < std::min(questions, (s + 1) * perSection); ++i)
      section->AddQuestion(MakeQuestion(i));
    test->Section().AddSection(std::move(section));
  }
  return test;
}

// Takes nothing from a test, so it doesn't depend on the number of questions.
inline std::unique_ptr<TvkTestProfile> MakeProfile() {
  auto profile = std::make_unique<TvkTestProfile>();
  profile->Configuration().ShuffleQuestions = true;
  profile->Configuration().WeightsAvailable = true;
  profile->ModifierList().Add(std::make_unique<TvkmodShuffle>());
  return profile;
}

}  // namespace velkbench
