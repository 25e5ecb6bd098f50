// velk session FILE [--seed S]: drives the local session as the test-taking window does, one JSON
// object per line in each direction.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/Cli.h"
#include "cli/SessionJson.h"
#include "model/Section.h"
#include "session/Results.h"
#include "session/Session.h"
#include "tech/SecureRandom.h"

namespace velk::cli {

namespace {

using nlohmann::json;

// Runs one test session from JSON requests. CmdSession loads the test, lets the session plan it,
// then gives one reply to each input line that is not blank until the input ends. TCapture takes
// the place of the window that would show the results; it is registered by address, so it has to
// be in place before the session starts and withdrawn before CmdSession returns. The stage is
// shared state: the answer callback writes scores into it and the "stage" request reads them back.
class TCapture : public IResultsPresenter, public IExitCodeSink {
 public:
  void ShowResults(const TvkStudentSessionResult& result, const std::vector<std::unique_ptr<TQuestion>>&, bool,
                   bool) override {
    // The result comes in by reference, so an object of our own is filled for the "finish" request
    // to read after this call has returned.
    Result = std::make_unique<TvkStudentSessionResult>();
    Result->Assign(result);
  }
  void SetExitCode(int code) override { ExitCode = code; }
  std::unique_ptr<TvkStudentSessionResult> Result;
  int ExitCode = 0;
};

json ResultJson(const TvkStudentSessionResult& r) {
  json o;
  o["part_right"] = JsonNumber(r.PartRight);
  o["mark"] = U8(r.Mark);
  o["question_count"] = r.QuestionCount;
  o["weight_right"] = JsonNumber(r.WeightRight);
  o["weight_total"] = r.WeightTotal;
  json qs = json::array();
  for (int i = 0; i < r.QuestionResultCount(); ++i) {
    const TvkStudentQuestionResult& q = r.QuestionResult(i);
    // A question counts as answered when its result holds a user answer, whatever it scored.
    qs.push_back({{"weight", q.Weight},
                  {"part_right", JsonNumber(q.PartRight)},
                  {"section_index", q.SectionIndex},
                  {"answered", q.UserAnswer() != nullptr}});
  }
  o["questions"] = qs;
  json ss = json::array();
  for (int i = 0; i < r.SectionResultCount(); ++i) {
    const TvkStudentSectionResult& s = r.SectionResult(i);
    ss.push_back({{"name", U8(s.Name)},
                  {"part_right", JsonNumber(s.PartRight)},
                  {"question_count", s.QuestionCount},
                  {"weight_right", JsonNumber(s.WeightRight)},
                  {"weight_total", s.WeightTotal}});
  }
  o["sections"] = ss;
  return o;
}

void Reply(const json& j) {
  // Indent -1 keeps the object on one line, and line feeds inside texts are escaped, so the one
  // added here is the only line end. With the replace handler, invalid UTF-8 becomes U+FFFD where
  // the default handler would throw.
  const std::string line = j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // A piped stdout is buffered, and the driving program may wait for this reply before it sends
  // more, so every line is flushed.
  std::fflush(stdout);
}

json Error(const std::string& message) { return json{{"error", message}}; }

}  // namespace

const char kSessionHelp[] =
    "usage: velk session FILE|SOURCE [--seed S]\n"
    "\n"
    "Takes the test through the real session as the test-taking window does, driven by one JSON\n"
    "request a line on stdin, one JSON reply a line on stdout (docs/session-protocol.md).\n"
    "Exit codes: 0 the input ended, 2 the test cannot be loaded (the reply says why).\n";

int CmdSession(const std::vector<std::string>& args) {
  TArgs a(args, {{"--seed", true}});
  if (a.Help()) return PrintHelp(kSessionHelp);
  if (a.Positional().size() != 1) throw ECliError("usage: velk session FILE|SOURCE [--seed S] (see --help)");
  if (a.Positional()[0] == "-") throw ECliError("the session reads its requests from standard input; give the test as a file");
  const std::string file = a.Positional()[0];
  const bool seeded = a.Has("--seed");
  const std::string seed = seeded ? *a.Value("--seed") : std::string();

  // Declared before the session and so destroyed after it; both registrations keep only its
  // address.
  TCapture capture;
  SetResultsPresenter(&capture);
  SetExitCodeSink(&capture);
  std::unique_ptr<TvkLocalTestSessionConnector> session;
  TvkTestStage stage;
  std::vector<std::unique_ptr<TQuestion>> questions;
  // Without a seed, the machine state that seeds the plan's random choices is gathered (with its
  // wait) while the test loads.
  if (!seeded) StartMachineSeeding();
  try {
    TDocument doc = LoadAny(file);
    // Comes before the session is built, because the plan's random choices depend on it.
    ApplySeed(seeded ? &seed : nullptr);
    // The test and the profile move into the session, so doc no longer has them; "finish" asks the
    // session for the profile.
    session = std::make_unique<TvkLocalTestSessionConnector>(std::move(doc.Test), std::move(doc.Profile), true);
    session->InitializeStage(stage);
    session->GetQuestions(questions);
  } catch (const std::exception& e) {
    Reply(Error(ErrorText(e)));
    // capture goes out of scope on return, so its address must not stay registered.
    SetResultsPresenter(nullptr);
    SetExitCodeSink(nullptr);
    return kExitUsage;
  }

  json evaluated;
  // Fires during SubmitAnswer. It leaves the reply in evaluated for the "submit" branch and copies
  // the score into the stage, so that a later "stage" request shows the question as answered.
  session->OnAnswerEvaluated = [&](TvkTestSessionConnector*, int32_t index, float score, float overall, double) {
    evaluated = {{"index", index}, {"score", JsonNumber(score)}, {"overall", JsonNumber(overall)}};
    TQuestionInfo& info = stage.GetQuestionInfo(index);
    info.Flags |= TQuestionInfo::kAnswered;
    info.Result = score;
    stage.CurrentResult = overall;
  };

  bool finished = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    // Input with CRLF line ends leaves a carriage return, because getline removes only the line
    // feed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // With exceptions turned off, a syntax error yields a discarded value, which the next test
    // reports together with arrays and bare values.
    json req = json::parse(line, nullptr, false);
    if (req.is_discarded() || !req.is_object()) {
      Reply(Error("the request is not a JSON object"));
      continue;
    }
    if (!req.contains("op") || !req["op"].is_string()) {
      Reply(Error("the request has no \"op\" text"));
      continue;
    }
    const std::string op = req["op"].get<std::string>();
    // After a successful "finish" every request gets this error, but lines are still read to the
    // end of the input, so the exit code stays 0.
    if (finished) {
      Reply(Error("the session is finished"));
      continue;
    }
    // An exception from one request becomes its error reply, and the loop goes on with the next
    // line.
    try {
      if (op == "stage") {
        json infos = json::array();
        for (int i = 0; i < stage.QuestionInfoCount(); ++i) {
          const TQuestionInfo& info = stage.GetQuestionInfo(i);
          infos.push_back({{"weight", info.Weight}, {"flags", int(info.Flags)}, {"result", JsonNumber(info.Result)}});
        }
        Reply({{"time_limit", JsonNumber(stage.TimeLimit)},
               {"time_left", JsonNumber(stage.TimeLeft)},
               {"editable", stage.EditableAnswers},
               {"browsable", stage.Browsable},
               {"current_result", JsonNumber(stage.CurrentResult)},
               {"infos", infos}});
      } else if (op == "questions") {
        json list = json::array();
        for (const auto& q : questions) list.push_back(QuestionJson(*q));
        Reply({{"questions", list}});
      } else if (op == "plan") {
        json items = json::array();
        const TvkPlan& plan = session->Plan();
        for (int i = 0; i < plan.Count(); ++i) {
          const TvkPlanItem& item = plan.Items(i);
          json alterants = json::array();
          for (int k = 0; k < item.Alterants->AlterantCount(); ++k)
            alterants.push_back(AlterantJson(item.Alterants->GetAlterant(k)));
          items.push_back({{"question_index", item.QuestionIndex},
                           {"weight", item.Weight},
                           {"text", U8(item.Text)},
                           {"alterants", alterants}});
        }
        Reply({{"items", items}});
      } else if (op == "submit") {
        if (!req.contains("index") || !req["index"].is_number_integer()) {
          Reply(Error("\"index\" must be an integer"));
          continue;
        }
        const int64_t index = req["index"].get<int64_t>();
        // With 5 questions the indexes 0 to 4 pass, and 5 is answered with "the index 5 is outside
        // the plan (0...4)".
        if (index < 0 || index >= int64_t(questions.size())) {
          Reply(Error("the index " + std::to_string(index) + " is outside the plan (0..." +
                      std::to_string(int64_t(questions.size()) - 1) + ")"));
          continue;
        }
        if (!req.contains("state")) {
          Reply(Error("the request has no \"state\""));
          continue;
        }
        std::string problem;
        std::unique_ptr<TQuestionState> state = StateFromJson(*questions[size_t(index)], req["state"], problem);
        if (!state) {
          Reply(Error(problem));
          continue;
        }
        // Null marks that no evaluation has arrived. If the callback does not fire during
        // SubmitAnswer, the reply carries -1 for both score and overall, and nothing is left over
        // from an earlier answer.
        evaluated = nullptr;
        session->SubmitAnswer(int32_t(index), *state);
        if (evaluated.is_null()) evaluated = {{"index", index}, {"score", -1}, {"overall", -1}};
        Reply(evaluated);
      } else if (op == "finish") {
        bool close = false;
        // Cleared so that only a result shown by this Finish can be reported.
        capture.Result.reset();
        session->Finish(true, questions, close);
        // Set after Finish returns: if it throws, the session is not marked as finished and
        // further requests are still served.
        finished = true;
        json result = nullptr;
        // The result stays null when the profile withholds results or the presenter was not
        // called.
        if (session->Profile().ResultPolicy().ResultsAvailable && capture.Result) result = ResultJson(*capture.Result);
        Reply({{"exit_code", ProcessExitCode()}, {"result", result}});
      } else {
        Reply(Error("unknown op \"" + op + "\""));
      }
    } catch (const std::exception& e) {
      Reply(Error(ErrorText(e)));
    }
  }
  // Destroyed by hand while capture is still registered. The callback also refers to evaluated,
  // which is declared later than session and would otherwise be destroyed first.
  session.reset();
  SetResultsPresenter(nullptr);
  SetExitCodeSink(nullptr);
  return kExitOk;
}

}  // namespace velk::cli
