/*
 * Implements a question in which items have to be assigned to the categories they belong to. Each
 * category holds its own items; for a copy of the question, AddImplicitAlterants draws some of
 * them at random, shuffles them and records the result as a placement. Applying that placement
 * fills Right with the drawn items and the copy's own state with the matching category indexes,
 * which serve as the right answer. Evaluate then compares another state with it, entry by entry
 * position. A placement is stored by indexes, so it has to be applied to a question with the same
 * categories and items.
 */
#include "questions/Arrange.h"

#include <algorithm>
#include <limits>

#include "questions/ItemQuestionSupport.h"
#include "tech/Resources.h"
#include "tech/SecureRandom.h"

namespace velk {

using namespace item_questions;

namespace {

constexpr const char* kUnit = "mod/velkBase/velkBase_Arrange";
constexpr int kNewQuestionTextRes = 65208;

}  // namespace

VELK_IMPLEMENT_CLASS(TArrangeCategory, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TArrangeQuestionState, TQuestionState)
VELK_IMPLEMENT_CLASS(TArrangeQuestion, TPaperQuestion)
VELK_IMPLEMENT_CLASS(TvkaltSpawnArrangeQuestion, TvkAlterant)

// ---- TArrangeCategory ----

TArrangeCategory::TArrangeCategory()
    : Title_(std::make_unique<TContentItem>()), Data_(std::make_unique<TContentPackage>()) {
  // The category listens to its two parts, and the question listens to the category, so an edit
  // deep inside can travel up to the question.
  Title_->AddListener(this);
  Data_->AddListener(this);
}

TArrangeCategory::~TArrangeCategory() = default;

void TArrangeCategory::Save(TBagWriter& writer) const {
  writer.WriteFormat(1);
  writer.WriteObject(*Title_, "Title");
  writer.WriteObject(*Data_, "Data");
}

void TArrangeCategory::Load(TBagReader& reader) {
  CheckDataFormat(reader.ReadFormat() <= 1);
  reader.ReadObject(*Title_);
  reader.ReadObject(*Data_);
}

int TArrangeCategory::ReplaceText(std::string_view find, std::string_view replacement) {
  // Both parts may change; the bracket holds the category's listeners back until both are done.
  TModifyBracket bracket(*this);
  int n = Title_->ReplaceText(find, replacement);
  return n + Data_->ReplaceText(find, replacement);
}

void TArrangeCategory::DiscardSources() {
  TModifyBracket bracket(*this);
  Title_->DiscardSources();
  Data_->DiscardSources();
}

// ---- TArrangeQuestionState ----

void TArrangeQuestionState::Save(TBagWriter& writer) const {
  TQuestionState::Save(writer);
  writer.WriteFormat(1);
  writer.WriteIntegerArray(Answer_, "Answer");
}

void TArrangeQuestionState::Load(TBagReader& reader) {
  TQuestionState::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetAnswer(reader.ReadIntegerArray());
}

void TArrangeQuestionState::SetAnswer(std::vector<int32_t> answer) {
  // An equal answer raises no change, so setting the same state again is free of side effects for
  // the listeners.
  if (answer == Answer_) return;
  Answer_ = std::move(answer);
  Changed();
}

// ---- TArrangeQuestion ----

TArrangeQuestion::TArrangeQuestion()
    : TPaperQuestion(StaticClassInfo(), TArrangeQuestionState::StaticClassInfo()),
      Right_(std::make_unique<TContentPackage>()) {
  Right_->AddListener(this);
  // A new question starts with a text from the resources instead of an empty paper.
  Question().SetPlainText(LoadResString(kNewQuestionTextRes));
}

TArrangeQuestion::~TArrangeQuestion() = default;

void TArrangeQuestion::Save(TBagWriter& writer) const {
  TPaperQuestion::Save(writer);
  writer.WriteFormat(1);
  writer.WriteInteger(CategoryCount(), "CategoryCount");
  for (int i = 0; i < CategoryCount(); ++i)
    writer.WriteObject(*Categories_[size_t(i)], writer.ElementName("Categories", i));
  writer.WriteObject(*Right_, "Right");
  writer.WriteInteger(ItemsUsed_, "ItemsUsed");
  writer.WriteInteger(MinItemsPerCategoryUsed_, "MinItemsPerCategoryUsed");
}

void TArrangeQuestion::Load(TBagReader& reader) {
  TPaperQuestion::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  // Loading into a question that already has categories must not add to them.
  ClearCategories();
  // The count is a claim: every category must really be present in the record.
  const int32_t n = reader.ReadInteger();
  // A negative count runs no iteration and leaves the question without categories. AddCategory
  // attaches the listener for each one read.
  for (int32_t i = 0; i < n; ++i) {
    auto category = std::make_unique<TArrangeCategory>();
    reader.ReadObject(*category);
    AddCategory(std::move(category));
  }
  reader.ReadObject(*Right_);
  // Goes through the setters, so a negative number in the record raises an error instead of being
  // stored.
  SetItemsUsed(reader.ReadInteger());
  SetMinItemsPerCategoryUsed(reader.ReadInteger());
}

void TArrangeQuestion::ClearCategories() {
  if (Categories_.empty()) return;
  Categories_.clear();
  Changed();
}

void TArrangeQuestion::AddCategory(std::unique_ptr<TArrangeCategory> category) {
  VELK_ASSERT(category != nullptr);
  // Without this the question would not learn of later edits inside the category.
  category->AddListener(this);
  Categories_.push_back(std::move(category));
  Changed();
}

TArrangeCategory& TArrangeQuestion::GetCategory(int index) const {
  // The index often comes from outside data, so a bad one raises an error that gives both the
  // index and the count.
  if (index < 0 || index >= CategoryCount()) Raise("Bad category index %d (count = %d).", index, CategoryCount());
  return *Categories_[size_t(index)];
}

int TArrangeQuestion::TotalItemCount() const {
  int n = 0;
  for (const auto& c : Categories_) n += c->Data().Count();
  return n;
}

void TArrangeQuestion::SetItemsUsed(int32_t value) {
  // Zero is valid and means that all items are used; AddImplicitAlterants then ignores the minimum
  // per category too.
  if (value < 0) Raise("ArrangeQuestion.SetItemsUsed: Invalid argument: %d.", value);
  if (value == ItemsUsed_) return;
  ItemsUsed_ = value;
  Changed();
}

void TArrangeQuestion::SetMinItemsPerCategoryUsed(int32_t value) {
  if (value < 0) Raise("ArrangeQuestion.SetMinItemsPerCategoryUsed: Invalid argument: %d.", value);
  if (value == MinItemsPerCategoryUsed_) return;
  MinItemsPerCategoryUsed_ = value;
  Changed();
}

int TArrangeQuestion::ReplaceText(std::string_view find, std::string_view replacement) {
  int n = TPaperQuestion::ReplaceText(find, replacement);
  for (const auto& c : Categories_) n += c->ReplaceText(find, replacement);
  return n + Right_->ReplaceText(find, replacement);
}

void TArrangeQuestion::DiscardSources() {
  TPaperQuestion::DiscardSources();
  for (const auto& c : Categories_) c->DiscardSources();
  Right_->DiscardSources();
}

void TArrangeQuestion::Clear() {
  TModifyBracket bracket(*this);
  TPaperQuestion::Clear();
  TArrangeQuestionState& state = ArrangeState();
  // The answer keeps its length, with -1 in each place for "no category chosen". A length of 3
  // becomes -1, -1, -1, which IsStateCompatible still accepts.
  state.SetAnswer(std::vector<int32_t>(state.Answer().size(), -1));
  SetItemsUsed(0);
  SetMinItemsPerCategoryUsed(0);
}

void TArrangeQuestion::AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  auto* q = dynamic_cast<TArrangeQuestion*>(copy.get());
  VELK_ASSERT_AT(q != nullptr, kUnit, 455);

  // Pairs of category and item index, in the order drawn. When ItemsUsed is not 0, the minimum per
  // category is taken first, even if it exceeds ItemsUsed: three filled categories with a minimum
  // of 2 give six items although ItemsUsed is 4.
  std::vector<TArrangePlacementItem> drawn;
  if (q->ItemsUsed() == 0) {
    for (int32_t c = 0; c < q->CategoryCount(); ++c)
      for (int32_t i = 0; i < q->GetCategory(c).Data().Count(); ++i) drawn.push_back({c, i});
  } else {
    struct TPool {
      int32_t Category;
      TOrderedPool Items;
    };
    std::vector<TPool> pools;  // categories with items, in category order
    for (int32_t c = 0; c < q->CategoryCount(); ++c) {
      const int32_t n = q->GetCategory(c).Data().Count();
      // An empty category gets no pool, since there would be nothing to draw from it. Pool and
      // category indexes therefore differ: with 3, 0 and 2 items, pool 1 stands for category 2,
      // which is why TPool keeps the category.
      if (n == 0) continue;
      std::vector<int32_t> items;
      items.reserve(size_t(n));
      for (int32_t i = 0; i < n; ++i) items.push_back(i);
      pools.push_back({c, TOrderedPool(std::move(items))});
    }
    std::vector<int32_t> indexes;
    for (size_t i = 0; i < pools.size(); ++i) indexes.push_back(int32_t(i));
    TOrderedPool left(std::move(indexes));  // the pools that still have items
    // One of the pool's remaining items; a pool with no item left is dropped.
    auto take = [&](int32_t index) {
      TPool& pool = pools[size_t(index)];
      // TakeAt removes the item it returns, so no item is drawn twice.
      drawn.push_back({pool.Category, pool.Items.TakeAt(RandomBelow(pool.Items.Count()))});
      // Keeps the rule that left names pools with at least one item. The final loop relies on it
      // to pick from left without checking the pool, and ends early when left is empty because
      // ItemsUsed exceeds the number of items.
      if (pool.Items.Count() == 0) left.RemoveIndex(index);
    };
    // The guaranteed minimum, from the last category to the first.
    for (int32_t index = int32_t(pools.size()) - 1; index >= 0; --index)
      for (int32_t t = 0; t < q->MinItemsPerCategoryUsed() && pools[size_t(index)].Items.Count() > 0; ++t) take(index);
    // Then every remaining category is equally likely, whatever its number of items.
    while (int64_t(drawn.size()) < int64_t(q->ItemsUsed()) && left.Count() > 0)
      take(left.IndexAt(RandomBelow(left.Count())));
  }

  std::vector<TArrangePlacementItem> placement;
  if (!drawn.empty()) {
    // The draw follows category order, at least in part, and that order would give the answer
    // away, so the items are shuffled.
    const std::vector<int32_t> p = RandomPermutation(int32_t(drawn.size()));
    placement.reserve(drawn.size());
    for (int32_t i : p) placement.push_back(drawn[size_t(i)]);
  }

  auto alterant = std::make_unique<TvkaltSpawnArrangeQuestion>();
  alterant->SetPlacement(std::move(placement));
  // The list takes over the alterant, so a plain pointer is kept to apply it afterwards.
  TvkaltSpawnArrangeQuestion* added = alterant.get();
  alterants.Add(std::move(alterant));
  // Uses the same ApplyTo as a placement read from a record, so the stored alterant leads to the
  // same arrangement when applied again.
  added->ApplyTo(copy);
}

bool TArrangeQuestion::IsStateCompatible(const TQuestionState& state) const {
  const auto* s = dynamic_cast<const TArrangeQuestionState*>(&state);
  if (s == nullptr) return false;
  // Entry k of an answer belongs to item k of Right, so answers of different lengths cannot be
  // compared.
  if (s->Answer().size() != ArrangeState().Answer().size()) return false;
  for (int32_t a : s->Answer())
    if (a != -1 && (a < 0 || a >= CategoryCount())) return false;
  return true;
}

float TArrangeQuestion::Evaluate(const TQuestionState& state) const {
  // Has to come first: the static_cast below relies on the state being of this question's type.
  CheckState(state);
  const auto& answer = static_cast<const TArrangeQuestionState&>(state).Answer();
  // The question's own state holds the right answer, as set by ApplyTo.
  const auto& right = ArrangeState().Answer();
  return EvaluateMappingByModel(*this, right, answer, kUnit, 218);
}

// ---- TvkaltSpawnArrangeQuestion ----

void TvkaltSpawnArrangeQuestion::Save(TBagWriter& writer) const {
  TvkAlterant::Save(writer);
  writer.WriteFormat(1);
  // The length comes first, then two integers for each item; Load depends on this layout for its
  // size check.
  writer.WriteInteger(int32_t(Placement_.size()), "Length(Placement)");
  for (size_t i = 0; i < Placement_.size(); ++i) {
    writer.WriteInteger(Placement_[i].CategoryIndex, Format("Placement[%d].CategoryIndex", i));
    writer.WriteInteger(Placement_[i].ItemIndex, Format("Placement[%d].ItemIndex", i));
  }
}

void TvkaltSpawnArrangeQuestion::Load(TBagReader& reader) {
  TvkAlterant::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  const int32_t n = reader.ReadInteger();
  // An item takes two 4-byte integers, hence the 8. The product is computed in 64 bits, so the
  // test itself cannot overflow; the largest count that passes is 268,435,455.
  if (n < 0 || int64_t(n) * 8 > std::numeric_limits<int32_t>::max())
    Raise("vkaltSpawnArrangeQuestion.LoadDataInternal: Invalid item count: %d.", n);
  // Tests the claimed count against the data before the loop starts.
  reader.EnsureAvailable(int64_t(n) * 8);
  std::vector<TArrangePlacementItem> placement;
  // Reserves room for at most 65,536 items in advance, however large the count is; beyond that the
  // vector grows as items are really read.
  placement.reserve(size_t(std::min<int32_t>(n, 1 << 16)));
  for (int32_t i = 0; i < n; ++i) {
    TArrangePlacementItem item;
    item.CategoryIndex = reader.ReadInteger();
    item.ItemIndex = reader.ReadInteger();
    placement.push_back(item);
  }
  SetPlacement(std::move(placement));
}

void TvkaltSpawnArrangeQuestion::SetPlacement(std::vector<TArrangePlacementItem> placement) {
  if (placement == Placement_) return;
  Placement_ = std::move(placement);
  Changed();
}

void TvkaltSpawnArrangeQuestion::ApplyTo(std::unique_ptr<TQuestion>& copy) {
  auto* q = dynamic_cast<TArrangeQuestion*>(copy.get());
  VELK_ASSERT_AT(q != nullptr, kUnit, 582);
  // A stored placement may come from a damaged file: every index is checked first.
  for (const TArrangePlacementItem& p : Placement_) {
    // The whole placement is checked before the question is touched, so a bad index leaves the
    // question unchanged. The category is checked first because the next line uses it to find the
    // items.
    VELK_ASSERT(p.CategoryIndex >= 0 && p.CategoryIndex < q->CategoryCount());
    VELK_ASSERT(p.ItemIndex >= 0 && p.ItemIndex < q->GetCategory(p.CategoryIndex).Data().Count());
  }

  TModifyBracket bracket(*q);
  // Items left from an earlier placement would shift the new ones against the answer.
  q->Right().Clear();
  std::vector<TContentItemPicker> data;
  data.reserve(size_t(q->CategoryCount()));
  // One picker for each category, empty ones included, so that CategoryIndex can index this vector
  // directly.
  for (int32_t c = 0; c < q->CategoryCount(); ++c) data.emplace_back(q->GetCategory(c).Data());
  std::vector<int32_t> right;
  right.reserve(Placement_.size());
  for (const TArrangePlacementItem& p : Placement_) {
    // Right and the answer grow in step. The placement {1, 0}, {0, 2} puts item 0 of category 1
    // first and item 2 of category 0 second, and the answer becomes 1, 0.
    q->Right().Add(data[size_t(p.CategoryIndex)].Pick(p.ItemIndex));
    right.push_back(p.CategoryIndex);
  }
  q->ArrangeState().SetAnswer(std::move(right));
}

}  // namespace velk
