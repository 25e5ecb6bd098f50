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
  // The copy the plan prepared, when the plan was asked to keep it: the question cloned and
  // altered as its alterants record, which is what replaying them on a new clone gives. The
  // session hands it to the window as its first copy instead of making that copy again.
  std::unique_ptr<TQuestion> Prepared;
};

class TvkPlan {
 public:
  int Count() const { return int(Items_.size()); }
  TvkPlanItem& Items(int index) const;
  int64_t TotalWeight() const { return TotalWeight_; }

 private:
  friend class TvkRuntimeSupport;
  std::vector<std::unique_ptr<TvkPlanItem>> Items_;
  int64_t TotalWeight_ = 0;
};

class TvkRuntimeSupport {
 public:
  // Not disabled and, when the profile filters by labels, matching its expression.
  static bool IsQuestionEligible(const TQuestion& question, TvkTestProfile& profile);
  // Resource 65223 with the message and the question code (tag, "-" and the test's ID when above 0).
  static std::string FormatTestError(const std::string& message, uint64_t testId, int64_t questionTag);
  // keepPrepared keeps each item's prepared copy in the item (Prepared).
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
