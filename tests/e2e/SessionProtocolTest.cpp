// velk session and velk selftest, run as a harness would run them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/CliSupport.h"

namespace velk::e2e {
namespace {

using nlohmann::json;

// Drives the session and selftest commands through RunVelk, as a separate program fed text and
// read back as text. The fixture writes kSource to a scratch directory, sends one JSON request per
// line and parses one JSON reply per line. Each Session call is a run of its own with no memory of
// the one before, so the fixed seed is what lets RightStates read the plan in one run and a test
// submit the answers in another. The selftest cases build a small source around a pattern list and
// compare exit code and stderr line by line.
const char kSource[] = R"(title: Сеанс
test:
  name: Сеанс
  sections:
    - name: Первый
      questions:
        - type: choice
          code: 1
          text: Выберите чётные.
          options: [{text: "2", right: true}, "3", {text: "4", right: true}]
        - type: typed
          code: 2
          text: "Столица?"
          patterns: [Москва]
        - type: ordering
          code: 3
          text: По возрастанию.
          items: ["1", "2", "3", "4"]
    - name: Второй
      questions:
        - type: matching
          code: 4
          weight: 3
          text: Пары.
          pairs: [{left: a, right: A}, {left: b, right: B}, {left: c, right: C}]
          extra: [D]
        - type: classification
          code: 5
          text: Классы.
          categories: [{title: Чёт, items: ["2", "4"]}, {title: Нечет, items: ["1", "3"]}]
profile:
  time_limit_minutes: 36
  weights_available: true
  instant_question_results: true
  instant_overall_percent: true
  results: all
  mark_scale: [{mark: "2", bound: 0}, {mark: "5", bound: 0.75}]
)";

// Parses each output line on its own. json::parse throws on anything that is not complete JSON, a
// blank line included, so stray output fails the test instead of being skipped.
std::vector<json> Lines(const std::string& out) {
  std::vector<json> list;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) list.push_back(json::parse(line));
  return list;
}

class SessionFixture : public testing::Test {
 protected:
  // Runs before each test on a new fixture object, so a test may add or change files without
  // affecting another.
  void SetUp() override { Spit(Dir.Path("s.yaml"), kSource); }
  // Runs one whole session and returns its replies in order. A wrong exit code is recorded but
  // does not stop the parsing, so the caller still gets the replies to check.
  std::vector<json> Session(const std::vector<std::string>& requests, int expectedCode = 0,
                            const std::string& file = "s.yaml") {
    std::string input;
    // Each request ends in a newline; an empty string therefore sends a blank line.
    for (const auto& r : requests) input += r + "\n";
    // The seed is the same for each call. With a varying seed, the placements read by RightStates
    // would not fit the plan of the run that gets the submissions.
    TRun r = RunVelk({"session", file, "--seed", "e2e"}, input, Dir.Dir());
    EXPECT_EQ(r.Code, expectedCode) << r.Err;
    std::vector<json> lines = Lines(r.Out);
    return lines;
  }
  // The right answer of every planned question, worked out from the questions and the plan.
  std::vector<json> RightStates() {
    // Both replies come from one run, and question i is matched with plan item i by position
    // alone.
    auto replies = Session({R"({"op":"questions"})", R"({"op":"plan"})"});
    const json& qs = replies.at(0)["questions"];
    const json& plan = replies.at(1)["items"];
    std::vector<json> states;
    for (size_t i = 0; i < qs.size(); ++i) {
      const json& q = qs[i];
      const json& alts = plan[i]["alterants"];
      const std::string cls = q["class"];
      // Picks the alterant whose class contains "Spawn", which carries the placements. It stays an
      // empty object if there is none, and the last one wins if there are several.
      json alt = json::object();
      for (const auto& a : alts)
        if (std::string(a["class"]).find("Spawn") != std::string::npos) alt = a;
      if (cls == "TestQuestion") {
        // Indexes count from 0 in source order: the right options "2" and "4" are at 0 and 2. They
        // are sent in descending order, so a full score also shows that order does not matter.
        states.push_back({{"selected", {2, 0}}});
      } else if (cls == "SimpleQuestion") {
        states.push_back({{"answer", "Москва"}});
      } else if (cls == "SequenceQuestion") {
        // Position k holds the displayed item whose template index is k.
        const json& p = alt["placement"];
        // Inverts the placement. With p = [2, 0, 3, 1], index 0 is displayed at 1, index 1 at 3,
        // index 2 at 0 and index 3 at 2, so the answer is [1, 3, 0, 2].
        json answer = json::array();
        for (size_t k = 0; k < p.size(); ++k)
          for (size_t d = 0; d < p.size(); ++d)
            if (p[d] == int(k)) answer.push_back(d);
        states.push_back({{"answer", answer}});
      } else if (cls == "BindQuestion") {
        const json& left = alt["leftplacement"];
        const json& right = alt["rightplacement"];
        // A left and a right item are partners when their placement values are equal; the answer
        // gives, for each displayed left item, the displayed position of its partner. With left =
        // [2, 0, 1] and right = [3, 1, 2, 0] it is [2, 3, 1]. The extra right item equals no left
        // value and is never picked.
        json answer = json::array();
        for (const auto& l : left)
          for (size_t d = 0; d < right.size(); ++d)
            if (right[d] == l) answer.push_back(d);
        states.push_back({{"answer", answer}});
      } else {
        // Reached by ArrangeQuestion here. The first number of each placement entry already is the
        // answer for that displayed item, so no inversion is needed.
        json answer = json::array();
        for (const auto& item : alt["placement"]) answer.push_back(item[0]);
        states.push_back({{"answer", answer}});
      }
    }
    return states;
  }
  // Also the working directory of each run, which is why requests and tests can use bare file
  // names.
  TScratch Dir;
};

TEST_F(SessionFixture, AStageQuestionsAndPlanDescribeTheAttempt) {
  // Four lines go in and three replies come out: the blank line is passed over without a reply.
  auto r = Session({R"({"op":"stage"})", "", R"({"op":"questions"})", R"({"op":"plan"})"});
  ASSERT_EQ(r.size(), 3u);
  const json& stage = r[0];
  // The limit is reported as a fraction of a day: 36 minutes / 1440 = 0.025.
  EXPECT_EQ(stage["time_limit"].get<double>(), 0.025);
  EXPECT_EQ(stage["time_left"], stage["time_limit"]);
  EXPECT_EQ(stage["current_result"], 0);
  ASSERT_EQ(stage["infos"].size(), 5u);
  EXPECT_TRUE(stage["infos"][0]["flags"].is_number_integer());
  // -1 marks a question that has no result yet, as distinct from a score of 0.
  EXPECT_EQ(stage["infos"][0]["result"], -1);

  const json& qs = r[1]["questions"];
  ASSERT_EQ(qs.size(), 5u);
  // The keys each class adds to the common ones. SimpleQuestion adds none.
  std::map<std::string, std::vector<std::string>> keys = {
      {"TestQuestion", {"single_choice", "options"}},
      {"SimpleQuestion", {}},
      {"SequenceQuestion", {"items"}},
      {"BindQuestion", {"left", "right"}},
      {"ArrangeQuestion", {"categories", "items"}}};
  for (const auto& q : qs) {
    const std::string cls = q["class"];
    // Must come before keys[cls] below, which would quietly insert an empty entry for an unknown
    // class.
    ASSERT_TRUE(keys.count(cls)) << cls;
    std::set<std::string> expected = {"class", "weight", "text", "state"};
    for (const auto& k : keys[cls]) expected.insert(k);
    std::set<std::string> got;
    for (auto it = q.begin(); it != q.end(); ++it) got.insert(it.key());
    // The sets must be equal, so an additional key, such as one that gives away the right answer,
    // fails just as a missing one does.
    EXPECT_EQ(got, expected) << cls;
  }
  EXPECT_EQ(qs[1]["state"], json({{"answer", ""}}));
  EXPECT_EQ(qs[0]["state"], json({{"selected", json::array()}}));
  EXPECT_EQ(qs[3]["weight"], 3);
  // Three partners and the one extra item.
  EXPECT_EQ(qs[3]["right"].size(), 4u);

  const json& items = r[2]["items"];
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0]["question_index"], 0);
  EXPECT_EQ(items[3]["weight"], 3);
  EXPECT_EQ(items[1]["alterants"][0]["class"], "vkaltSpawnSimpleQuestion");
}

// Compares complete replies from two separate runs, so displayed texts and placements must both
// repeat.
TEST_F(SessionFixture, TheSameSeedGivesTheSamePlan) {
  auto a = Session({R"({"op":"plan"})", R"({"op":"questions"})"});
  auto b = Session({R"({"op":"plan"})", R"({"op":"questions"})"});
  EXPECT_EQ(a, b);
}

TEST_F(SessionFixture, RightAnswersScoreFullyAndFinishingGives110) {
  std::vector<json> states = RightStates();
  std::vector<std::string> requests;
  for (size_t i = 0; i < states.size(); ++i)
    requests.push_back(json({{"op", "submit"}, {"index", i}, {"state", states[i]}}).dump());
  requests.push_back(R"({"op":"stage"})");
  requests.push_back(R"({"op":"finish"})");
  requests.push_back(R"({"op":"stage"})");
  auto r = Session(requests);
  // One reply per submission, then stage, finish and the second stage.
  ASSERT_EQ(r.size(), states.size() + 3);
  for (size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(r[i]["index"], i);
    EXPECT_EQ(r[i]["score"], 1) << r[i];
  }
  // The overall share reaches 1 only with the last submission, since it is measured against the
  // weight of the whole plan.
  EXPECT_EQ(r[states.size() - 1]["overall"], 1);
  const json& stage = r[states.size()];
  EXPECT_EQ(stage["current_result"], 1);
  for (const auto& info : stage["infos"]) {
    EXPECT_EQ(info["flags"], 1);
    EXPECT_EQ(info["result"], 1);
  }
  const json& fin = r[states.size() + 1];
  // The exit code is the percentage plus 10, here 100 + 10.
  EXPECT_EQ(fin["exit_code"], 110);
  const json& res = fin["result"];
  EXPECT_EQ(res["part_right"], 1);
  EXPECT_EQ(res["mark"], "5");
  EXPECT_EQ(res["question_count"], 5);
  // Question 4 weighs 3 and the four others 1 each: 3 + 4 = 7. The second section holds 3 + 1 = 4
  // of it.
  EXPECT_EQ(res["weight_total"], 7);
  ASSERT_EQ(res["sections"].size(), 2u);
  EXPECT_EQ(res["sections"][1]["weight_total"], 4);
  EXPECT_EQ(res["questions"][0]["answered"], true);
  // After finish the attempt is closed: a further stage request gets an error reply, while the
  // process still exits with 0.
  EXPECT_TRUE(r.back().contains("error"));
}

TEST_F(SessionFixture, AHalfRightAttemptReportsPartialFigures) {
  std::vector<json> states = RightStates();
  auto r = Session({json({{"op", "submit"}, {"index", 3}, {"state", states[3]}}).dump(),
                    R"({"op":"submit","index":1,"state":{"answer":"Париж"}})", R"({"op":"finish"})"});
  ASSERT_EQ(r.size(), 3u);
  // The share passes through a float before it is printed, so the expected value must be rounded
  // the same way; the plain double 3.0 / 7.0 would not compare equal.
  EXPECT_EQ(r[0]["overall"].get<double>(), double(float(3.0 / 7.0)));
  EXPECT_EQ(r[1]["score"], 0);
  EXPECT_EQ(r[2]["exit_code"], 53);  // 3 of 7 weight right: 43 % + 10
  EXPECT_EQ(r[2]["result"]["questions"][0]["answered"], false);
}

// Line is sent exactly as written, so it may be invalid JSON. Message needs to be only a part of
// the error text. Name becomes part of the test name and must be unique and alphanumeric.
struct TBadRequest {
  const char* Name;
  std::string Line;
  const char* Message;
};

// SessionFixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SessionErrors : public SessionFixture, public testing::WithParamInterface<TBadRequest> {};

TEST_P(SessionErrors, AreReportedAndChangeNothing) {
  // The bad request stands between two stage requests, which shows both that the session goes on
  // and that its state is unchanged.
  auto r = Session({R"({"op":"stage"})", GetParam().Line, R"({"op":"stage"})"});
  ASSERT_EQ(r.size(), 3u);
  ASSERT_TRUE(r[1].contains("error")) << r[1];
  EXPECT_EQ(r[1].size(), 1u);
  EXPECT_NE(std::string(r[1]["error"]).find(GetParam().Message), std::string::npos) << r[1];
  EXPECT_EQ(r[0], r[2]);
}

// The plan has five questions, so 5 is the first index outside it. The cases run from the line
// itself through "op" and "index" to the form of the state, and end with states of the right form
// that do not fit their question, such as one position for four items.
INSTANTIATE_TEST_SUITE_P(
    All, SessionErrors,
    testing::Values(
        TBadRequest{"NotJson", "op: stage", "not a JSON object"},
        TBadRequest{"Array", "[1, 2]", "not a JSON object"},
        TBadRequest{"NoOp", "{}", "no \"op\""},
        TBadRequest{"UnknownOp", R"({"op":"fly"})", "unknown op \"fly\""},
        TBadRequest{"NoIndex", R"({"op":"submit","state":{}})", "\"index\" must be an integer"},
        TBadRequest{"TextIndex", R"({"op":"submit","index":"0","state":{}})", "\"index\" must be an integer"},
        TBadRequest{"IndexOutside", R"({"op":"submit","index":5,"state":{"answer":[]}})", "outside the plan"},
        TBadRequest{"NegativeIndex", R"({"op":"submit","index":-1,"state":{"answer":[]}})", "outside the plan"},
        TBadRequest{"NoState", R"({"op":"submit","index":0})", "no \"state\""},
        TBadRequest{"WrongForm", R"({"op":"submit","index":0,"state":{"answer":[0]}})", "{\"selected\":[integers]}"},
        TBadRequest{"RepeatedIndex", R"({"op":"submit","index":0,"state":{"selected":[0,0]}})", "distinct"},
        TBadRequest{"OptionOutside", R"({"op":"submit","index":0,"state":{"selected":[7]}})", "Incompatible question state."},
        TBadRequest{"NotWindows1251", "{\"op\":\"submit\",\"index\":1,\"state\":{\"answer\":\"\xF0\x9F\x98\x80\"}}", "Windows-1251"},
        TBadRequest{"TextForList", R"({"op":"submit","index":2,"state":{"answer":"1234"}})", "[integers]"},
        TBadRequest{"WrongLength", R"({"op":"submit","index":2,"state":{"answer":[0]}})", "Incompatible question state."}),
    [](const testing::TestParamInfo<TBadRequest>& i) { return std::string(i.param.Name); });

TEST_F(SessionFixture, ResultIsNullWhenResultsAreNotAvailable) {
  std::string source = kSource;
  // The 12 is the length of "results: all". If that text ever leaves kSource, find returns npos
  // and replace throws, so the test cannot pass on an unchanged source.
  source.replace(source.find("results: all"), 12, "results: none");
  Spit(Dir.Path("hidden.yaml"), source);
  auto r = Session({R"({"op":"submit","index":1,"state":{"answer":"Москва"}})", R"({"op":"finish"})"}, 0, "hidden.yaml");
  ASSERT_EQ(r.size(), 2u);
  // Scores of single submissions do not depend on the results setting; kSource turns them on
  // separately.
  EXPECT_EQ(r[0]["score"], 1);
  EXPECT_TRUE(r[1]["result"].is_null());
  EXPECT_TRUE(r[1]["exit_code"].is_number_integer());
}

TEST_F(SessionFixture, ALoadFailureIsOneErrorLineAndExitCode2) {
  Spit(Dir.Path("broken.yaml"), "test: {questions: [{type: essay}]}\n");
  auto r = Session({R"({"op":"stage"})"}, 2, "broken.yaml");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(std::string(r[0]["error"]).find("unknown question type \"essay\""), std::string::npos);
  Spit(Dir.Path("empty.yaml"), "test: {questions: [{type: ordering, disabled: true}]}\n");
  // No request is sent at all, so the error line must come from loading. The only question is
  // disabled, which leaves nothing to ask.
  auto e = Session({}, 2, "empty.yaml");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0].contains("error"));
}

struct TSelftestCase {
  const char* Name;
  const char* Patterns;
  int Code;
  const char* CheckMessage;  // what check also reports about question 9; empty: nothing
  const char* Message;       // what the runs find; empty: nothing
};

class Selftest : public testing::TestWithParam<TSelftestCase> {};

TEST_P(Selftest, ReportsWhatCheckFindsAndQuestionsWhoseRightAnswerDoesNotScoreFully) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), std::string("test:\n  sections:\n    - name: S\n      questions:\n"
                                       "        - {type: ordering, code: 1, items: [a, b, c]}\n"
                                       "        - {type: typed, code: 9, text: Q, patterns: ") +
                               GetParam().Patterns + "}\n");
  TRun r = RunVelk({"selftest", "t.yaml", "--runs", "4", "--seed", "s"}, {}, dir.Dir());
  EXPECT_EQ(r.Code, GetParam().Code) << r.Out << r.Err;
  // Findings and the summary go to stderr, one line each, check's findings first; nothing to stdout.
  EXPECT_EQ(r.Out, "");
  std::vector<std::string> expected;
  if (*GetParam().CheckMessage) expected.push_back(std::string("t.yaml:6:11: problem: question 9 (S): ") + GetParam().CheckMessage);
  if (*GetParam().Message) expected.push_back(std::string("t.yaml: question 9 (S): ") + GetParam().Message);
  expected.push_back("t.yaml: 4 run(s)");
  std::istringstream lines(r.Err);
  std::string line;
  // Each expected text must start its line, but the line may go on after it. The order counts too:
  // check's finding, the runs' finding, the summary.
  for (const std::string& e : expected) {
    ASSERT_TRUE(std::getline(lines, line)) << r.Err;
    EXPECT_EQ(line.find(e), 0u) << line;
  }
  // Nothing may follow the summary, so an unexpected finding fails even when the expected ones are
  // present.
  EXPECT_FALSE(std::getline(lines, line)) << r.Err;
}

// A pattern without a quality counts as 1. In SecondPatternScores the order is faulted, yet y
// still scores fully, so the runs add nothing. In Shadowed the earlier x also matches X,
// regardless of case, and the right answer gets 0.5. OnlyRegExp prints a message but keeps exit
// code 0.
INSTANTIATE_TEST_SUITE_P(
    All, Selftest,
    testing::Values(
        TSelftestCase{"Sound", "[Москва, {text: Moscow, quality: 0.5}]", 0, "", ""},
        TSelftestCase{"SecondPatternScores", "[{text: x, quality: 0.2}, y]", 1,
                      "Эталоны ответов расположены не в порядке убывания степени корректности.", ""},
        TSelftestCase{"NoFullPattern", "[{text: x, quality: 0.5}]", 1,
                      "Отсутствует эталон ответа со степенью корректности 100%.", "no answer pattern has quality 1"},
        TSelftestCase{"NoPatternAtAll", "[]", 1, "Не указаны эталоны ответов.", "no answer pattern has quality 1"},
        TSelftestCase{"Shadowed", "[{text: x, quality: 0.5}, {text: X}]", 1,
                      "Эталоны ответов расположены не в порядке убывания степени корректности.",
                      "the right answer scores 0.5, not 1"},
        TSelftestCase{"OnlyRegExp", "[{regexp: \"x+\"}]", 0, "", "not checkable automatically"}),
    [](const testing::TestParamInfo<TSelftestCase>& i) { return std::string(i.param.Name); });

TEST(SelftestOptions, BadArgumentsAreUsageErrors) {
  // The first entry spells out its type because the element type cannot be deduced from the nested
  // braces that follow.
  for (std::vector<std::string> args : {std::vector<std::string>{"selftest"}, {"selftest", "x.yaml", "--runs", "0"},
                                        {"selftest", "x.yaml", "--runs", "many"}, {"session"}, {"session", "a", "b"}}) {
    TRun r = RunVelk(args);
    EXPECT_EQ(r.Code, 2);
    EXPECT_FALSE(r.Err.empty());
  }
}

}  // namespace
}  // namespace velk::e2e
