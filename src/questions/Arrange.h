// The classification question: the student sorts items into categories. Each category has a title
// and the items that belong to it; each attempt may use a random selection of the items, with a
// guaranteed minimum per category, shown mixed in random order.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/Content.h"
#include "model/Question.h"

namespace velk {

// One category: its title and its items. Both are attached: their changes are changes of the
// category (and of its question).
class TArrangeCategory : public TVersionedObjectEx, public IStorable, public IChangeListener {
  VELK_CLASS(TArrangeCategory)
 public:
  TArrangeCategory();
  ~TArrangeCategory() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  TContentItem& Title() const { return *Title_; }
  TContentPackage& Data() const { return *Data_; }
  // Over the title and the items, inside one modification bracket.
  int ReplaceText(std::string_view find, std::string_view replacement);
  void DiscardSources();

 private:
  std::unique_ptr<TContentItem> Title_;
  std::unique_ptr<TContentPackage> Data_;
};

// Element i of Answer is the category index given to displayed item i, or -1 when the item is not
// placed yet. In a question's State it is the right answer.
class TArrangeQuestionState : public TQuestionState {
  VELK_CLASS(TArrangeQuestionState)
 public:
  TArrangeQuestionState() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  std::vector<int32_t> GetAnswer() const { return Answer_; }
  const std::vector<int32_t>& Answer() const { return Answer_; }
  // Replaces the answer; notifies only when it differs.
  void SetAnswer(std::vector<int32_t> answer);

 private:
  std::vector<int32_t> Answer_;
};

class TArrangeQuestion : public TPaperQuestion {
  VELK_CLASS(TArrangeQuestion)
 public:
  TArrangeQuestion();
  ~TArrangeQuestion() override;

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  int ReplaceText(std::string_view find, std::string_view replacement) override;
  void AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
  bool IsStateCompatible(const TQuestionState& state) const override;
  float Evaluate(const TQuestionState& state) const override;
  void Clear() override;
  void DiscardSources() override;

  // Takes ownership, attaches and appends.
  void AddCategory(std::unique_ptr<TArrangeCategory> category);
  int CategoryCount() const { return int(Categories_.size()); }
  TArrangeCategory& GetCategory(int index) const;
  // The sum of the categories' item counts.
  int TotalItemCount() const;

  // The items to classify as shown in a planned copy, in display order (unused in a template).
  TContentPackage& Right() const { return *Right_; }
  // Items per attempt; 0 = all items of all categories.
  int32_t ItemsUsed() const { return ItemsUsed_; }
  void SetItemsUsed(int32_t value);
  // Items each category contributes first when ItemsUsed is above 0.
  int32_t MinItemsPerCategoryUsed() const { return MinItemsPerCategoryUsed_; }
  void SetMinItemsPerCategoryUsed(int32_t value);

  TArrangeQuestionState& ArrangeState() { return static_cast<TArrangeQuestionState&>(State()); }
  const TArrangeQuestionState& ArrangeState() const { return static_cast<const TArrangeQuestionState&>(State()); }

 private:
  void ClearCategories();
  std::vector<std::unique_ptr<TArrangeCategory>> Categories_;
  std::unique_ptr<TContentPackage> Right_;
  int32_t ItemsUsed_ = 0;
  int32_t MinItemsPerCategoryUsed_ = 0;
};

struct TArrangePlacementItem {
  int32_t CategoryIndex = 0;
  int32_t ItemIndex = 0;
  bool operator==(const TArrangePlacementItem&) const = default;
};

// The random choice of a classification question's planned copy: displayed item i is item
// ItemIndex of category CategoryIndex of the template.
class TvkaltSpawnArrangeQuestion : public TvkAlterant {
  VELK_CLASS(TvkaltSpawnArrangeQuestion)
 public:
  TvkaltSpawnArrangeQuestion() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // Checks every index against the copy before it changes anything.
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;
  const std::vector<TArrangePlacementItem>& Placement() const { return Placement_; }
  void SetPlacement(std::vector<TArrangePlacementItem> placement);

 private:
  std::vector<TArrangePlacementItem> Placement_;
};

}  // namespace velk
