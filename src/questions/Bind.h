// The matching question: the student pairs the items of a left column with items of a right
// column. Right item i belongs with left item i; further right items belong to no left item. Each
// attempt may use a random subset of the left items; the partners of dropped left items and the
// extra items become distractors, and the right column is shown in random order.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/Content.h"
#include "model/Question.h"

namespace velk {

// Element k of Answer is the display index (in the copy's Right) of the item paired with left item
// k, or -1 when left item k has no partner yet. In a question's State it is the right answer.
class TBindQuestionState : public TQuestionState {
  VELK_CLASS(TBindQuestionState)
 public:
  TBindQuestionState() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  std::vector<int32_t> GetAnswer() const { return Answer_; }
  const std::vector<int32_t>& Answer() const { return Answer_; }
  // Replaces the answer; notifies only when it differs.
  void SetAnswer(std::vector<int32_t> answer);

 private:
  std::vector<int32_t> Answer_;
};

class TBindQuestion : public TPaperQuestion {
  VELK_CLASS(TBindQuestion)
 public:
  TBindQuestion();
  ~TBindQuestion() override;

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  int ReplaceText(std::string_view find, std::string_view replacement) override;
  void AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
  bool IsStateCompatible(const TQuestionState& state) const override;
  float Evaluate(const TQuestionState& state) const override;
  void Clear() override;
  void DiscardSources() override;

  // Left items; in a planned copy the left items used, in template order.
  TContentPackage& Left() const { return *Left_; }
  // Right items (partners first, then extra items); in a planned copy the right column in display
  // order.
  TContentPackage& Right() const { return *Right_; }
  // Left items per attempt; 0 = all.
  int32_t LeftItemsUsed() const { return LeftItemsUsed_; }
  void SetLeftItemsUsed(int32_t value);
  // Right items beyond the partners per attempt: -1 = none, 0 = all, n > 0 = at most n.
  int32_t RightExtraItemsUsed() const { return RightExtraItemsUsed_; }
  void SetRightExtraItemsUsed(int32_t value);

  TBindQuestionState& BindState() { return static_cast<TBindQuestionState&>(State()); }
  const TBindQuestionState& BindState() const { return static_cast<const TBindQuestionState&>(State()); }

 private:
  std::unique_ptr<TContentPackage> Left_;
  std::unique_ptr<TContentPackage> Right_;
  int32_t LeftItemsUsed_ = 0;
  int32_t RightExtraItemsUsed_ = 0;
};

// The random choice of a matching question's planned copy. LeftPlacement: the template's left
// indexes used, in display order. RightPlacement, per display position of the right column: v >= 0
// is the template's right item v as the partner of left item v, v < 0 the template's right item
// -v-1 as a distractor.
class TvkaltSpawnBindQuestion : public TvkAlterant {
  VELK_CLASS(TvkaltSpawnBindQuestion)
 public:
  TvkaltSpawnBindQuestion() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // Checks every index against the copy before it changes anything.
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;
  const std::vector<int32_t>& LeftPlacement() const { return LeftPlacement_; }
  void SetLeftPlacement(std::vector<int32_t> placement);
  const std::vector<int32_t>& RightPlacement() const { return RightPlacement_; }
  void SetRightPlacement(std::vector<int32_t> placement);

 private:
  std::vector<int32_t> LeftPlacement_;
  std::vector<int32_t> RightPlacement_;
};

}  // namespace velk
