/*
 * Tests how modifiers turn a question template into a prepared copy and how the alterants recorded
 * on the way rebuild that copy. PrepareInstance clones the question, applies the modifiers and
 * appends an alterant for each actual change; replaying that list on a fresh clone must give the
 * same bytes. The remaining tests cover variable values and their substitution into text, the
 * record layout of these classes, error messages and change notifications. Tests that need mini
 * questions use the fixture, which registers their classes first.
 */
#include <gtest/gtest.h>

#include "MiniQuestion.h"
#include "RecordBytes.h"
#include "model/Modifiers.h"
#include "model/Question.h"
#include "model/Section.h"
#include "paper/Paper.h"

namespace velk::testing {
namespace {

class ModifierTest : public ::testing::Test {
 protected:
  // Runs before each test; the guard inside the registration function lets the repeated calls do
  // nothing.
  void SetUp() override { RegisterMiniClasses(); }
};

std::unique_ptr<TvkmodSetWeight> WeightModifier(int32_t w) {
  auto m = std::make_unique<TvkmodSetWeight>();
  m->SetNewWeight(w);
  return m;
}

// The cast to a reference throws on an alterant of another class, so a list with an unexpected
// element fails the test instead of giving a shorter result.
std::vector<int32_t> AlterantWeights(const TvkAlterantList& list) {
  std::vector<int32_t> out;
  for (int i = 0; i < list.AlterantCount(); ++i)
    out.push_back(dynamic_cast<TvkaltSetWeight&>(list.GetAlterant(i)).NewWeight());
  return out;
}

TEST_F(ModifierTest, WeightModifier) {
  // A modifier whose weight equals the current one records nothing: 3 over 3 leaves the list
  // empty, while 3 over 1 adds one alterant. The copy ends with the modifier's weight either way.
  struct Case {
    int32_t questionWeight, modifierWeight;
    size_t alterants;
  } cases[] = {{3, 3, 0}, {1, 3, 1}, {1000, 1, 1}};
  for (const Case& c : cases) {
    TMiniQuestion q;
    q.SetPoints(c.questionWeight);
    q.Modifiers().Add(WeightModifier(c.modifierWeight));
    TvkAlterantList alterants;
    auto copy = q.PrepareInstance(alterants);
    EXPECT_EQ(size_t(alterants.AlterantCount()), c.alterants);
    EXPECT_EQ(copy->Points(), c.modifierWeight);
    EXPECT_EQ(q.Points(), c.questionWeight) << "the template is not changed";
  }
}

TEST_F(ModifierTest, WeightOutOfRange) {
  TvkmodSetWeight mod;
  TvkaltSetWeight alt;
  for (int32_t w : {0, 1001, -5}) {
    EXPECT_EQ(ErrorOf([&] { mod.SetNewWeight(w); }), "Вес вопроса должен быть в пределах от 1 до 1000.");
    EXPECT_EQ(ErrorOf([&] { alt.SetNewWeight(w); }), "Вес вопроса должен быть в пределах от 1 до 1000.");
  }
  // Three rejected values have left the weight at its initial 1, so the range is checked before
  // anything is stored.
  EXPECT_EQ(mod.NewWeight(), 1);
  // The two format words belong to the base class and to the class itself; the weight 0 follows.
  // Loading has to apply the same range check as the setter.
  std::string record = TRecordBytes("vkmodSetWeight").Fmt(1).Fmt(1).Int(0).Bytes();
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(record, mod); }), "Вес вопроса должен быть в пределах от 1 до 1000.");
}

TEST_F(ModifierTest, PrepareInstanceOrder) {
  // Implicit alterants first, then the question's own modifiers, then the sections from the
  // innermost outward.
  TvkSection root;
  root.Modifiers().Add(WeightModifier(4));
  auto sub = std::make_unique<TvkSection>();
  sub->Modifiers().Add(WeightModifier(3));
  auto q = std::make_unique<TMiniQuestion>();
  q->ImplicitWeight = 10;
  q->Modifiers().Add(WeightModifier(2));
  q->Modifiers().Add(WeightModifier(5));
  // Kept because ownership moves into the section on the next line; the section tree then keeps
  // the question alive for the rest of the test.
  TMiniQuestion* question = q.get();
  sub->AddQuestion(std::move(q));
  root.AddSection(std::move(sub));

  TvkAlterantList alterants;
  auto copy = question->PrepareInstance(alterants);
  // Each weight differs from the one before it, so each step leaves an alterant and the list shows
  // the full order: 10 implicit, 2 and 5 from the question, 3 from the inner section, 4 from the
  // root. The last one applied decides the points.
  EXPECT_EQ(AlterantWeights(alterants), (std::vector<int32_t>{10, 2, 5, 3, 4}));
  EXPECT_EQ(copy->Points(), 4);
  // The copy stands outside the section tree, unlike the question it was made from.
  EXPECT_EQ(copy->Section(), nullptr);

  // The profile's modifiers act afterwards, on the same copy.
  TvkModifierList profile;
  profile.Add(WeightModifier(5));
  // The copy has weight 4 at this point, so the profile's 5 is a change and is appended behind the
  // five existing alterants.
  profile.ApplyAll(copy, alterants);
  EXPECT_EQ(AlterantWeights(alterants), (std::vector<int32_t>{10, 2, 5, 3, 4, 5}));
  EXPECT_EQ(copy->Points(), 5);
}

TEST_F(ModifierTest, SectionAndProfileWeights) {
  TvkSection root;
  auto q = std::make_unique<TMiniQuestion>();
  TMiniQuestion* question = q.get();
  root.AddQuestion(std::move(q));
  root.Modifiers().Add(WeightModifier(2));
  TvkModifierList profile;
  profile.Add(WeightModifier(5));
  TvkAlterantList alterants;
  auto copy = question->PrepareInstance(alterants);
  // PrepareInstance knows the question and its sections but not the profile, so the caller applies
  // the profile as a second step with the same copy and list. The section's 2 is recorded first,
  // then the profile's 5, which stays in force.
  profile.ApplyAll(copy, alterants);
  EXPECT_EQ(AlterantWeights(alterants), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(copy->Points(), 5);
}

TEST_F(ModifierTest, ReplayGivesTheSameCopy) {
  TvkSection root;
  auto q = std::make_unique<TMiniQuestion>();
  q->SetText("value $(v)");
  q->ImplicitWeight = 6;
  // A new modifier of this kind carries evmLax and no class names, so it applies to this question
  // and moves it off its default evmDichotomic.
  auto model = std::make_unique<TvkmodSetEvaluationModel>();
  q->Modifiers().Add(std::move(model));
  TMiniQuestion* question = q.get();
  root.AddQuestion(std::move(q));
  root.Modifiers().Add(WeightModifier(9));

  TvkAlterantList alterants;
  auto planned = question->PrepareInstance(alterants);
  auto vars = std::make_unique<TvkaltVars>();
  auto var = std::make_unique<TvkVar>();
  var->SetName("v");
  var->SetInt64(12);
  vars->VarList().Add(std::move(var));
  TvkaltVars* v = vars.get();
  // The variables are added and applied by hand, after all modifiers. An alterant must be both in
  // the list and applied to the copy, otherwise the replay below would differ from the planned
  // question.
  alterants.Add(std::move(vars));
  v->ApplyTo(planned);
  // The four are the implicit weight 6, the evaluation model, the root section's weight 9 and the
  // variables.
  ASSERT_EQ(alterants.AlterantCount(), 4);

  // The list goes through a record (as in a plan or an archive) and is replayed on a fresh clone.
  TvkAlterantList stored;
  LoadObjectFromBytes(SaveObjectToBytes(alterants), stored);
  EXPECT_EQ(SaveObjectToBytes(stored), SaveObjectToBytes(alterants));
  std::unique_ptr<TQuestion> replayed = question->Clone();
  // Replaying uses the stored list alone and does not run the modifiers again. Starting from a new
  // clone matters: the planned copy has no placeholder left to fill.
  stored.ReplayAll(replayed);
  // Comparing whole records covers all saved fields at once; the two checks after it show that the
  // text and the model really did change.
  EXPECT_EQ(SaveObjectToBytes(*replayed), SaveObjectToBytes(*planned));
  EXPECT_EQ(replayed->GetText(), "value 12");
  EXPECT_EQ(replayed->EvaluationModel()->StorableName(), "evmLax");
}

TEST_F(ModifierTest, EvaluationModelModifier) {
  struct Case {
    const char* name;
    std::vector<std::string> classNames;
    bool lax;             // question type: the lax-only mini type, or the one supporting both
    const char* current;  // current model of the question, nullptr = none
    const char* model;    // model of the modifier
    bool changes;
  } cases[] = {
      {"other type listed", {"MiniLaxQuestion"}, false, "evmDichotomic", "evmLax", false},
      {"own type listed, any case", {"x", "MINIQUESTION"}, false, "evmDichotomic", "evmLax", true},
      {"no list: every type", {}, false, "evmDichotomic", "evmLax", true},
      {"equal model", {}, false, "evmLax", "evmLax", false},
      {"no model yet", {}, false, nullptr, "evmDichotomic", true},
      {"model not supported", {}, true, "evmLax", "evmDichotomic", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TMiniQuestion> q = c.lax ? std::make_unique<TMiniLaxQuestion>() : std::make_unique<TMiniQuestion>();
    // Sets the starting model explicitly, because a new question already has its type's default;
    // nullptr produces the case of a question without one.
    q->SetEvaluationModel(c.current ? TEvaluationModel::CreateEvaluationModel(c.current) : nullptr);
    auto mod = std::make_unique<TvkmodSetEvaluationModel>();
    mod->SetModel(TEvaluationModel::CreateEvaluationModel(c.model));
    mod->SetQuestionClassNames(c.classNames);
    q->Modifiers().Add(std::move(mod));
    TvkAlterantList alterants;
    auto copy = q->PrepareInstance(alterants);
    EXPECT_EQ(alterants.AlterantCount(), c.changes ? 1 : 0) << c.name;
    if (c.changes) {
      auto& alt = dynamic_cast<TvkaltSetEvaluationModel&>(alterants.GetAlterant(0));
      EXPECT_EQ(alt.Model()->StorableName(), c.model) << c.name;
      EXPECT_EQ(copy->EvaluationModel()->StorableName(), c.model) << c.name;
      // The copy and the alterant each own their model, so the list can be stored or destroyed
      // independently of the copy.
      EXPECT_NE(copy->EvaluationModel(), alt.Model()) << "the copy holds its own clone";
    }
  }
}

TEST_F(ModifierTest, EvaluationModelChecks) {
  TvkmodSetEvaluationModel mod;
  EXPECT_EQ(mod.Model().StorableName(), "evmLax");
  EXPECT_TRUE(mod.QuestionClassNames().empty());
  // A modifier must always have a model, so null is refused at once. An alterant may exist without
  // one and fails only when it is applied.
  EXPECT_NE(ErrorOf([&] { mod.SetModel(nullptr); }).find("Assertion failure"), std::string::npos);

  std::unique_ptr<TQuestion> q = std::make_unique<TMiniLaxQuestion>();
  TvkaltSetEvaluationModel alt;
  EXPECT_NE(ErrorOf([&] { alt.ApplyTo(q); }).find("Assertion failure"), std::string::npos) << "no model";
  alt.SetModel(std::make_unique<TevmDichotomic>());
  // Here an unsupported model is an error, whereas the modifier skips it: an alterant records a
  // change already decided on, so it has to fit the question.
  EXPECT_NE(ErrorOf([&] { alt.ApplyTo(q); }).find("Assertion failure"), std::string::npos) << "unsupported";
  EXPECT_EQ(q->EvaluationModel()->StorableName(), "evmLax");

  TChangeCounter counter;
  mod.AddListener(&counter);
  // The modifier passes on its model's notification, which makes the count 1; adding a class name
  // makes it 2.
  mod.Model().Changed();
  mod.AddQuestionClassName("MiniQuestion");
  EXPECT_EQ(counter.Count, 2) << "model and class names are part of the modifier";
}

TEST_F(ModifierTest, VariablesFillEveryPlaceholder) {
  TMiniQuestion q;
  q.SetText("$(a)+$(A)=$(b), $(c); $(B)");
  TvkaltVars alt;
  auto a = std::make_unique<TvkVar>();
  a->SetName("a");
  a->SetString("x");
  auto b = std::make_unique<TvkVar>();
  b->SetName("b");
  b->SetInt64(7);
  alt.VarList().Add(std::move(a));
  alt.VarList().Add(std::move(b));
  std::unique_ptr<TQuestion> copy = q.Clone();
  TChangeCounter counter;
  copy->AddListener(&counter);
  alt.ApplyTo(copy);
  // Variable a fills both $(a) and $(A), since names ignore case, giving "x+x=$(b), $(c); $(B)".
  // Then b fills its two places with 7. No variable is named c, so that placeholder stays as it
  // is.
  EXPECT_EQ(copy->GetText(), "x+x=7, $(c); 7");
  EXPECT_EQ(counter.Count, 1) << "one bracket around all replacements";

  // A value holding a later variable's placeholder is replaced by that later variable.
  TMiniQuestion chain;
  chain.SetText("$(first)");
  TvkaltVars alt2;
  auto f = std::make_unique<TvkVar>();
  f->SetName("first");
  f->SetString("<$(second)>");
  auto s = std::make_unique<TvkVar>();
  s->SetName("second");
  s->SetDouble(2.5);
  // The order in the list matters. "$(first)" becomes "<$(second)>", and the next variable turns
  // that into "<2,5>"; in the opposite order, second would find nothing to replace and its
  // placeholder would remain.
  alt2.VarList().Add(std::move(f));
  alt2.VarList().Add(std::move(s));
  std::unique_ptr<TQuestion> copy2 = chain.Clone();
  alt2.ApplyTo(copy2);
  EXPECT_EQ(copy2->GetText(), "<2,5>");
}

// A value longer than its placeholder is counted first, and counting changes no paper: a text run
// that holds a line break (as a stored paper may) is not split before the placeholder is replaced.
TEST_F(ModifierTest, CountingBeforeALongerValueChangesNoPaper) {
  struct Case {
    const char* Name;
    const char* Value;
    const char* Text;
  } cases[] = {
      {"a\nb", "a longer value", "x a longer value y"},  // the placeholder spans the line break
      {"a\r\nb", "a longer value", "x a longer value y"},
      {"a", "a longer value", "x\r\na longer value y"},  // the line break is beside it
      {"a\nb", "v", "x v y"},                            // a shorter value needs no counting
  };
  for (const Case& c : cases) {
    TMiniPaperQuestion q;
    const std::string name = c.Name;
    // For the name "a" the line break stands before the placeholder; for the other names it is
    // part of the name and so lies inside the placeholder.
    const std::string beside = name == "a" ? "x\n$(a) y" : "x $(" + name + ") y";
    // The run is built directly from text with a raw line break, so the paper starts with the
    // break inside a single run.
    q.Question().Add(std::make_unique<TTPO>(beside));
    auto var = std::make_unique<TvkVar>();
    var->SetName(name);
    var->SetString(c.Value);
    TvkaltVars alt;
    alt.VarList().Add(std::move(var));
    std::unique_ptr<TQuestion> copy = q.Clone();
    alt.ApplyTo(copy);
    // The placeholder "$(a)" has 4 characters and the long value 14, so that case takes the
    // counting path; "v" is shorter than its 6-character placeholder and does not. A break that
    // survives reads back as a carriage return plus line feed.
    EXPECT_EQ(static_cast<TMiniPaperQuestion&>(*copy).Question().GetPlainText(), c.Text) << c.Name;
  }
}

TEST(VarTest, ValueText) {
  // The kind selects the setter and is also the expected VarType: 0 string, 1 integer, 2 double.
  // Doubles use a decimal comma, at most three decimals and no trailing zeros, so 1.23456 gives
  // "1,235", 3.0 gives "3" and 0.0005 rounds up to "0,001". String values come back unchanged,
  // even when they look like a placeholder.
  struct Case {
    int kind;
    double d;
    int64_t i;
    const char* s;
    const char* text;
  } cases[] = {
      {2, 2.5, 0, "", "2,5"},     {2, 3.0, 0, "", "3"},        {2, 1.23456, 0, "", "1,235"},
      {2, -0.1, 0, "", "-0,1"},   {2, 0.0, 0, "", "0"},        {2, 1234567.0, 0, "", "1234567"},
      {2, 0.0005, 0, "", "0,001"}, {2, 10.1, 0, "", "10,1"},   {1, 0, -42, "", "-42"},
      {1, 0, INT64_MAX, "", "9223372036854775807"},           {0, 0, 0, "text $(x)", "text $(x)"},
  };
  for (const Case& c : cases) {
    TvkVar v;
    if (c.kind == 2) v.SetDouble(c.d);
    if (c.kind == 1) v.SetInt64(c.i);
    if (c.kind == 0) v.SetString(c.s);
    EXPECT_EQ(v.GetValueText(), c.text);
    EXPECT_EQ(v.VarType(), c.kind);
  }
}

TEST(VarTest, SettingAValueClearsTheOthers) {
  TvkVar v;
  v.SetString("abc");
  v.SetInt64(5);
  // Reading a value of a kind that is not current gives its empty or zero value, never a leftover
  // from an earlier setter.
  EXPECT_EQ(v.StringValue(), "");
  v.SetDouble(1.5);
  EXPECT_EQ(v.Int64Value(), 0);
  v.SetString("s");
  EXPECT_EQ(v.DoubleValue(), 0.0);
  EXPECT_EQ(v.VarType(), TvkVar::kString);
}

TEST(VarTest, UnknownTypeInARecord) {
  TvkVar v;
  // The name "n" is well formed and comes before the type byte 3, so the loader has read it by the
  // time the type is refused. The name must therefore be assigned only after the type check.
  std::string record = TRecordBytes("vkVar").Fmt(1).Str("n").Byt(3).Bytes();
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(record, v); }), "Unknown variable type 3.");
  EXPECT_EQ(v.Name(), "") << "nothing was taken from the bad record";
}

TEST(VarTest, HandMadeVarListLoads) {
  // A list record holds a format word, the count and then the elements. In each variable the type
  // byte determines how the value after it is read: string, 64-bit integer or double.
  std::string record = TRecordBytes("vkVarList")
                           .Fmt(1)
                           .Int(3)
                           .Obj(TRecordBytes("vkVar").Fmt(1).Str("s").Byt(0).Str("str"))
                           .Obj(TRecordBytes("vkVar").Fmt(1).Str("i").Byt(1).I64(-9))
                           .Obj(TRecordBytes("vkVar").Fmt(1).Str("d").Byt(2).Dbl(0.125))
                           .Bytes();
  TvkVarList list;
  LoadObjectFromBytes(record, list);
  ASSERT_EQ(list.VarCount(), 3);
  EXPECT_EQ(list.GetVar(0).GetValueText(), "str");
  EXPECT_EQ(list.GetVar(1).GetValueText(), "-9");
  EXPECT_EQ(list.GetVar(2).GetValueText(), "0,125");
  EXPECT_EQ(list.GetVar(2).Name(), "d");
  TvkVarList again;
  LoadObjectFromBytes(SaveObjectToBytes(list), again);
  EXPECT_EQ(SaveObjectToBytes(again), SaveObjectToBytes(list));
  // A count claiming more elements than present fails cleanly.
  std::string lying = TRecordBytes("vkVarList").Fmt(1).Int(1 << 30).Bytes();
  // The helper catches EVelkError alone, so an allocation failure from reserving room for 2^30
  // elements would escape and fail the test. The error has to come from the missing data.
  EXPECT_NE(ErrorOf([&] { LoadObjectFromBytes(lying, list); }), "");
}

TEST_F(ModifierTest, IndexMessages) {
  TvkModifierList mods;
  mods.Add(WeightModifier(2));
  // Valid indexes run from 0 to count - 1, so with one element both 1 and -1 are refused, and the
  // message gives the index and the count.
  EXPECT_EQ(ErrorOf([&] { mods.GetModifier(1); }), "Bad modifier index 1 (count = 1).");
  EXPECT_EQ(ErrorOf([&] { mods.GetModifier(-1); }), "Bad modifier index -1 (count = 1).");
  TvkVarList vars;
  EXPECT_EQ(ErrorOf([&] { vars.GetVar(0); }), "Bad variable index 0 (count = 0).");
}

TEST_F(ModifierTest, EveryClassRoundTripsThroughItsList) {
  TvkModifierList mods;
  mods.Add(WeightModifier(17));
  auto m = std::make_unique<TvkmodSetEvaluationModel>();
  m->SetModel(std::make_unique<TevmDichotomic>());
  m->SetQuestionClassNames({"MiniQuestion", "TestQuestion"});
  mods.Add(std::move(m));
  // Saving the base class works, because its name is simply written; reading it back fails,
  // because the registry has no such class.
  mods.Add(std::make_unique<TvkModifier>());

  TvkAlterantList alts;
  auto w = std::make_unique<TvkaltSetWeight>();
  w->SetNewWeight(999);
  alts.Add(std::move(w));
  auto e = std::make_unique<TvkaltSetEvaluationModel>();
  e->SetModel(std::make_unique<TevmLax>());
  alts.Add(std::move(e));
  alts.Add(std::make_unique<TvkaltSetEvaluationModel>());  // without a model
  auto vars = std::make_unique<TvkaltVars>();
  auto var = std::make_unique<TvkVar>();
  var->SetName("pi");
  var->SetDouble(3.14159);
  vars->VarList().Add(std::move(var));
  alts.Add(std::move(vars));

  // Elements are created through the class registry from their record's class name; the
  // unregistered base classes cannot be read back, so the modifier list goes without its last one.
  TvkModifierList modsBack;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(SaveObjectToBytes(mods), modsBack); }),
            "Can't find class \"vkModifier\".");
  TvkModifierList registeredOnly;
  registeredOnly.Add(WeightModifier(17));
  auto m2 = std::make_unique<TvkmodSetEvaluationModel>();
  m2->SetModel(std::make_unique<TevmDichotomic>());
  m2->SetQuestionClassNames({"MiniQuestion", "TestQuestion"});
  registeredOnly.Add(std::move(m2));
  // The target is the list whose load has just failed. Equal bytes afterwards show that a new load
  // replaces whatever the failed one left there.
  LoadObjectFromBytes(SaveObjectToBytes(registeredOnly), modsBack);
  EXPECT_EQ(SaveObjectToBytes(modsBack), SaveObjectToBytes(registeredOnly));
  auto& back = dynamic_cast<TvkmodSetEvaluationModel&>(modsBack.GetModifier(1));
  EXPECT_EQ(back.Model().StorableName(), "evmDichotomic");
  EXPECT_EQ(back.QuestionClassNames(), (std::vector<std::string>{"MiniQuestion", "TestQuestion"}));

  TvkAlterantList altsBack;
  LoadObjectFromBytes(SaveObjectToBytes(alts), altsBack);
  ASSERT_EQ(altsBack.AlterantCount(), 4);
  EXPECT_EQ(SaveObjectToBytes(altsBack), SaveObjectToBytes(alts));
  // A missing model must survive the round trip as null and not turn into a default model.
  EXPECT_EQ(dynamic_cast<TvkaltSetEvaluationModel&>(altsBack.GetAlterant(2)).Model(), nullptr);
}

TEST_F(ModifierTest, HandMadeRecords) {
  // Every modifier and alterant record: the base format word, then the class's own.
  std::string mods = TRecordBytes("vkModifierList")
                         .Fmt(1)
                         .Int(2)
                         .Obj(TRecordBytes("vkmodSetWeight").Fmt(1).Fmt(1).Int(250))
                         .Obj(TRecordBytes("vkmodSetEvaluationModel")
                                  .Fmt(1)
                                  .Fmt(1)
                                  .Obj(TRecordBytes("evmDichotomic").Fmt(1).Fmt(1))
                                  .Sts({"SimpleQuestion"}))
                         .Bytes();
  TvkModifierList list;
  LoadObjectFromBytes(mods, list);
  ASSERT_EQ(list.ModifierCount(), 2);
  EXPECT_EQ(dynamic_cast<TvkmodSetWeight&>(list.GetModifier(0)).NewWeight(), 250);
  auto& em = dynamic_cast<TvkmodSetEvaluationModel&>(list.GetModifier(1));
  EXPECT_EQ(em.Model().StorableName(), "evmDichotomic");
  EXPECT_EQ(em.QuestionClassNames(), std::vector<std::string>{"SimpleQuestion"});

  std::string alts = TRecordBytes("vkAlterantList")
                         .Fmt(1)
                         .Int(2)
                         .Obj(TRecordBytes("vkaltSetEvaluationModel").Fmt(1).Fmt(1).Bln(true).Obj(
                             TRecordBytes("evmLax").Fmt(1).Fmt(1)))
                         .Obj(TRecordBytes("vkaltVars").Fmt(1).Fmt(1).Obj(TRecordBytes("vkVarList").Fmt(1).Int(0)))
                         .Bytes();
  TvkAlterantList alist;
  LoadObjectFromBytes(alts, alist);
  ASSERT_EQ(alist.AlterantCount(), 2);
  EXPECT_EQ(dynamic_cast<TvkaltSetEvaluationModel&>(alist.GetAlterant(0)).Model()->StorableName(), "evmLax");

  // A class of the wrong kind in a list.
  std::string wrong =
      TRecordBytes("vkModifierList").Fmt(1).Int(1).Obj(TRecordBytes("vkaltSetWeight").Fmt(1).Fmt(1).Int(2)).Bytes();
  // The alterant's own record is well formed, so the refusal comes from its class not being a
  // modifier.
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(wrong, list); }),
            "Can't convert class \"vkaltSetWeight\" to \"vkModifier\".");
  // The list is empty, so the format number 2 is the one thing that can make this load fail.
  std::string newer = TRecordBytes("vkModifierList").Fmt(2).Int(0).Bytes();
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(newer, list); }),
            "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы.");
}

TEST_F(ModifierTest, ListsNotifyOncePerLoadAndForElementChanges) {
  TvkModifierList list;
  list.Add(WeightModifier(3));
  list.Add(WeightModifier(4));
  std::string bytes = SaveObjectToBytes(list);
  TvkModifierList target;
  TChangeCounter counter;
  target.AddListener(&counter);
  LoadObjectFromBytes(bytes, target);
  // Two elements are added during the load, yet the listener hears of a single change.
  EXPECT_EQ(counter.Count, 1);
  // Shows that the loaded elements report to their list, which passes the change on to its own
  // listeners. The weight must really differ, here 8 after 4.
  dynamic_cast<TvkmodSetWeight&>(target.GetModifier(1)).SetNewWeight(8);
  EXPECT_EQ(counter.Count, 2);
  target.Clear();
  target.Clear();
  EXPECT_EQ(counter.Count, 3) << "clearing an empty list is no change";
}

}  // namespace
}  // namespace velk::testing
