// What the checks must see before students meet a test, and how a broken source is told: each snag
// with the exact lines check (or any reading command) prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/CliSupport.h"

namespace velk::e2e {
namespace {

// A typed question whose pattern names a variable the script does not set: students who type the
// right number score 0.
const char kUnsetPlaceholder[] =
    "title: Часы\n"
    "test:\n"
    "  questions:\n"
    "    - type: typed\n"
    "      text: Сколько минут в $(h) часах?\n"
    "      patterns: [\"$(mm)\"]\n"
    "      modifiers:\n"
    "        - type: script\n"
    "          script: |\n"
    "            var h, m: Integer;\n"
    "            begin\n"
    "              h := Random(3) + 1;\n"
    "              m := h * 60;\n"
    "            end.\n";

// One broken source goes through check and selftest, then a mended one through selftest alone.
// Both commands must print the placeholder finding word for word alike, so the test keeps it in
// one string. selftest adds a line of its own about the pattern nobody can type, which is why its
// summary counts 2 problems where check counts 1.
TEST(CliSelftest, AnswersAsAStudentTypesAndNeverWithAPlaceholderLeftInThePattern) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), kUnsetPlaceholder);
  const std::string finding =
      "t.yaml:6:19: problem: question 1: the placeholder \"$(mm)\" is set by no script, so students see it as it "
      "stands; did you mean \"$(m)\"?\n";
  const TRun check = RunVelk({"check", "t.yaml"}, {}, dir.Dir());
  EXPECT_EQ(check.Code, 1);
  EXPECT_EQ(check.Err, finding + "t.yaml: 0 error(s), 1 problem(s), 0 warning(s) in 1 question(s)\n");
  const TRun self = RunVelk({"selftest", "t.yaml", "--seed", "1"}, {}, dir.Dir());
  EXPECT_EQ(self.Code, 1);
  EXPECT_EQ(self.Err, finding +
                          "t.yaml: question 1: no right answer can be typed: the pattern \"$(mm)\" holds the placeholder "
                          "\"$(mm)\", which no script sets\n"
                          "t.yaml: 1 run(s), 0 right answer(s) scored 1, 2 problem(s), 0 not checkable\n");
  // Mended, the same test passes: the script's value is what a student types.
  std::string mended = kUnsetPlaceholder;
  // The 5 is the length of "$(mm)", which stands only in the pattern. If it were gone from the
  // source, find would return npos and replace would throw std::out_of_range, so the test fails
  // instead of running on an unmended text.
  mended.replace(mended.find("$(mm)"), 5, "$(m)");
  Spit(dir.Path("t.yaml"), mended);
  // The script gives h the value 1, 2 or 3, so the right answer is 60, 120 or 180. Twenty runs of
  // one question must give twenty answers scored 1, and the fixed seed keeps the draws the same
  // from one test run to the next.
  const TRun good = RunVelk({"selftest", "t.yaml", "--runs", "20", "--seed", "1"}, {}, dir.Dir());
  EXPECT_EQ(good.Code, 0) << good.Err;
  EXPECT_EQ(good.Err, "t.yaml: 20 run(s), 20 right answer(s) scored 1, 0 problem(s), 0 not checkable\n");
}

// A packed test has no places: the findings name the file, and a script's error its own line and
// column.
TEST(CliCheck, APackedTestIsToldWithoutPlacesAndAScriptErrorByItsOwnLine) {
  TScratch dir;
  std::string broken = kUnsetPlaceholder;
  broken.replace(broken.find("m := h * 60;"), 12, "m := h * ;");
  Spit(dir.Path("t.yaml"), broken);
  // ASSERT, because check needs the t.velk written here. The second pack further down does without
  // --force: its source has only the placeholder problem, not a compile error, and it replaces the
  // t.velk that is already there.
  ASSERT_EQ(RunVelk({"pack", "t.yaml", "-o", "t.velk", "--payload-only", "--force", "--quiet"}, {}, dir.Dir()).Code, 0);
  const TRun check = RunVelk({"check", "t.velk"}, {}, dir.Dir());
  EXPECT_EQ(check.Code, 1);
  EXPECT_EQ(check.Err,
            "t.velk: error: question 1: the script does not compile: Expression expected but \";\" found (line 4, column "
            "12 of the script)\n"
            "t.velk: 1 error(s), 0 problem(s), 0 warning(s) in 1 question(s)\n");
  Spit(dir.Path("t.yaml"), kUnsetPlaceholder);
  ASSERT_EQ(RunVelk({"pack", "t.yaml", "-o", "t.velk", "--payload-only", "--quiet"}, {}, dir.Dir()).Code, 0);
  // --quiet drops the summary line and keeps the finding. The text is the one check prints for the
  // source, with the severity straight after the file name where 6:19 would stand.
  EXPECT_EQ(RunVelk({"check", "t.velk", "--quiet"}, {}, dir.Dir()).Err,
            "t.velk: problem: question 1: the placeholder \"$(mm)\" is set by no script, so students see it as it stands; "
            "did you mean \"$(m)\"?\n");
}

// ---------------------------------------------------------------- findings of check

struct TFinding {
  // Becomes the last part of the test's name, so it must be unique in the list and made of ASCII
  // letters, digits and underscores only; GoogleTest refuses other names.
  const char* Name;
  std::string Source;
  std::string Err;  // all check prints; "t.yaml" stands first on every line
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TFinding. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const TFinding& f, std::ostream* os) { *os << f.Name; }

// The number of filler questions put before the one under test. With one question drawn per
// section, that one is 1 of 41, so a few random plans can easily miss it. The expected line and
// question numbers are computed from this constant and follow when it changes.
constexpr int kSeldom = 40;

// Two ordering questions with one label each.
std::string labelled(const std::string& first, const std::string& second) {
  return "test:\n  questions:\n    - {type: ordering, text: Q, items: [a, b], labels: [" + first +
         "]}\n    - {type: ordering, text: Q, items: [a, b], labels: [" + second + "]}\n";
}

std::vector<TFinding> Findings() {
  std::string seldom = "profile: {questions_per_section: 1}\ntest:\n  questions:\n";
  for (int i = 0; i < kSeldom; ++i) seldom += "    - {type: ordering, text: Q, items: [a, b]}\n";
  // Columns count characters, not UTF-8 bytes. In AmpersandIsALabel the expression's opening quote
  // is in column 57, the five characters of the first label fill 58 to 62, and the "&" after the
  // space is in 64; counted in bytes it would be in 68. In LabelExpressionSyntax the same quote
  // plus 5 gives column 62 for the "(" at character 5. When a source here is edited, count its
  // places again.
  return {
      // A placeholder no script sets, in an option of a question no script acts on, and one the
      // section's script sets in another letter case (replaced: no finding).
      {"PlaceholderWithoutScript",
       "test:\n"
       "  sections:\n"
       "    - name: A\n"
       "      modifiers: [{type: script, script: \"var n: Integer; begin n := 2; end.\"}]\n"
       "      questions:\n"
       "        - {type: choice, text: \"$(N) + $(N)?\", options: [{text: \"4\", right: true}, \"5\"]}\n"
       "  questions:\n"
       "    - {type: choice, text: Q, options: [{text: \"echo $(pwd)\", right: true}, ls]}\n",
       "t.yaml:8:54: problem: question 2: the placeholder \"$(pwd)\" is set by no script (no script acts on this "
       "question), so students see it as it stands\n"
       "t.yaml: 0 error(s), 1 problem(s), 0 warning(s) in 2 question(s)\n"},
      // A question drawn by no plan of the check's seeds is planned once more with every question.
      {"PlaceholderInAQuestionSeldomDrawn", seldom + "    - {type: ordering, text: Q, items: [a, \"$(x)\"]}\n",
       "t.yaml:" + std::to_string(kSeldom + 4) + ":45: problem: question " + std::to_string(kSeldom + 1) +
           ": the placeholder \"$(x)\" is set by no script (no script acts on this question), so students see it as it "
           "stands\n"
           "t.yaml: 0 error(s), 1 problem(s), 0 warning(s) in " + std::to_string(kSeldom + 1) + " question(s)\n"},
      {"NoEvaluationModel",
       "test:\n  questions:\n    - {type: choice, model: none, text: Q, options: [{text: a, right: true}, b]}\n",
       "t.yaml:3:7: error: question 1: the question has no evaluation model (model: none), so every answer to it fails\n"
       "t.yaml: 1 error(s), 0 problem(s), 0 warning(s) in 1 question(s)\n"},
      // A section's model modifier gives the planned copy a model: nothing to report.
      // A script's compile error at its place in the file, not at the "script:" key.
      {"ScriptCompileError",
       "test:\n  questions:\n    - type: typed\n      text: $(a)\n      patterns: [\"$(a)\"]\n      modifiers:\n"
       "        - type: script\n          script: |\n            var a: Integer;\n            begin\n"
       "              a := 2 +;\n            end.\n",
       "t.yaml:11:23: error: question 1: the script does not compile: Expression expected but \";\" found\n"
       "t.yaml: 1 error(s), 0 problem(s), 0 warning(s) in 1 question(s)\n"},
      {"ModelGivenByAModifier",
       "test:\n  modifiers: [{type: set_model, model: strict}]\n"
       "  questions:\n    - {type: choice, model: none, text: Q, options: [{text: a, right: true}, b]}\n",
       "t.yaml: 0 error(s), 0 problem(s), 0 warning(s) in 1 question(s)\n"},
      // Label expressions: a label named that no question carries (the draft goes to the students),
      // a question's label nearly like a named one, operators the syntax does not have, a syntax error
      // at its character, an expression given but not used.
      {"LabelNamedByNoQuestion",
       "profile: {use_label_expression: true, label_expression: \"-чорновик\"}\n" + labelled("тема1", "черновик"),
       "t.yaml:1:59: warning: profile: the label expression names \"чорновик\", which no question carries; did you "
       "mean \"черновик\"?\n"
       "t.yaml: 0 error(s), 0 problem(s), 1 warning(s) in 2 question(s)\n"},
      {"LabelOfAQuestionNearlyNamed",
       "profile: {use_label_expression: true, label_expression: \"-черновик\"}\n" + labelled("черновик", "чорновик"),
       "t.yaml:5:57: warning: question 2: its label \"чорновик\" is named nowhere in the label expression; did you "
       "mean \"черновик\"?\n"
       "t.yaml: 0 error(s), 0 problem(s), 1 warning(s) in 2 question(s)\n"},
      {"AmpersandIsALabel",
       "profile: {use_label_expression: true, label_expression: \"тема1 & тема2\"}\n" + labelled("тема1", "тема2"),
       "t.yaml:1:64: warning: profile: the label expression names \"&\", which no question carries (\"&\" is no "
       "operator: labels side by side mean and)\n"
       "t.yaml:1:10: error: plan: Тест не содержит доступных для использования вопросов.\n"
       "t.yaml: 1 error(s), 0 problem(s), 1 warning(s) in 2 question(s)\n"},
      // Numbered labels are two names, never a slip of the pen.
      {"NumberedLabels", "profile: {use_label_expression: true, label_expression: \"тема1\"}\n" + labelled("тема1", "тема2"),
       "t.yaml: 0 error(s), 0 problem(s), 0 warning(s) in 2 question(s)\n"},
      {"LabelExpressionSyntax",
       "profile: {use_label_expression: true, label_expression: \"a & (\"}\n" + labelled("a", "b"),
       "t.yaml:1:62: error: profile: label expression: Ошибочное выражение: \"a & (\". The \"(\" at character 5 is "
       "never closed.\n"
       "t.yaml: 1 error(s), 0 problem(s), 0 warning(s) in 2 question(s)\n"},
      {"LabelExpressionNotUsed", "profile: {label_expression: \"-черновик\"}\n" + labelled("a", "черновик"),
       "t.yaml:1:29: warning: profile: the label expression \"-черновик\" is not used (use_label_expression is false), "
       "so it leaves out no question\n"
       "t.yaml: 0 error(s), 0 problem(s), 1 warning(s) in 2 question(s)\n"},
  };
}

// Holds nothing: each case makes its own scratch folder, so the cases can run alone or in any
// order.
class CliCheckFinds : public testing::TestWithParam<TFinding> {};

// Compares the whole of standard error, so a finding too many, a missing one or a changed order
// fails the case as much as a wrong place does.
TEST_P(CliCheckFinds, EveryFindingAtItsPlace) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), GetParam().Source);
  const TRun check = RunVelk({"check", "t.yaml"}, {}, dir.Dir());
  EXPECT_EQ(check.Err, GetParam().Err);
  // The exit code is derived from the expected summary, so a case cannot state the two
  // inconsistently. Warnings count as well: LabelNamedByNoQuestion has 0 errors, 0 problems and 1
  // warning, and must exit with 1. The ": " in front of the first 0 keeps a summary with "10
  // error(s)" from matching.
  const bool clean = GetParam().Err.find(": 0 error(s), 0 problem(s), 0 warning(s)") != std::string::npos;
  EXPECT_EQ(check.Code, clean ? 0 : 1);
  // Findings and summary both belong on standard error; standard output stays empty even when
  // there is something to report.
  EXPECT_EQ(check.Out, "");
}

// Names the cases after Name instead of their index, so one can be picked with a filter such as
// All/CliCheckFinds.EveryFindingAtItsPlace/NumberedLabels, and adding a case in the middle renames
// no other.
INSTANTIATE_TEST_SUITE_P(All, CliCheckFinds, testing::ValuesIn(Findings()),
                         [](const testing::TestParamInfo<TFinding>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------- sources that cannot be read

struct TUnreadable {
  const char* Name;
  // The whole text of t.yaml. Its line breaks and spaces are part of the case, since the
  // indentation is often the very mistake being tested.
  std::string Source;
  std::string Line;  // the one line every reading command prints, after "t.yaml"
};
void PrintTo(const TUnreadable& u, std::ostream* os) { *os << u.Name; }

const char kTyped[] = "test:\n  questions:\n    - ";

// Each source has one mistake, and the message must name the place to edit together with a remedy
// that fits.
std::vector<TUnreadable> Unreadable() {
  // A suggestion is expected only for a near miss. "totl" gets none, because each allowed key has
  // ten letters or more and so is at least six edits away. In KeyIndentedTooLittle, "patterns" in
  // column 3 lines up with "questions" and is therefore read as a key of the test, which is why
  // the message says where it belongs. In IndentedDeeper, YAML takes the deeper line as a
  // continuation of the value Q. In MarkBoundFalls the place is the 0.5 that follows 0.6, not the
  // start of the scale.
  return {
      // Unknown keys, types and names: what is allowed there, and the nearest when it is a slip.
      {"KeyOfAQuestion", std::string(kTyped) + "{type: typed, wieght: 2}\n",
       ":3:21: unknown key \"wieght\" of a typed question (expected one of: type, code, weight, disabled, labels, model, "
       "modifiers, state, text, patterns); did you mean \"weight\"?"},
      {"QuestionType", std::string(kTyped) + "{type: typd}\n",
       ":3:14: unknown question type \"typd\" (expected one of: choice, typed, ordering, matching, classification, "
       "record); did you mean \"typed\"?"},
      {"EvaluationModel", std::string(kTyped) + "{type: typed, model: lx}\n",
       ":3:28: unknown evaluation model \"lx\" (expected one of: strict, lax, none, or the storable name of a model "
       "class); did you mean \"lax\"?"},
      {"ModifierType", std::string(kTyped) + "{type: choice, modifiers: [{type: shufle}]}\n",
       ":3:41: unknown modifier type \"shufle\" (expected one of: set_weight, set_model, shuffle, no_correct_answer, "
       "no_single_choice_hint, no_correct_answer_content, script, record); did you mean \"shuffle\"?"},
      {"KeyOfAModifier", std::string(kTyped) + "{type: typed, modifiers: [{type: set_weight, wieght: 3}]}\n",
       ":3:52: unknown key \"wieght\" of a set_weight modifier (expected one of: type, weight); did you mean "
       "\"weight\"?"},
      {"KeyOfTheProfile", "test: {}\nprofile: {time_limit: 3}\n",
       ":2:11: unknown key \"time_limit\" of the profile (expected one of: title, questions_per_section, "
       "time_limit_minutes, shuffle_questions, editable_answers, weights_available, instant_question_results, "
       "instant_overall_percent, browsable_questions, use_label_expression, label_expression, results, mark_scale, "
       "modifiers); did you mean \"time_limit_minutes\"?"},
      {"ResultSwitch", "test: {}\nprofile: {results: {total_mark: true, totl: true}}\n",
       ":2:39: unknown key \"totl\" of the results (expected one of: results_available, total_part_right, "
       "total_weight_right, total_mark, question_results, question_part_right, question_weight, "
       "question_right_answer, section_results, section_part_right, section_weight_right, section_question_count, "
       "section_questions)"},
      // A key of another kind of map: the one it resembles, or where it belongs.
      {"RegexForRegexp", std::string(kTyped) + "{type: typed, patterns: [{regex: \"М(о|0)сква\"}]}\n",
       ":3:33: unknown key \"regex\" of a pattern (expected one of: text, quality, case_sensitive, numbers, wildcards, "
       "spaces, precision); did you mean \"regexp\" (a key of a regular-expression pattern)?"},
      {"KeyIndentedTooLittle", "test:\n  questions:\n  - type: typed\n    text: Q\n  patterns: [a]\n",
       ":5:3: unknown key \"patterns\" of the test (expected one of: name, modifiers, questions, sections, "
       "last_used_code); \"patterns\" is a key of a typed question: is it in the wrong place, or indented wrongly?"},
      {"ResultSwitchInTheProfile", "test: {}\nprofile: {total_mark: true}\n",
       ":2:11: unknown key \"total_mark\" of the profile (expected one of: title, questions_per_section, "
       "time_limit_minutes, shuffle_questions, editable_answers, weights_available, instant_question_results, "
       "instant_overall_percent, browsable_questions, use_label_expression, label_expression, results, mark_scale, "
       "modifiers); \"total_mark\" is a key of the results: is it in the wrong place, or indented wrongly?"},
      // Indentation: what to change, on the line to change.
      {"IndentedBetweenDashAndKeys", "test:\n  questions:\n    - type: typed\n     text: Q\n",
       ":4:6: \"text:\" at column 6 lines up with nothing above it: indent it like \"type:\" on line 3 (column 7), or "
       "write \"- text:\" at column 5 for a new item as on line 3"},
      {"IndentedAtTheDash", "test:\n  questions:\n    - type: typed\n    text: Q\n",
       ":4:5: \"text:\" stands at the column of the \"-\" on line 3, where only a new item may start: indent it like "
       "\"type:\" on line 3 (column 7) to go on with that item, or write \"- text:\" for a new one"},
      {"IndentedDeeper", "test:\n  questions:\n    - type: typed\n      text: Q\n       patterns: [a]\n",
       ":5:8: \"patterns:\" at column 8 lines up with nothing above it (indented deeper than the line before, it is "
       "taken as more of that line's value): indent it like \"text:\" on line 4 (column 7)"},
      {"IndentedBetweenLevels", "test:\n  name: x\n sections: []\n",
       ":3:2: \"sections:\" at column 2 lines up with nothing above it: indent it like \"name:\" on line 2 (column 3), "
       "or indent it like \"test:\" on line 1 (column 1)"},
      {"IndentedWithATab", "title: t\n\ttest: {}\n",
       ":2:1: this line is indented with a tab; YAML indents with spaces only: put spaces in its place"},
      {"BlockIndentedTooLittle", "test:\n  questions:\n    - type: typed\n      text: |\n     abc\n",
       ":5:6: the lines of the block \"text: |\" of line 4 must stand deeper than \"text:\" (column 7): indent them to "
       "column 9, say"},
      {"BlockLineLessIndented", "test:\n  name: |\n    first\n   second\n",
       ":4:4: this line belongs to the block \"name: |\" of line 2, whose lines all stand deeper than \"name:\" "
       "(column 3) and at least as deep as its first line: indent it like that line"},
      {"TextWhereAKeyStands", "test:\n  name: x\n  stray\n",
       ":3:3: \"stray\" stands where the keys of line 2 stand, but is no key: write \"stray: ...\", or join it to the "
       "line above"},
      {"BraceNeverClosed", "test:\n  name: {a: b\n  sections: []\n",
       ":2:9: this \"{\" is never closed: a \"}\" is missing (or a line of what it holds is indented less than its "
       "key)"},
      // Header errors have a place too.
      {"HeaderIndentationIndicator", "--- |0\n",
       ":1:6: a block's indentation indicator is a digit from 1 to 9, not 0: write \"|\" (or \">\") alone and indent "
       "the block's lines"},
      {"HeaderVersion", "%YAML 2.0\n---\ntest: {}\n",
       ":1:1: this %YAML directive names a version the reader does not know: a source file is YAML 1.2; drop the line"},
      // A mark scale is told at the bound at fault.
      {"MarkBoundFalls", "test: {}\nprofile:\n  mark_scale:\n    - {mark: \"2\", bound: 0}\n"
                         "    - {mark: \"3\", bound: 0.6}\n    - {mark: \"4\", bound: 0.5}\n",
       ":6:26: mark_scale: the bound 0.5 is below the bound 0.6 before it; bounds rise from mark to mark (Ошибочная "
       "шкала оценивания.)"},
      {"MarkFirstBoundNotZero", "test: {}\nprofile:\n  mark_scale: [{mark: \"2\", bound: 0.1}]\n",
       ":3:35: mark_scale: the bound 0.1 of the first mark must be 0, so that every share of the weight gets a mark "
       "(Ошибочная шкала оценивания.)"},
  };
}

class CliUnreadable : public testing::TestWithParam<TUnreadable> {};

// Two commands that read a source must report the same mistake in the same words; only check adds
// a summary after it.
TEST_P(CliUnreadable, IsToldInOneLineAtThePlaceToChange) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), GetParam().Source);
  // The expected text starts with ":line:column:", so the file name goes in front without a space.
  const std::string line = "t.yaml" + GetParam().Line + "\n";
  const TRun check = RunVelk({"check", "t.yaml"}, {}, dir.Dir());
  // 2 sets a file that cannot be read apart from one that was read and has findings, which gives
  // 1. The summary then ends in "the file cannot be read" and has no count of questions.
  EXPECT_EQ(check.Code, 2);
  EXPECT_EQ(check.Err, line + "t.yaml: 1 error(s), 0 problem(s), 0 warning(s); the file cannot be read\n");
  // pack stops with the bare message and no summary, and with the same exit code as check.
  const TRun pack = RunVelk({"pack", "t.yaml", "-o", "t.velk", "--payload-only"}, {}, dir.Dir());
  EXPECT_EQ(pack.Code, 2);
  EXPECT_EQ(pack.Err, line);
}

INSTANTIATE_TEST_SUITE_P(All, CliUnreadable, testing::ValuesIn(Unreadable()),
                         [](const testing::TestParamInfo<TUnreadable>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------- conventions

TEST(CliPack, SaysWhatItWroteAlsoWithoutAPlayer) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), "test:\n  questions:\n    - {type: typed, text: Q, patterns: [a]}\n");
  // The output name is relative, so the file lands in the scratch folder the command runs in, and
  // the message repeats the name as it was given.
  const TRun run = RunVelk({"pack", "t.yaml", "-o", "t.velk", "--payload-only"}, {}, dir.Dir());
  EXPECT_EQ(run.Code, 0);
  EXPECT_EQ(run.Err, "velk pack: wrote t.velk (the test alone, without a player)\n");
  // Packs again over the file just written: --quiet silences the message, and the existing output
  // is no obstacle.
  EXPECT_EQ(RunVelk({"pack", "t.yaml", "-o", "t.velk", "--payload-only", "--quiet"}, {}, dir.Dir()).Err, "");
}

// 0 clean, 1 findings, 2 a file that cannot be read or a usage error: every command alike.
TEST(CliExitCodes, AreTheSameForEveryCommand) {
  TScratch dir;
  // Three sources, one for each outcome: the first is complete, the second lacks the question's
  // text, which is a finding, and the third leaves a "[" open and cannot be read.
  Spit(dir.Path("good.yaml"), "test:\n  questions:\n    - {type: typed, text: Q, patterns: [a]}\n");
  Spit(dir.Path("finding.yaml"), "test:\n  questions:\n    - {type: typed, patterns: [a]}\n");
  Spit(dir.Path("broken.yaml"), "test:\n  questions: [\n");
  // The order matters: "dump g.velk" reads the file that the pack case before it writes into the
  // shared folder. The session case with good.yaml gets no requests on its input and must still
  // end with 0, while find gives 1 when the text occurs nowhere.
  const struct {
    std::vector<std::string> Args;
    int Code;
  } cases[] = {
      {{"check", "good.yaml"}, 0},           {{"check", "finding.yaml"}, 1},       {{"check", "broken.yaml"}, 2},
      {{"check", "absent.yaml"}, 2},         {{"check", "."}, 2},                  {{"check"}, 2},
      {{"selftest", "good.yaml"}, 0},        {{"selftest", "finding.yaml"}, 1},    {{"selftest", "broken.yaml"}, 2},
      {{"selftest", "good.yaml", "--runs", "0"}, 2},
      {{"pack", "good.yaml", "-o", "g.velk", "--payload-only"}, 0},
      {{"pack", "broken.yaml", "-o", "b.velk", "--payload-only"}, 2},
      {{"pack", "good.yaml"}, 2},
      {{"dump", "g.velk"}, 0},               {{"dump", "absent.velk"}, 2},         {{"dump", "."}, 2},
      {{"find", "good.yaml", "Q"}, 0},       {{"find", "good.yaml", "nowhere"}, 1}, {{"find", "broken.yaml", "Q"}, 2},
      {{"session", "broken.yaml"}, 2},       {{"session", "good.yaml"}, 0},
      {{"preview"}, 2},                      {{"frobnicate"}, 2},                  {{"check", "--bogus", "good.yaml"}, 2},
      {{"--version"}, 0},                    {{"check", "--help"}, 0},
  };
  // EXPECT lets the remaining cases run after a mismatch. As all cases share one test, the
  // arguments are joined into the failure message to show which command it was.
  for (const auto& c : cases) {
    const TRun run = RunVelk(c.Args, {}, dir.Dir());
    std::string line;
    for (const std::string& a : c.Args) line += a + " ";
    EXPECT_EQ(run.Code, c.Code) << line << run.Err;
  }
}

// The player answers --help and --version on standard output, with no display and no test.
TEST(PlayerSwitches, HelpAndVersionOnStandardOutput) {
  const std::string player = std::string(VELK_BINARY_DIR) + "/velkPlayerFull";
  // The player is not part of every build, so its absence skips the test instead of failing it.
  if (!std::filesystem::exists(player)) GTEST_SKIP() << "no player in this build";
  TScratch io;
  for (const char* sw : {"--help", "--version"}) {
    // env removes the variables for the X11 and Wayland displays and for Qt's platform choice from
    // the child alone. A player that tried to open a window before answering would then fail here,
    // even on a developer's desktop. The two streams go to separate files so that each can be
    // checked by itself.
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quote(player) + " " + sw + " >" +
                            Quote(io.Path("out")) + " 2>" + Quote(io.Path("err"));
    // On POSIX systems system() returns a wait status, not the exit code: an exit with 1 usually
    // comes back as 256. WIFEXITED is asked first because WEXITSTATUS means something only when
    // the process ended by itself and not by a signal.
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sw;
    EXPECT_EQ(Slurp(io.Path("err")), "") << sw;
    const std::string out = Slurp(io.Path("out"));
    // rfind with position 0 can match only at the very start, so this is a prefix test: the help
    // may go on after the usage line. The version output, by contrast, must match to the last
    // character.
    if (std::string(sw) == "--help")
      EXPECT_EQ(out.rfind("usage: velkPlayerFull [-reportleaks] [FILE]\n", 0), 0u) << out;
    else
      EXPECT_EQ(out, std::string("velkPlayerFull ") + VELK_VERSION + "\n");
  }
}

// The manual pages as they stand in docs/man name the version (the installed ones get it from the
// build, whatever the page says).
TEST(ManPages, NameTheVersion) {
  for (const char* page : {"velk.1", "velkPlayerFull.1"}) {
    // The pages are found relative to the examples folder, so the test reads those of the source
    // tree whatever folder it is started from.
    const std::string text = Slurp(ExamplesDir() + "/../docs/man/" + page);
    // Stops here when there is no text, so that a page that is not there is told as such and not
    // as a wrong version.
    ASSERT_FALSE(text.empty()) << page;
    // Only the first line counts; the version elsewhere in the page does not satisfy the test. A
    // page without a line break is taken whole, since find then returns npos.
    const std::string header = text.substr(0, text.find('\n'));
    // Both pages must name "velk", the player's page too. The quotes are part of the search: the
    // closing one keeps a longer version that begins with the same characters from passing.
    EXPECT_NE(header.find(std::string("\"velk ") + VELK_VERSION + "\""), std::string::npos) << page << ": " << header;
  }
}

}  // namespace
}  // namespace velk::e2e
