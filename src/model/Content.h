// Rich-text items: the items of the ordering, matching and classification questions.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "paper/Paper.h"
#include "tech/Bag.h"
#include "tech/Versioned.h"

namespace velk {

class TContentItem : public TVersionedObjectEx, public IStorable, public IChangeListener {
  VELK_CLASS(TContentItem)
 public:
  TContentItem();
  ~TContentItem() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  TPaper& Content() const { return *Content_; }
  void Assign(const TContentItem& source);
  std::unique_ptr<TContentItem> Clone() const;
  int ReplaceText(std::string_view find, std::string_view replacement);
  void DiscardSources();

 private:
  std::unique_ptr<TPaper> Content_;
};

class TContentPackage : public TVersionedObjectEx, public IStorable, public IChangeListener {
  VELK_CLASS(TContentPackage)
 public:
  TContentPackage() = default;
  ~TContentPackage() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  void Add(std::unique_ptr<TContentItem> item);
  void Clear();
  int Count() const { return int(Items_.size()); }
  TContentItem& GetItem(int index) const;
  void Assign(const TContentPackage& source);
  int ReplaceText(std::string_view find, std::string_view replacement);
  void DiscardSources();
  // Empties the package and hands its items over (they no longer report to it).
  std::vector<std::unique_ptr<TContentItem>> TakeItems();

 private:
  std::vector<std::unique_ptr<TContentItem>> Items_;
};

// Builds new item lists out of a package's items, as the spawn alterants of the planned copies
// do: the package is emptied at once, an item picked for the first time is moved, not copied, and
// one picked again is a copy of it.
class TContentItemPicker {
 public:
  explicit TContentItemPicker(TContentPackage& source) : Items_(source.TakeItems()), Taken_(Items_.size()) {}
  int Count() const { return int(Items_.size()); }
  // The item at index of the emptied package (0 <= index < Count: an internal error otherwise).
  std::unique_ptr<TContentItem> Pick(int index);

 private:
  std::vector<std::unique_ptr<TContentItem>> Items_;
  std::vector<const TContentItem*> Taken_;
};

}  // namespace velk
