// Every question type's record, and its planned copy's alterants, damaged everywhere: cut at every
// length and with a changed byte at every position. A damaged record either loads (and then plans,
// replays and scores without faults) or is refused with an error of the system; the records that
// must be refused are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ItemQuestionTestSupport.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "tech/Bag.h"

namespace velk::testing {
namespace {

// Loads and uses the bytes of a damaged record.
using TUse = std::function<void(const std::string&)>;

// True when use refused the bytes with an error of the system; any other exception is a fault.
bool Refused(const TUse& use, const std::string& bytes, const std::string& what) {
  try {
    use(bytes);
    return false;
  } catch (const EVelkError& e) {
    if (what == "the sound record") ADD_FAILURE() << what << ": " << Cp1251ToUtf8(e.Message());
    return true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": " << e.what();
    return true;
  }
}

// Marks the bytes of every record header's magic in a record (the outer record's and each nested
// one's): no reader takes a record whose magic is changed.
std::vector<bool> MagicBytes(const std::string& record) {
  char magic[4];
  std::memcpy(magic, &kBagMagic, 4);
  std::vector<bool> marked(record.size(), false);
  for (size_t at = record.find(std::string(magic, 4)); at != std::string::npos;
       at = record.find(std::string(magic, 4), at + 1))
    for (size_t i = at; i < at + 4; ++i) marked[i] = true;
  return marked;
}

// Every cut of the record and a changed byte (0xFF, 0x7F, 0x00) at every position. The sound
// record is taken; every cut is refused (the record's total size says it is cut short), and so is
// every change of a record's magic; any other change may load, as long as it loads cleanly.
void DamageEverywhere(const std::string& record, const TUse& use) {
  ASSERT_FALSE(Refused(use, record, "the sound record")) << "the sound record is refused";
  for (size_t n = 0; n < record.size(); ++n)
    EXPECT_TRUE(Refused(use, record.substr(0, n), "cut at " + std::to_string(n))) << "cut at " << n << " loaded";
  const std::vector<bool> magic = MagicBytes(record);
  ASSERT_GE(std::count(magic.begin(), magic.end(), true), 8) << "the outer record and a nested one";
  for (size_t i = 0; i < record.size(); ++i) {
    for (char value : {'\xFF', '\x7F', '\x00'}) {
      std::string damaged = record;
      if (damaged[i] == value) continue;
      damaged[i] = value;
      const std::string what = "byte " + std::to_string(i) + " = " + std::to_string(uint8_t(value));
      const bool refused = Refused(use, damaged, what);
      if (magic[i]) {
        EXPECT_TRUE(refused) << what << ", in a record's magic, loaded";
      }
    }
  }
}

// What loaded must also plan, replay, score and clear without faults.
void PlanAndScore(const TQuestion& q) {
  TvkAlterantList alterants;
  std::unique_ptr<TQuestion> copy = q.PrepareInstance(alterants);
  std::unique_ptr<TQuestion> replay = q.Clone();
  alterants.ReplayAll(replay);
  copy->Evaluate(*copy->State().Clone());
  std::unique_ptr<TQuestion> shown = copy->Clone();
  shown->Clear();
  copy->Evaluate(shown->State());
}

// A damaged record of the question, loaded into a new question of its type.
template <class Q>
void DamageQuestion(const Q& q) {
  DamageEverywhere(SaveObjectToBytes(q), [](const std::string& bytes) {
    Q loaded;
    LoadObjectFromBytes(bytes, loaded);
    PlanAndScore(loaded);
  });
}

// A damaged alterant list replayed on a sound copy of the question: stored indexes are checked,
// never used out of range.
void DamageAlterants(const TQuestion& q, const TvkAlterantList& alterants) {
  DamageEverywhere(SaveObjectToBytes(alterants), [&](const std::string& bytes) {
    TvkAlterantList loaded;
    LoadObjectFromBytes(bytes, loaded);
    std::unique_ptr<TQuestion> copy = q.Clone();
    loaded.ReplayAll(copy);
    copy->Evaluate(*copy->State().Clone());
  });
}

// The question's record and the alterants of one planned copy of it.
template <class Q>
void DamageQuestionAndPlan(const Q& q) {
  {
    SCOPED_TRACE("the question");
    DamageQuestion(q);
  }
  SCOPED_TRACE("the alterants");
  TvkAlterantList alterants;
  q.PrepareInstance(alterants);
  DamageAlterants(q, alterants);
}

class DamagedRecords : public SeededTest {};

TEST_F(DamagedRecords, ChoiceQuestion) {
  Seed("damaged choice");
  TTestQuestion q;
  q.Question().SetPlainText("q");
  q.AddAnswer().Paper().SetPlainText("a");
  q.AddAnswer().Paper().SetPlainText("b");
  q.AddAnswer().SetFlags(3);
  q.RightAnswer().SelectAnswers({0, 1});
  q.Modifiers().Add(std::make_unique<TvkmodShuffle>());
  q.Modifiers().Add(std::make_unique<TvkmodSetNoCorrectAnswerContent>());
  DamageQuestionAndPlan(q);
}

TEST_F(DamagedRecords, TypedAnswerQuestion) {
  Seed("damaged typed answer");
  TSimpleQuestion q;
  q.SetDefaultContent();
  auto inner = std::make_unique<TCompositeTextPattern>();
  auto r = std::make_unique<TRegExpTextPattern>();
  r->SetDefaults();
  r->SetRegExp("a+");
  inner->AddPattern(std::move(r));
  q.RightAnswer().AddPattern(std::move(inner));
  q.AnswerState().SetAnswer("ok");
  DamageQuestionAndPlan(q);
}

TEST_F(DamagedRecords, OrderingQuestion) {
  Seed("damaged ordering");
  TSequenceQuestion q;
  Fill(q.Sequence(), {"a", "b", "c"});
  Fill(q.Trash(), {"x"});
  q.SetSequenceItemsUsed(2);
  q.SequenceState().SetAnswer({0, 1, 2});
  DamageQuestionAndPlan(q);
}

TEST_F(DamagedRecords, MatchingQuestion) {
  Seed("damaged matching");
  TBindQuestion q;
  Fill(q.Left(), {"a", "b"});
  Fill(q.Right(), {"1", "2", "e"});
  q.SetRightExtraItemsUsed(1);
  q.BindState().SetAnswer({0, 1});
  DamageQuestionAndPlan(q);
}

TEST_F(DamagedRecords, ClassificationQuestion) {
  Seed("damaged classification");
  TArrangeQuestion q;
  for (const char* title : {"X", "Y"}) {
    auto c = std::make_unique<TArrangeCategory>();
    c->Title().Content().SetPlainText(title);
    Fill(c->Data(), {std::string(title) + "1", std::string(title) + "2"});
    q.AddCategory(std::move(c));
  }
  q.SetItemsUsed(3);
  q.SetMinItemsPerCategoryUsed(1);
  q.ArrangeState().SetAnswer({0, 1});
  DamageQuestionAndPlan(q);
}

}  // namespace
}  // namespace velk::testing
