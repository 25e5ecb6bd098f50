// The paper document: structure, change notification and the text operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PaperTestUtil.h"
#include "paper/Paper.h"
#include "tech/Errors.h"

using namespace velk;
using namespace velk::papertest;

namespace {

// Last keeps the subject of the latest call, so a test can tell that the paper itself is reported
// and not the object inside it.
struct TCountingListener : IChangeListener {
  int Calls = 0;
  TObject* Last = nullptr;
  void ObjectChanged(TObject* subject) override {
    ++Calls;
    Last = subject;
  }
};

// Returns the message of an EVelkError, or a fixed text when nothing is thrown; other exceptions
// pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    return e.Message();
  }
  return "(no error)";
}

bool IsAssertion(const std::string& message) {
  // Searching backwards from position 0 matches only at the start. The line number that follows is
  // left out of the comparison because it moves with each edit of that source.
  return message.rfind("Assertion failure (paper/Paper.cpp, line ", 0) == 0;
}

// A paper with a listener and an OnChange counter.
struct TWatchedPaper {
  // The OnChange callback keeps the address of this struct, so an instance must stay where it was
  // built and not be copied or moved.
  TPaper Paper;
  TCountingListener Listener;
  int OnChangeCalls = 0;
  TWatchedPaper() {
    Paper.AddListener(&Listener);
    Paper.SetOnChange([this](TPaper&) { ++OnChangeCalls; });
  }
};

}  // namespace

// ---- structure ----

TEST(Paper, StartsEmptyAtVersionOne) {
  TPaper p;
  EXPECT_TRUE(p.IsEmpty());
  EXPECT_EQ(p.Count(), 0);
  // Versions start at 1 and rise by one per change, which is what the later expectations of 2 and
  // 4 rest on.
  EXPECT_EQ(p.Version(), 1u);
  EXPECT_EQ(p.GetLength(), 0);
  EXPECT_FALSE(p.HasVisibleContent());
}

TEST(Paper, InsertDeleteRemoveKeepOrderAndOwnership) {
  TPaper p;
  Build(p, "a|c");
  TPaperObject* b = p.Insert(std::make_unique<TTPO>("b"), 1);
  // Inserting at 0 moves the others up by one, so b, inserted at 1, is found at index 2 below.
  TPaperObject* lf = p.Insert(std::make_unique<TLPO>(), 0);
  EXPECT_EQ(Describe(p), "L|T(a)|T(b)|T(c)");
  EXPECT_EQ(b->Paper(), &p);
  EXPECT_EQ(p.IndexOf(b), 2);
  p.Remove(lf);
  EXPECT_EQ(Describe(p), "T(a)|T(b)|T(c)");
  p.Delete(2);
  EXPECT_EQ(Describe(p), "T(a)|T(b)");
  TTPO stranger("x");
  const uint64_t v = p.Version();
  // The stranger lives on the stack and belongs to no paper, so Remove has to find it by address
  // and leave it alone.
  p.Remove(&stranger);  // not in the paper: nothing happens
  EXPECT_EQ(p.Version(), v);
  EXPECT_EQ(p.IndexOf(&stranger), -1);
  p.Clear();
  EXPECT_TRUE(p.IsEmpty());
}

// With two objects, 0 and 1 are valid for Object and Delete, while Insert also accepts 2, the
// position after the last; hence 3 is the first one refused. None of the failing calls may change
// the content or the lock count.
TEST(Paper, MisuseIsAnInternalError) {
  TPaper p;
  Build(p, "a|L");
  const std::function<void()> cases[] = {
      [&] { p.Object(2); },
      [&] { p.Object(-1); },
      [&] { p.Delete(2); },
      [&] { p.Insert(std::make_unique<TLPO>(), 3); },
      [&] { p.Insert(std::make_unique<TLPO>(), -1); },
      [&] { p.Insert(nullptr, 0); },
      [&] { p.EndUpdate(); },
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(IsAssertion(ErrorOf(cases[i]))) << i;
  EXPECT_EQ(Describe(p), "T(a)|L");
  EXPECT_EQ(p.UpdateLockCount(), 0);
}

TEST(Paper, AnObjectOfAnotherPaperIsRefusedAndStaysThere) {
  TPaper a, b;
  Build(a, "x");
  // Only reachable by misuse: an owning pointer to an object that a paper owns.
  std::unique_ptr<TPaperObject> alias(a.Object(0));
  // The refusing paper must release the pointer without deleting the object, because a still owns
  // it and is read right after.
  EXPECT_TRUE(IsAssertion(ErrorOf([&] { b.Add(std::move(alias)); })));
  EXPECT_EQ(alias, nullptr);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(Describe(a), "T(x)");
  EXPECT_EQ(a.Object(0)->Paper(), &a);
}

TEST(Paper, CreatePaperObjectByStorableName) {
  struct TCase {
    const char* Name;
    const char* Class;  // nullptr: none
  };
  // The stored names are matched without regard to case. The C++ class name and unknown names give
  // a null pointer, not an error, so a caller has to check the result.
  const TCase cases[] = {{"TPO", "TTPO"}, {"lpo", "TLPO"}, {"Gpo", "TGPO"}, {"TTPO", nullptr},
                         {"", nullptr},   {"Paper", nullptr}};
  for (const TCase& c : cases) {
    std::unique_ptr<TPaperObject> o = CreatePaperObject(c.Name);
    if (c.Class)
      EXPECT_STREQ(o->ClassInfo().Name, c.Class) << c.Name;
    else
      EXPECT_EQ(o, nullptr) << c.Name;
  }
}

TEST(Paper, ObjectsCloneDetached) {
  TPaper p;
  // The literal is split because b is a hex digit and would otherwise become part of the escape.
  Build(p, "\xC0" "b|L|G");
  auto* g = static_cast<TGPO*>(p.Object(2));
  g->SetSource("pasted");
  g->SetSourceFormat("Office Drawing Shape Format");
  TPaper q;
  for (int i = 0; i < p.Count(); ++i) {
    std::unique_ptr<TPaperObject> copy = p.Object(i)->Clone();
    // A copy must belong to no paper, since adding an object that already has one is refused.
    EXPECT_EQ(copy->Paper(), nullptr);
    EXPECT_EQ(&copy->ClassInfo(), &p.Object(i)->ClassInfo());
    EXPECT_EQ(SaveObjectToBytes(*copy), SaveObjectToBytes(*p.Object(i)));
    q.Add(std::move(copy));
  }
  EXPECT_TRUE(q.SameContent(p));
  EXPECT_EQ(static_cast<TGPO*>(q.Object(2))->GetSource(), "pasted");
}

// ---- change notification ----

TEST(Paper, ChangeOutsideBracketNotifiesAtOnce) {
  TWatchedPaper w;
  w.Paper.Add(std::make_unique<TTPO>("a"));
  EXPECT_EQ(w.Paper.Version(), 2u);
  EXPECT_EQ(w.Listener.Calls, 1);
  EXPECT_EQ(w.Listener.Last, &w.Paper);
  EXPECT_EQ(w.OnChangeCalls, 1);
}

// Only the outermost EndUpdate tells the listeners. The three changes each call OnChange at once
// and raise the version from 1 to 4.
TEST(Paper, BracketDefersListenersButNotOnChange) {
  TWatchedPaper w;
  w.Paper.BeginUpdate();
  w.Paper.BeginUpdate();
  w.Paper.AppendText("a");
  w.Paper.Add(std::make_unique<TLPO>());
  w.Paper.Delete(1);
  EXPECT_EQ(w.OnChangeCalls, 3);
  EXPECT_EQ(w.Listener.Calls, 0);
  w.Paper.EndUpdate();
  EXPECT_EQ(w.Listener.Calls, 0);
  w.Paper.EndUpdate();
  EXPECT_EQ(w.Listener.Calls, 1);
  EXPECT_EQ(w.Paper.Version(), 4u);
  EXPECT_EQ(w.Paper.UpdateLockCount(), 0);
}

TEST(Paper, OnChangeKnowsItsReceiver) {
  TPaper p;
  EXPECT_FALSE(p.HasOnChange());
  int viewer = 0, calls = 0;
  p.SetOnChange([&](TPaper& paper) {
    // The callback receives the paper that changed, so one function can serve several papers.
    EXPECT_EQ(&paper, &p);
    ++calls;
  }, &viewer);
  EXPECT_TRUE(p.HasOnChange());
  EXPECT_EQ(p.OnChangeReceiver(), &viewer);
  p.AppendText("x");
  EXPECT_EQ(calls, 1);
  // Clearing the callback also clears the receiver, even though one is passed along.
  p.SetOnChange(nullptr, &viewer);
  EXPECT_FALSE(p.HasOnChange());
  EXPECT_EQ(p.OnChangeReceiver(), nullptr);
  p.AppendText("y");
  EXPECT_EQ(calls, 1);
}

// A bracket alone is no change: listeners hear only if something really changed between begin and
// end.
TEST(Paper, BracketWithoutChangeNotifiesNobody) {
  TWatchedPaper w;
  w.Paper.BeginUpdate();
  w.Paper.Clear();           // already empty
  w.Paper.MergeTextRuns(0);  // nothing to merge
  w.Paper.EndUpdate();
  EXPECT_EQ(w.Listener.Calls, 0);
  EXPECT_EQ(w.OnChangeCalls, 0);
  EXPECT_EQ(w.Paper.Version(), 1u);
}

TEST(Paper, ObjectChangesReachThePaper) {
  TWatchedPaper w;
  Build(w.Paper, "a|G");
  // Building the paper has already notified the listener, so the count is reset before the part
  // under test.
  w.Listener.Calls = 0;
  auto* run = static_cast<TTPO*>(w.Paper.Object(0));
  auto* picture = static_cast<TGPO*>(w.Paper.Object(1));
  run->SetText("a");  // unchanged: no notification
  EXPECT_EQ(w.Listener.Calls, 0);
  run->SetText("b");
  picture->SetSourceFormat("Rich Text Format");
  picture->SetSourceFormat("Rich Text Format");
  picture->SetSource("src");
  // Four setters ran after the one with equal text, and three count: the second SetSourceFormat
  // repeats the same value and is ignored.
  EXPECT_EQ(w.Listener.Calls, 3);
  // A detached object notifies nobody.
  TTPO alone;
  alone.SetText("z");
  EXPECT_EQ(alone.Paper(), nullptr);
}

TEST(Paper, CompoundOperationsNotifyOnce) {
  struct TCase {
    const char* Initial;
    std::function<void(TPaper&)> Op;
    const char* Expected;
  };
  // Each operation may take several steps inside, for example cutting a run in two and inserting a
  // break, and still has to appear to listeners as one change.
  const TCase cases[] = {
      {"a", [](TPaper& p) { p.SetPlainText("x\ry\rz"); }, "T(x)|L|T(y)|L|T(z)"},
      {"abc|L|abc", [](TPaper& p) { p.ReplaceText("b", "\r\n"); }, "T(a)|L|T(c)|L|T(a)|L|T(c)"},
      {"a|b", [](TPaper& p) { p.MergeTextRuns(0); }, "T(ab)"},
      {"a|L|b", [](TPaper& p) { p.RemoveAndMerge(p.Object(1)); }, "T(ab)"},
      {"a", [](TPaper& p) { p.AppendText("b"); }, "T(ab)"},
      {"G|G", [](TPaper& p) { p.DropSourceData(); }, "G|G"},
  };
  for (const TCase& c : cases) {
    TWatchedPaper w;
    Build(w.Paper, c.Initial);
    w.Listener.Calls = 0;
    c.Op(w.Paper);
    EXPECT_EQ(Describe(w.Paper), c.Expected) << c.Initial;
    EXPECT_EQ(w.Listener.Calls, 1) << c.Initial;
  }
}

// ---- text operations ----

TEST(Paper, SetPlainText) {
  struct TCase {
    std::string Text;
    const char* Expected;
  };
  // Only a carriage return makes a line break; line feeds, tabs and other control characters are
  // dropped, so "\r\n" gives one break and "a\tb\nc" becomes "abc". The string with a zero byte
  // needs its length given.
  const TCase cases[] = {
      {"a\r\nb", "T(a)|L|T(b)"},
      {"a\r\rb", "T(a)|L|L|T(b)"},
      {std::string("\t\n\x01\x1F\0", 5), ""},
      {"", ""},
      {"\r", "L"},
      {"\rx\r", "L|T(x)|L"},
      {"a\tb\nc", "T(abc)"},
      {" a ", "T( a )"},
      {"\xC0\xE1\xFF", "T(\xC0\xE1\xFF)"},
  };
  for (const TCase& c : cases) {
    TPaper p;
    Build(p, "old|L|G");
    p.SetPlainText(c.Text);
    EXPECT_EQ(Describe(p), c.Expected) << c.Text;
  }
}

TEST(Paper, ReplaceText) {
  struct TCase {
    const char* Initial;
    std::string Search, Replacement;
    const char* Expected;
    int Count;
  };
  // The search ignores case, goes left to right and doesn't look at text it has just put in:
  // replacing "a" by "aa" in "aa" gives 2 matches and "aaaa", not an endless loop. A run left
  // empty disappears, but its neighbours stay separate, as in "x|ab|y".
  const TCase cases[] = {
      {"xAx", "X", "y", "T(yAy)", 2},
      {"AbCxAbC", "x", "_", "T(AbC_AbC)", 1},
      {"xxx", "xx", "y", "T(yx)", 1},
      {"aa", "a", "aa", "T(aaaa)", 2},
      {"abc", "", "z", "T(abc)", 0},
      {"abc", "q", "z", "T(abc)", 0},
      {"ax|L|G|xb", "x", "y", "T(ay)|L|G|T(yb)", 2},
      {"one two", " ", "\r\n", "T(one)|L|T(two)", 1},
      {"a-b", "-", "\r\n\r\n", "T(a)|L|L|T(b)", 1},
      {"a-b-c", "-", "\n", "T(a)|L|T(b)|L|T(c)", 2},
      {"-a", "-", "\r", "L|T(a)", 1},
      {"a-", "-", "\r\n", "T(a)", 1},
      {"ab|L|ab", "AB", "", "L", 2},
      {"x|ab|y", "ab", "", "T(x)|T(y)", 1},
      {"\xE0\xC1", "\xC0\xE1", "z", "T(z)", 1},  // Cyrillic letters compared without case
  };
  for (const TCase& c : cases) {
    TPaper p;
    Build(p, c.Initial);
    EXPECT_EQ(p.ReplaceText(c.Search, c.Replacement), c.Count) << c.Initial << " " << c.Search;
    EXPECT_EQ(Describe(p), c.Expected) << c.Initial << " " << c.Search;
  }
}

TEST(Paper, ReplaceWithoutMatchChangesNothing) {
  TWatchedPaper w;
  Build(w.Paper, "abc|L");
  const uint64_t v = w.Paper.Version();
  w.Listener.Calls = 0;
  EXPECT_EQ(w.Paper.ReplaceText("zz", "y"), 0);
  // Without a match even the version stays the same, so code that watches it sees no change.
  EXPECT_EQ(w.Paper.Version(), v);
  EXPECT_EQ(w.Listener.Calls, 0);
}

TEST(Paper, FindText) {
  struct TCase {
    const char* Paper;
    std::string Search;
    std::vector<int64_t> Positions;
  };
  // Positions count one place for each break or picture: in "ab|L|xab" the second match is at 2 +
  // 1 + 1 = 4. Matches don't overlap, and a space in the search doesn't match a break or a
  // picture.
  const TCase cases[] = {
      {"ab|L|xab", "ab", {0, 4}},
      {"aaaa", "aa", {0, 2}},
      {"AB|G|ab", "aB", {0, 3}},
      {"ab", "", {}},
      {"x|L|G|y", " ", {}},
      {"a b", " ", {1}},
      {"ab|cd", "bc", {}},  // no match across objects
      {"\xC0\xE1\xE2", "\xE1\xC2", {1}},
  };
  for (const TCase& c : cases) {
    TPaper p;
    Build(p, c.Paper);
    std::vector<int64_t> found;
    p.FindText(c.Search, found);
    EXPECT_EQ(found, c.Positions) << c.Paper << " " << c.Search;
  }
}

TEST(Paper, FindTextAppendsToTheList) {
  TPaper p;
  Build(p, "xa");
  // The value already in the list must survive, so a caller who wants only new results has to
  // empty it first.
  std::vector<int64_t> found{7};
  p.FindText("A", found);
  EXPECT_EQ(found, (std::vector<int64_t>{7, 1}));
}

TEST(Paper, TextForms) {
  struct TCase {
    const char* Paper;
    std::string Summary, Linear, Plain;
  };
  // In the summary, neighbouring pictures share one "..." and neighbouring breaks one space. The
  // linear form gives each of them exactly one space, which keeps it in step with GetLength and
  // the positions of FindText. In the plain form a picture leaves a space only when text follows
  // it on the same line.
  const TCase cases[] = {
      {"q|G|G|L|r", "q... r", "q   r", "q\r\nr"},
      {"a|G|b|L|G|L", "a...b ... ", "a b   ", "a b\r\n\r\n"},
      {"", "", "", ""},
      {"L|L|G", " ...", "   ", "\r\n\r\n"},
      {"a|b", "ab", "ab", "ab"},
      {"G|a", "...a", " a", " a"},
      {"a|G", "a...", "a ", "a"},
  };
  for (const TCase& c : cases) {
    TPaper p;
    Build(p, c.Paper);
    EXPECT_EQ(p.GetSummaryText(), c.Summary) << c.Paper;
    EXPECT_EQ(p.GetLinearText(), c.Linear) << c.Paper;
    EXPECT_EQ(p.GetPlainText(), c.Plain) << c.Paper;
    EXPECT_EQ(p.GetLength(), int64_t(c.Linear.size())) << c.Paper;
  }
}

TEST(Paper, HasVisibleContent) {
  struct TCase {
    std::string Paper;
    bool Visible;
  };
  // Spaces and control characters don't count as visible, but a picture does, and so does the byte
  // 0xA0.
  const TCase cases[] = {
      {"", false},
      {"   |L| |L", false},
      {"\x01\x1F \t", false},
      {"!", true},
      {" |G", true},
      {"\xA0", true},
      {"L|x", true},
  };
  for (const TCase& c : cases) {
    TPaper p;
    Build(p, c.Paper);
    EXPECT_EQ(p.HasVisibleContent(), c.Visible) << c.Paper;
  }
}

TEST(Paper, MergeTextRuns) {
  struct TCase {
    const char* Paper;
    int Index;
    const char* Expected;
  };
  // Only the run at the index and the one right after it are joined, so "a|b|c" at 0 leaves c
  // alone. An index without such a pair, even -1 or one in an empty paper, does nothing.
  const TCase cases[] = {
      {"a|b|c", 0, "T(ab)|T(c)"}, {"a|b|c", 1, "T(a)|T(bc)"}, {"a|b|c", 2, "T(a)|T(b)|T(c)"},
      {"a|b", -1, "T(a)|T(b)"},   {"a|L|b", 0, "T(a)|L|T(b)"}, {"G|a", 0, "G|T(a)"},
      {"", 0, ""},
  };
  for (const TCase& c : cases) {
    TPaper p;
    Build(p, c.Paper);
    p.MergeTextRuns(c.Index);
    EXPECT_EQ(Describe(p), c.Expected) << c.Paper << " " << c.Index;
  }
}

TEST(Paper, RemoveAndMerge) {
  struct TCase {
    const char* Paper;
    int Index;  // -1: an object that is not in the paper
    const char* Expected;
  };
  // Joining happens only across the gap left behind. Removing the first of "a|b|c" leaves b and c
  // apart, because no run stands before the gap.
  const TCase cases[] = {
      {"a|L|b", 1, "T(ab)"}, {"L|a", 0, "T(a)"},         {"a|G", 1, "T(a)"},
      {"a|G|L|b", 1, "T(a)|L|T(b)"}, {"a|b", -1, "T(a)|T(b)"}, {"a|b|c", 0, "T(b)|T(c)"},
  };
  for (const TCase& c : cases) {
    TPaper p;
    Build(p, c.Paper);
    TLPO stranger;
    p.RemoveAndMerge(c.Index < 0 ? &stranger : p.Object(c.Index));
    EXPECT_EQ(Describe(p), c.Expected) << c.Paper << " " << c.Index;
  }
}

TEST(Paper, AppendText) {
  struct TCase {
    const char* Paper;
    const char* Text;
    const char* Expected;
  };
  // The text extends the last object only if that is a run; after a break or a picture a new run
  // is started.
  const TCase cases[] = {
      {"", "x", "T(x)"}, {"a", "b", "T(ab)"}, {"a|L", "b", "T(a)|L|T(b)"}, {"G", "b", "G|T(b)"},
  };
  for (const TCase& c : cases) {
    TPaper p;
    Build(p, c.Paper);
    p.AppendText(c.Text);
    EXPECT_EQ(Describe(p), c.Expected) << c.Paper;
  }
}

TEST(Paper, AssignCopiesAndSameContentCompares) {
  TPaper a, b;
  Build(a, "a|L|G|\xC0");
  static_cast<TGPO*>(a.Object(2))->SetSource("source bytes");
  static_cast<TGPO*>(a.Object(2))->SetSourceFormat("Drawing Format");
  Build(b, "old");
  b.Assign(a);
  EXPECT_EQ(Describe(b), "T(a)|L|G|T(\xC0)");
  EXPECT_TRUE(b.SameContent(a));
  EXPECT_EQ(static_cast<TGPO*>(b.Object(2))->GetSource(), "source bytes");
  // Changes only the case of a letter: SameContent tells "a" from "A", unlike searching and
  // replacing. It also shows that b holds copies, since a is found unchanged below.
  static_cast<TTPO*>(b.Object(0))->SetText("A");
  EXPECT_FALSE(b.SameContent(a));
  // Assigning a paper to itself must not empty it before copying.
  a.Assign(a);
  EXPECT_EQ(Describe(a), "T(a)|L|G|T(\xC0)");
}

TEST(Paper, DropSourceDataEmptiesEveryPictureSource) {
  TPaper p;
  Build(p, "a|G|G");
  for (int i : {1, 2}) {
    auto* g = static_cast<TGPO*>(p.Object(i));
    g->SetSource(std::string(1000, 's'));
    g->SetSourceFormat("Rich Text Format");
  }
  p.DropSourceData();
  for (int i : {1, 2}) {
    auto* g = static_cast<TGPO*>(p.Object(i));
    EXPECT_EQ(g->GetSource(), "");
    EXPECT_EQ(g->SourceFormat(), "");
    EXPECT_EQ(g->SourceSize(), 0);
    EXPECT_EQ(g->SourceCrc32(), 0u);
    // Only the source and what describes it are dropped; the picture itself must remain.
    EXPECT_FALSE(g->GetPicture().Bytes.empty());
  }
}
