/*
 * Runs TvkmodScript on copies of small questions and checks what becomes of the $(name)
 * placeholders in their texts. Script() builds a modifier from source lines, Applied() applies it
 * to a clone, and the alterant list filled on the way holds the variable values, which
 * RecordedVars() reads back. ErrorOf() turns a thrown error into comparable text. The last test
 * takes the longer path: BuildPlan runs the scripts, the alterants are saved and loaded, and
 * replaying them on new clones must give matching texts.
 */
#include "script/ScriptModifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "model/Profile.h"
#include "model/Section.h"
#include "questions/ChoiceQuestion.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "session/Plan.h"
#include "tech/Bag.h"
#include "tech/ClassReg.h"
#include "tech/Errors.h"
#include "tech/SecureRandom.h"
#include "tech/Text.h"

using namespace velk;

namespace {

// Question texts are held in CP1251 while the literals here are UTF-8, so Cyrillic needs this
// conversion; plain ASCII such as "$(sum)" is the same in both.
std::string W(std::string_view utf8) { return Utf8ToCp1251(utf8); }

// An empty result means that f threw nothing. Exceptions of other types pass through and fail the
// test, and the message is converted to UTF-8 so it can be compared with the literals.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    return Cp1251ToUtf8(e.Message());
  }
  return std::string();
}

std::unique_ptr<TvkmodScript> Script(const std::vector<std::string>& lines) {
  auto m = std::make_unique<TvkmodScript>();
  m->SetScript(lines);
  return m;
}

std::unique_ptr<TTestQuestion> Choice(const std::string& text) {
  auto q = std::make_unique<TTestQuestion>();
  q->Question().SetPlainText(text);
  return q;
}

// Applies the modifier to a clone of q; returns the copy and fills alterants.
std::unique_ptr<TQuestion> Applied(TvkmodScript& m, const TQuestion& q, TvkAlterantList& alterants) {
  std::unique_ptr<TQuestion> copy = q.Clone();
  m.Apply(copy, alterants);
  return copy;
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. The returned
// reference points into the alterant list, so the list must outlive it.
const TvkVarList& RecordedVars(const TvkAlterantList& alterants) {
  EXPECT_EQ(alterants.AlterantCount(), 1);
  auto* vars = dynamic_cast<const TvkaltVars*>(&alterants.GetAlterant(0));
  EXPECT_NE(vars, nullptr);
  return vars->VarList();
}

TEST(ScriptModifier, DefaultScriptAndRecords) {
  TvkmodScript m;
  EXPECT_EQ(m.Script(), (std::vector<std::string>{"begin", "", "end."}));
  auto q = Choice("x $(a)");
  TvkAlterantList alterants;
  auto copy = Applied(m, *q, alterants);
  EXPECT_EQ(alterants.AlterantCount(), 0);
  EXPECT_EQ(static_cast<TTestQuestion&>(*copy).Question().GetPlainText(), "x $(a)");

  // The record keeps the lines; a loaded modifier compiles its own lines, not a stale cache.
  auto changed = Script({"var a: Integer;", "begin a := 7; end."});
  TvkmodScript loaded;
  {
    TvkAlterantList first;
    Applied(loaded, *q, first);  // compiles and caches the default script
  }
  LoadObjectFromBytes(SaveObjectToBytes(*changed), loaded);
  EXPECT_EQ(loaded.Script(), changed->Script());
  TvkAlterantList after;
  auto reloaded = Applied(loaded, *q, after);
  EXPECT_EQ(static_cast<TTestQuestion&>(*reloaded).Question().GetPlainText(), "x 7");
}

TEST(ScriptModifier, GlobalsReplacePlaceholdersAndOnlyUsedOnesAreRecorded) {
  // Random(1) can yield nothing but 0, which keeps x predictable without seeding the generator.
  auto m = Script({"var a: Integer; unused: Integer; flag: Boolean; x: Real; s: String; c: Char;",
                   "begin a := 2 + 3; unused := 1; flag := True; x := Random(1); s := 'ab'; c := 'z'; end."});
  auto q = Choice("a=$(a) flag=$(flag) x=$(x) s=$(s)$(c)");
  TvkAlterantList alterants;
  auto copy = Applied(*m, *q, alterants);
  // The Boolean is not substituted: its placeholder survives and it gets no record. With unused
  // left out as well, a, x, s and c remain at indexes 0 to 3, the Char recorded as a string.
  EXPECT_EQ(static_cast<TTestQuestion&>(*copy).Question().GetPlainText(), "a=5 flag=$(flag) x=0 s=abz");
  const TvkVarList& vars = RecordedVars(alterants);
  ASSERT_EQ(vars.VarCount(), 4);
  EXPECT_EQ(vars.GetVar(0).Name(), "a");
  EXPECT_EQ(vars.GetVar(0).VarType(), TvkVar::kInt64);
  EXPECT_EQ(vars.GetVar(0).Int64Value(), 5);
  EXPECT_EQ(vars.GetVar(1).Name(), "x");
  EXPECT_EQ(vars.GetVar(1).VarType(), TvkVar::kDouble);
  EXPECT_EQ(vars.GetVar(1).DoubleValue(), 0.0);
  EXPECT_EQ(vars.GetVar(2).VarType(), TvkVar::kString);
  EXPECT_EQ(vars.GetVar(2).StringValue(), "ab");
  EXPECT_EQ(vars.GetVar(3).StringValue(), "z");
}

TEST(ScriptModifier, HostFunctionsUseTheSystemFormats) {
  // Decimals use a comma and are not padded: 2.5 with 3 digits gives 2,5 and 2 gives 2. Round
  // takes halves away from zero, so -2.5 becomes -3 and 2.5 becomes 3, where rounding to even
  // would give -2 and 2.
  auto m = Script({"var f, g, h: String; r, n: Integer;",
                   "begin f := FloatToString(2.5, 3); g := FloatToString(2, 3); h := FloatToString(1/3, 40);",
                   "r := Round(-2.5); n := Round(2.5); end."});
  auto q = Choice("$(f) $(g) $(h) $(r) $(n)");
  TvkAlterantList alterants;
  auto copy = Applied(*m, *q, alterants);
  // FloatToString takes an Extended: 1/3 shows the 18 digits an Extended holds (a Double, 15).
  EXPECT_EQ(static_cast<TTestQuestion&>(*copy).Question().GetPlainText(), "2,5 2 0,333333333333333333 -3 3");
}

TEST(ScriptModifier, FailuresCarryTheSystemMessages) {
  struct TCase {
    std::vector<std::string> Lines;
    std::string Message;
  };
  // The second script needs the explicit length of 10 (5 + 1 + 4 characters), because a string
  // built from the bare literal would stop at the zero byte.
  const TCase cases[] = {
      {{"uses Classes; begin end."}, "Ошибка компиляции сценария:\r\nLine 1, column 6: Unit \"Classes\" not found."},
      {{std::string("begin\0end.", 10)}, "Недопустимый символ в тексте сценария."},
      {{"begin Error('stop'); end."}, "Ошибка выполнения сценария:\r\nException: stop"},
  };
  for (const TCase& c : cases) {
    auto m = Script(c.Lines);
    auto q = Choice("q");
    TvkAlterantList alterants;
    const std::string error = ErrorOf([&] { Applied(*m, *q, alterants); });
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    EXPECT_EQ(alterants.AlterantCount(), 0);
  }
}

// The question is planned rather than applied directly, so this also covers how BuildPlan wraps a
// script error: the message is quoted and followed by the question code, which ends in the test ID
// 12.
TEST(ScriptModifier, EndlessLoopStopsAfterTheTimeLimitAndPlanningFails) {
  TvkTest test;
  test.SetID(12);
  auto q = Choice("q");
  q->Modifiers().Add(Script({"begin while True do ; end."}));
  test.Section().AddQuestion(std::move(q));
  TvkTestProfile profile;
  const auto start = std::chrono::steady_clock::now();
  const std::string error = ErrorOf([&] { BuildPlan(test, profile); });
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(error,
            "Обнаружена ошибка в тесте: \"Ошибка выполнения сценария:\r\nПревышено допустимое время выполнения "
            "сценария.\". Код ошибочного вопроса: 1-12.");
  // The lower limit shows that the script was given close to five seconds; the upper one is wide
  // so that a slow machine does not fail the test. The steady clock is immune to system time
  // changes.
  EXPECT_GE(ms, 4900);
  EXPECT_LT(ms, 30000);
}

TEST(ScriptModifier, SubstitutionGrowthIsBounded) {
  // Each value holds the next placeholder twice: the text would double with every variable.
  std::vector<std::string> lines{"var"};
  std::string body = "begin";
  for (int i = 0; i < 40; ++i) {
    const std::string name = std::string("v").append(std::to_string(i)),
                      next = std::string("v").append(std::to_string(i + 1));
    lines.push_back(name + ": String;");
    // v0 becomes $(v1)$(v1) plus 1000 x's, v1 becomes $(v2)$(v2) plus 1000, and so on. After k
    // rounds there are 2^k placeholders and 1000 * (2^k - 1) x's, about a million characters after
    // 10 rounds, so the size check has to act long before all 40 are expanded.
    body += " " + name + " := '$(" + next + ")$(" + next + ")' + StringOfChar('x', 1000);";
  }
  lines.push_back(body + " end.");
  auto m = Script(lines);
  auto q = Choice("$(v0)");
  TvkAlterantList alterants;
  EXPECT_NE(ErrorOf([&] { Applied(*m, *q, alterants); }).find("превышает допустимый размер"), std::string::npos);
}

// Texts of every paper of the two question kinds, in a fixed order.
std::vector<std::string> Texts(const TQuestion& q) {
  // The question text comes first and the answers or patterns follow by index; the replay test
  // relies on these positions. Other question types give an empty list.
  std::vector<std::string> out;
  if (auto* c = dynamic_cast<const TTestQuestion*>(&q)) {
    out.push_back(c->Question().GetPlainText());
    for (int i = 0; i < c->AnswerCount(); ++i) out.push_back(c->Answers(i).Paper().GetPlainText());
  } else if (auto* s = dynamic_cast<const TSimpleQuestion*>(&q)) {
    out.push_back(s->Question().GetPlainText());
    for (int i = 0; i < s->RightAnswer().PatternCount(); ++i) out.push_back(s->RightAnswer().GetPattern(i).GetText());
  }
  return out;
}

// Both questions carry the same script, but each has its own modifier and its own recorded values,
// so a and b are read separately for each plan item.
TEST(ScriptModifier, VariablesReachEveryPaperAndReplayIdentically) {
  ResetRandomForTests();
  TvkTest test;
  auto choice = Choice(W("Сколько будет $(a) + $(b)?"));
  for (const char* t : {"$(sum)", "$(wrong)", "ни $(a), ни $(b)"}) choice->AddAnswer().Paper().SetPlainText(W(t));
  choice->RightAnswer().SelectAnswer(0);
  auto typed = std::make_unique<TSimpleQuestion>();
  typed->Question().SetPlainText("$(a) * $(b) = ?");
  auto pattern = std::make_unique<TBasicTextPattern>();
  pattern->SetCriterionText("$(product)");
  typed->RightAnswer().AddPattern(std::move(pattern));
  // Random(90) gives 0 to 89, so a and b lie between 10 and 99, the range checked below.
  const std::vector<std::string> script{
      "var a, b, sum, wrong, product: Integer;",
      "begin a := 10 + Random(90); b := 10 + Random(90); sum := a + b; wrong := sum + 1; product := a * b; end."};
  choice->Modifiers().Add(Script(script));
  typed->Modifiers().Add(Script(script));
  test.Section().AddQuestion(std::move(choice));
  test.Section().AddQuestion(std::move(typed));
  TvkTestProfile profile;
  auto plan = BuildPlan(test, profile);
  ASSERT_EQ(plan->Count(), 2);
  for (int i = 0; i < plan->Count(); ++i) {
    const TvkPlanItem& item = plan->Items(i);
    const TQuestion& original = test.Section().GetFlatQuestion(item.QuestionIndex);
    // The plan's alterants, saved and loaded as a session stores them, replayed on a fresh clone.
    TvkAlterantList stored;
    LoadObjectFromBytes(SaveObjectToBytes(*item.Alterants), stored);
    std::unique_ptr<TQuestion> replayed = original.Clone();
    stored.ReplayAll(replayed);
    const std::vector<std::string> texts = Texts(*replayed);
    ASSERT_GE(texts.size(), 2u);
    for (const std::string& t : texts) EXPECT_EQ(t.find("$("), std::string::npos) << Cp1251ToUtf8(t);
    // The recorded values agree with what the texts show.
    const TvkVarList* vars = nullptr;
    for (int k = 0; k < stored.AlterantCount(); ++k)
      if (auto* v = dynamic_cast<const TvkaltVars*>(&stored.GetAlterant(k))) vars = &v->VarList();
    ASSERT_NE(vars, nullptr);
    // -1 lies outside the script's range, so a variable missing from the record fails the range
    // check.
    int64_t a = -1, b = -1;
    for (int k = 0; k < vars->VarCount(); ++k) {
      if (vars->GetVar(k).Name() == "a") a = vars->GetVar(k).Int64Value();
      if (vars->GetVar(k).Name() == "b") b = vars->GetVar(k).Int64Value();
    }
    ASSERT_TRUE(a >= 10 && a < 100 && b >= 10 && b < 100) << a << " " << b;
    // The default profile does not shuffle, so item 0 is the choice question. With a = 12 and b =
    // 34 its first two answers read 46 and 47, and the typed question's pattern reads 408.
    if (i == 0) {
      EXPECT_EQ(Cp1251ToUtf8(texts[0]), "Сколько будет " + std::to_string(a) + " + " + std::to_string(b) + "?");
      EXPECT_EQ(texts[1], std::to_string(a + b));
      EXPECT_EQ(texts[2], std::to_string(a + b + 1));
      EXPECT_EQ(Cp1251ToUtf8(texts[3]), "ни " + std::to_string(a) + ", ни " + std::to_string(b));
    } else {
      EXPECT_EQ(texts[0], std::to_string(a) + " * " + std::to_string(b) + " = ?");
      EXPECT_EQ(texts[1], std::to_string(a * b));
    }
    // A second replay gives the same texts again.
    std::unique_ptr<TQuestion> again = original.Clone();
    stored.ReplayAll(again);
    EXPECT_EQ(Texts(*again), texts);
  }
}

}  // namespace
