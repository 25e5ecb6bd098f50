// The velk tool as a teacher meets it: strict sources, what check finds, safe writes, messages and
// the usual command-line conventions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "SignedPe.h"
#include "e2e/CliSupport.h"
#include "startup/Container.h"
#include "tech/Text.h"

namespace velk::e2e {
namespace {

// Runs a shell command line (velk is $VELK) in dir; stdin from input.
TRun RunShell(const std::string& line, const std::string& dir, const std::string& input = {}) {
  // The redirected files live in a scratch directory of their own, not in dir, so a test that
  // counts the files in dir sees only what it put there and what velk wrote. They are read back
  // before the return, since the destructor removes them.
  TScratch io;
  Spit(io.Path("in"), input);
  // The line goes in unquoted, as it is shell syntax; only paths are quoted. Its parentheses make
  // the redirections cover the whole line, also when it holds several commands joined by ";". The
  // export lets shells started inside the line see $VELK too.
  const std::string cmd = "cd " + Quote(dir) + " && export VELK=" + Quote(std::string(VELK_BINARY_DIR) + "/velk") + " && (" +
                          line + ") <" + Quote(io.Path("in")) + " >" + Quote(io.Path("out")) + " 2>" + Quote(io.Path("err"));
  // std::system hands its text to sh, so bash is named explicitly and the whole command is quoted
  // a second time. The unit of "ulimit -f" depends on the shell: bash counts in KiB, which the
  // full-disk test relies on.
  const int status = std::system(("bash -c " + Quote(cmd)).c_str());
  TRun r;
  // Anything but an ordinary exit becomes -1, which equals none of the codes the tests expect.
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Out = Slurp(io.Path("out"));
  r.Err = Slurp(io.Path("err"));
  return r;
}

// Several tests rest on these exact contents: the summaries that say "in 1 question(s)", and the
// search for "столица" that prints the question's text. A second question or another wording
// breaks them.
const char kSound[] =
    "title: Тест\n"
    "test:\n"
    "  questions:\n"
    "    - type: typed\n"
    "      text: Столица России?\n"
    "      patterns: [Москва]\n";

// ---------------------------------------------------------------- strict sources, exact messages

struct TBroken {
  // Becomes the last part of the gtest name, so it has to be unique and made of ASCII letters,
  // digits or underscores. The test body also compares it with "WeightNamesTheKey", so that row
  // can't be renamed alone.
  const char* Name;
  // The whole file, byte for byte; one row holds a byte that is not UTF-8 on purpose.
  std::string Text;
  std::string Line;  // the exact diagnostic, after "src.yaml"
};

// Lines and columns count from 1, and columns count characters, not bytes: in NotUtf8 the letter
// "а" takes two bytes at column 9, and the bad byte after it is at column 10. A character written
// as itself is reported at its own place (π at 2:17), an escaped one at the opening quote of its
// scalar (2:9).
std::vector<TBroken> Broken() {
  return {
      {"UnterminatedQuote", "title: \"Итоговый тест\ntest: {}\nprofile:\n  time_limit_minutes: 5\n",
       ":1:8: wrongly indented double-quoted scalar (is a closing quote missing?)"},
      {"UnterminatedAtTheEnd", "test: {}\ntitle: \"Итоговый тест\n",
       ":2:9: double-quoted scalar without closing quote (is a closing quote missing?)"},
      {"DuplicateKey", "test: {}\nprofile:\n  time_limit_minutes: 5\n  time_limit_minutes: 7\n",
       ":4:3: duplicate key \"time_limit_minutes\" (first given at line 3, column 3)"},
      {"DuplicateKeyInFlow", "test: {name: a, name: b}\n", ":1:17: duplicate key \"name\" (first given at line 1, column 8)"},
      {"StrayScalar", "test:\n  name: x\n  stray\n",
       ":3:3: \"stray\" stands where the keys of line 2 stand, but is no key: write \"stray: ...\", or join it to the "
       "line above"},
      {"UnclosedList", "test:\n  questions: [{type: typed}\n",
       ":2:14: this \"[\" is never closed: a \"]\" is missing (or a line of what it holds is indented less than its key)"},
      {"Tag", "test:\n  name: !!str x\n", ":2:9: tags (\"!name\") are not allowed in a source file"},
      {"ComplexKey", "test:\n  ? [a]\n  : b\n", ":2:5: a key must be a text, not a map or a list"},
      {"NotUtf8", "test:\n  name: \xD0\xB0\xFF\n",
       ":2:10: the file is not UTF-8 text (the byte 0xFF cannot start or continue a character here); save it as UTF-8"},
      {"OutsideWindows1251", "test:\n  name: \"3,14 = π\"\n",
       ":2:17: the character \"π\" (U+03C0) has no Windows-1251 form (the test stores its texts in Windows-1251)"},
      {"EscapedOutsideWindows1251", "test:\n  name: \"\\u03C0\"\n",
       ":2:9: the character \"π\" (U+03C0) has no Windows-1251 form (the test stores its texts in Windows-1251)"},
      {"ControlOutsideWindows1251", "test:\n  name: \"\\x98\"\n",
       ":2:9: the character U+0098 has no Windows-1251 form (the test stores its texts in Windows-1251)"},
      {"SetterNamesTheKey", "test: {}\nprofile: {time_limit_minutes: -3}\n",
       ":2:31: time_limit_minutes: -3 is not allowed; 0 (no limit) or more minutes "
       "(vkWorkConfiguration.SetTimeLimitMinutes: Invalid argument: -3.)"},
      {"WeightNamesTheKey", "test:\n  questions:\n    - {type: ordering, weight: 0}\n",
       ":3:32: weight: 0 is not allowed; a whole number from 1 to 1000"},
      {"UnknownKeyListsTheKnown", "test:\n  nmae: x\n",
       ":2:3: unknown key \"nmae\" of the test (expected one of: name, modifiers, questions, sections, last_used_code); "
       "did you mean \"name\"?"},
  };
}

class CliStrictSource : public testing::TestWithParam<TBroken> {};

// Both commands that read a source must refuse it with the same diagnostic. The file is named
// relative to the working directory, so that messages start with "src.yaml" and not with the
// random scratch path.
TEST_P(CliStrictSource, IsRefusedWithTheExactLineAndNothingIsWritten) {
  TScratch dir;
  Spit(dir.Path("src.yaml"), GetParam().Text);
  // An output that exists beforehand shows more than a missing one would: truncating, replacing or
  // removing it would all be noticed by the comparison at the end.
  Spit(dir.Path("out.bin"), "the old output");
  for (const char* cmd : {"pack", "check"}) {
    std::vector<std::string> args = {cmd, "src.yaml"};
    if (std::string(cmd) == "pack") args.insert(args.end(), {"-o", "out.bin", "--payload-only"});
    TRun r = RunVelk(args, {}, dir.Dir());
    // Code 2 stands for input that can't be read at all; findings in a readable file give 1, as
    // the tests of findings below expect.
    EXPECT_EQ(r.Code, 2) << cmd;
    // The weight message goes on with the model's own text; the others are the whole line. Check
    // ends with its summary all the same.
    const std::string summary =
        std::string(cmd) == "check" ? "src.yaml: 1 error(s), 0 problem(s), 0 warning(s); the file cannot be read\n" : "";
    if (std::string(GetParam().Name) == "WeightNamesTheKey") {
      EXPECT_EQ(r.Err.find("src.yaml" + GetParam().Line), 0u) << r.Err;
      // For pack the summary is empty, so substr starts at the very end and yields an empty
      // string, which is equal; the line only tests something for check.
      EXPECT_EQ(r.Err.substr(r.Err.size() - summary.size()), summary);
    } else {
      EXPECT_EQ(r.Err, "src.yaml" + GetParam().Line + "\n" + summary) << cmd;
    }
    EXPECT_EQ(r.Out, "");
  }
  // Compared once after both commands, as neither may touch the file.
  EXPECT_EQ(Slurp(dir.Path("out.bin")), "the old output");
}

INSTANTIATE_TEST_SUITE_P(All, CliStrictSource, testing::ValuesIn(Broken()),
                         [](const testing::TestParamInfo<TBroken>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------- what breaks an attempt

struct TFinding {
  // Used as the gtest name of the row, under the same rules as the name in TBroken.
  const char* Name;
  std::string Questions;  // YAML list items under "questions:"
  // Stands on the line after the last question, so adding a line to the questions moves the places
  // expected for the profile as well.
  std::string Profile;    // the profile map (flow)
  std::vector<std::string> Lines;  // what check prints, after "t.yaml", before its summary
  bool Error;             // pack refuses it
  // Empty by default, so that rows without pictures can leave it out.
  std::vector<std::pair<std::string, std::string>> Files = {};  // beside t.yaml: name, bytes
};

std::vector<TFinding> Findings() {
  const std::string typed = "    - type: typed\n      text: Q\n";
  // Pictures of one size: b holds a's bytes, c differs from a only in the middle.
  std::string a = "\x89PNG\r\n\x1a\n";
  // The cast keeps the low byte of i * 7, and as 7 and 256 share no factor, all byte values turn
  // up in turn. With the 8 bytes of the signature the picture has 3008 bytes.
  for (int i = 0; i < 3000; ++i) a += char(i * 7);
  std::string c = a;
  // Flips one bit and keeps the size, so a comparison by length, or by the beginning or end alone,
  // would take c for a. The row expects a warning for b, at 6:55, and none for c, which stands
  // between them.
  c[1500] ^= 1;
  return {
      {"BadRegExp", typed + "      patterns: [{regexp: \"М(о|0сква\"}]\n", "{}",
       {":6:27: error: question 1: the regular expression \"М(о|0сква\" fails: Ошибка обработки регулярного "
        "выражения: Ошибка расстановки скобок (позиция 9)"},
       true},
      {"BadLabelExpression", typed + "      patterns: [x]\n      labels: [a]\n",
       "{use_label_expression: true, label_expression: \"a & (\"}",
       {":8:62: error: profile: label expression: Ошибочное выражение: \"a & (\". The \"(\" at character 5 is never "
        "closed."},
       true},
      {"NoEligibleQuestion", typed + "      patterns: [x]\n      labels: [a]\n",
       "{use_label_expression: true, label_expression: \"b\"}",
       {":8:58: warning: profile: the label expression names \"b\", which no question carries",
        ":8:10: error: plan: Тест не содержит доступных для использования вопросов."},
       true},
      {"ScriptDoesNotCompile",
       typed + "      patterns: [x]\n      modifiers:\n        - type: script\n          script: \"begin x := ; end.\"\n",
       "{}",
       {":9:26: error: question 1: the script does not compile: Unknown identifier \"x\""},
       true},
      {"ScriptFailsForSomeSeeds",
       typed + "      patterns: [x]\n      modifiers:\n        - type: script\n          script: |\n"
               "            var a, z: Integer;\n            begin z := Random(3); a := 10 div z; end.\n",
       "{}",
       {":12:10: error: plan: Обнаружена ошибка в тесте: \"Ошибка выполнения сценария: Division by zero\". Код "
        "ошибочного вопроса: 1. (planning run 2 of 5)"},
       true},
      {"VerifierProblemIsNoError", "    - type: typed\n      patterns: [x]\n", "{}",
       {":4:7: problem: question 1: Не задан текст вопроса."}, false},
      {"LookAlikeOptions", "    - {type: choice, text: Q, options: [{text: Да, right: true}, Нет, \"Да \"]}\n", "{}",
       {":4:71: warning: question 1: the options 1 and 3 read the same (\"Да \") but only one of them is right"}, false},
      {"LookAlikeOrderingItems", "    - {type: ordering, text: Q, items: [один, два, \" один\"]}\n", "{}",
       {":4:52: warning: question 1: the item \" один\" looks the same as an earlier one but scores differently "
        "(the first at 4:41)"},
       false},
      {"LookAlikeRightItems",
       "    - type: matching\n      text: Q\n      pairs: [{left: a, right: \"1\"}, {left: b, right: \"1\"}]\n"
       "      extra: [\"2\"]\n",
       "{}",
       {":6:55: warning: question 1: the right item \"1\" looks the same as an earlier one but scores differently "
        "(the first at 6:32)"},
       false},
      {"LookAlikeAcrossCategories",
       "    - type: classification\n      text: Q\n      categories:\n        - {title: A, items: [x, y]}\n"
       "        - {title: B, items: [x, z]}\n        - {title: C, items: [w, w]}\n",
       "{}",
       {":8:30: warning: question 1: the item \"x\" looks the same as an earlier one but scores differently "
        "(the first at 7:30)"},
       false},
      {"LookAlikePictures",
       "    - type: ordering\n      text: Q\n      items: [[{picture: a.png}], [{picture: c.png}], [{picture: b.png}]]\n"
       "    - type: choice\n      text: Q\n"
       "      options: [{text: [{picture: c.png}], right: true}, [{picture: a.png}], [{picture: c.png}, x]]\n",
       "{}",
       {":6:55: warning: question 1: the item \" \" looks the same as an earlier one but scores differently "
        "(the first at 6:15)"},
       false,
       {{"a.png", a}, {"b.png", a}, {"c.png", c}}},
  };
}

class CliFindings : public testing::TestWithParam<TFinding> {};

// One list of expected lines is held against three commands: check must print just these, selftest
// must begin with them, and pack must print them before its own closing line. A change of wording
// in one command alone fails here.
TEST_P(CliFindings, CheckReportsThemPackRefusesErrorsAndSelftestReportsTheSame) {
  TScratch dir;
  const TFinding& f = GetParam();
  Spit(dir.Path("t.yaml"), "title: t\ntest:\n  questions:\n" + f.Questions + "profile: " + f.Profile + "\n");
  for (const auto& [name, bytes] : f.Files) Spit(dir.Path(name), bytes);
  // With --quiet the summary is left out, so stderr can be compared with the findings alone.
  TRun check = RunVelk({"check", "t.yaml", "--quiet"}, {}, dir.Dir());
  std::string expected;
  for (const std::string& line : f.Lines) expected += "t.yaml" + line + "\n";
  // Warnings alone give code 1 too; the rows with Error false expect the same code here as the
  // others.
  EXPECT_EQ(check.Code, 1);
  EXPECT_EQ(check.Err, expected);
  EXPECT_EQ(check.Out, "");

  TRun self = RunVelk({"selftest", "t.yaml", "--quiet", "--seed", "x"}, {}, dir.Dir());
  EXPECT_EQ(self.Code, 1);
  // Only the beginning is compared, as selftest may go on with what its own runs found. The
  // ScriptFailsForSomeSeeds row names "planning run 2 of 5", so the planning has to come out alike
  // in check and here, whatever --seed says.
  EXPECT_EQ(self.Err.substr(0, expected.size()), expected);

  TRun pack = RunVelk({"pack", "t.yaml", "-o", "t.bin", "--payload-only"}, {}, dir.Dir());
  if (f.Error) {
    // The message counts errors only: NoEligibleQuestion prints a warning and an error, and the
    // count is still 1. A new row with two errors would need another number here.
    EXPECT_EQ(pack.Code, 1);
    EXPECT_EQ(pack.Err, expected + "t.yaml: the test cannot start or its attempts would end (1 error(s)); nothing "
                                   "was written (give --force to pack it anyway)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("t.bin")));
    // The same command with --force must succeed on the same source, which shows that the
    // findings, and nothing else, stopped it before.
    TRun forced = RunVelk({"pack", "t.yaml", "-o", "t.bin", "--payload-only", "--force"}, {}, dir.Dir());
    EXPECT_EQ(forced.Code, 0) << forced.Err;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("t.bin")));
  } else {
    // The verifiers' findings are warnings of pack.
    EXPECT_EQ(pack.Code, 0) << pack.Err;
    // Turns "t.yaml:4:7: problem: question 1: ..." into "t.yaml:4:7: warning: question 1: ...";
    // lines that are warnings already pass unchanged. The closing line appears because pack runs
    // without --quiet.
    EXPECT_EQ(pack.Err, std::regex_replace(expected, std::regex(": problem: "), ": warning: ") +
                            "velk pack: wrote t.bin (the test alone, without a player)\n");
    EXPECT_TRUE(std::filesystem::exists(dir.Path("t.bin")));
  }
}

INSTANTIATE_TEST_SUITE_P(All, CliFindings, testing::ValuesIn(Findings()),
                         [](const testing::TestParamInfo<TFinding>& i) { return std::string(i.param.Name); });

// A container holds no lines and columns of a source, so its findings carry the file name and the
// question number only.
TEST(CliCheck, ASoundTestHasNoFindingsAndAContainerIsNamedWithoutPlaces) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), kSound);
  TRun ok = RunVelk({"check", "t.yaml"}, {}, dir.Dir());
  EXPECT_EQ(ok.Code, 0);
  EXPECT_EQ(ok.Err, "t.yaml: 0 error(s), 0 problem(s), 0 warning(s) in 1 question(s)\n");
  Spit(dir.Path("bad.yaml"), "test:\n  questions:\n    - {type: typed, text: Q, patterns: [{regexp: \"(\"}]}\n");
  // The expression "(" is an error, so --force is needed to get such a container at all. ASSERT
  // stops the test here, since the check below has nothing to read without bad.bin.
  ASSERT_EQ(RunVelk({"pack", "bad.yaml", "-o", "bad.bin", "--payload-only", "--force", "--quiet"}, {}, dir.Dir()).Code, 0);
  TRun packed = RunVelk({"check", "bad.bin", "--quiet"}, {}, dir.Dir());
  EXPECT_EQ(packed.Code, 1);
  // Position 0 means that the text begins this way, with "error:" straight after the file name.
  // The rest, the reason given by the expression engine, is left open.
  EXPECT_EQ(packed.Err.find("bad.bin: error: question 1: the regular expression \"(\" fails: "), 0u) << packed.Err;
}

// ---------------------------------------------------------------- safe writes

TEST(CliWrites, AFullDiskLeavesTheOldOutputIntact) {
  TScratch dir;
  std::string source = "title: big\ntest:\n  questions:\n    - type: ordering\n      text: [{picture: p.png}]\n"
                       "      items: [a, b]\n";
  std::string picture = "\x89PNG\r\n\x1a\n";
  // Pseudo-random bytes hardly compress, so the output stays far above the limit however it is
  // stored: 400000 bytes are about 390 KiB against 100. The unsigned arithmetic wraps at 32 bits
  // and the top 8 bits are taken; the first step gives x = 1103527590 and the byte 65. The fixed
  // start makes each run alike.
  for (uint32_t i = 0, x = 1; i < 400000; ++i) picture += char((x = x * 1103515245u + 12345u) >> 24);
  Spit(dir.Path("p.png"), picture);
  Spit(dir.Path("big.yaml"), source);
  Spit(dir.Path("out.bin"), "the old, good output");
  // A file-size limit of 100 KiB (SIGXFSZ ignored, so the write fails with EFBIG).
  TRun r = RunShell("trap '' XFSZ; ulimit -f 100; \"$VELK\" pack big.yaml -o out.bin --payload-only", dir.Dir());
  // A write that fails gives code 2, like input that can't be read.
  EXPECT_EQ(r.Code, 2);
  EXPECT_EQ(r.Err, "out.bin: cannot write: File too large (nothing was written; an existing file is unchanged)\n");
  EXPECT_EQ(Slurp(dir.Path("out.bin")), "the old, good output");
  // No temporary file is left behind.
  int files = 0;
  // The three are p.png, big.yaml and out.bin. The files RunShell redirects to are in a directory
  // of their own and don't count.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Dir())) ++files;
  EXPECT_EQ(files, 3);
  // Without the limit the same command replaces the old file with a sound container.
  TRun ok = RunShell("\"$VELK\" pack big.yaml -o out.bin --payload-only", dir.Dir());
  EXPECT_EQ(ok.Code, 0) << ok.Err;
  // The exit code 0 says that the new file can be read back and has no findings, so it was written
  // whole.
  EXPECT_EQ(RunVelk({"check", "out.bin", "--quiet"}, {}, dir.Dir()).Code, 0);
}

// After the refusals the same source is packed under a free name, which shows that the choice of
// output was the only obstacle.
TEST(CliWrites, PackRefusesAnOutputThatIsOneOfItsInputs) {
  TScratch dir;
  Spit(dir.Path("p.png"), "\x89PNG\r\n\x1a\nnot much of a picture");
  const std::string source = "test:\n  questions:\n    - {type: typed, text: [{picture: p.png}], patterns: [x]}\n";
  Spit(dir.Path("s.yaml"), source);
  // Any file will do as a player here: it is copied into the packed test and isn't run.
  Spit(dir.Path("player"), "#!player\n");
  chmod(dir.Path("player").c_str(), 0755);
  struct TCase {
    std::vector<std::string> Args;
    // The expected message without its line break, which the comparison adds.
    std::string Line;
  };
  // The second row names the source by another spelling, so comparing the argument strings would
  // miss it. The third output is no argument of the command at all: pack has to read the source to
  // learn that p.png is one of its inputs. Each message begins with the output as it was typed.
  for (const TCase& c : std::vector<TCase>{
           {{"pack", "s.yaml", "-o", "s.yaml", "--payload-only"}, "s.yaml: the output is the source itself; give another -o"},
           {{"pack", "s.yaml", "-o", "./s.yaml", "--payload-only"}, "./s.yaml: the output is the source itself; give another -o"},
           {{"pack", "s.yaml", "-o", "p.png", "--payload-only"},
            "p.png: the output is \"./p.png\", which the source reads; give another -o"},
           {{"pack", "s.yaml", "-o", "player", "--player", "player"}, "player: the output is the player itself; give another -o"}}) {
    TRun r = RunVelk(c.Args, {}, dir.Dir());
    EXPECT_EQ(r.Code, 2);
    EXPECT_EQ(r.Err, c.Line + "\n");
  }
  // Reading the source and the player back shows that the refusal came before the output was
  // opened for writing.
  EXPECT_EQ(Slurp(dir.Path("s.yaml")), source);
  EXPECT_EQ(Slurp(dir.Path("player")), "#!player\n");
  // A packed test with a player is executable.
  ASSERT_EQ(RunVelk({"pack", "s.yaml", "-o", "t", "--player", "player"}, {}, dir.Dir()).Code, 0);
  struct stat st {};
  ASSERT_EQ(stat(dir.Path("t").c_str(), &st), 0);
  // 0100 is the owner's execute bit.
  EXPECT_NE(st.st_mode & 0100, 0u);
}

// A Windows player is packed with its CheckSum as zero, so that the file signed afterwards reads
// (check, dump and session alike); a signed player is refused, as its certificate table would lie
// inside the packed file.
TEST(CliWrites, AWindowsPlayerIsPackedSoThatTheFileCanBeSigned) {
  using namespace velk::fixture;
  TScratch dir;
  Spit(dir.Path("s.yaml"), kSound);
  // The value must not be zero, or the test couldn't tell a cleared field from a copied one.
  const std::string player = MinimalPe(3000, 0x0001D539);  // the CheckSum a linker writes
  Spit(dir.Path("player.exe"), player);
  ASSERT_EQ(RunVelk({"pack", "s.yaml", "-o", "t.exe", "--player", "player.exe", "--quiet"}, {}, dir.Dir()).Code, 0);
  const std::string packed = Slurp(dir.Path("t.exe"));
  std::string expected = player;
  Put32At(expected, kCheckSumAt, 0);
  // Apart from that one field the packed file must begin with the player byte for byte, so a
  // change anywhere else in it fails here.
  EXPECT_EQ(packed.substr(0, player.size()), expected);
  Spit(dir.Path("signed.exe"), Sign(packed));
  TRun check = RunVelk({"check", "signed.exe"}, {}, dir.Dir());
  EXPECT_EQ(check.Code, 0);
  EXPECT_EQ(check.Err, "signed.exe: 0 error(s), 0 problem(s), 0 warning(s) in 1 question(s)\n");
  TRun dump = RunVelk({"dump", "signed.exe"}, {}, dir.Dir());
  EXPECT_EQ(dump.Code, 0);
  // The signature must leave no trace in the dump: signed and unsigned files give the same text.
  EXPECT_EQ(dump.Out, RunVelk({"dump", "t.exe"}, {}, dir.Dir()).Out);
  // Session reads its requests as JSON from stdin; the input ends after this one, so the command
  // ends too.
  TRun session = RunVelk({"session", "signed.exe", "--seed", "1"}, "{\"op\":\"stage\"}\n", dir.Dir());
  EXPECT_EQ(session.Code, 0);
  // rfind with position 0 looks at the beginning only, so this tests the start of the answer.
  EXPECT_EQ(session.Out.rfind("{\"browsable\"", 0), 0u) << session.Out;
  // One byte of the payload changed after signing.
  std::string changed = Sign(packed);
  // Past the player's bytes, so the change hits the appended test and not the program. XOR with 1
  // is certain to alter the byte, whatever it was.
  changed[player.size() + 40] = char(changed[player.size() + 40] ^ 0x01);
  Spit(dir.Path("changed.exe"), changed);
  TRun bad = RunVelk({"check", "changed.exe", "--quiet"}, {}, dir.Dir());
  // Damage counts as a file that can't be read, code 2, and not as a finding, code 1.
  EXPECT_EQ(bad.Code, 2);
  EXPECT_EQ(bad.Err, "changed.exe: Файл поврежден.\n");
  // A signed player.
  Spit(dir.Path("signed-player.exe"), Sign(player));
  TRun refused = RunVelk({"pack", "s.yaml", "-o", "u.exe", "--player", "signed-player.exe"}, {}, dir.Dir());
  EXPECT_EQ(refused.Code, 2);
  EXPECT_EQ(refused.Err, "signed-player.exe: the player is signed (its header names a certificate table); pack an "
                         "unsigned player, then sign the packed file\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("u.exe")));
}

TEST(CliWrites, DumpNeverReplacesAFileUnlessForced) {
  TScratch dir;
  Spit(dir.Path("p.png"), "\x89PNG\r\n\x1a\nnot much of a picture");
  // The picture is used twice, so dump has two files to write, picture-001.png and
  // picture-002.png. The file put in the way below has the second name, so a dump that looked only
  // just before each write would already have left the first one.
  Spit(dir.Path("s.yaml"), "test:\n  questions:\n    - {type: typed, text: [{picture: p.png}, {picture: p.png}], patterns: [x]}\n");
  ASSERT_EQ(RunVelk({"pack", "s.yaml", "-o", "t.bin", "--payload-only"}, {}, dir.Dir()).Code, 0);
  Spit(dir.Path("picture-002.png"), "the teacher's own picture");
  TRun r = RunVelk({"dump", "t.bin"}, {}, dir.Dir());
  EXPECT_EQ(r.Code, 2);
  EXPECT_EQ(r.Err, "./picture-002.png: the file exists; nothing was written (give --force to replace it, or -o DIR)\n");
  // Stdout stays empty too: the refusal comes before any of the dumped source is printed.
  EXPECT_EQ(r.Out, "");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("picture-001.png")));  // nothing at all
  EXPECT_EQ(Slurp(dir.Path("picture-002.png")), "the teacher's own picture");
  TRun forced = RunVelk({"dump", "t.bin", "--force"}, {}, dir.Dir());
  EXPECT_EQ(forced.Code, 0) << forced.Err;
  // With --force the file holds the packed picture's bytes again, which also shows that they went
  // through the container unchanged.
  EXPECT_EQ(Slurp(dir.Path("picture-002.png")), "\x89PNG\r\n\x1a\nnot much of a picture");
}

// ---------------------------------------------------------------- messages

TEST(CliMessages, FilesThatAreNoTestsAreToldApart) {
  TScratch dir;
  // The length is given because the literal holds zero bytes, at which a plain conversion would
  // stop: 8 bytes of signature, 4 of chunk length and 4 of chunk name make 16.
  Spit(dir.Path("picture.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  Spit(dir.Path("photo.jpg"), "\xFF\xD8\xFF\xE0 JFIF");
  Spit(dir.Path("data.bin"), std::string("\x01\x02\0\x03", 4));
  struct TCase {
    const char* File;
    // The words the message puts between "the file is " and ", neither".
    const char* Kind;
  };
  for (const TCase& c : {TCase{"picture.png", "a PNG picture"}, TCase{"photo.jpg", "a JPEG picture"},
                         TCase{"data.bin", "binary data"}}) {
    for (const char* cmd : {"check", "dump", "find"}) {
      std::vector<std::string> args = {cmd, c.File};
      // Find takes the text to look for as one more argument; without it the command line itself
      // would be refused.
      if (std::string(cmd) == "find") args.push_back("x");
      TRun r = RunVelk(args, {}, dir.Dir());
      EXPECT_EQ(r.Code, 2) << cmd;
      if (std::string(cmd) == "dump") {
        EXPECT_EQ(r.Err.find(std::string(c.File) + ": "), 0u) << r.Err;  // a container is expected: damaged
      } else {
        // Check ends with its summary all the same.
        const std::string summary = std::string(cmd) == "check" ? std::string(c.File) +
                                        ": 1 error(s), 0 problem(s), 0 warning(s); the file cannot be read\n" : "";
        EXPECT_EQ(r.Err, std::string(c.File) + ": not a test: the file is " + c.Kind +
                             ", neither a packed test (a container) nor a source file\n" + summary);
      }
    }
  }
  TRun missing = RunVelk({"check", "absent.yaml", "--quiet"}, {}, dir.Dir());
  // The reason after "cannot open" is the system's own text for a missing file. No summary
  // follows, because of --quiet.
  EXPECT_EQ(missing.Err, "absent.yaml: cannot open: No such file or directory\n");
}

// ---------------------------------------------------------------- conventions

TEST(CliConventions, VersionHelpAndOptionSpellings) {
  TRun version = RunVelk({"--version"});
  EXPECT_EQ(version.Code, 0);
  // regex_match must cover the whole output, line break included: "velk 1.2" and "velk 1.2.3"
  // pass, "velk 1" or an extra line doesn't.
  EXPECT_TRUE(std::regex_match(version.Out, std::regex("velk [0-9]+\\.[0-9]+(\\.[0-9]+)?\n"))) << version.Out;
  for (const char* cmd : {"pack", "dump", "check", "find", "selftest", "session"}) {
    for (const char* flag : {"--help", "-h"}) {
      TRun h = RunVelk({cmd, flag});
      EXPECT_EQ(h.Code, 0) << cmd;
      // Help that was asked for is a result, so it goes to stdout with code 0 and leaves stderr
      // empty.
      EXPECT_EQ(h.Out.find(std::string("usage: velk ") + cmd), 0u) << h.Out;
      EXPECT_NE(h.Out.find("Exit codes"), std::string::npos) << cmd;
      EXPECT_EQ(h.Err, "");
    }
  }
  TScratch dir;
  Spit(dir.Path("t.yaml"), kSound);
  // --option=value and --option value give the same container; -o has the long name --output.
  ASSERT_EQ(RunVelk({"pack", "t.yaml", "--output=a.bin", "--payload-only"}, {}, dir.Dir()).Code, 0);
  // Also puts an option before the source, so the order of the arguments is shown to be free.
  ASSERT_EQ(RunVelk({"pack", "--payload-only", "t.yaml", "-o", "b.bin"}, {}, dir.Dir()).Code, 0);
  // Comparing bytes works only as long as packing the same source twice gives the same container;
  // a time stamp or a random value in it would break this test and the one for standard input.
  EXPECT_EQ(Slurp(dir.Path("a.bin")), Slurp(dir.Path("b.bin")));
  TRun a = RunVelk({"selftest", "t.yaml", "--runs=3", "--seed=s"}, {}, dir.Dir());
  TRun b = RunVelk({"selftest", "t.yaml", "--runs", "3", "--seed", "s"}, {}, dir.Dir());
  EXPECT_EQ(a.Code, 0) << a.Err;
  // The seed is given so that both calls make the same runs and their summaries can be equal.
  EXPECT_EQ(a.Err, b.Err);
  // An unknown option, a value for an option that takes none, and an option whose value is
  // missing.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"check", "t.yaml", "--bogus"}, {"check", "t.yaml", "--quiet=yes"}, {"selftest", "t.yaml", "--runs"}}) {
    TRun r = RunVelk(bad, {}, dir.Dir());
    EXPECT_EQ(r.Code, 2);
    // A bad command line is reported under the command's name, as in "velk check: ", and not under
    // a file name.
    EXPECT_EQ(r.Err.find("velk " + bad[0] + ": "), 0u) << r.Err;
  }
}

// The input is named "<stdin>" wherever a message would give the file name.
TEST(CliConventions, ADashReadsStandardInput) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), kSound);
  TRun check = RunVelk({"check", "-", "--quiet"}, kSound, dir.Dir());
  EXPECT_EQ(check.Code, 0) << check.Err;
  // The "[" is never closed; only the beginning of the message, up to the line number, is checked.
  TRun bad = RunVelk({"check", "-"}, "test: {name: [}\n", dir.Dir());
  EXPECT_EQ(bad.Code, 2);
  EXPECT_EQ(bad.Err.find("<stdin>:1:"), 0u) << bad.Err;
  ASSERT_EQ(RunVelk({"pack", "-", "-o", "a.bin", "--payload-only"}, kSound, dir.Dir()).Code, 0);
  ASSERT_EQ(RunVelk({"pack", "t.yaml", "-o", "b.bin", "--payload-only"}, {}, dir.Dir()).Code, 0);
  // Equal bytes also show that the name of the source doesn't get into the container.
  EXPECT_EQ(Slurp(dir.Path("a.bin")), Slurp(dir.Path("b.bin")));
  // A container on standard input, for dump, find and check.
  const std::string container = Slurp(dir.Path("a.bin"));
  TRun dump = RunVelk({"dump", "-"}, container, dir.Dir());
  EXPECT_EQ(dump.Code, 0) << dump.Err;
  EXPECT_EQ(dump.Out, RunVelk({"dump", "a.bin"}, {}, dir.Dir()).Out);
  TRun find = RunVelk({"find", "-", "столица"}, container, dir.Dir());
  // The search ignores case, as "столица" finds "Столица". The hit has no line and column, because
  // it comes from a container.
  EXPECT_EQ(find.Out, "<stdin>: question 1: Столица России?\n");
}

TEST(CliConventions, FindPrintsEachHitOnceWithABoundedExcerpt) {
  TScratch dir;
  std::string longText;
  // Makes 1690 characters before the word that is searched for, so an excerpt cut from the
  // beginning of the text would not contain it.
  for (int i = 0; i < 200; ++i) longText += "слово" + std::to_string(i) + " ";
  Spit(dir.Path("f.yaml"), "test:\n  questions:\n    - type: ordering\n      text: \"" + longText +
                               "кошка\"\n      items: [кошка, собака]\n");
  TRun r = RunVelk({"find", "f.yaml", "кошка"}, {}, dir.Dir());
  EXPECT_EQ(r.Code, 0) << r.Err;
  std::istringstream lines(r.Out);
  std::string line;
  std::set<std::string> seen;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_TRUE(seen.insert(line).second) << line;
    EXPECT_EQ(line.find("f.yaml:3:7: question 1: "), 0u) << line;
    const std::string excerpt = line.substr(std::string("f.yaml:3:7: question 1: ").size());
    // Windows-1251 has one byte for each character, so size() counts characters; in UTF-8 a
    // Cyrillic letter takes two bytes and the limit would come out wrong.
    EXPECT_LE(Utf8ToCp1251(excerpt).size(), 160u) << excerpt;
    EXPECT_NE(excerpt.find("кошка"), std::string::npos) << excerpt;
  }
  EXPECT_EQ(count, 2) << r.Out;  // the text and the item
  TRun none = RunVelk({"find", "f.yaml", "жираф"}, {}, dir.Dir());
  // Finding nothing is told by code 1 alone, as grep does, with both streams empty.
  EXPECT_EQ(none.Code, 1);
  EXPECT_EQ(none.Out, "");
  EXPECT_EQ(none.Err, "");
}

// ---------------------------------------------------------------- progress

TEST(CliProgress, ABarOnATerminalOnlyAndNotWithQuiet) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), kSound);
  // Not a terminal: stderr holds only the summary.
  TRun plain = RunVelk({"selftest", "t.yaml", "--runs", "300"}, {}, dir.Dir());
  // The bar redraws itself with a carriage return, so its absence shows that no bar was drawn.
  EXPECT_EQ(plain.Err.find('\r'), std::string::npos);
  // On a terminal (script gives the command one), a one-line bar that is cleared at the end.
  TRun tty = RunShell("script -qec '\"$VELK\" selftest t.yaml --runs 3000 2>&1 >/dev/null' /dev/null", dir.Dir());
  // The "-e" of script passes on the exit code of the command. Inside, "2>&1 >/dev/null" sends
  // stderr to the terminal first and only then drops stdout; the other way round both would be
  // dropped and no bar would be seen.
  EXPECT_EQ(tty.Code, 0) << tty.Out;
  EXPECT_NE(tty.Out.find("\rvelk selftest: 3000 runs ["), std::string::npos) << tty.Out;
  // Back to the start of the line, then erase to its end: this is how the bar disappears.
  EXPECT_NE(tty.Out.find("\r\033[K"), std::string::npos) << tty.Out;
  TRun quiet = RunShell("script -qec '\"$VELK\" selftest t.yaml --runs 300 --quiet 2>&1 >/dev/null' /dev/null", dir.Dir());
  // A sound test without a summary and without a bar leaves nothing to print, even on a terminal.
  EXPECT_EQ(quiet.Out, "");
}

// ---------------------------------------------------------------- scripts in the source

TEST(CliScripts, AScriptIsPlainTextInTheSourceAndInTheDump) {
  TScratch dir;
  const std::string script =
      "var a, b: Integer;\n"
      "begin\n"
      "  a := Random(5) + 1;\n"
      "  b := a * 2;\n"
      "end.\n";
  std::string indented;
  // Puts 12 spaces before each line, two more than its "script:" key has, as a YAML block needs
  // deeper indentation than its key. The first line break is at 18, so the second line starts at
  // 19. The script has to end with a line break, as the loop moves on from one to the next.
  for (size_t at = 0; at < script.size();) {
    const size_t nl = script.find('\n', at);
    indented += "            " + script.substr(at, nl - at + 1);
    at = nl + 1;
  }
  // The question shows $(a) and accepts $(b), both set by the script: with a = 3 the right answer
  // is 6.
  Spit(dir.Path("s.yaml"), "test:\n  questions:\n    - type: typed\n      text: Удвойте $(a)\n      patterns: [\"$(b)\"]\n"
                           "      modifiers:\n        - type: script\n          script: |\n" + indented);
  ASSERT_EQ(RunVelk({"pack", "s.yaml", "-o", "s.bin", "--payload-only"}, {}, dir.Dir()).Code, 0);
  TRun dump = RunVelk({"dump", "s.bin"}, {}, dir.Dir());
  ASSERT_EQ(dump.Code, 0);
  // The dump must use the block form with the same indentation, not a quoted string with escaped
  // line breaks.
  EXPECT_NE(dump.Out.find("        - type: script\n          script: |\n            var a, b: Integer;\n            begin\n"),
            std::string::npos) << dump.Out;
  // The script runs: every run of selftest answers with the doubled number.
  TRun self = RunVelk({"selftest", "s.bin", "--runs", "10", "--seed", "z"}, {}, dir.Dir());
  EXPECT_EQ(self.Code, 0) << self.Err;
  // Ten runs of a test with one question give ten right answers.
  EXPECT_NE(self.Err.find("10 right answer(s) scored 1"), std::string::npos) << self.Err;
}

}  // namespace
}  // namespace velk::e2e
