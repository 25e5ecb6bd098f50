// velk selftest FILE [--runs N] [--seed S] [--quiet]: what check reports, then answers every planned question with an answer known to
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

// One line on stderr: the line breaks of a message become spaces.
void Line(const std::string& s) {
  // Carriage returns are dropped and each line feed becomes one space, so "a\r\nb" prints as "a b"
  // and a finding stays on one line.
  for (char c : s)
    if (c != '\r') std::fputc(c == '\n' ? ' ' : c, stderr);
  std::fputc('\n', stderr);
}

// Discards the results, so that taking the test many times shows nothing to the user. CmdSelftest
// registers one for the length of its runs.
class TNoResults : public IResultsPresenter {
 public:
  void ShowResults(const TvkStudentSessionResult&, const std::vector<std::unique_ptr<TQuestion>>&, bool, bool) override {}
};

}  // namespace

// Right answers to try for a planned question; empty with why set when none can be formed.
std::vector<std::unique_ptr<TQuestionState>> RightAnswersOf(const TQuestion& planned, std::string& why, bool& uncheckable);

const char kSelftestHelp[] =
    "usage: velk selftest FILE|SOURCE [--runs N] [--seed S] [--quiet]\n"
    "\n"
    "Reports what \"velk check\" reports, then takes the test N times (default 1) through the real\n"
    "session, answering every planned question with an answer known to be right, and requires the\n"
    "full score and the exit code of a perfect attempt (110). --seed makes the runs repeatable.\n"
    "Each finding is one line on stderr (\"FILE: question CODE (SECTION): ...\"), then a summary unless\n"
    "--quiet. On a terminal many runs show a progress bar on stderr.\n"
    "Exit codes: 0 every run scored fully and nothing was found, 1 findings, 2 the file cannot be read.\n";

int CmdSelftest(const std::vector<std::string>& args) {
  TArgs a(args, {{"--runs", true}, {"--seed", true}, {"--quiet", false, "-q"}});
  if (a.Help()) return PrintHelp(kSelftestHelp);
  if (a.Positional().size() != 1) throw ECliError("usage: velk selftest FILE|SOURCE [--runs N] [--seed S] [--quiet] (see --help)");
  const std::string file = a.Positional()[0];
  // The default stands when --runs is absent. Text that is no number, 0, a negative number and
  // anything above 100000 are refused.
  int64_t runs = 1;
  if (const std::string* r = a.Value("--runs"))
    if (!TryStrToInt64(*r, runs) || runs < 1 || runs > 100000) throw ECliError("--runs takes a number from 1 to 100000");
  const bool seeded = a.Has("--seed");
  const std::string seed = seeded ? *a.Value("--seed") : std::string();
  const bool quiet = a.Has("--quiet");

  // The lambda words the summary for a file that cannot be loaded in the same form as the final
  // summary, with zero runs and one problem. An empty result then ends the command with
  // kExitUsage.
  std::optional<TDocument> loaded = LoadAnyOrSummarize(file, quiet, [](const std::string& name) {
    return name + ": 0 run(s), 0 right answer(s) scored 1, 1 problem(s), 0 not checkable; the file cannot be read";
  });
  if (!loaded) return kExitUsage;
  TDocument& source = *loaded;
  const std::vector<TProblem> found = VerifyDocument(source);
  PrintProblems(found);
  // Title and records are taken once and serve as the master copy: each run rebuilds its own test
  // and profile from these bytes, because the session takes ownership of both objects. The title
  // is kept apart and set again after each load.
  const std::string title = source.Title;
  const std::string testRecord = TestRecord(source), profileRecord = ProfileRecord(source);
  // Applied once before the loop, not per run, so one seed governs the whole sequence of runs.
  ApplySeed(seeded ? &seed : nullptr);
  TNoResults presenter;
  SetResultsPresenter(&presenter);

  // Keys of the findings already printed, kept across all runs: a question that fails in each of
  // 1000 runs is printed and counted once.
  std::set<std::string> reported;
  // The count starts with what the check found, so a check finding alone makes the exit code
  // kExitProblems even when every run scores fully.
  int problems = int(found.size()), answered = 0, uncheckableCount = 0;
  const std::string prefix = source.File + ": ";
  auto report = [&](const std::string& key, const std::string& text) {
    if (reported.insert(key).second) {
      Line(prefix + text);
      ++problems;
    }
  };
  TProgress progress(ShowProgress(quiet) && runs > 1, "velk selftest: " + std::to_string(runs) + " runs", runs);
  for (int64_t run = 1; run <= runs; ++run) {
    progress.Advance();
    auto test = std::make_unique<TvkTest>();
    auto profile = std::make_unique<TvkTestProfile>();
    LoadObjectFromBytes(testRecord, *test);
    LoadObjectFromBytes(profileRecord, *profile);
    test->SetTitle(title);
    std::unique_ptr<TvkLocalTestSessionConnector> session;
    try {
      session = std::make_unique<TvkLocalTestSessionConnector>(std::move(test), std::move(profile), true);
    } catch (const std::exception& e) {
      // The break leaves the loop for all remaining runs but still passes through the presenter
      // reset and the summary below.
      report("plan", "plan: " + ErrorText(e));
      break;
    }
    if (session->Plan().Count() == 0) {
      report("empty", "plan: no question would be asked (the plan is empty)");
      break;
    }
    // Stays true only while each planned question has reached the full score; otherwise a perfect
    // exit code cannot be expected and Finish is skipped for this run.
    bool allAnswerable = true;
    std::vector<std::unique_ptr<TQuestion>> questions;
    session->GetQuestions(questions);
    for (int i = 0; i < session->Plan().Count(); ++i) {
      std::unique_ptr<TQuestion> planned = session->CreatePlannedQuestion(i);
      // A plan position is not a position in the test: the plan item's QuestionIndex leads to the
      // question in the test, which gives the code and section for messages, while the planned
      // question gives the answers.
      const TQuestion& templ = session->Test().Section().GetFlatQuestion(session->Plan().Items(i).QuestionIndex);
      const std::string path = SectionPath(templ);
      const std::string where = "question " + QuestionCode(session->Test(), templ) + (path == "/" ? std::string() : " (" + path + ")");
      std::string why;
      bool uncheckable = false;
      std::vector<std::unique_ptr<TQuestionState>> candidates = RightAnswersOf(*planned, why, uncheckable);
      if (uncheckable) {
        allAnswerable = false;
        // The "u" keeps this key apart from the one report() uses for the same question. These
        // lines raise their own counter, not problems, so they do not change the exit code.
        if (reported.insert("u" + where).second) {
          Line(prefix + where + ": not checkable automatically: " + why);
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
      // Below any real score, so it also tells that no candidate has been scored yet.
      float best = -1;
      // Candidates are submitted in turn for the same plan position. The loop stops at the first
      // that scores exactly 1, which leaves that answer as the last one submitted before Finish.
      // An exception only moves on to the next candidate.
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
        // A refusal is reported only if no candidate was scored. If one throws and another scores
        // 0.5, the message gives the 0.5.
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
        // The exit code is read after Finish, and only in runs where every answer scored 1.
        if (ProcessExitCode() != 110)
          report("exit", "finish: all answers right, but the exit code is " + std::to_string(ProcessExitCode()) + ", not 110");
      } catch (const std::exception& e) {
        report("finish", "finish: " + ErrorText(e));
      }
    }
  }
  // The presenter is a local object, so the registered pointer must be cleared before this
  // function returns.
  SetResultsPresenter(nullptr);
  progress.Done();
  if (!quiet)
    std::fprintf(stderr, "%s: %lld run(s), %d right answer(s) scored 1, %d problem(s), %d not checkable\n",
                 source.File.c_str(), static_cast<long long>(runs), answered, problems, uncheckableCount);
  return problems > 0 ? kExitProblems : kExitOk;
}

namespace {

// The criterion texts of the basic patterns of quality 1, in order; notes whether a regular
// expression of quality 1 exists.
void CollectFullPatterns(const TTextPattern& p, std::vector<std::string>& texts, bool& fullRegExp) {
  // Composites can nest, and each level is one more recursive call, so the depth is checked on
  // entry.
  CheckStackDepth();
  if (auto* c = dynamic_cast<const TCompositeTextPattern*>(&p)) {
    for (int i = 0; i < c->PatternCount(); ++i) CollectFullPatterns(c->GetPattern(i), texts, fullRegExp);
  } else if (auto* b = dynamic_cast<const TBasicTextPattern*>(&p)) {
    // The comparison is exact: a pattern of quality 0.99 gives no candidate, since it could not
    // bring the full score.
    if (b->Quality() == 1.0f) texts.push_back(b->CriterionText());
  } else if (auto* x = dynamic_cast<const TRegExpTextPattern*>(&p)) {
    // An expression gives no text to type, so only its existence is noted.
    if (x->Quality() == 1.0f) fullRegExp = true;
  }
}

}  // namespace

// For a typed answer, each text of a full-quality pattern becomes one candidate. An empty result
// comes with a reason in why, and uncheckable tells a question that cannot be judged here from a
// broken one. When candidates are returned, why may still hold the reason one pattern was skipped,
// and the caller ignores it.
std::vector<std::unique_ptr<TQuestionState>> RightAnswersOf(const TQuestion& planned, std::string& why,
                                                            bool& uncheckable) {
  std::vector<std::unique_ptr<TQuestionState>> out;
  if (auto* typed = dynamic_cast<const TSimpleQuestion*>(&planned)) {
    std::vector<std::string> texts;
    bool fullRegExp = false;
    CollectFullPatterns(typed->RightAnswer(), texts, fullRegExp);
    std::string unset;  // a pattern that still holds a placeholder after planning
    for (const std::string& t : texts) {
      // What a student would type: a placeholder left in the planned pattern is nothing a student
      // sees as the answer, so the pattern text is no right answer.
      const std::vector<std::string> placeholders = Placeholders(t);
      // Only the first such pattern is remembered for the message. With the patterns "$(x)" and
      // "12", the first is skipped, "12" becomes the only candidate and the remembered reason is
      // not used.
      if (!placeholders.empty()) {
        if (unset.empty())
          unset = "no right answer can be typed: the pattern \"" + U8(t) + "\" holds the placeholder \"$(" +
                  placeholders.front() + ")\", which no script sets";
        continue;
      }
      auto s = std::make_unique<TSimpleQuestionState>();
      try {
        s->SetAnswer(t);
      } catch (const EVelkError& e) {
        // A refused text does not end the search, as a later pattern may still give an answer.
        why = "the pattern text cannot be typed: " + U8(e.Message());
        continue;
      }
      out.push_back(std::move(s));
    }
    // The placeholder reason comes first and replaces a refusal noted in the loop. The two
    // branches after it need texts to be empty, so a regular expression makes the question
    // uncheckable only when no basic pattern has quality 1.
    if (out.empty() && !unset.empty()) {
      why = unset;
    } else if (texts.empty() && fullRegExp) {
      uncheckable = true;
      why = "its only patterns of quality 1 are regular expressions";
    } else if (texts.empty()) {
      why = "no answer pattern has quality 1, so no answer scores fully";
    }
    return out;
  }
  // For every other kind of question the planned question's own state is taken as the right
  // answer. It is cloned because the caller owns the candidates and the question is const.
  out.push_back(planned.State().Clone());
  return out;
}

}  // namespace velk::cli
