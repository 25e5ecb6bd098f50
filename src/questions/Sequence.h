// The ordering question: the student puts items into their right order. The author lists the
// items of the right sequence in order and, optionally, distractors that belong nowhere; each
// attempt may use a random subset of both, shown mixed in random order.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/Content.h"
#include "model/Question.h"

namespace velk {

// Element k of Answer is the display index of the item placed at position k of the sequence, or
// -1 for an empty position. In a question's State it is the right answer.
class TSequenceQuestionState : public TQuestionState {
  VELK_CLASS(TSequenceQuestionState)
 public:
  TSequenceQuestionState() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  std::vector<int32_t> GetAnswer() const { return Answer_; }
  const std::vector<int32_t>& Answer() const { return Answer_; }
  // Replaces the answer; notifies only when it differs.
  void SetAnswer(std::vector<int32_t> answer);

 private:
  std::vector<int32_t> Answer_;
};

class TSequenceQuestion : public TPaperQuestion {
  VELK_CLASS(TSequenceQuestion)
 public:
  TSequenceQuestion();
  ~TSequenceQuestion() override;

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  int ReplaceText(std::string_view find, std::string_view replacement) override;
  void AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
  bool IsStateCompatible(const TQuestionState& state) const override;
  float Evaluate(const TQuestionState& state) const override;
  void Clear() override;
  void DiscardSources() override;

  // The items of the right sequence in their right order; in a planned copy all items shown, in
  // display order.
  TContentPackage& Sequence() const { return *Sequence_; }
  // The distractors; empty in a planned copy.
  TContentPackage& Trash() const { return *Trash_; }
  // How many items of each kind an attempt uses; 0 = all.
  int32_t SequenceItemsUsed() const { return SequenceItemsUsed_; }
  void SetSequenceItemsUsed(int32_t value);
  int32_t TrashItemsUsed() const { return TrashItemsUsed_; }
  void SetTrashItemsUsed(int32_t value);

  TSequenceQuestionState& SequenceState() { return static_cast<TSequenceQuestionState&>(State()); }
  const TSequenceQuestionState& SequenceState() const {
    return static_cast<const TSequenceQuestionState&>(State());
  }

  // The lax score of answer against the right answer (both of the same length): the order of the
  // right items placed counts through Kendall's tau, their share through (placed - distractors
  // placed) / length; gaps between placed items do not matter.
  static float EvaluateLax(const std::vector<int32_t>& right, const std::vector<int32_t>& answer);

 private:
  std::unique_ptr<TContentPackage> Sequence_;
  std::unique_ptr<TContentPackage> Trash_;
  int32_t SequenceItemsUsed_ = 0;
  int32_t TrashItemsUsed_ = 0;
};

// The random choice of an ordering question's planned copy. Element i of Placement names the item
// shown at display index i: v >= 0 is item v of the template's Sequence, v < 0 item -v-1 of its
// Trash.
class TvkaltSpawnSequenceQuestion : public TvkAlterant {
  VELK_CLASS(TvkaltSpawnSequenceQuestion)
 public:
  TvkaltSpawnSequenceQuestion() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // Checks every index against the copy before it changes anything.
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;
  const std::vector<int32_t>& Placement() const { return Placement_; }
  void SetPlacement(std::vector<int32_t> placement);

 private:
  std::vector<int32_t> Placement_;
};

}  // namespace velk
