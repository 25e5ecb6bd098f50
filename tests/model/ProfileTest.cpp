/*
 * Checks that test profiles and their parts keep their values through saving, loading, copying and
 * conversion, and that older or invalid records load or fail in the expected way. Current data
 * makes a round trip through SaveObjectToBytes and LoadObjectFromBytes, while older and broken
 * records are built by hand with TRecordBytes. Several targets get stale values first, so that a
 * load which leaves a field untouched is noticed. LoadError turns a failed load into text, with an
 * empty string for success.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "RecordBytes.h"
#include "model/Modifiers.h"
#include "model/Profile.h"
#include "tech/Resources.h"
#include "tech/Text.h"

using namespace velk;
using velk::testing::TRecordBytes;

namespace {

std::string Sgl(float f) {
  std::string b(4, '\0');
  std::memcpy(b.data(), &f, 4);
  return b;
}

// Writes the items without checking them, so that a scale which breaks the rules can reach the
// loader.
TRecordBytes Scale(const std::vector<std::pair<std::string, float>>& items) {
  TRecordBytes r("vkMarkScale");
  r.Fmt(1).Int(int32_t(items.size()));
  for (const auto& [mark, bound] : items) r.Str(mark).Raw(Sgl(bound));
  return r;
}

std::string LoadError(const std::string& bytes, TObject& target) {
  try {
    LoadObjectFromBytes(bytes, target);
  } catch (const EVelkError& e) {
    // The message is converted because the expected literals here are UTF-8. Exceptions of other
    // types are not caught and fail the test.
    return Cp1251ToUtf8(e.Message());
  }
  return "";
}

}  // namespace

TEST(Profile, NewProfileIsAllDefaultsAndRoundTrips) {
  TvkTestProfile p;
  const TvkWorkConfiguration& c = p.Configuration();
  EXPECT_EQ(c.QuestionsPerSection(), 0);
  EXPECT_EQ(c.TimeLimitMinutes(), 0);
  EXPECT_FALSE(c.ShuffleQuestions || c.UseLabelExpression || c.WeightsAvailable);
  EXPECT_FALSE(p.ResultPolicy().ResultsAvailable);
  EXPECT_TRUE(p.MarkScale().IsEmpty());
  EXPECT_EQ(p.MarkScale().GetMark(0.5f), "");
  EXPECT_EQ(p.MarkScale().GetMarkIndex(0.5f), -1);

  p.Title = "T";
  p.Configuration().SetQuestionsPerSection(3);
  p.Configuration().SetTimeLimitMinutes(45);
  p.Configuration().ShuffleQuestions = true;
  p.Configuration().ClientBrowsableQuestions = true;
  p.Configuration().UseLabelExpression = true;
  p.Configuration().LabelExpression().SetText("a|b");
  p.ResultPolicy().ResultsAvailable = true;
  p.ResultPolicy().SectionQuestionsAvailable = true;
  p.MarkScale().SetItems({{"2", 0}, {"5", 0.9f}});
  p.ModifierList().Add(std::make_unique<TvkmodSetWeight>());
  std::string bytes = SaveObjectToBytes(p);
  TvkTestProfile back;
  LoadObjectFromBytes(bytes, back);
  // Comparing the saved bytes covers every stored field at once, including those not checked one
  // by one below.
  EXPECT_EQ(SaveObjectToBytes(back), bytes);
  EXPECT_EQ(back.Configuration().LabelExpression().Text(), "a|b");
  EXPECT_EQ(back.ModifierList().ModifierCount(), 1);
  TvkTestProfile copy;
  copy.Assign(back);
  EXPECT_EQ(SaveObjectToBytes(copy), bytes);
  copy.Reset();
  EXPECT_EQ(SaveObjectToBytes(copy), SaveObjectToBytes(TvkTestProfile()));
}

TEST(Profile, MarkLookupFollowsTheScale) {
  TvkMarkScale s;
  s.SetItems({{"2", 0}, {"3", 0.5f}, {"4", 0.7f}, {"5", 0.9f}});
  // A bound belongs to its own mark: 0.5 gives "3" while 0.49 still gives "2". Values outside 0 to
  // 1 fall to the nearest end, so -1 gives "2" and 7 gives "5".
  const std::pair<float, const char*> cases[] = {{0.49f, "2"}, {0.5f, "3"}, {0.89f, "4"}, {0.9f, "5"},
                                                 {1.0f, "5"},  {-1.0f, "2"}, {7.0f, "5"}};
  for (auto [x, mark] : cases) EXPECT_EQ(s.GetMark(x), mark) << x;
  s.SetItems({{"a", 0}, {"b", 0.5f}, {"c", 0.5f}});
  EXPECT_EQ(s.GetMark(0.5f), "c");  // of two items with one bound the later is reached
}

TEST(Profile, MarkScaleInvariants) {
  const std::string bad = "Ошибочная шкала оценивания.";
  // An empty scale is valid. Otherwise the first bound must be 0, later bounds may repeat but not
  // fall, and none may exceed 1. NaN has to be refused too, although every ordering comparison
  // with it is false.
  struct Case {
    std::vector<std::pair<std::string, float>> items;
    bool ok;
  } cases[] = {
      {{}, true},
      {{{"a", 0.1f}}, false},
      {{{"a", 0}, {"b", 0.5f}, {"c", 0.5f}, {"d", 1}}, true},
      {{{"a", 0}, {"b", 0.6f}, {"c", 0.5f}}, false},
      {{{"a", 0}, {"b", 1.01f}}, false},
      {{{"a", 0}, {"b", std::numeric_limits<float>::quiet_NaN()}}, false},
  };
  for (const auto& c : cases) {
    TvkMarkScale s;
    s.SetItems({{"old", 0}});
    EXPECT_EQ(LoadError(Scale(c.items).Bytes(), s), c.ok ? "" : bad);
    if (!c.ok) {
      EXPECT_EQ(s.GetMark(0), "old");  // the old items stay
    }
  }
  std::vector<std::pair<std::string, float>> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back({IntToStr(i), i / 20.0f});
  TvkMarkScale s;
  EXPECT_EQ(LoadError(Scale(twenty).Bytes(), s), "");
  EXPECT_EQ(s.ItemCount(), 20);
  // The bounds so far run from 0 to 0.95, so a bound of 1 keeps the order valid and only the count
  // of 21 can cause the refusal.
  twenty.push_back({"x", 1});
  EXPECT_EQ(LoadError(Scale(twenty).Bytes(), s), bad);
  // A count far beyond the data fails the same way, without reading further.
  EXPECT_EQ(LoadError(TRecordBytes("vkMarkScale").Fmt(1).Int(1 << 30).Bytes(), s), bad);
}

TEST(Profile, WorkConfigurationOlderFormats) {
  // Version 2: no label expression; version 1: one more Boolean after InstantOverallPercent.
  auto v2 = TRecordBytes("vkWorkConfiguration").Fmt(2).Int(4).Int(30);
  v2.Bln(true).Bln(false).Bln(true).Bln(false).Bln(true).Bln(true);
  TvkWorkConfiguration c;
  c.LabelExpression().SetText("old");
  // Both expression values are set beforehand because a version 2 record has none, and loading it
  // must clear them.
  c.UseLabelExpression = true;
  EXPECT_EQ(LoadError(v2.Bytes(), c), "");
  EXPECT_EQ(c.QuestionsPerSection(), 4);
  EXPECT_EQ(c.TimeLimitMinutes(), 30);
  EXPECT_TRUE(c.ShuffleQuestions && c.WeightsAvailable && c.InstantOverallPercent && c.ClientBrowsableQuestions);
  EXPECT_FALSE(c.EditableAnswers || c.InstantQuestionResults || c.UseLabelExpression);
  EXPECT_EQ(c.LabelExpression().Text(), "");

  auto v1 = TRecordBytes("vkWorkConfiguration").Fmt(1).Int(0).Int(0);
  // A reader that forgot to skip the sixth Boolean would take its false for
  // ClientBrowsableQuestions, whose true comes seventh.
  v1.Bln(false).Bln(false).Bln(false).Bln(false).Bln(false).Bln(false /* dropped */).Bln(true);
  EXPECT_EQ(LoadError(v1.Bytes(), c), "");
  EXPECT_TRUE(c.ClientBrowsableQuestions);

  EXPECT_EQ(LoadError(TRecordBytes("x").Fmt(4).Bytes(), c),
            Cp1251ToUtf8(LoadResString(65264)));
  // The record ends right after the bad number, so the setter must refuse it before anything more
  // is read.
  EXPECT_EQ(LoadError(TRecordBytes("x").Fmt(3).Int(-1).Bytes(), c),
            "vkWorkConfiguration.SetQuestionsPerSection: Invalid argument: -1.");
  EXPECT_EQ(LoadError(TRecordBytes("x").Fmt(3).Int(0).Int(-2).Bytes(), c),
            "vkWorkConfiguration.SetTimeLimitMinutes: Invalid argument: -2.");
}

TEST(Profile, WorkOptionsConvertIntoAProfile) {
  TvkWorkOptions o;
  // The configuration refuses negative numbers, so the conversion has to turn both -1 values into
  // 0.
  o.TimeLimitMinutes = -1;
  o.SamplesPerSection = -1;
  o.EditableAnswers = o.TitlesAvailable = o.InstantMarks = true;
  o.Respondents = {1, 2};
  o.ResultPolicy().TotalMarkAvailable = true;
  TvkWorkOptions back;
  LoadObjectFromBytes(SaveObjectToBytes(o), back);
  EXPECT_EQ(back.Respondents, (std::vector<uint64_t>{1, 2}));
  TvkTestProfile p;
  // The options carry no title, and the old one must not survive the conversion.
  p.Title = "gone";
  back.ConvertToProfile(p);
  EXPECT_EQ(p.Title, "");
  EXPECT_EQ(p.Configuration().TimeLimitMinutes(), 0);
  EXPECT_EQ(p.Configuration().QuestionsPerSection(), 0);
  EXPECT_TRUE(p.Configuration().EditableAnswers && p.Configuration().ClientBrowsableQuestions &&
              p.Configuration().InstantQuestionResults);
  EXPECT_FALSE(p.Configuration().InstantOverallPercent || p.Configuration().ShuffleQuestions);
  EXPECT_TRUE(p.ResultPolicy().TotalMarkAvailable);

  // Version 1 has no policy: it is reset. A bad SID count fails as the bag reader says.
  auto v1 = TRecordBytes("vkWorkOptions").Fmt(1).Int(10);
  for (int i = 0; i < 4; ++i) v1.Int(0);
  v1.Int(2);
  for (int i = 0; i < 10; ++i) v1.Bln(false);
  TvkWorkOptions w;
  // Set beforehand to show that loading a version 1 record resets the policy instead of leaving it
  // alone.
  w.ResultPolicy().ResultsAvailable = true;
  EXPECT_EQ(LoadError(v1.Bytes(), w), "");
  EXPECT_FALSE(w.ResultPolicy().ResultsAvailable);
  EXPECT_EQ(w.SamplesPerSection, 2);
  EXPECT_EQ(LoadError(TRecordBytes("vkWorkOptions").Fmt(2).Int(0).Int(-3).Bytes(), w),
            "ReadSIDs: Invalid SID count: -3.");
}

TEST(Profile, CollectionHoldsProfiles) {
  TvkTestProfileCollection c;
  auto p = std::make_unique<TvkTestProfile>();
  p->Title = "one";
  // The collection takes over ownership, so p is empty after this call.
  c.AddProfile(std::move(p));
  TvkTestProfileCollection back;
  LoadObjectFromBytes(SaveObjectToBytes(c), back);
  ASSERT_EQ(back.ProfileCount(), 1);
  EXPECT_EQ(back.Profile(0).Title, "one");
  EXPECT_THROW(back.Profile(1), EVelkError);
}
