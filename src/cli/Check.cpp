// velk check FILE|SOURCE: the problem verifiers over every question, then whether a plan can be built.
#include <cstdio>

#include "cli/Cli.h"
#include "model/Labels.h"
#include "model/Predicates.h"
#include "session/Plan.h"
#include "tech/Text.h"

namespace velk::cli {

namespace {

void Line(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int CmdCheck(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-')) throw ECliError("usage: velk check FILE|SOURCE");
  TDocument doc = LoadAny(args[0]);
  int problems = 0;
  TvkSection& root = doc.Test->Section();
  for (int i = 0; i < root.FlatQuestionCount(); ++i) {
    TQuestion& q = root.GetFlatQuestion(i);
    TProblemQuestionPredicate predicate;
    TQuestionMarkerList markers;
    bool found = false;
    try {
      found = VerifyPredicate(predicate, q, markers);
    } catch (const std::exception& e) {
      Line("question " + QuestionCode(*doc.Test, q) + " (" + SectionPath(q) + "): " + ErrorText(e));
      ++problems;
      continue;
    }
    if (!found) continue;
    if (markers.empty()) {
      Line("question " + QuestionCode(*doc.Test, q) + " (" + SectionPath(q) + "): has a problem");
      ++problems;
    }
    for (const auto& m : markers) {
      Line("question " + QuestionCode(*doc.Test, q) + " (" + SectionPath(q) + "): " + U8(m->Text()));
      ++problems;
    }
  }
  TvkWorkConfiguration& c = doc.Profile->Configuration();
  bool expressionOk = true;
  if (c.UseLabelExpression) {
    try {
      TLabelEngine engine(c.LabelExpression().Text());
    } catch (const std::exception& e) {
      Line("profile: label expression: " + ErrorText(e));
      ++problems;
      expressionOk = false;
    }
  }
  if (expressionOk) {
    try {
      std::unique_ptr<TvkPlan> plan = BuildPlan(*doc.Test, *doc.Profile);
      if (plan->Count() == 0) {
        Line("plan: no question would be asked (the plan is empty)");
        ++problems;
      } else if (plan->TotalWeight() <= 0) {
        Line("plan: the planned questions weigh nothing in total");
        ++problems;
      }
    } catch (const std::exception& e) {
      Line("plan: " + ErrorText(e));
      ++problems;
    }
  }
  std::fflush(stdout);
  std::fprintf(stderr, "velk check: %d problem(s) in %d question(s)\n", problems, root.FlatQuestionCount());
  return problems > 0 ? kExitProblems : kExitOk;
}

int CmdFind(const std::vector<std::string>& args) {
  if (args.size() != 2) throw ECliError("usage: velk find FILE|SOURCE TEXT");
  TDocument doc = LoadAny(args[0]);
  TTextQuestionPredicate predicate;
  if (!TryUtf8ToCp1251(args[1], predicate.Text))
    throw ECliError("the text holds a character that Windows-1251 cannot hold");
  if (predicate.Text.empty()) throw ECliError("the text to find is empty");
  TvkSection& root = doc.Test->Section();
  int hits = 0;
  for (int i = 0; i < root.FlatQuestionCount(); ++i) {
    TQuestion& q = root.GetFlatQuestion(i);
    TQuestionMarkerList markers;
    if (!VerifyPredicate(predicate, q, markers)) continue;
    for (const auto& m : markers) {
      Line("question " + QuestionCode(*doc.Test, q) + " (" + SectionPath(q) + "): " + U8(m->Text()));
      ++hits;
    }
  }
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace velk::cli
