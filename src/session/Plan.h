// The plan of an attempt: which questions, in which order, with every random decision recorded as
// alterants, so that identical copies can be made again by replaying them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Modifiers.h"
#include "model/Question.h"

namespace velk {

class TQuestion;
class TvkSection;
class TvkTest;
class TvkTestProfile;

struct TvkPlanItem {
  int32_t QuestionIndex = 0;  // in the test's flat question list
  std::unique_ptr<TvkAlterantList> Alterants = std::make_unique<TvkAlterantList>();
  int32_t Weight = 0;         // the prepared question's weight
  std::string Text;           // the prepared question's text
};

class TvkPlan {
 public:
  int Count() const { return int(Items_.size()); }
  TvkPlanItem& Items(int index) const;
  int64_t TotalWeight() const { return TotalWeight_; }
  // The copies the plan prepared, when it was asked to keep them, one per item in item order
  // (empty otherwise): each question cloned and altered as its item's alterants record (which is
  // what replaying them on a new clone gives), then cleared of its answer key (Clear). The
  // session hands them to the window as its first copies instead of making them again.
  std::vector<std::unique_ptr<TQuestion>>& Prepared() { return Prepared_; }

 private:
  friend class TvkRuntimeSupport;
  std::vector<std::unique_ptr<TvkPlanItem>> Items_;
  std::vector<std::unique_ptr<TQuestion>> Prepared_;
  int64_t TotalWeight_ = 0;
};

class TvkRuntimeSupport {
 public:
  // Not disabled and, when the profile filters by labels, matching its expression.
  static bool IsQuestionEligible(const TQuestion& question, TvkTestProfile& profile);
  // Resource 65223 with the message and the question code (tag, "-" and the test's ID when above 0).
  static std::string FormatTestError(const std::string& message, uint64_t testId, int64_t questionTag);
  // keepPrepared keeps each item's prepared copy, cleared (Prepared).
  static std::unique_ptr<TvkPlan> BuildPlan(TvkTest& test, TvkTestProfile& profile, bool keepPrepared = false);

 private:
  static void AddPlanItem(TvkPlan& plan, TvkTest& test, TvkTestProfile& profile, int flatIndex, bool keepPrepared);
  static void SampleSection(TvkPlan& plan, TvkTest& test, TvkTestProfile& profile, TvkSection& section,
                            bool keepPrepared);
};

inline std::unique_ptr<TvkPlan> BuildPlan(TvkTest& test, TvkTestProfile& profile, bool keepPrepared = false) {
  return TvkRuntimeSupport::BuildPlan(test, profile, keepPrepared);
}

}  // namespace velk
