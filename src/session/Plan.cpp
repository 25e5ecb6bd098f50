/*
 * Chooses the questions of an attempt and prepares each one. BuildPlan either walks the flat
 * question list or samples section by section, and both ways end in AddPlanItem, which records the
 * random choices with the resulting text and weight. The optional shuffle and the checks on the
 * finished list follow. Random numbers are drawn along the way, so changing the order of these
 * steps changes the plan a given seed produces.
 */
#include "session/Plan.h"

#include "model/Profile.h"
#include "model/Question.h"
#include "model/Section.h"
#include "tech/Errors.h"
#include "tech/MiscUtils.h"
#include "tech/Resources.h"
#include "tech/SecureRandom.h"

namespace velk {

namespace {
constexpr int kTestErrorRes = 65223;
constexpr int kEmptyPlanRes = 65224;
constexpr const char* kUnit = "mod/velkBase/velkBase_RuntimeSupport";
}  // namespace

TvkPlanItem& TvkPlan::Items(int index) const {
  VELK_ASSERT_AT(index >= 0, kUnit, 197);
  VELK_ASSERT_AT(index < Count(), kUnit, 198);
  return *Items_[size_t(index)];
}

bool TvkRuntimeSupport::IsQuestionEligible(const TQuestion& question, TvkTestProfile& profile) {
  if (question.Disabled()) return false;
  TvkWorkConfiguration& c = profile.Configuration();
  if (!c.UseLabelExpression) return true;
  auto provider = question.CreateLabelProvider();
  return c.LabelExpression().Matches(*provider);
}

std::string TvkRuntimeSupport::FormatTestError(const std::string& message, uint64_t testId, int64_t questionTag) {
  // Tag 12 in test 7 gives "12-7"; with a test ID of 0 it is just "12".
  std::string code = IntToStr(questionTag);
  if (testId > 0) {
    code += '-';
    code += UIntToStr(testId);
  }
  return FormatRes(kTestErrorRes, message, code);
}

void TvkRuntimeSupport::AddPlanItem(TvkPlan& plan, TvkTest& test, TvkTestProfile& profile, int flatIndex,
                                    bool keepPrepared) {
  TQuestion& question = test.Section().GetFlatQuestion(flatIndex);
  try {
    auto item = std::make_unique<TvkPlanItem>();
    item->QuestionIndex = flatIndex;
    // Preparation and the modifiers share one alterant list, so a replay repeats both. Text and
    // weight are read only after the modifiers, which may change them.
    std::unique_ptr<TQuestion> copy = question.PrepareInstance(*item->Alterants);
    profile.ModifierList().ApplyAll(copy, *item->Alterants);
    item->Text = copy->GetText();
    item->Weight = copy->Points();
    if (keepPrepared) {
      // cleared at once: the plan's copies together take no more than the window's
      copy->Clear();
      plan.Prepared_.push_back(std::move(copy));
    }
    plan.Items_.push_back(std::move(item));
  } catch (const EVelkError& e) {
    throw EVelkError(FormatTestError(e.Message(), test.ID(), question.Tag()));
  }
}

void TvkRuntimeSupport::SampleSection(TvkPlan& plan, TvkTest& test, TvkTestProfile& profile, TvkSection& section,
                                      bool keepPrepared) {
  // The method calls itself for nested sections, so the depth of the stack is checked on each
  // entry.
  CheckStackDepth();
  std::vector<int> candidates;
  for (int i = 0; i < section.QuestionCount(); ++i)
    if (IsQuestionEligible(section.GetQuestion(i), profile)) candidates.push_back(i);
  // The number applies to each section's own questions, not to its whole subtree. With 3 wanted
  // and 2 eligible, the section gives 2.
  const int wanted = profile.Configuration().QuestionsPerSection();
  for (int k = 0; k < wanted && !candidates.empty(); ++k) {
    int r = RandomBelow(int32_t(candidates.size()));
    int position = candidates[size_t(r)];
    // Erasing the drawn candidate keeps a question from being picked twice.
    candidates.erase(candidates.begin() + r);
    // The candidate's position counts within its section, while a plan item needs the index in the
    // test's flat list.
    AddPlanItem(plan, test, profile, test.Section().IndexOfFlatQuestion(&section.GetQuestion(position)), keepPrepared);
  }
  for (int i = 0; i < section.SectionCount(); ++i)
    SampleSection(plan, test, profile, section.GetSection(i), keepPrepared);
}

std::unique_ptr<TvkPlan> TvkRuntimeSupport::BuildPlan(TvkTest& test, TvkTestProfile& profile, bool keepPrepared) {
  auto plan = std::make_unique<TvkPlan>();
  const TvkWorkConfiguration& c = profile.Configuration();
  if (c.QuestionsPerSection() <= 0) {
    const int n = test.Section().FlatQuestionCount();
    for (int i = 0; i < n; ++i)
      if (IsQuestionEligible(test.Section().GetFlatQuestion(i), profile)) AddPlanItem(*plan, test, profile, i, keepPrepared);
  } else {
    SampleSection(*plan, test, profile, test.Section(), keepPrepared);
  }
  if (c.ShuffleQuestions) {
    // Both lists go through one shuffle so that each prepared copy stays at the index of its item.
    if (keepPrepared) ShuffleList(plan->Items_, plan->Prepared_);
    else ShuffleList(plan->Items_);
  }
  if (plan->Items_.empty()) throw EVelkError(LoadResString(kEmptyPlanRes));
  // Summed in 64 bits so that the 32-bit weights cannot wrap before the limit is tested:
  // 2147483647 passes and 2147483648 raises. The session later divides by this total.
  int64_t total = 0;
  for (const auto& item : plan->Items_) total += item->Weight;
  VELK_ASSERT_AT(total > 0, kUnit, 178);
  if (total >= (int64_t(1) << 31)) Raise("Total question weight is too big (%d).", total);
  plan->TotalWeight_ = total;
  return plan;
}

}  // namespace velk
