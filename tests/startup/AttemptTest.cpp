// A whole attempt without any window: a test of the five real question types is packed into a
// player file, loaded back through the container reader, planned, handed out, answered and
// finished; and the copies handed out to the student are checked for any trace of the answer key.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "model/Profile.h"
#include "model/Question.h"
#include "model/Section.h"
#include "paper/Paper.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "session/Results.h"
#include "session/Session.h"
#include "startup/Container.h"
#include "tech/Bag.h"
#include "tech/SecureRandom.h"
#include "tech/Text.h"

using namespace velk;

namespace {

// Literals here are UTF-8 while the code under test holds text in code page 1251, so non-ASCII
// text has to be converted before it is passed in or compared byte for byte.
std::string W(const char* utf8) { return Utf8ToCp1251(utf8); }

// Marker texts that belong to the answer key only; none may reach the student's copy.
constexpr const char* kSecretLabel = "SecretLabel";
// Set on the picture of every authored question. KeyTraces looks for it through GetSource() on the
// paper's pictures, not by searching the record for these bytes.
constexpr const char* kPictureSource = "pasted-source-bytes";

std::unique_ptr<TContentItem> Item(const std::string& text) {
  auto item = std::make_unique<TContentItem>();
  item->Content().SetPlainText(text);
  return item;
}

// The order of the texts becomes the authored index. That matters for the key: the sequence "A",
// "B", "C", "D" is its own right order, and left item i of the matching question belongs to right
// item i.
void Fill(TContentPackage& package, const std::vector<std::string>& texts) {
  for (const auto& t : texts) package.Add(Item(t));
}

// Display index of the item with that text (-1 when absent).
int32_t IndexOf(const TContentPackage& package, const std::string& text) {
  // Compares the whole text and takes the first match, so the texts within one package have to be
  // distinct. They are shuffled before display, which is why the tests look positions up instead
  // of writing them down.
  for (int i = 0; i < package.Count(); ++i)
    if (package.GetItem(i).Content().GetPlainText() == text) return i;
  // In an answer -1 also stands for an item that is not placed, so check the text first if a new
  // caller feeds the result into SetAnswer.
  return -1;
}

// Question text, a picture with its pasted source, and the authoring data every type shares.
void Author(TPaperQuestion& q, const std::string& text, int32_t weight, int64_t tag, bool lax) {
  q.Question().SetPlainText(text);
  auto picture = std::make_unique<TGPO>();
  // The length 9 covers the byte \x89 and the eight characters of "PNG-body", without the
  // terminating zero.
  picture->SetPicture(kPngPictureFormat, std::string_view("\x89PNG-body", 9));
  picture->SetSource(kPictureSource);
  q.Question().Add(std::move(picture));
  q.SetPoints(weight);
  q.SetTag(tag);
  q.SetLabels({kSecretLabel, "topic"});
  // The lax model lets a partial score through, such as 0.5 for Q2 or 4/9 for Q3. Under the
  // dichotomic one a single wrong pair in Q4 brings the score down to 0.
  if (lax)
    q.SetEvaluationModel(std::make_unique<TevmLax>());
  else
    q.SetEvaluationModel(std::make_unique<TevmDichotomic>());
}

// Root section: choice (weight 2) and typed answer (3); subsection "Part B": ordering (4),
// matching (1), classification (5). Every question carries an own modifier; the root section adds
// the "no right answer" option to choice questions.
std::unique_ptr<TvkTest> MakeTest() {
  // Builds a new test on each call, since a session takes ownership of the one it gets. The
  // weights add up to 2 + 3 + 4 + 1 + 5 = 15, the divisor of the overall scores expected below.
  auto test = std::make_unique<TvkTest>();
  TvkSection& root = test->Section();
  root.Modifiers().Add(std::make_unique<TvkmodNoCorrectAnswer>());

  auto choice = std::make_unique<TTestQuestion>();
  Author(*choice, "Q1 capital of France", 2, 101, false);
  for (const char* t : {"Paris", "London", "Berlin", "Madrid"}) choice->AddAnswer().Paper().SetPlainText(t);
  // "Madrid" is option 3, so this has to follow the loop that adds the options. It also gives
  // KeyTraces an option flag to find in the planned copy.
  choice->Answers(3).SetFlags(kFixedPositionFlag);
  // Authored index of "Paris". After planning the option may stand elsewhere, and the right answer
  // in the result is expected to follow it there.
  choice->RightAnswer().SelectAnswer(0);
  choice->Modifiers().Add(std::make_unique<TvkmodShuffle>());
  root.AddQuestion(std::move(choice));

  auto simple = std::make_unique<TSimpleQuestion>();
  Author(*simple, "Q2 author of Onegin", 3, 102, true);
  // The two patterns are told apart by "pushkina": the exact one does not match it, the one with
  // the wildcard does and gives 0.5. The text of the first, "Pushkin", is what the result later
  // reports as the right answer.
  for (auto [text, quality] : {std::pair{"Pushkin", 1.0f}, std::pair{"Pushkin*", 0.5f}}) {
    auto p = std::make_unique<TBasicTextPattern>();
    p->SetDefaults();
    p->SetCriterionText(text);
    p->SetQuality(quality);
    simple->RightAnswer().AddPattern(std::move(p));
  }
  simple->Modifiers().Add(std::make_unique<TvkmodShuffle>());
  root.AddQuestion(std::move(simple));

  auto part = std::make_unique<TvkSection>();
  part->SetName("Part B");

  auto sequence = std::make_unique<TSequenceQuestion>();
  Author(*sequence, "Q3 order the letters", 4, 103, true);
  Fill(sequence->Sequence(), {"A", "B", "C", "D"});
  Fill(sequence->Trash(), {"X"});
  // All four items and the one distractor are used, so the student's copy lists five entries
  // although a full answer places four.
  sequence->SetSequenceItemsUsed(4);
  sequence->SetTrashItemsUsed(1);
  sequence->Modifiers().Add(std::make_unique<TvkmodShuffle>());
  part->AddQuestion(std::move(sequence));

  auto bind = std::make_unique<TBindQuestion>();
  Author(*bind, "Q4 pair letters and digits", 1, 104, false);
  Fill(bind->Left(), {"a", "b", "c"});
  Fill(bind->Right(), {"1", "2", "3", "4"});
  // Three left items plus one extra on the right use up everything authored, so the right side
  // shows four items and "4" has no partner.
  bind->SetLeftItemsUsed(3);
  bind->SetRightExtraItemsUsed(1);
  bind->Modifiers().Add(std::make_unique<TvkmodShuffle>());
  part->AddQuestion(std::move(bind));

  auto arrange = std::make_unique<TArrangeQuestion>();
  Author(*arrange, "Q5 vowels and consonants", 5, 105, true);
  // Category order is part of the key: vowels are category 0 and consonants category 1, and the
  // right classes checked at the end of the attempt are these indexes.
  for (auto [title, items] : {std::pair{"vowels", std::vector<std::string>{"e", "o"}},
                              std::pair{"consonants", std::vector<std::string>{"k"}}}) {
    auto c = std::make_unique<TArrangeCategory>();
    c->Title().Content().SetPlainText(title);
    Fill(c->Data(), items);
    arrange->AddCategory(std::move(c));
  }
  // 3 is all the items there are, two vowels and one consonant, so the draw cannot leave one out
  // and the minimum of one per category is met.
  arrange->SetItemsUsed(3);
  arrange->SetMinItemsPerCategoryUsed(1);
  arrange->Modifiers().Add(std::make_unique<TvkmodShuffle>());
  part->AddQuestion(std::move(arrange));

  // Added after the root's own questions. The section results are expected in the same order:
  // index 0 is the root, index 1 is "Part B".
  root.AddSection(std::move(part));
  return test;
}

std::unique_ptr<TvkTestProfile> MakeProfile() {
  auto profile = std::make_unique<TvkTestProfile>();
  TvkWorkConfiguration& c = profile->Configuration();
  c.ShuffleQuestions = true;
  c.EditableAnswers = true;
  c.WeightsAvailable = true;
  c.InstantQuestionResults = true;
  c.InstantOverallPercent = true;
  c.SetTimeLimitMinutes(30);
  TvkStudentResultPolicy& p = profile->ResultPolicy();
  // Every detail of the result is switched on here, so that the attempt can check section lines,
  // question lines, weights, mark and right answers in one result.
  for (bool* flag : {&p.ResultsAvailable, &p.TotalPartRightAvailable, &p.TotalWeightRightAvailable,
                     &p.TotalMarkAvailable, &p.QuestionResultsAvailable, &p.QuestionPartRightAvailable,
                     &p.QuestionWeightAvailable, &p.QuestionRightAnswerAvailable, &p.SectionResultsAvailable,
                     &p.SectionPartRightAvailable, &p.SectionWeightRightAvailable,
                     &p.SectionQuestionCountAvailable, &p.SectionQuestionsAvailable})
    *flag = true;
  // Each number is the lowest share of the total weight that earns the mark. The attempt ends at
  // about 0.352, which is past 0.3 but short of 0.6, hence the mark "3".
  profile->MarkScale().SetItems({{"2", 0.0f}, {"3", 0.3f}, {"4", 0.6f}, {"5", 0.85f}});
  // Applies to every planned question; only choice questions react.
  profile->ModifierList().Add(std::make_unique<TvkmodShuffle>());
  return profile;
}

// Owns a temporary directory for the length of a test. An empty Dir_ means there is none: Ok()
// reports it, and the destructor then has nothing to remove. Path() does not check, so call Ok()
// first.
class TScratchDir {
 public:
  TScratchDir() {
    Dir_ = MakeScratchDir("velk-attempt");
  }
  ~TScratchDir() {
    if (!Dir_.empty()) std::filesystem::remove_all(FileSystemPath(Dir_));
  }
  std::string Path(const std::string& name) const { return Dir_ + "/" + name; }
  bool Ok() const { return !Dir_.empty(); }

 private:
  std::string Dir_;
};

// The title is kept apart because the container delivers it beside the payload. Test and Profile
// start as empty objects since the record reader fills existing ones.
struct TLoaded {
  std::string Title;
  std::unique_ptr<TvkTest> Test = std::make_unique<TvkTest>();
  std::unique_ptr<TvkTestProfile> Profile = std::make_unique<TvkTestProfile>();
};

// Packs test and profile behind a player image into a file and reads it back as the player does.
TLoaded PackAndLoad(const TScratchDir& dir, const std::string& title) {
  const std::string path = dir.Path("player.bin");
  {
    // The 3000 filler bytes take the place of the player image, so the reader has to find the
    // payload behind data that does not belong to it. The test and the profile are passed as saved
    // records.
    const std::string file = BuildContainer(std::string(3000, '\x90'), title, SaveObjectToBytes(*MakeTest()),
                                            SaveObjectToBytes(*MakeProfile()));
    // Binary mode keeps the bytes from being translated on Windows. The enclosing block closes the
    // stream, so the file is completely written before it is read back.
    std::ofstream out(FileSystemPath(path), std::ios::binary);
    out.write(file.data(), std::streamsize(file.size()));
  }
  TLoaded loaded;
  // The payload is one stream read front to back, so the order must match the one given to
  // BuildContainer: the test first, then the profile.
  ReadContainerFile(path, [&](const std::string& t, TStream& payload) {
    loaded.Title = t;
    ReadBudgetedRecord(payload, *loaded.Test);
    ReadBudgetedRecord(payload, *loaded.Profile);
  });
  // Carries the container's title over to the test; the finished result is expected to report it
  // as TestName.
  loaded.Test->SetTitle(loaded.Title);
  return loaded;
}

// Catches what a finished session sends out, the exit code and the results, so that no window
// opens. The two overrides are declared last on purpose: they are installed after the recording
// fields exist and removed before those are destroyed.
class TSink : public IExitCodeSink, public IResultsPresenter {
 public:
  void SetExitCode(int code) override { Codes.push_back(code); }
  void ShowResults(const TvkStudentSessionResult& result, const std::vector<std::unique_ptr<TQuestion>>& questions,
                   bool, bool standalone) override {
    // Keeps a result of its own, because the reference belongs to the caller and the tests look at
    // the result after Finish has returned.
    Result = std::make_unique<TvkStudentSessionResult>();
    Result->Assign(result);
    ShownQuestions = int(questions.size());
    Standalone = standalone;
  }
  std::vector<int> Codes;
  std::unique_ptr<TvkStudentSessionResult> Result;
  // -1 means that no results were shown, which 0 questions would not tell apart.
  int ShownQuestions = -1;
  bool Standalone = false;

 private:
  // Installed while the sink lives; what was there before is back after it.
  TExitCodeOverride UseSink_{this};
  TResultsPresenterOverride UsePresenter_{this};
};

// Deterministic draws for the test's duration.
class Attempt : public ::testing::Test {
 protected:
  // As a fixture member it is set up before the test body and outlives the sessions created there,
  // so all their shuffling falls under the same seed.
  TDeterministicRandom Seeded_{"attempt"};
};

// Index in the list of the question whose text starts with prefix.
int Find(const std::vector<std::unique_ptr<TQuestion>>& list, const std::string& prefix) {
  // rfind with start position 0 can match at the very beginning only, which makes it a starts-with
  // test without a search through the rest of the text.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->GetText().rfind(prefix, 0) == 0) return int(i);
  // The function returns a value, so a fatal assertion cannot be used. The failure is recorded and
  // index 0 lets the caller go on.
  ADD_FAILURE() << "no question " << prefix;
  return 0;
}

// Everything of the answer key that a question copy still carries.
std::vector<std::string> KeyTraces(const TQuestion& q) {
  // The traces are compared as an ordered list, so the order of the checks is part of the
  // contract: the shared ones first, then those of the question type. A check added or moved here
  // needs the same change in the expected lists.
  std::vector<std::string> found;
  if (q.Modifiers().ModifierCount() > 0) found.push_back("modifiers");
  if (q.EvaluationModel()) found.push_back("evaluation model");
  if (q.Tag() != 0) found.push_back("tag");
  if (q.LabelCount() > 0) found.push_back("labels");
  // The getters show what the object admits to; the saved record is searched as well, to catch key
  // data that would still be written out with the copy.
  const std::string record = SaveObjectToBytes(q);
  if (record.find(kSecretLabel) != std::string::npos) found.push_back("label in record");
  // Class names appear in the record of an object that holds a model or modifier, so a fragment of
  // the name is enough to reveal one.
  if (record.find("evmLax") != std::string::npos || record.find("evmDichotomic") != std::string::npos)
    found.push_back("model in record");
  if (record.find("vkmod") != std::string::npos) found.push_back("modifier in record");
  const auto& paper = static_cast<const TPaperQuestion&>(q).Question();
  for (int i = 0; i < paper.Count(); ++i)
    if (auto* g = dynamic_cast<const TGPO*>(paper.Object(i)); g && !g->GetSource().empty())
      found.push_back("picture source");

  // An answer counts as empty when all its entries are -1, or when it has no entries at all. One
  // placed item is enough to report a right answer.
  auto allUnplaced = [](const std::vector<int32_t>& a) {
    for (int32_t v : a)
      if (v != -1) return false;
    return true;
  };
  if (auto* c = dynamic_cast<const TTestQuestion*>(&q)) {
    if (c->RightAnswer().AnswerCount() > 0) found.push_back("right answer");
    for (int i = 0; i < c->AnswerCount(); ++i)
      if (c->Answers(i).Flags() != 0) {
        // One flagged option is enough. Stopping here reports the trace once however many options
        // carry flags, as the expected list has it.
        found.push_back("option flags");
        break;
      }
  } else if (auto* s = dynamic_cast<const TSimpleQuestion*>(&q)) {
    if (!s->AnswerState().Answer().empty()) found.push_back("right answer");
    if (s->RightAnswer().PatternCount() > 0) found.push_back("patterns");
    if (record.find("Pushkin") != std::string::npos) found.push_back("pattern in record");
  } else if (auto* o = dynamic_cast<const TSequenceQuestion*>(&q)) {
    if (!allUnplaced(o->SequenceState().Answer())) found.push_back("right answer");
    if (o->SequenceItemsUsed() != 0 || o->TrashItemsUsed() != 0) found.push_back("counts");
    // Not in the expected list of the planned copy either: by then the drawn distractor has been
    // mixed into the sequence. The same goes for the category items below.
    if (o->Trash().Count() > 0) found.push_back("trash");
  } else if (auto* b = dynamic_cast<const TBindQuestion*>(&q)) {
    if (!allUnplaced(b->BindState().Answer())) found.push_back("right answer");
    if (b->LeftItemsUsed() != 0 || b->RightExtraItemsUsed() != 0) found.push_back("counts");
  } else if (auto* a = dynamic_cast<const TArrangeQuestion*>(&q)) {
    if (!allUnplaced(a->ArrangeState().Answer())) found.push_back("right answer");
    if (a->ItemsUsed() != 0 || a->MinItemsPerCategoryUsed() != 0) found.push_back("counts");
    for (int i = 0; i < a->CategoryCount(); ++i)
      if (a->GetCategory(i).Data().Count() > 0) {
        found.push_back("category items");
        break;
      }
  } else {
    // Keeps a type without checks of its own from passing with an empty list.
    found.push_back("unexpected class");
  }
  return found;
}

}  // namespace

TEST_F(Attempt, WholeAttemptFromPlayerFileToExitCodeAndResult) {
  TScratchDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string title = W("Итоговый тест");
  TLoaded loaded = PackAndLoad(dir, title);
  ASSERT_EQ(loaded.Title, title);
  ASSERT_EQ(loaded.Test->Section().FlatQuestionCount(), 5);

  // Has to be in place before Finish is called, and is declared ahead of the session so that it is
  // destroyed after it.
  TSink sink;
  // Both pointers are moved out, so loaded.Test and loaded.Profile are null from here on; what is
  // still needed is read through the session.
  TvkLocalTestSessionConnector session(std::move(loaded.Test), std::move(loaded.Profile), true, "Ivanov", "Ivan",
                                       "Ivanovich", "Ivan I.", "G-1");
  ASSERT_EQ(session.Plan().Count(), 5);
  EXPECT_EQ(session.Plan().TotalWeight(), 15);

  TvkTestStage stage;
  session.InitializeStage(stage);
  EXPECT_TRUE(stage.EditableAnswers);
  // The limit is a fraction of a day: 30 minutes of 1440.
  EXPECT_DOUBLE_EQ(stage.TimeLimit, 30.0 / 1440.0);
  EXPECT_EQ(stage.CurrentResult, 0.0f);
  ASSERT_EQ(stage.QuestionInfoCount(), 5);
  int infoWeights = 0;
  for (int i = 0; i < 5; ++i) infoWeights += stage.GetQuestionInfo(i).Weight;
  EXPECT_EQ(infoWeights, 15);

  std::vector<std::unique_ptr<TQuestion>> questions;
  session.GetQuestions(questions);
  ASSERT_EQ(questions.size(), 5u);
  std::string user;
  session.GetUserName(user);
  EXPECT_EQ(user, "Ivan I.");

  // The plan is shuffled, so the positions are looked up by text. These indexes are used for
  // submitting, for the evaluation callback and for the question lines of the result.
  const int iChoice = Find(questions, "Q1"), iSimple = Find(questions, "Q2"), iSequence = Find(questions, "Q3"),
            iBind = Find(questions, "Q4"), iArrange = Find(questions, "Q5");
  auto& choice = static_cast<TTestQuestion&>(*questions[size_t(iChoice)]);
  auto& sequence = static_cast<TSequenceQuestion&>(*questions[size_t(iSequence)]);
  auto& bind = static_cast<TBindQuestion&>(*questions[size_t(iBind)]);
  // Four options and the "no right answer" one the section added; one right option, so the hint
  // shows the question as single choice.
  ASSERT_EQ(choice.AnswerCount(), 5);
  EXPECT_TRUE(choice.SingleChoice());
  ASSERT_EQ(sequence.Sequence().Count(), 5);  // four items and the distractor, mixed
  ASSERT_EQ(bind.Right().Count(), 4);

  // The start values lie outside anything expected of an evaluation, where -1 already stands for
  // unanswered, so a callback that did not run cannot pass for a result.
  struct Evaluated {
    int32_t Index = -1;
    float Score = -2, Overall = -2;
  } last;
  // The handler runs inside SubmitAnswer, which is why the checks can read last right after each
  // call. It captures locals by reference and must not be called once they are gone.
  session.OnAnswerEvaluated = [&](TvkTestSessionConnector* sender, int32_t index, float score, float overall,
                                  double timeLeft) {
    EXPECT_EQ(sender, &session);
    EXPECT_EQ(timeLeft, -2.0);
    last = {index, score, overall};
  };
  auto optionIndex = [&](const char* text) {
    for (int i = 0; i < choice.AnswerCount(); ++i)
      if (choice.Answers(i).Paper().GetPlainText() == text) return i;
    ADD_FAILURE() << text;
    return 0;
  };

  // Choice: first a wrong option, then the right one; only the second answer counts.
  TTestQuestionState wrongChoice, rightChoice;
  wrongChoice.SelectAnswer(optionIndex("London"));
  rightChoice.SelectAnswer(optionIndex("Paris"));
  session.SubmitAnswer(iChoice, wrongChoice);
  EXPECT_EQ(last.Index, iChoice);
  EXPECT_EQ(last.Score, 0.0f);
  EXPECT_EQ(last.Overall, 0.0f);
  session.SubmitAnswer(iChoice, rightChoice);
  EXPECT_EQ(last.Score, 1.0f);
  // Full weight 2 of 15; the questions not answered yet count as 0 but stay in the divisor.
  EXPECT_NEAR(last.Overall, 2.0 / 15, 1e-6);

  // Typed answer: only the second pattern (quality 0.5) matches; the model is lax.
  TSimpleQuestionState typed;
  // Lower case and one letter too many: it matches "Pushkin*" regardless of case. The weight
  // earned so far is 2 + 3 * 0.5 = 3.5.
  typed.SetAnswer("pushkina");
  session.SubmitAnswer(iSimple, typed);
  EXPECT_EQ(last.Score, 0.5f);
  EXPECT_NEAR(last.Overall, 3.5 / 15, 1e-6);

  // Ordering A B D C (lax): all four right items placed, tau = (2*5 - 6)/6 = 2/3, score (2/3)^2.
  TSequenceQuestionState order;
  // Entry i is the display index of the item placed at position i. Of the six pairs in A B D C
  // five stand in the right order and only D before C is reversed, which gives the 5 and the 6 in
  // the formula. The distractor is not placed.
  order.SetAnswer({IndexOf(sequence.Sequence(), "A"), IndexOf(sequence.Sequence(), "B"),
                   IndexOf(sequence.Sequence(), "D"), IndexOf(sequence.Sequence(), "C")});
  session.SubmitAnswer(iSequence, order);
  EXPECT_NEAR(last.Score, 4.0 / 9, 1e-6);
  // The question adds 4 * 4/9 = 16/9 to the 3.5 earned before, about 5.278 of 15.
  EXPECT_NEAR(last.Overall, (3.5 + 16.0 / 9) / 15, 1e-6);

  // Matching a-2, b-1, c-3 (strict): one wrong pair is a wrong answer.
  ASSERT_EQ(bind.Left().Count(), 3);
  TBindQuestionState pairs;
  // Entry i is the partner of left item i, given as a display index on the right side. Only "c"
  // has its right partner here.
  pairs.SetAnswer({IndexOf(bind.Right(), "2"), IndexOf(bind.Right(), "1"), IndexOf(bind.Right(), "3")});
  session.SubmitAnswer(iBind, pairs);
  EXPECT_EQ(last.Score, 0.0f);
  EXPECT_NEAR(last.Overall, (3.5 + 16.0 / 9) / 15, 1e-6);
  // The classification question is left out.
  EXPECT_EQ(session.Answer(iArrange), nullptr);

  // Starts as true, so the false expected below must have been written by Finish.
  bool close = true;
  session.Finish(true, questions, close);
  EXPECT_FALSE(close);  // the results window is open
  // 2*1 + 3*0.5 + 4*4/9 + 1*0 + 5*unanswered = 5.2777 of 15 = 35.19 % -> 35 + 10.
  EXPECT_EQ(sink.Codes, std::vector<int>{45});
  // The sink has recorded a single code, and the process keeps the same one.
  EXPECT_EQ(ProcessExitCode(), 45);

  // Fatal, because the next line dereferences the pointer. The reference r stays valid as long as
  // the sink does.
  ASSERT_TRUE(sink.Result);
  const TvkStudentSessionResult& r = *sink.Result;
  EXPECT_EQ(sink.ShownQuestions, 5);
  EXPECT_TRUE(sink.Standalone);
  EXPECT_EQ(r.TestName, title);
  EXPECT_EQ(r.LastName, "Ivanov");
  EXPECT_EQ(r.GroupName, "G-1");
  EXPECT_GT(r.RegDate, 40000.0);
  const double right = 2 + 1.5 + 16.0 / 9;
  EXPECT_EQ(r.QuestionCount, 5);
  EXPECT_EQ(r.WeightTotal, 15);
  EXPECT_NEAR(r.WeightRight, right, 1e-6);
  EXPECT_NEAR(r.PartRight, right / 15, 1e-6);
  EXPECT_EQ(r.Mark, "3");

  // Section lines in section order: the root's two questions, then those of "Part B".
  ASSERT_EQ(r.SectionResultCount(), 2);
  EXPECT_EQ(r.SectionResult(0).QuestionCount, 2);
  EXPECT_EQ(r.SectionResult(0).WeightTotal, 5);
  // Section shares are measured against the section's own weight: 3.5 of 2 + 3 = 5 is 0.7 here,
  // and 16/9 of 4 + 1 + 5 = 10 is 16/90 in "Part B".
  EXPECT_NEAR(r.SectionResult(0).WeightRight, 3.5, 1e-6);
  EXPECT_NEAR(r.SectionResult(0).PartRight, 0.7, 1e-6);
  EXPECT_EQ(r.SectionResult(1).Name, "Part B");
  EXPECT_EQ(r.SectionResult(1).QuestionCount, 3);
  EXPECT_EQ(r.SectionResult(1).WeightTotal, 10);
  EXPECT_NEAR(r.SectionResult(1).WeightRight, 16.0 / 9, 1e-6);
  EXPECT_NEAR(r.SectionResult(1).PartRight, 16.0 / 90, 1e-6);

  // Question lines in plan order (the order the questions were handed out in).
  ASSERT_EQ(r.QuestionResultCount(), 5);
  // A Score of -1 marks the question left unanswered: its line has no user answer, but still a
  // right and an empty one. Compare Q4, answered wrongly, with 0.
  struct Line {
    int Index, Weight, Section;
    double Score;
  } lines[] = {{iChoice, 2, 0, 1}, {iSimple, 3, 0, 0.5}, {iSequence, 4, 1, 4.0 / 9}, {iBind, 1, 1, 0},
               {iArrange, 5, 1, -1}};
  for (const Line& l : lines) {
    SCOPED_TRACE(questions[size_t(l.Index)]->GetText());
    const TvkStudentQuestionResult& q = r.QuestionResult(l.Index);
    EXPECT_EQ(q.Weight, l.Weight);
    EXPECT_EQ(q.SectionIndex, l.Section);
    EXPECT_NEAR(q.PartRight, l.Score, 1e-6);
    EXPECT_EQ(q.UserAnswer() != nullptr, l.Score != -1);
    ASSERT_TRUE(q.RightAnswer());
    ASSERT_TRUE(q.EmptyAnswer());
    // The empty answer is exactly what the student was handed.
    EXPECT_EQ(SaveObjectToBytes(*q.EmptyAnswer()), SaveObjectToBytes(questions[size_t(l.Index)]->State()));
  }
  // The right answers refer to the copies the student saw.
  const auto& rightChoiceState = static_cast<const TTestQuestionState&>(*r.QuestionResult(iChoice).RightAnswer());
  EXPECT_EQ(rightChoiceState.AnswerList(), std::vector<int32_t>{optionIndex("Paris")});
  EXPECT_EQ(static_cast<const TSimpleQuestionState&>(*r.QuestionResult(iSimple).RightAnswer()).Answer(), "Pushkin");
  // The right answer holds display indexes, which depend on the shuffle. Turned back into texts
  // through the copy the student saw, they must give the authored order, without the distractor.
  std::vector<std::string> shownOrder;
  for (int32_t d : static_cast<const TSequenceQuestionState&>(*r.QuestionResult(iSequence).RightAnswer()).Answer())
    shownOrder.push_back(sequence.Sequence().GetItem(d).Content().GetPlainText());
  EXPECT_EQ(shownOrder, (std::vector<std::string>{"A", "B", "C", "D"}));
  std::vector<std::string> partners;
  for (int32_t d : static_cast<const TBindQuestionState&>(*r.QuestionResult(iBind).RightAnswer()).Answer())
    partners.push_back(bind.Right().GetItem(d).Content().GetPlainText());
  EXPECT_EQ(partners, (std::vector<std::string>{"1", "2", "3"}));
  const auto& arrange = static_cast<const TArrangeQuestion&>(*questions[size_t(iArrange)]);
  const auto& rightClasses = static_cast<const TArrangeQuestionState&>(*r.QuestionResult(iArrange).RightAnswer());
  // One entry for each item shown, and the loop below reads exactly three. The value is a category
  // index: 1 for "k", the only consonant, and 0 for "e" and "o".
  ASSERT_EQ(rightClasses.Answer().size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rightClasses.Answer()[size_t(i)], arrange.Right().GetItem(i).Content().GetPlainText() == "k" ? 1 : 0);
}

TEST_F(Attempt, HandedOutCopiesCarryNoAnswerKey) {
  TSink sink;
  TvkLocalTestSessionConnector session(MakeTest(), MakeProfile(), true);
  std::vector<std::unique_ptr<TQuestion>> questions;
  session.GetQuestions(questions);
  ASSERT_EQ(questions.size(), 5u);

  // What the planned copy (the one the session evaluates with) carries of the key; the copy
  // handed out must carry none of it.
  const std::vector<std::string> common = {"modifiers",        "evaluation model",   "tag",
                                           "labels",           "label in record",    "model in record",
                                           "modifier in record", "picture source"};
  struct Case {
    const char* Prefix;
    std::vector<std::string> Specific;
  } cases[] = {{"Q1", {"right answer", "option flags"}},
               {"Q2", {"right answer", "patterns", "pattern in record"}},
               {"Q3", {"right answer", "counts"}},
               {"Q4", {"right answer", "counts"}},
               {"Q5", {"right answer", "counts"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Prefix);
    const int i = Find(questions, c.Prefix);
    std::vector<std::string> expected = common;
    expected.insert(expected.end(), c.Specific.begin(), c.Specific.end());
    // The counter-check: the planned copy must show every expected trace. Without it, the empty
    // list required on the next line could also come from checks that find nothing.
    EXPECT_EQ(KeyTraces(*session.CreatePlannedQuestion(i)), expected);
    EXPECT_EQ(KeyTraces(*questions[size_t(i)]), std::vector<std::string>{});
    // What the student needs stays: the weight and the question text.
    EXPECT_EQ(questions[size_t(i)]->Points(), session.Plan().Items(i).Weight);
    EXPECT_EQ(questions[size_t(i)]->GetText(), session.Plan().Items(i).Text);
  }

  // Without shown weights every copy has weight 1; the plan keeps the real ones.
  auto profile = MakeProfile();
  // Set before the profile is moved into the session, which owns it afterwards.
  profile->Configuration().WeightsAvailable = false;
  TvkLocalTestSessionConnector unweighted(MakeTest(), std::move(profile), true);
  std::vector<std::unique_ptr<TQuestion>> plain;
  unweighted.GetQuestions(plain);
  for (const auto& q : plain) EXPECT_EQ(q->Points(), 1);
  EXPECT_EQ(unweighted.Plan().TotalWeight(), 15);
}
