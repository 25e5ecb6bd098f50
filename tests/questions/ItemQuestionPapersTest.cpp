/*
 * Builds one question of each item type with pictures that carry source data, calls DiscardSources
 * on the question, and checks through kept raw pointers that each picture lost its source. The
 * pointers don't own the pictures; the question in the same Case does, so they are valid only
 * while it lives. The question's version must grow too.
 */
#include <gtest/gtest.h>

#include "ItemQuestionTestSupport.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/Sequence.h"

namespace velk::testing {
namespace {

// A picture with pasted source data in a new item of the package.
TGPO* AddPictureItem(TContentPackage& package) {
  auto item = std::make_unique<TContentItem>();
  auto pic = std::make_unique<TGPO>();
  // The explicit length counts the \x89 byte plus 14 characters, without the terminating zero.
  pic->SetPicture(kPngPictureFormat, std::string_view("\x89PNG-not-really", 15));
  pic->SetSource("pasted source bytes");
  auto* p = static_cast<TGPO*>(item->Content().Add(std::move(pic)));
  package.Add(std::move(item));
  return p;
}

// Both the bytes and the reported size must be empty, so a stale size counts as not dropped.
bool Dropped(const TGPO* p) { return p->GetSource().empty() && p->SourceSize() == 0; }

// Dropping the pasted sources reaches every paper of each type.
TEST(ItemQuestionPapers, SourcesDroppedInEveryPaper) {
  struct Case {
    const char* Name;
    std::unique_ptr<TQuestion> Question;
    std::vector<TGPO*> Pictures;
  };
  std::vector<Case> cases;
  {
    auto q = std::make_unique<TSequenceQuestion>();
    std::vector<TGPO*> p = {AddPictureItem(q->Sequence()), AddPictureItem(q->Trash())};
    // Moving the unique_ptr hands over ownership without relocating the question, so the pointers
    // in p still hold.
    cases.push_back({"ordering", std::move(q), p});
  }
  {
    auto q = std::make_unique<TBindQuestion>();
    std::vector<TGPO*> p = {AddPictureItem(q->Left()), AddPictureItem(q->Right())};
    cases.push_back({"matching", std::move(q), p});
  }
  {
    auto q = std::make_unique<TArrangeQuestion>();
    auto category = std::make_unique<TArrangeCategory>();
    std::vector<TGPO*> p = {AddPictureItem(category->Data()), AddPictureItem(q->Right())};
    auto title = std::make_unique<TGPO>();
    title->SetPicture(kPngPictureFormat, std::string_view("\x89PNG-title", 10));
    title->SetSource("title source");
    p.push_back(static_cast<TGPO*>(category->Title().Content().Add(std::move(title))));
    q->AddCategory(std::move(category));
    cases.push_back({"classification", std::move(q), p});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Checked first, because a source that was never stored would make the later check pass for
    // nothing.
    for (const TGPO* p : c.Pictures) ASSERT_FALSE(Dropped(p));
    const uint64_t before = c.Question->Version();
    c.Question->DiscardSources();
    for (const TGPO* p : c.Pictures) EXPECT_TRUE(Dropped(p));
    EXPECT_GT(c.Question->Version(), before);
  }
}

}  // namespace
}  // namespace velk::testing
