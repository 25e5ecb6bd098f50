#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "QuestionsTestUtil.h"
#include "questions/ChoiceQuestion.h"
#include "questions/SimpleQuestion.h"

namespace velk::qtest {
namespace {

// Loads a damaged record into a new object of the given kind: the load either succeeds or fails
// with an error of the system; anything else (another exception type) is a fault.
template <class T>
void ExpectCleanOutcome(const std::string& bytes, const std::string& what) {
  auto object = std::make_unique<T>();
  try {
    LoadObjectFromBytes(bytes, *object);
    // What loaded must also plan and score without faults.
    if constexpr (std::is_base_of_v<TQuestion, T>) {
      TvkAlterantList alterants;
      std::unique_ptr<TQuestion> copy = object->PrepareInstance(alterants);
      std::unique_ptr<TQuestion> replay = object->Clone();
      alterants.ReplayAll(replay);
      copy->Evaluate(*object->State().Clone());
    }
  } catch (const EVelkError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": " << e.what();
  }
}

// Every truncation and a changed byte at every position.
template <class T>
void DamageEverywhere(const std::string& record) {
  for (size_t n = 0; n < record.size(); ++n) ExpectCleanOutcome<T>(record.substr(0, n), "cut at " + std::to_string(n));
  for (size_t i = 0; i < record.size(); ++i) {
    for (char value : {'\xFF', '\x7F', '\x00'}) {
      std::string damaged = record;
      if (damaged[i] == value) continue;
      damaged[i] = value;
      ExpectCleanOutcome<T>(damaged, "byte " + std::to_string(i));
    }
  }
}

TEST(DamagedRecords, ChoiceQuestion) {
  TTestQuestion q;
  q.Question().SetPlainText("q");
  q.AddAnswer().Paper().SetPlainText("a");
  q.AddAnswer().SetFlags(3);
  q.RightAnswer().SelectAnswers({0, 1});
  q.Modifiers().Add(std::make_unique<TvkmodShuffle>());
  q.Modifiers().Add(std::make_unique<TvkmodSetNoCorrectAnswerContent>());
  DamageEverywhere<TTestQuestion>(SaveObjectToBytes(q));

  TvkAlterantList alterants;
  auto shuffle = std::make_unique<TvkaltShuffle>();
  shuffle->SetPermutation({1, 0});
  alterants.Add(std::move(shuffle));
  auto content = std::make_unique<TvkaltSetTestAnswerContent>();
  content->SetAnswerIndex(1);
  alterants.Add(std::move(content));
  DamageEverywhere<TvkAlterantList>(SaveObjectToBytes(alterants));
}

TEST(DamagedRecords, TypedAnswerQuestion) {
  TSimpleQuestion q;
  q.SetDefaultContent();
  auto inner = std::make_unique<TCompositeTextPattern>();
  auto r = std::make_unique<TRegExpTextPattern>();
  r->SetDefaults();
  r->SetRegExp("a+");
  inner->AddPattern(std::move(r));
  q.RightAnswer().AddPattern(std::move(inner));
  q.AnswerState().SetAnswer("ok");
  DamageEverywhere<TSimpleQuestion>(SaveObjectToBytes(q));
}

}  // namespace
}  // namespace velk::qtest
