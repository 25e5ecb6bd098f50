/*
 * Exercises the question model through small concrete question types: defaults, checked setters,
 * change notifications, scoring, storage and the class registry. The fixture registers those types
 * before a test body runs, since constructing a question looks its class up in the registry.
 * Errors are compared by their text, which ErrorOf converts to UTF-8. Storage tests either save an
 * object and load the bytes into another one, or load records assembled by hand with TRecordBytes,
 * so that older formats are covered without a writer for them.
 */
#include <gtest/gtest.h>

#include "MiniQuestion.h"
#include "RecordBytes.h"
#include "model/Question.h"
#include "model/Section.h"
#include "tech/ClassReg.h"
#include "tech/Text.h"

namespace velk::testing {
namespace {

// The scoring helper tests use plain TEST instead, because they call static functions on integer
// lists and construct no question.
class QuestionTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterMiniClasses(); }
};

// Source literals are UTF-8 while the model holds text in code page 1251, so Cyrillic input and
// expected values pass through here. Plain ASCII is the same in both and can skip it.
std::string W(const char* utf8) { return Utf8ToCp1251(utf8); }

// Two format words, the element count, then the elements. For {1, 0} the data area is 2 + 2 + 4 +
// 4 + 4 = 16 bytes.
TRecordBytes MiniStateRecord(std::vector<int32_t> mapping) {
  TRecordBytes r("MiniState");
  r.Fmt(1).Fmt(1).Int(int32_t(mapping.size()));
  for (int32_t v : mapping) r.Int(v);
  return r;
}

// The chained calls return an lvalue reference to the temporary, so std::move lets the result be
// moved out instead of copied. The temporary lives until the end of the full expression, which is
// long enough because the function returns by value.
TRecordBytes EmptyModifierList() { return std::move(TRecordBytes("vkModifierList").Fmt(1).Int(0)); }

// A question class of its own that nobody registered: construction needs the registry (see
// model/Question.h) and fails cleanly without it.
class TUnregisteredQuestion : public TMiniQuestion {
  VELK_CLASS(TUnregisteredQuestion)
 public:
  TUnregisteredQuestion() : TMiniQuestion(StaticClassInfo()) {}
};
// Defines the class without entering it in the registry; the next test depends on that, so the
// class must stay out of RegisterMiniClasses.
VELK_IMPLEMENT_CLASS(TUnregisteredQuestion, TMiniQuestion)

TEST_F(QuestionTest, ConstructionNeedsTheClassRegistered) {
  // The constructor itself throws, so q never comes into being. The class name in the message has
  // no leading T.
  EXPECT_EQ(ErrorOf([] { TUnregisteredQuestion q; }), "Class \"UnregisteredQuestion\" not found.");
}

TEST_F(QuestionTest, NewQuestionHasDefaults) {
  TMiniQuestion q;
  TMiniLaxQuestion lax;
  EXPECT_EQ(q.Points(), 1);
  EXPECT_EQ(q.LabelCount(), 0);
  EXPECT_EQ(q.Tag(), 0);
  EXPECT_FALSE(q.Disabled());
  EXPECT_EQ(q.Section(), nullptr);
  EXPECT_EQ(q.Modifiers().ModifierCount(), 0);
  // ASSERT rather than EXPECT, because the next line dereferences the model and a null pointer
  // would crash the whole test run.
  ASSERT_NE(q.EvaluationModel(), nullptr);
  EXPECT_EQ(q.EvaluationModel()->StorableName(), "evmDichotomic");
  ASSERT_NE(lax.EvaluationModel(), nullptr);
  EXPECT_EQ(lax.EvaluationModel()->StorableName(), "evmLax");
  // Class infos are compared by address: a class is identified by its one static info object, not
  // by its name.
  EXPECT_EQ(&q.State().ClassInfo(), &TMiniState::StaticClassInfo());
  EXPECT_EQ(&q.GetStateClass(), &TMiniState::StaticClassInfo());
  EXPECT_EQ(q.GetText(), "");
}

TEST_F(QuestionTest, WeightLimits) {
  struct Case {
    int32_t value;
    bool ok;
  } cases[] = {{0, false}, {-1, false}, {1001, false}, {INT32_MIN, false}, {1, true}, {1000, true}, {500, true}};
  for (const Case& c : cases) {
    TMiniQuestion q;
    // 7 differs from the default 1 and from all values in the table, so a refused call that reset
    // or clamped the weight would show up as something other than 7.
    q.SetPoints(7);
    std::string err = ErrorOf([&] { q.SetPoints(c.value); });
    if (c.ok) {
      EXPECT_EQ(err, "") << c.value;
      EXPECT_EQ(q.Points(), c.value);
    } else {
      EXPECT_EQ(err, "Вес вопроса должен быть в пределах от 1 до 1000.") << c.value;
      EXPECT_EQ(q.Points(), 7) << "the old weight stays";
    }
  }
  EXPECT_EQ(TQuestion::MaxWeight(), 1000);
}

TEST_F(QuestionTest, SettersNotifyOnlyOnChange) {
  TMiniQuestion q;
  TChangeCounter counter;
  q.AddListener(&counter);
  // These five calls pass the values a new question already has, except the last: it starts with a
  // default model, so removing that is a real change and gives the single notification.
  q.SetPoints(1);
  q.SetTag(0);
  q.SetDisabled(false);
  q.SetLabels({});
  q.SetEvaluationModel(nullptr);
  EXPECT_EQ(counter.Count, 1) << "only removing the model was a change";
  // The model is already gone, so this adds nothing. Points, tag and labels then change once and
  // are repeated once, giving 1 + 3 = 4.
  q.SetEvaluationModel(nullptr);
  q.SetPoints(5);
  q.SetPoints(5);
  q.SetTag(9);
  q.SetTag(9);
  q.SetLabels({"A"});
  q.SetLabels({"A"});
  EXPECT_EQ(counter.Count, 4);
}

TEST_F(QuestionTest, LabelRules) {
  const char* accepted[] = {"A1", "Метка_2", "x.y", "#tag", "Ёж"};
  for (const char* l : accepted) {
    TMiniQuestion q;
    EXPECT_EQ(ErrorOf([&] { q.SetLabels({W(l)}); }), "") << l;
    EXPECT_EQ(q.LabelCount(), 1);
  }
  // The label with an embedded zero needs the explicit length 3; built from the bare literal it
  // would end at the zero and become the acceptable label "a".
  const std::string refused[] = {"", "a b", "a-b", "a*", "(a", "a)", "a|b", "a?", "\t", std::string("a\0b", 3),
                                 "\x1F", " "};
  for (const std::string& l : refused) {
    TMiniQuestion q;
    q.SetLabels({"keep"});
    // The valid "good" stands before the bad label to show that the list is taken as a whole or
    // not at all: a setter storing labels while checking them would lose "keep".
    EXPECT_EQ(ErrorOf([&] { q.SetLabels({"good", l}); }), "Недопустимая метка вопроса: \"" + Cp1251ToUtf8(l) + "\".")
        << l;
    ASSERT_EQ(q.LabelCount(), 1) << "labels unchanged";
    EXPECT_EQ(q.GetLabel(0), "keep");
  }
}

TEST_F(QuestionTest, LabelIndexAndProvider) {
  TMiniQuestion q;
  q.SetLabels({"one", "two"});
  auto provider = q.CreateLabelProvider();
  ASSERT_EQ(provider->GetLabelCount(), 2);
  EXPECT_EQ(provider->GetLabel(1), "two");
  EXPECT_EQ(ErrorOf([&] { q.GetLabel(2); }), "Bad question label index 2 (count=2).");
  EXPECT_EQ(ErrorOf([&] { provider->GetLabel(-1); }), "Bad question label index -1 (count=2).");
  // Label expressions see the question's labels through the provider.
  TLabelExpression expr;
  expr.SetText("tw* -three");
  EXPECT_TRUE(expr.Matches(*provider));
  // The provider created earlier is used again on purpose. It has to read the question's current
  // labels: "two" still matches tw*, but "three" now triggers the exclusion. A provider holding a
  // copy of the old labels would still match.
  q.SetLabels({"one", "three", "two"});
  EXPECT_FALSE(expr.Matches(*provider));
}

// In an answer -1 marks a position left open. The expected lax scores equal (right - wrong) /
// length, not below 0: {0, 1, 3, -1} against {0, 1, 2, 3} has two right and one wrong, so (2 - 1)
// / 4 = 0.25, while {0, 2, -1} against {0, 1, 2} gives (1 - 1) / 3 = 0. The dichotomic score is 1
// for a full match and otherwise 0. Two empty mappings count as a full match.
TEST(QuestionHelper, MappingScores) {
  struct Case {
    std::vector<int32_t> right, answer;
    float dichotomic, lax;
  } cases[] = {
      {{0, 1, 2}, {0, 1, 2}, 1, 1},
      {{0, 1, 2}, {2, 0, 1}, 0, 0},
      {{0, 1, 2}, {-1, -1, -1}, 0, 0},
      {{0, 1, 2, 3}, {0, 1, -1, -1}, 0, 0.5f},
      {{0, 1, 2, 3}, {0, 1, 3, -1}, 0, 0.25f},
      {{}, {}, 1, 1},
      {{0, 1, 2}, {0, 2, -1}, 0, 0},
      {{1, 0}, {1, -1}, 0, 0.5f},
  };
  // Exact float comparison works here because 0, 0.25, 0.5 and 1 are all represented exactly in
  // binary.
  for (const Case& c : cases) {
    EXPECT_EQ(TvkQuestionHelper::EvaluateMappingDichotomic(c.right, c.answer), c.dichotomic);
    EXPECT_EQ(TvkQuestionHelper::EvaluateMappingLax(c.right, c.answer), c.lax);
  }
  // The key's length comes first in the message and the answer's second.
  EXPECT_EQ(ErrorOf([] { TvkQuestionHelper::EvaluateMappingDichotomic({1, 2}, {1}); }),
            "vkQuestionHelper.EvaluateMappingDichotomic: Mapping length mismatch: 2 <> 1.");
  EXPECT_EQ(ErrorOf([] { TvkQuestionHelper::EvaluateMappingLax({}, {0, 1, 2}); }),
            "vkQuestionHelper.EvaluateMappingLax: Mapping length mismatch: 0 <> 3.");
}

TEST_F(QuestionTest, EvaluateUnderEachModel) {
  TMiniQuestion q;
  // The question's own state is the answer key, and Evaluate compares the given state with it. Two
  // of four positions are right and two open, so the strict model gives 0 and the lax one 2 / 4 =
  // 0.5.
  q.MiniState().SetMapping({0, 1, 2, 3});
  TMiniState answer;
  answer.SetMapping({0, 1, -1, -1});
  EXPECT_EQ(q.Evaluate(answer), 0.0f);
  q.SetEvaluationModel(std::make_unique<TevmLax>());
  EXPECT_EQ(q.Evaluate(answer), 0.5f);
  q.SetEvaluationModel(nullptr);
  // Evaluating needs a model. Its absence is reported as an assertion error, and the test looks
  // for a part of the text so as not to depend on the rest of the message.
  EXPECT_NE(ErrorOf([&] { q.Evaluate(answer); }).find("Assertion failure"), std::string::npos);

  TMiniState shorter;
  shorter.SetMapping({0});
  TQuestionState plain;
  // Two ways to be incompatible: the right state class with 1 element against the key's 4, and a
  // state that is not a TMiniState at all.
  const TQuestionState* states[] = {&shorter, &plain};
  for (const TQuestionState* s : states) {
    // ErrorOf catches the base exception type, so the exact type needs this separate check.
    EXPECT_THROW(q.CheckState(*s), EIncompatibleQuestionState);
    EXPECT_EQ(ErrorOf([&] { q.CheckState(*s); }), "Incompatible question state.");
  }
}

TEST_F(QuestionTest, RoundTripAndClone) {
  TMiniQuestion q;
  q.SetPoints(7);
  // Larger than 32 bits can hold, so a tag narrowed anywhere on the way through the record would
  // come back changed.
  q.SetTag(123456789012345);
  q.SetDisabled(true);
  q.SetLabels({"L1", W("Тема")});
  q.SetEvaluationModel(std::make_unique<TevmLax>());
  q.MiniState().SetMapping({2, 0, 1});
  q.SetText("text");
  auto mod = std::make_unique<TvkmodSetWeight>();
  mod->SetNewWeight(4);
  q.Modifiers().Add(std::move(mod));

  std::string bytes = SaveObjectToBytes(q);
  TMiniQuestion loaded;
  LoadObjectFromBytes(bytes, loaded);
  // Saving the loaded object again and comparing bytes also covers stored values that have no
  // getter checked below.
  EXPECT_EQ(SaveObjectToBytes(loaded), bytes);
  EXPECT_EQ(loaded.Points(), 7);
  EXPECT_EQ(loaded.Tag(), 123456789012345);
  EXPECT_TRUE(loaded.Disabled());
  EXPECT_EQ(loaded.Labels(), q.Labels());
  EXPECT_EQ(loaded.EvaluationModel()->StorableName(), "evmLax");
  EXPECT_EQ(loaded.MiniState().Mapping(), (std::vector<int32_t>{2, 0, 1}));
  ASSERT_EQ(loaded.Modifiers().ModifierCount(), 1);
  EXPECT_EQ(static_cast<TvkmodSetWeight&>(loaded.Modifiers().GetModifier(0)).NewWeight(), 4);

  std::unique_ptr<TQuestion> clone = q.Clone();
  EXPECT_NE(clone.get(), &q);
  EXPECT_EQ(&clone->ClassInfo(), &TMiniQuestion::StaticClassInfo());
  EXPECT_TRUE(SameStoredContent(*clone, q));

  // A question without a model keeps having none.
  q.SetEvaluationModel(nullptr);
  // Starts with the default model, so loading has to remove it; a loader that merely skipped the
  // absent model would leave evmDichotomic in place.
  TMiniQuestion noModel;
  LoadObjectFromBytes(SaveObjectToBytes(q), noModel);
  EXPECT_EQ(noModel.EvaluationModel(), nullptr);
}

TEST_F(QuestionTest, LoadNotifiesOnce) {
  TMiniQuestion q;
  q.SetPoints(9);
  q.SetLabels({"a", "b"});
  q.SetTag(5);
  std::string bytes = SaveObjectToBytes(q);
  TMiniQuestion target;
  TChangeCounter counter;
  target.AddListener(&counter);
  // Points, labels and tag all differ from the target's defaults, yet the listener must hear of
  // the load once, not once for each field.
  LoadObjectFromBytes(bytes, target);
  EXPECT_EQ(counter.Count, 1);
}

// Older question records, written by hand from the record layout.
struct VersionCase {
  // Decides which fields OldQuestionRecord writes. Where a version has no place for a field, the
  // value below is just what the question must hold after loading: for version 1, tag 0 and the
  // default model are expected though neither is in the record.
  uint16_t version;
  int32_t points;
  const char* model;  // expected model, nullptr = none
  int64_t tag;
  bool disabled;
  std::vector<std::string> labels;
};

// The order of the calls is the record layout: points, the obsolete record up to version 5, the
// answer state, modifiers from 2, the model from 3, tag from 4, disabled from 5, labels from 7,
// then the part belonging to the test class. Moving a line breaks the fixtures, since the fields
// carry no names or tags.
std::string OldQuestionRecord(const VersionCase& c) {
  TRecordBytes r("MiniQuestion");
  uint16_t v = c.version;
  r.Fmt(v).Int(c.points);
  // The loader has to step over this whole nested record; otherwise it would take its bytes for
  // the answer state that follows.
  if (v <= 5) r.Obj(TRecordBytes("SomethingObsolete").Fmt(3).Int(77));
  r.Obj(MiniStateRecord({1, 0}));
  if (v >= 2) r.Obj(EmptyModifierList());
  if (v >= 3) {
    // A flag tells whether a model record follows, so that having no model can be stored, unlike
    // in versions 1 and 2, which say nothing about it.
    r.Bln(c.model != nullptr);
    if (c.model) r.Obj(TRecordBytes(c.model).Fmt(1).Fmt(1));
  }
  if (v >= 4) r.I64(c.tag);
  if (v >= 5) r.Bln(c.disabled);
  if (v >= 7) r.Sts(c.labels);
  r.Fmt(1).Str("body").Int(0);
  return r.Bytes();
}

TEST_F(QuestionTest, ReadsEveryOlderVersion) {
  const VersionCase cases[] = {
      {1, 3, "evmDichotomic", 0, false, {}},  // no modifiers, no model values: default model
      {2, 4, "evmDichotomic", 0, false, {}},  // no model values: default model
      {3, 5, nullptr, 0, false, {}},          // "evmPresent" false: no model
      {3, 5, "evmLax", 0, false, {}},
      {4, 6, "evmLax", 42, false, {}},
      {5, 7, "evmDichotomic", 43, true, {}},
      {6, 8, "evmLax", 44, true, {}},         // no obsolete record any more, still no labels
      {7, 9, "evmLax", 45, true, {"x", "y"}},
  };
  for (const VersionCase& c : cases) {
    TMiniQuestion q;
    // The label and the modifier below are leftovers that loading must clear, even when the record
    // is too old to mention them: versions 1 to 6 have no labels and version 1 has no modifiers.
    q.SetLabels({"stale"});
    q.Modifiers().Add(std::make_unique<TvkmodSetWeight>());
    // A failed load ends the test here, as the checks below would say nothing useful about a
    // half-loaded question.
    ASSERT_EQ(ErrorOf([&] { LoadObjectFromBytes(OldQuestionRecord(c), q); }), "") << c.version;
    EXPECT_EQ(q.Points(), c.points) << c.version;
    if (c.model) {
      ASSERT_NE(q.EvaluationModel(), nullptr) << c.version;
      EXPECT_EQ(q.EvaluationModel()->StorableName(), c.model) << c.version;
    } else {
      EXPECT_EQ(q.EvaluationModel(), nullptr) << c.version;
    }
    EXPECT_EQ(q.Tag(), c.tag) << c.version;
    EXPECT_EQ(q.Disabled(), c.disabled) << c.version;
    EXPECT_EQ(q.Labels(), c.labels) << c.version;
    EXPECT_EQ(q.Modifiers().ModifierCount(), 0) << c.version;
    EXPECT_EQ(q.MiniState().Mapping(), (std::vector<int32_t>{1, 0})) << c.version;
    EXPECT_EQ(q.GetText(), "body") << c.version;
  }
}

TEST_F(QuestionTest, LoadedRecordChecks) {
  const std::string unknownFormat =
      "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы.";
  VersionCase c{7, 1, "evmLax", 0, false, {}};
  std::string good = OldQuestionRecord(c);
  // Format 8 is newer than anything known.
  std::string newer = good;
  // Overwrites the low byte of the question's first format word. It lies behind the signature (4),
  // the name length (4), the 12 characters of "MiniQuestion" and two size fields (4 + 4), at
  // offset 28. A class name of another length would move it.
  newer[4 + 4 + 12 + 4 + 4] = 8;
  TMiniQuestion q;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(newer, q); }), unknownFormat);

  // Loading enforces the same limits as the setters: weight 1001 and a label with a space are
  // refused with the messages the setters give.
  VersionCase heavy{7, 1001, "evmLax", 0, false, {}};
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(OldQuestionRecord(heavy), q); }),
            "Вес вопроса должен быть в пределах от 1 до 1000.");
  VersionCase badLabel{7, 1, "evmLax", 0, false, {"ok", "not ok"}};
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(OldQuestionRecord(badLabel), q); }),
            "Недопустимая метка вопроса: \"not ok\".");
  // vkTest is a registered class but not an evaluation model, while evmNone below is not
  // registered at all; the two cases have different messages.
  VersionCase wrongModel{7, 1, "vkTest", 0, false, {}};
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(OldQuestionRecord(wrongModel), q); }),
            "Can't convert class \"vkTest\" to \"EvaluationModel\".");
  VersionCase unknownModel{7, 1, "evmNone", 0, false, {}};
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(OldQuestionRecord(unknownModel), q); }),
            "Can't find class \"evmNone\".");
  // A truncated record fails cleanly.
  EXPECT_NE(ErrorOf([&] { LoadObjectFromBytes(good.substr(0, good.size() - 9), q); }), "");
}

TEST_F(QuestionTest, ClassMetadata) {
  EXPECT_TRUE(TMiniQuestion().IsEvaluationModelSupported("evmLax"));
  // Model names are compared without regard to case but as a whole, so the prefix "evm" below is
  // not supported.
  EXPECT_TRUE(TMiniQuestion().IsEvaluationModelSupported("EVMDICHOTOMIC"));
  EXPECT_FALSE(TMiniQuestion().IsEvaluationModelSupported("evm"));
  EXPECT_FALSE(TMiniQuestion().IsEvaluationModelSupported(""));
  EXPECT_FALSE(TMiniLaxQuestion().IsEvaluationModelSupported("evmDichotomic"));
  EXPECT_EQ(TMiniQuestion().GetViewerClassName(), "MiniQuestionForm");
  // The static form works from the class info alone, without a question object. In both cases the
  // viewer name is the class name followed by "Form".
  EXPECT_EQ(TQuestion::GetViewerClassName(TMiniLaxQuestion::StaticClassInfo()), "MiniLaxQuestionForm");
  EXPECT_EQ(TQuestion::CreateDefaultEvaluationModel(TMiniLaxQuestion::StaticClassInfo())->StorableName(), "evmLax");

  // Class lookup by name ignores case too, and the result has the registered class itself.
  auto q = TQuestion::CreateQuestion("miniquestion");
  EXPECT_EQ(&q->ClassInfo(), &TMiniQuestion::StaticClassInfo());
  EXPECT_EQ(ErrorOf([] { TQuestion::CreateQuestion("evmLax"); }), "Can't convert class \"evmLax\" to \"Question\".");
  EXPECT_EQ(ErrorOf([] { TQuestion::CreateQuestion("NoSuchQuestion"); }), "Can't find class \"NoSuchQuestion\".");
  EXPECT_EQ(ErrorOf([] { TEvaluationModel::CreateEvaluationModel("MiniQuestion"); }),
            "Can't convert class \"MiniQuestion\" to \"EvaluationModel\".");
}

TEST_F(QuestionTest, ClearRemovesAuthoringData) {
  TMiniQuestion q;
  q.SetPoints(8);
  q.SetTag(3);
  q.SetDisabled(true);
  q.SetLabels({"a"});
  q.SetText("shown");
  q.MiniState().SetMapping({1, 0});
  q.Modifiers().Add(std::make_unique<TvkmodSetWeight>());
  TChangeCounter counter;
  // Attached after the setup, so the count covers Clear alone: however many parts it resets, it
  // must notify once.
  q.AddListener(&counter);
  q.Clear();
  EXPECT_EQ(counter.Count, 1);
  EXPECT_EQ(q.Modifiers().ModifierCount(), 0);
  EXPECT_EQ(q.EvaluationModel(), nullptr);
  EXPECT_EQ(q.Tag(), 0);
  EXPECT_FALSE(q.Disabled());
  EXPECT_EQ(q.LabelCount(), 0);
  // Points and text survive Clear, unlike tag, labels, modifiers and model.
  EXPECT_EQ(q.Points(), 8);
  EXPECT_EQ(q.GetText(), "shown");
  EXPECT_TRUE(q.MiniState().Mapping().empty()) << "the answer key is reset";
}

TEST_F(QuestionTest, ChildChangesReachTheQuestion) {
  TMiniQuestion q;
  TChangeCounter counter;
  q.AddListener(&counter);
  q.MiniState().SetMapping({1});
  q.Modifiers().Add(std::make_unique<TvkmodSetWeight>());
  // This change starts two levels down, in a modifier inside the question's list, and must still
  // reach the listener. With the new mapping and the added modifier that makes 3.
  static_cast<TvkmodSetWeight&>(q.Modifiers().GetModifier(0)).SetNewWeight(6);
  EXPECT_EQ(counter.Count, 3);
}

TEST_F(QuestionTest, StateOperations) {
  TMiniState a;
  a.SetMapping({3, 4});
  auto copy = a.Clone();
  EXPECT_EQ(static_cast<TMiniState&>(*copy).Mapping(), a.Mapping());
  TMiniState b;
  b.Assign(a);
  EXPECT_EQ(b.Mapping(), a.Mapping());
  b.Reset();
  EXPECT_TRUE(b.Mapping().empty());
  TQuestionState plain;
  // Assign demands matching classes: a TMiniState is also a TQuestionState, but a plain state has
  // nowhere to put its mapping.
  EXPECT_NE(ErrorOf([&] { plain.Assign(a); }).find("Assertion failure"), std::string::npos);
}

TEST_F(QuestionTest, EvaluationModels) {
  TevmLax lax1, lax2;
  TevmDichotomic strict;
  EXPECT_TRUE(lax1.Equals(lax2));
  EXPECT_FALSE(lax1.Equals(strict));
  auto clone = strict.Clone();
  EXPECT_EQ(&clone->ClassInfo(), &TevmDichotomic::StaticClassInfo());
  // A model's record holds two format words and nothing else.
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(lax1)), TRecordBytes("evmLax").Fmt(1).Fmt(1).Data());
  TevmLax target;
  // The first format word is valid and the second too new, which shows that the second is checked
  // as well.
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("evmLax").Fmt(1).Fmt(2).Bytes(), target); }),
            "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы.");
}

TEST_F(QuestionTest, StoredObjects) {
  TDir dir;
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(dir)), TRecordBytes("Dir").Fmt(2).Fmt(1).Data());
  // Format 1 of the stored-object part carries a list of links that is dropped.
  TDir old;
  // Format word 1, a count of 2, two 8-byte links, then the directory's own format word. The links
  // must be read past to reach that last word, even though they are not kept.
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("Dir").Fmt(1).Int(2).Oid(10).Oid(11).Fmt(1).Bytes(), old); }),
            "");
  // A count that claims more links than the record holds fails without allocating for them.
  EXPECT_NE(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("Dir").Fmt(1).Int(1 << 30).Oid(1).Bytes(), old); }), "");

  TStoredQuestion stored;
  // A stored question must hold a question before it can be saved.
  EXPECT_NE(ErrorOf([&] { SaveObjectToBytes(stored); }).find("Assertion failure"), std::string::npos);
  auto q = std::make_unique<TMiniQuestion>();
  q->SetPoints(12);
  // Ownership moves to the stored question below; this pointer stays usable while that one holds
  // the question.
  TMiniQuestion* raw = q.get();
  stored.SetQuestion(std::move(q));
  TChangeCounter counter;
  stored.AddListener(&counter);
  // The listener is attached to the container, not to the question, so a count of 1 means the
  // change was passed on.
  raw->SetTag(4);
  EXPECT_EQ(counter.Count, 1);

  std::string bytes = SaveObjectToBytes(stored);
  TStoredQuestion loaded;
  LoadObjectFromBytes(bytes, loaded);
  ASSERT_NE(loaded.Question(), nullptr);
  // The target was created empty, so the concrete question class has to come from the record.
  EXPECT_EQ(&loaded.Question()->ClassInfo(), &TMiniQuestion::StaticClassInfo());
  EXPECT_EQ(loaded.Question()->Points(), 12);
  EXPECT_EQ(SaveObjectToBytes(loaded), bytes);
}

TEST_F(QuestionTest, RegisteredModelClasses) {
  struct Case {
    const char* name;
    const char* category;
    const char* title;
    const char* priority;
  } cases[] = {
      {"evmDichotomic", "catEvaluationModel", "Жесткое оценивание (верно/неверно)", "1000"},
      {"evmLax", "catEvaluationModel", "Мягкое оценивание (учет степени правильности ответа)", "2000"},
      {"vkmodSetEvaluationModel", "catModifier", "Настройка модели оценивания", "4000"},
      {"vkmodSetWeight", "catModifier", "Изменение веса вопроса", "5000"},
      {"vkTest", "catStoredObject", "Тест", nullptr},
      {"StoredQuestion", "catStoredObject", "Вопрос", nullptr},
      {"Dir", "catStoredObject", "Каталог", nullptr},
  };
  for (const Case& c : cases) {
    const TClassDescriptor& d = ClassRegistry().GetDescriptor(c.name);
    const TCategoryDescriptor& cat = d.GetCategory(c.category);
    EXPECT_EQ(cat.GetProperty("Title").Value, W(c.title)) << c.name;
    // A null priority in the table means that the priority is not checked for that class.
    if (c.priority) {
      EXPECT_EQ(cat.GetProperty("Priority").Value, c.priority) << c.name;
    }
    // The std::string is needed because comparing two char pointers would compare addresses. "BM"
    // is how a Windows bitmap file begins.
    if (std::string(c.category) == "catStoredObject") {
      EXPECT_EQ(cat.GetProperty("Icon16").Value.substr(0, 2), "BM") << c.name;
    }
  }
  EXPECT_NE(ClassRegistry().GetDescriptor("Dir").FindCategory("catDirectory"), nullptr);
  EXPECT_NE(ClassRegistry().GetDescriptor("Dir").FindCategory("catCreatable"), nullptr);
  EXPECT_NE(ClassRegistry().GetDescriptor("vkTest").FindCategory("catCreatable"), nullptr);
  // Registered without a category: the lookup succeeds, but there is nothing to find it under.
  EXPECT_EQ(ClassRegistry().GetDescriptor("vkaltVars").CategoryCount(), 0);

  // The model unit registers its classes in this relative order.
  const char* order[] = {"evmDichotomic", "evmLax",   "vkaltSetEvaluationModel", "vkaltSetWeight",
                         "vkaltVars",     "vkmodSetEvaluationModel", "vkmodSetWeight", "vkTest",
                         "StoredQuestion", "Dir"};
  // Indexes must rise strictly but need not be adjacent, so other classes may be registered in
  // between without breaking the test.
  int last = -1;
  for (const char* name : order) {
    int index = ClassRegistry().IndexOf(name);
    EXPECT_GT(index, last) << name;
    last = index;
  }
}

}  // namespace
}  // namespace velk::testing
