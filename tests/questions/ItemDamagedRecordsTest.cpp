/*
 * Takes one filled question of each item type, saves it to bytes, and loads every shortened copy
 * and copies with a single byte overwritten. Whatever still loads is planned, replayed, scored and
 * cleared. The alterant list planned for the same question is then damaged the same way and
 * replayed on an intact clone. An EVelkError at any step ends that copy quietly, while another
 * std::exception is recorded and the run goes on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ItemQuestionTestSupport.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/Sequence.h"

namespace velk::testing {
namespace {

// Runs f; an error of the system is a clean outcome, any other exception a fault.
void ExpectClean(const std::function<void()>& f, const std::string& what) {
  try {
    f();
  } catch (const EVelkError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": " << e.what();
  }
}

// What loaded must also plan, replay, score and clear without faults.
void PlanAndScore(const TQuestion& q) {
  // PrepareInstance fills the list that ReplayAll then applies to a separate clone, so the call
  // order matters.
  TvkAlterantList alterants;
  std::unique_ptr<TQuestion> copy = q.PrepareInstance(alterants);
  std::unique_ptr<TQuestion> replay = q.Clone();
  alterants.ReplayAll(replay);
  copy->Evaluate(*copy->State().Clone());
  // Clearing a clone leaves copy as it was, so it can score a cleared state as well as its own.
  std::unique_ptr<TQuestion> shown = copy->Clone();
  shown->Clear();
  copy->Evaluate(shown->State());
}

// Every truncation of the record and a changed byte at every position.
void DamageEverywhere(const std::string& record, const std::function<void(const std::string&)>& load) {
  for (size_t n = 0; n < record.size(); ++n)
    ExpectClean([&] { load(record.substr(0, n)); }, "cut at " + std::to_string(n));
  for (size_t i = 0; i < record.size(); ++i) {
    for (char value : {'\xFF', '\x7F', '\x00'}) {
      std::string damaged = record;
      // A byte that already holds the value would leave the record undamaged: a 00 byte gets two
      // loads, FF and 7F, not three.
      if (damaged[i] == value) continue;
      damaged[i] = value;
      ExpectClean([&] { load(damaged); }, "byte " + std::to_string(i));
    }
  }
}

template <class Q>
void DamageQuestion(const Q& q) {
  // Each load starts from a new Q, so nothing left by a failed load reaches the next one.
  DamageEverywhere(SaveObjectToBytes(q), [](const std::string& bytes) {
    Q loaded;
    LoadObjectFromBytes(bytes, loaded);
    PlanAndScore(loaded);
  });
}

// A damaged alterant list replayed on a sound template: stored indexes are checked, never used
// out of range.
void DamageAlterants(const TQuestion& q, const TvkAlterantList& alterants) {
  DamageEverywhere(SaveObjectToBytes(alterants), [&](const std::string& bytes) {
    TvkAlterantList loaded;
    LoadObjectFromBytes(bytes, loaded);
    std::unique_ptr<TQuestion> copy = q.Clone();
    loaded.ReplayAll(copy);
    copy->Evaluate(*copy->State().Clone());
  });
}

class ItemDamagedRecords : public SeededTest {};

TEST_F(ItemDamagedRecords, OrderingQuestion) {
  // Seeding before PrepareInstance keeps the planned list, and so the damaged bytes, repeatable
  // between runs.
  Seed("damaged ordering");
  TSequenceQuestion q;
  Fill(q.Sequence(), {"a", "b", "c"});
  Fill(q.Trash(), {"x"});
  q.SetSequenceItemsUsed(2);
  q.SequenceState().SetAnswer({0, 1, 2});
  DamageQuestion(q);
  TvkAlterantList alterants;
  // Only the filled list is wanted here; the returned instance is dropped at once.
  q.PrepareInstance(alterants);
  DamageAlterants(q, alterants);
}

TEST_F(ItemDamagedRecords, MatchingQuestion) {
  Seed("damaged matching");
  TBindQuestion q;
  Fill(q.Left(), {"a", "b"});
  Fill(q.Right(), {"1", "2", "e"});
  q.SetRightExtraItemsUsed(1);
  q.BindState().SetAnswer({0, 1});
  DamageQuestion(q);
  TvkAlterantList alterants;
  q.PrepareInstance(alterants);
  DamageAlterants(q, alterants);
}

TEST_F(ItemDamagedRecords, ClassificationQuestion) {
  Seed("damaged classification");
  TArrangeQuestion q;
  for (const char* title : {"X", "Y"}) {
    auto c = std::make_unique<TArrangeCategory>();
    c->Title().Content().SetPlainText(title);
    Fill(c->Data(), {std::string(title) + "1", std::string(title) + "2"});
    q.AddCategory(std::move(c));
  }
  // Two categories of two items give four; using three fits the minimum of one per category (2 <=
  // 3 <= 4).
  q.SetItemsUsed(3);
  q.SetMinItemsPerCategoryUsed(1);
  q.ArrangeState().SetAnswer({0, 1});
  DamageQuestion(q);
  TvkAlterantList alterants;
  q.PrepareInstance(alterants);
  DamageAlterants(q, alterants);
}

}  // namespace
}  // namespace velk::testing
