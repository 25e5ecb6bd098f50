/*
 * Holds items that each wrap one paper, and a package that owns an ordered list of them. Each item
 * listens to its paper, and the package listens to each item it adds. Text replacement and the
 * dropping of source data go down the same path, from package to item to paper. Loading reads in
 * the order of saving: format, count, then items.
 */
#include "model/Content.h"

#include "tech/Errors.h"

namespace velk {

VELK_IMPLEMENT_CLASS(TContentItem, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TContentPackage, TVersionedObjectEx)

// ---- TContentItem ----

TContentItem::TContentItem() : Content_(std::make_unique<TPaper>()) { Content_->AddListener(this); }

TContentItem::~TContentItem() = default;

void TContentItem::Save(TBagWriter& writer) const {
  writer.WriteFormat(1);
  writer.WriteObject(*Content_, "Content");
}

void TContentItem::Load(TBagReader& reader) {
  CheckDataFormat(reader.ReadFormat() <= 1);
  reader.ReadObject(*Content_);
}

void TContentItem::Assign(const TContentItem& source) { CopyStoredObject(source, *this); }

std::unique_ptr<TContentItem> TContentItem::Clone() const {
  auto copy = std::make_unique<TContentItem>();
  copy->Assign(*this);
  return copy;
}

int TContentItem::ReplaceText(std::string_view find, std::string_view replacement) {
  return Content_->ReplaceText(find, replacement);
}

void TContentItem::DiscardSources() { Content_->DropSourceData(); }

// ---- TContentPackage ----

TContentPackage::~TContentPackage() = default;

void TContentPackage::Add(std::unique_ptr<TContentItem> item) {
  VELK_ASSERT(item != nullptr);
  // Must precede the move below, which leaves item null.
  item->AddListener(this);
  Items_.push_back(std::move(item));
  Changed();
}

void TContentPackage::Clear() {
  Items_.clear();
  Changed();
}

TContentItem& TContentPackage::GetItem(int index) const {
  if (index < 0 || index >= Count()) Raise("ContentPackage: Bad item index %d (count = %d).", index, Count());
  return *Items_[size_t(index)];
}

void TContentPackage::Assign(const TContentPackage& source) {
  VELK_ASSERT(&source.ClassInfo() == &ClassInfo());
  CopyStoredObject(source, *this);
}

int TContentPackage::ReplaceText(std::string_view find, std::string_view replacement) {
  TModifyBracket bracket(*this);
  int n = 0;
  // Items that return 2, 0 and 3 give 5.
  for (const auto& item : Items_) n += item->ReplaceText(find, replacement);
  return n;
}

void TContentPackage::DiscardSources() {
  TModifyBracket bracket(*this);
  for (const auto& item : Items_) item->DiscardSources();
}

std::vector<std::unique_ptr<TContentItem>> TContentPackage::TakeItems() {
  std::vector<std::unique_ptr<TContentItem>> items;
  items.swap(Items_);
  // The items live on with the caller, so the package has to stop listening to them here.
  for (const auto& item : items) item->RemoveListener(this);
  Changed();
  return items;
}

std::unique_ptr<TContentItem> TContentItemPicker::Pick(int index) {
  VELK_ASSERT(index >= 0 && index < Count());
  const size_t i = size_t(index);
  // The first pick of an index moves the original out and keeps a bare pointer to it; later picks
  // clone through that pointer. The original must therefore still be alive then, and a clone shows
  // its state at that moment. Picking 2 twice gives the original, then a clone.
  if (Items_[i]) {
    Taken_[i] = Items_[i].get();
    return std::move(Items_[i]);
  }
  return Taken_[i]->Clone();
}

void TContentPackage::Save(TBagWriter& writer) const {
  writer.WriteFormat(1);
  writer.WriteInteger(Count(), "Count");
  for (int i = 0; i < Count(); ++i) writer.WriteObject(*Items_[size_t(i)], writer.ElementName("Items", i));
}

void TContentPackage::Load(TBagReader& reader) {
  CheckDataFormat(reader.ReadFormat() <= 1);
  TModifyBracket bracket(*this);
  Items_.clear();
  int32_t n = reader.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    auto item = std::make_unique<TContentItem>();
    reader.ReadObject(*item);
    Add(std::move(item));
  }
  // With a count of zero Add never runs, so this still reports the emptied list.
  Changed();
}

}  // namespace velk
