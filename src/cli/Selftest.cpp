// velk selftest FILE [--runs N] [--seed S]: answers every planned question with an answer known to
// be right, through the real session, and requires the full score.
#include <cstdio>
#include <map>
#include <set>

#include "cli/Cli.h"
#include "session/Session.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "tech/MiscUtils.h"
#include "tech/Bag.h"
#include "tech/Format.h"

namespace velk::cli {

namespace {

void Line(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
}

class TNoResults : public IResultsPresenter {
 public:
  void ShowResults(const TvkStudentSessionResult&, const std::vector<std::unique_ptr<TQuestion>>&, bool, bool) override {}
};

}  // namespace

// Right answers to try for a planned question; empty with why set when none can be formed.
std::vector<std::unique_ptr<TQuestionState>> RightAnswersOf(const TQuestion& planned, std::string& why, bool& uncheckable);

int CmdSelftest(const std::vector<std::string>& args) {
  std::string file, seed;
  bool seeded = false;
  int64_t runs = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--seed" && i + 1 < args.size()) {
      seed = args[++i];
      seeded = true;
    } else if (args[i] == "--runs" && i + 1 < args.size()) {
      if (!TryStrToInt64(args[++i], runs) || runs < 1 || runs > 100000)
        throw ECliError("--runs takes a number from 1 to 100000");
    } else if (!args[i].empty() && args[i][0] == '-') {
      throw ECliError("unknown or incomplete option \"" + args[i] + "\"");
    } else if (file.empty()) {
      file = args[i];
    } else {
      throw ECliError("more than one file given");
    }
  }
  if (file.empty()) throw ECliError("usage: velk selftest FILE [--runs N] [--seed S]");

  TDocument source = LoadAny(file);
  const std::string title = source.Title;
  const std::string testRecord = TestRecord(source), profileRecord = ProfileRecord(source);
  ApplySeed(seeded ? &seed : nullptr);
  TNoResults presenter;
  SetResultsPresenter(&presenter);

  std::set<std::string> reported;
  int problems = 0, answered = 0, uncheckableCount = 0;
  auto report = [&](const std::string& key, const std::string& text) {
    if (reported.insert(key).second) {
      Line(text);
      ++problems;
    }
  };
  for (int64_t run = 1; run <= runs; ++run) {
    auto test = std::make_unique<TvkTest>();
    auto profile = std::make_unique<TvkTestProfile>();
    LoadObjectFromBytes(testRecord, *test);
    LoadObjectFromBytes(profileRecord, *profile);
    test->SetTitle(title);
    std::unique_ptr<TvkLocalTestSessionConnector> session;
    try {
      session = std::make_unique<TvkLocalTestSessionConnector>(std::move(test), std::move(profile), true);
    } catch (const std::exception& e) {
      report("plan", "plan: " + ErrorText(e));
      break;
    }
    if (session->Plan().Count() == 0) {
      report("empty", "plan: no question would be asked (the plan is empty)");
      break;
    }
    bool allAnswerable = true;
    std::vector<std::unique_ptr<TQuestion>> questions;
    session->GetQuestions(questions);
    for (int i = 0; i < session->Plan().Count(); ++i) {
      std::unique_ptr<TQuestion> planned = session->CreatePlannedQuestion(i);
      const TQuestion& templ = session->Test().Section().GetFlatQuestion(session->Plan().Items(i).QuestionIndex);
      const std::string where = "question " + QuestionCode(session->Test(), templ) + " (" + SectionPath(templ) + ")";
      std::string why;
      bool uncheckable = false;
      std::vector<std::unique_ptr<TQuestionState>> candidates = RightAnswersOf(*planned, why, uncheckable);
      if (uncheckable) {
        allAnswerable = false;
        if (reported.insert("u" + where).second) {
          Line(where + ": not checkable automatically: " + why);
          ++uncheckableCount;
        }
        continue;
      }
      if (candidates.empty()) {
        allAnswerable = false;
        report(where, where + ": " + why);
        continue;
      }
      bool full = false;
      std::string lastError;
      float best = -1;
      for (const auto& state : candidates) {
        try {
          session->SubmitAnswer(i, *state);
          const TvkEvaluatedAnswer* a = session->Answer(i);
          if (a && a->Score > best) best = a->Score;
          if (a && a->Score == 1.0f) {
            full = true;
            break;
          }
        } catch (const std::exception& e) {
          lastError = ErrorText(e);
        }
      }
      if (full) {
        ++answered;
      } else {
        allAnswerable = false;
        if (!lastError.empty() && best < 0)
          report(where, where + ": the right answer is refused: " + lastError);
        else
          report(where, where + ": the right answer scores " + DoubleToShortest(best) + ", not 1 (the test is broken for students)");
      }
    }
    if (allAnswerable) {
      try {
        bool close = false;
        session->Finish(false, questions, close);
        if (ProcessExitCode() != 110)
          report("exit", "finish: all answers right, but the exit code is " + std::to_string(ProcessExitCode()) + ", not 110");
      } catch (const std::exception& e) {
        report("finish", "finish: " + ErrorText(e));
      }
    }
  }
  SetResultsPresenter(nullptr);
  std::fflush(stdout);
  std::fprintf(stderr, "velk selftest: %lld run(s), %d right answer(s) scored 1, %d problem(s), %d not checkable\n",
               static_cast<long long>(runs), answered, problems, uncheckableCount);
  return problems > 0 ? kExitProblems : kExitOk;
}

namespace {

// The criterion texts of the basic patterns of quality 1, in order; notes whether a regular
// expression of quality 1 exists.
void CollectFullPatterns(const TTextPattern& p, std::vector<std::string>& texts, bool& fullRegExp) {
  CheckStackDepth();
  if (auto* c = dynamic_cast<const TCompositeTextPattern*>(&p)) {
    for (int i = 0; i < c->PatternCount(); ++i) CollectFullPatterns(c->GetPattern(i), texts, fullRegExp);
  } else if (auto* b = dynamic_cast<const TBasicTextPattern*>(&p)) {
    if (b->Quality() == 1.0f) texts.push_back(b->CriterionText());
  } else if (auto* x = dynamic_cast<const TRegExpTextPattern*>(&p)) {
    if (x->Quality() == 1.0f) fullRegExp = true;
  }
}

}  // namespace

std::vector<std::unique_ptr<TQuestionState>> RightAnswersOf(const TQuestion& planned, std::string& why,
                                                            bool& uncheckable) {
  std::vector<std::unique_ptr<TQuestionState>> out;
  if (auto* typed = dynamic_cast<const TSimpleQuestion*>(&planned)) {
    std::vector<std::string> texts;
    bool fullRegExp = false;
    CollectFullPatterns(typed->RightAnswer(), texts, fullRegExp);
    for (const std::string& t : texts) {
      auto s = std::make_unique<TSimpleQuestionState>();
      try {
        s->SetAnswer(t);
      } catch (const EVelkError& e) {
        why = "the pattern text cannot be typed: " + U8(e.Message());
        continue;
      }
      out.push_back(std::move(s));
    }
    if (texts.empty() && fullRegExp) {
      uncheckable = true;
      why = "its only patterns of quality 1 are regular expressions";
    } else if (texts.empty()) {
      why = "no answer pattern has quality 1, so no answer scores fully";
    }
    return out;
  }
  out.push_back(planned.State().Clone());
  return out;
}

}  // namespace velk::cli
