#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tech/OwnedList.h"

using namespace velk;

namespace {

// Writes its name into the log when it is freed.
struct TMarked {
  TMarked(char name, std::string* freed) : Name(name), Freed(freed) {}
  ~TMarked() { *Freed += Name; }
  char Name;
  std::string* Freed;
};

std::string Names(const TOwnedList<TMarked>& list) {
  std::string out;
  for (const TMarked* m : list) out += m->Name;
  EXPECT_EQ(out.size(), list.size());
  return out;
}

}  // namespace

TEST(OwnedList, InsertsAndErasesInPlaceAndOnTheHeap) {
  // Each step: 'i' inserts the name at the index, 'e' erases the index; then the expected content
  // and the names freed so far.
  struct Step {
    char Op;
    size_t Index;
    char Name;
    const char* Content;
    const char* Freed;
  };
  const std::vector<Step> steps = {
      {'i', 0, 'a', "a", ""},        {'e', 0, 0, "", "a"},          {'i', 0, 'b', "b", "a"},
      {'i', 0, 'c', "cb", "a"},      {'i', 2, 'd', "cbd", "a"},     {'i', 1, 'e', "cebd", "a"},
      {'i', 4, 'f', "cebdf", "a"},   {'e', 2, 0, "cedf", "ab"},     {'e', 3, 0, "ced", "abf"},
      {'e', 0, 0, "ed", "abfc"},     {'e', 0, 0, "d", "abfce"},     {'e', 0, 0, "", "abfced"},
      {'i', 0, 'g', "g", "abfced"},  {'i', 1, 'h', "gh", "abfced"},
  };
  std::string freed;
  {
    TOwnedList<TMarked> list;
    for (const Step& s : steps) {
      if (s.Op == 'i')
        list.insert(s.Index, std::make_unique<TMarked>(s.Name, &freed));
      else
        list.erase(s.Index);
      EXPECT_EQ(Names(list), s.Content) << s.Op << s.Index;
      EXPECT_EQ(freed, s.Freed) << s.Op << s.Index;
      EXPECT_EQ(list.empty(), list.size() == 0);
      if (!list.empty()) {
        EXPECT_EQ(list.back()->Name, s.Content[list.size() - 1]);
      }
    }
  }
  // What was left goes with the list, first to last.
  EXPECT_EQ(freed, "abfcedgh");
}

TEST(OwnedList, ClearFreesEveryObjectAndTheListStaysUsable) {
  for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(9)}) {
    std::string freed, expected;
    TOwnedList<TMarked> list;
    for (size_t i = 0; i < n; ++i) {
      list.insert(i, std::make_unique<TMarked>(char('a' + i), &freed));
      expected += char('a' + i);
    }
    list.clear();
    EXPECT_EQ(freed, expected);
    EXPECT_TRUE(list.empty());
    list.insert(0, std::make_unique<TMarked>('z', &freed));
    EXPECT_EQ(Names(list), "z");
  }
}
