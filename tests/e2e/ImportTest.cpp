// velk import and velk export, run as a teacher runs them: a table of small GIFT and Moodle XML
// files, one for each mapping rule and each kind of bad input, with the source and the report each
// must give; the round trip export -> import; and an imported test taken through velk session.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <filesystem>
#include <regex>
#include <sstream>

#include "e2e/CliSupport.h"

namespace velk::e2e {
namespace {

using nlohmann::json;

// One row of the table: Input goes into a file, velk import reads it, and Code, Source and Report
// are what must come back. The rows fill the fields by position, so a new field or a changed order
// touches the whole table. The pointers refer to string literals, which live as long as the
// program, so gtest may copy rows without any question of ownership.
struct TCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and made of
  // letters, digits and underscores. gtest stops at a duplicate or another character when it
  // registers the suite.
  const char* Name;
  // The extension without its dot. It makes the file name in.gift or in.xml, with which the
  // report's lines begin. The stem "in" also turns up in the sources, as the name of the test
  // wherever no single category holds all the questions.
  const char* Ext;
  // The bytes of the file. A plain char pointer carries no length, so a zero byte would end the
  // input early. The two rows that are not UTF-8, gift_error_utf8 and xml_windows1251, use
  // ordinary literals that are closed and reopened after a hex escape: such an escape takes in all
  // hex digits that follow, so \xff directly before an "a" would be read as \xffa.
  const char* Input;
  // The exit code: 0 when at least one question was taken, 2 when nothing was written. A syntax
  // error rejects the whole file, as in gift_error_unclosed, where the good first question is lost
  // too. A question of a kind velk does not have is merely left out and the run still ends with 0,
  // unless no question remains, as in gift_error_nothing.
  int Code;
  // Read just for rows with Code 0, since the others leave no source to check; their value has no
  // effect. It is compared both ways, so a row marked false fails as soon as velk check accepts
  // its source.
  bool CheckClean;     // velk check finds nothing in the source written (the others hold what the input held:
                       // only hidden questions, look-alike items, a text that was one damaged picture)
  const char* Source;  // the "test:" part of the source written
  // Compared as a whole, with the order of the lines and the last newline. The order is not by
  // position: in gift_short_answer the line for 1:59, the "=" of the dropped answer, stands before
  // the one for 1:1. A question gets a "taken" line just when nothing in it was mapped or left
  // out, so a new message for a question also removes its "taken" line and changes the count in
  // the last line.
  const char* Report;  // stderr
};

// Some numbers behind the rows. The range 1..5 becomes its middle (1 + 5) / 2 = 3 with the
// precision (5 - 1) / 2 = 2. The weights 0, 1.5 and 5000 become 1, 2 and 1000. Credits of 50, 50
// and -100 fit lax scoring and are "taken", and so are 33.33333 and 33.33334, whose difference
// counts as rounding; 60, 40, 0 and -50 do not fit and are "mapped". The ID number 7 is kept as
// the code, while questions without one are numbered in file order.
const TCase kCases[] = {
  {"gift_single_choice", "gift",
   R"~(::Capital:: What is the capital of France? {=Paris ~London#No, that is England. ~Berlin}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: What is the capital of France?
      single_choice: true
      options:
        - text: Paris
          right: true
        - London
        - Berlin
)~",
   R"~(in.gift:1:1: left out: multichoice question "Capital": 1 feedback text(s) (velk shows no feedback)
in.gift: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"gift_true_false", "gift",
   R"~(The sun is a star. {T}

The moon is a star. {FALSE#It is not.#Right.}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: The sun is a star.
      single_choice: true
      options:
        - text: Верно
          right: true
        - Неверно
    - type: choice
      code: 2
      text: The moon is a star.
      single_choice: true
      options:
        - Верно
        - text: Неверно
          right: true
)~",
   R"~(in.gift:1:1: taken: truefalse question "The sun is a star." as choice
in.gift:3:1: left out: truefalse question "The moon is a star.": 2 feedback text(s) (velk shows no feedback)
in.gift: 2 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"gift_multiple_exact", "gift",
   R"~(Which are primes? {~%50%2 ~%50%3 ~%-100%4}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      model: lax
      text: Which are primes?
      options:
        - text: 2
          right: true
        - text: 3
          right: true
        - 4
)~",
   R"~(in.gift:1:1: taken: multichoice question "Which are primes?" as choice
in.gift: 1 question(s) taken (0 of them with something mapped or left out), 0 left out
)~"},
  {"gift_multiple_mapped", "gift",
   R"~(Which are even? {~%60%2 ~%40%4 ~5 ~%-50%7}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      model: lax
      text: Which are even?
      options:
        - text: 2
          right: true
        - text: 4
          right: true
        - 5
        - 7
)~",
   R"~(in.gift:1:1: mapped: multichoice question "Which are even?": several answers: Moodle adds up the credits of the chosen options (60%, 40%, 0%, -50%); velk's lax scoring gives the share of the right options chosen, and nothing once a wrong one is chosen
in.gift: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"gift_several_right", "gift",
   R"~(Pick the vowels. {=a =e ~b}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      model: lax
      text: Pick the vowels.
      options:
        - text: a
          right: true
        - text: e
          right: true
        - b
)~",
   R"~(in.gift:1:1: mapped: multichoice question "Pick the vowels.": several answers: Moodle adds up the credits of the chosen options (100%, 100%, 0%); velk's lax scoring gives the share of the right options chosen, and nothing once a wrong one is chosen
in.gift: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"gift_short_answer", "gift",
   R"~(Who wrote Hamlet? {=%50%Shakespeare* =William Shakespeare =%0%Marlowe}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: typed
      code: 1
      text: Who wrote Hamlet?
      patterns:
        - William Shakespeare
        - text: Shakespeare*
          quality: 0.5
)~",
   R"~(in.gift:1:59: left out: shortanswer question "Who wrote Hamlet?": the answer "Marlowe" of 0% (it gives no credit; velk scores such answers 0 without it)
in.gift:1:1: mapped: shortanswer question "Who wrote Hamlet?": the answers are put in falling order of credit (velk takes the first pattern that matches)
in.gift: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"gift_numerical", "gift",
   R"~(Pi? {#3.14:0.005}

A number from 1 to 5? {#1..5}

When? {#=1945:0 =%50%1945:2#close ~%0%1900}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: typed
      code: 1
      text: Pi?
      patterns:
        - text: 3.14
          precision: 0.005
    - type: typed
      code: 2
      text: A number from 1 to 5?
      patterns:
        - text: 3
          precision: 2
    - type: typed
      code: 3
      text: When?
      patterns:
        - 1945
        - text: 1945
          quality: 0.5
          precision: 2
)~",
   R"~(in.gift:1:1: taken: numerical question "Pi?" as typed
in.gift:3:1: taken: numerical question "A number from 1 to 5?" as typed
in.gift:5:39: left out: numerical question "When?": the answer "1900" of 0% (it gives no credit)
in.gift:5:1: left out: numerical question "When?": 1 feedback text(s) (velk shows no feedback)
in.gift: 3 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"gift_matching", "gift",
   R"~(Pair them. {=cat -> Katze =dog -> Hund = -> Maus}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: matching
      code: 1
      model: lax
      text: Pair them.
      pairs:
        - left: cat
          right: Katze
        - left: dog
          right: Hund
      extra:
        - Maus
)~",
   R"~(in.gift:1:1: mapped: matching question "Pair them.": partial credit: Moodle gives each right pair its share and a wrong pair nothing; velk's lax scoring also takes a share away for each wrong pair (never below 0)
in.gift: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"gift_missing_word", "gift",
   R"~(Moodle costs {~lots of money =nothing ~a small amount} to download.
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: Moodle costs _____ to download.
      single_choice: true
      options:
        - lots of money
        - text: nothing
          right: true
        - a small amount
)~",
   R"~(in.gift:1:1: taken: multichoice question "Moodle costs _____ to download." as choice
in.gift: 1 question(s) taken (0 of them with something mapped or left out), 0 left out
)~"},
  {"gift_name_as_text", "gift",
   R"~(::What is 2+2?:: {=4 ~5}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: What is 2+2?
      single_choice: true
      options:
        - text: 4
          right: true
        - 5
)~",
   R"~(in.gift:1:1: mapped: multichoice question "What is 2+2?": the question has no text; its name is the text
in.gift: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"gift_categories", "gift",
   R"~($CATEGORY: $course$/top/Math

One {=1 ~2}

$CATEGORY: $course$/top/Math/Alge//bra

Two {=2 ~3}

$CATEGORY: Math/Geometry
Three {=3 ~4}
)~",
   0, true,
   R"~(test:
  name: Math
  sections:
    - name: Alge/bra
      questions:
        - type: choice
          code: 2
          text: Two
          single_choice: true
          options:
            - text: 2
              right: true
            - 3
    - name: Geometry
      questions:
        - type: choice
          code: 3
          text: Three
          single_choice: true
          options:
            - text: 3
              right: true
            - 4
  questions:
    - type: choice
      code: 1
      text: One
      single_choice: true
      options:
        - text: 1
          right: true
        - 2
)~",
   R"~(in.gift:3:1: taken: multichoice question "One" as choice
in.gift:7:1: taken: multichoice question "Two" as choice
in.gift:10:1: taken: multichoice question "Three" as choice
in.gift: 3 question(s) taken (0 of them with something mapped or left out), 0 left out
)~"},
  {"gift_escapes", "gift",
   R"~(Write \{x\} \= 1\: a \~ b \# c \\ d\nnew line {=a\=b ~c\~d ~e\#f}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: |-
        Write {x} = 1: a ~ b # c \ d
        new line
      single_choice: true
      options:
        - text: a=b
          right: true
        - c~d
        - e#f
)~",
   R"~(in.gift:1:1: taken: multichoice question "Write {x} = 1: a ~ b # c \ d new line" as choice
in.gift: 1 question(s) taken (0 of them with something mapped or left out), 0 left out
)~"},
  {"gift_comments", "gift",
   R"~(// first comment
Q1 {=a ~b}
// a comment inside

   // indented comment

Q2 http://example.org/x//y {=c ~d}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: Q1
      single_choice: true
      options:
        - text: a
          right: true
        - b
    - type: choice
      code: 2
      text: Q2 http://example.org/x//y
      single_choice: true
      options:
        - text: c
          right: true
        - d
)~",
   R"~(in.gift:2:1: taken: multichoice question "Q1" as choice
in.gift:7:1: taken: multichoice question "Q2 http://example.org/x//y" as choice
in.gift: 2 question(s) taken (0 of them with something mapped or left out), 0 left out
)~"},
  {"gift_formats", "gift",
   R"~([html]<p>Bold <b>move</b> &amp;&nbsp;&nbsp;more<br>second</p>{=<i>yes</i> ~no}

[markdown]**Strong** and `code` and [a link](http://x).
next line{=y ~n}

[plain]<b>not a tag</b>
line{=p ~q}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: |-
        Bold move &  more
        second
      single_choice: true
      options:
        - text: yes
          right: true
        - no
    - type: choice
      code: 2
      text: Strong and code and a link. next line
      single_choice: true
      options:
        - text: y
          right: true
        - n
    - type: choice
      code: 3
      text: |-
        <b>not a tag</b>
        line
      single_choice: true
      options:
        - text: p
          right: true
        - q
)~",
   R"~(in.gift:1:1: taken: multichoice question "Bold move & more second" as choice
in.gift:3:1: taken: multichoice question "Strong and code and a link. next line" as choice
in.gift:6:1: taken: multichoice question "<b>not a tag</b> line" as choice
in.gift: 3 question(s) taken (0 of them with something mapped or left out), 0 left out
)~"},
  {"gift_left_out", "gift",
   R"~(::Essay:: Tell about you. {}

Only a description.

A choice {=x ~y}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: A choice
      single_choice: true
      options:
        - text: x
          right: true
        - y
)~",
   R"~(in.gift:1:1: left out: essay question "Essay": velk has no question for free-text answers
in.gift:3:1: left out: description question "Only a description.": a text without answers (a description) holds no question
in.gift:5:1: taken: multichoice question "A choice" as choice
in.gift: 1 question(s) taken (0 of them with something mapped or left out), 2 left out
)~"},
  {"gift_characters", "gift",
   R"~(Is π ≤ 4 × 1? {T}
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: Is ? <= 4 x 1?
      single_choice: true
      options:
        - text: Верно
          right: true
        - Неверно
)~",
   R"~(in.gift:1:1: mapped: truefalse question "Is π ≤ 4 × 1?": the character "π" has no Windows-1251 form; written as "?"
in.gift:1:1: mapped: truefalse question "Is π ≤ 4 × 1?": the character "≤" has no Windows-1251 form; written as "<="
in.gift:1:1: mapped: truefalse question "Is π ≤ 4 × 1?": the character "×" has no Windows-1251 form; written as "x"
in.gift: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"gift_error_unclosed", "gift",
   R"~(Q1 {=a ~b}

Q2 is {=a
~b

Q3 {=c}
)~",
   2, true,
   R"~()~",
   R"~(in.gift:3:7: the answers opened here by "{" are never closed by "}" (a blank line ends a question)
)~"},
  {"gift_error_answer_start", "gift",
   R"~(Q {a =b ~c}
)~",
   2, true,
   R"~()~",
   R"~(in.gift:1:4: an answer starts with "=" (right) or "~" (wrong); write \= or \~ for the character itself
)~"},
  {"gift_error_weight", "gift",
   R"~(Q {~%abc%a =b}
)~",
   2, true,
   R"~()~",
   R"~(in.gift:1:6: the weight "abc" is not a percentage from -100 to 100
)~"},
  {"gift_error_two_blocks", "gift",
   R"~(Q {=a ~b} and {=c}
)~",
   2, true,
   R"~()~",
   R"~(in.gift:1:15: a second set of answers in one question (GIFT has one)
)~"},
  {"gift_error_number", "gift",
   R"~(Q {#abc}
)~",
   2, true,
   R"~()~",
   R"~(in.gift:1:5: "abc" is not a number
)~"},
  {"gift_error_matching", "gift",
   R"~(Q {=a -> b ~c}
)~",
   2, true,
   R"~()~",
   R"~(in.gift:1:12: every answer of a matching question is a pair "=left -> right"
)~"},
  {"gift_error_utf8", "gift",
   "Q\xff"" {=a ~b}\n"
      "",
   2, true,
   R"~()~",
   R"~(in.gift:1:2: the file is not UTF-8 text; save it as UTF-8
)~"},
  {"gift_error_nothing", "gift",
   R"~(Essay {}
)~",
   2, true,
   R"~()~",
   R"~(in.gift:1:1: left out: essay question "Essay": velk has no question for free-text answers
in.gift: no question could be imported; nothing was written
)~"},
  {"xml_single_choice", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="multichoice">
<name><text>Capital</text></name>
<questiontext format="html"><text><![CDATA[<p>The capital of <b>France</b>?</p>]]></text></questiontext>
<defaultgrade>3</defaultgrade><penalty>0</penalty><hidden>1</hidden><idnumber>7</idnumber>
<single>true</single><shuffleanswers>1</shuffleanswers>
<answer fraction="100" format="html"><text>Paris</text></answer>
<answer fraction="-50" format="html"><text>Lyon</text></answer>
<tags><tag><text>geo</text></tag><tag><text>two words</text></tag><tag><text>geo</text></tag></tags>
</question>
</quiz>
)~",
   0, false,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 7
      weight: 3
      disabled: true
      labels: [geo]
      text: The capital of France?
      single_choice: true
      options:
        - text: Paris
          right: true
        - Lyon
      modifiers:
        - type: shuffle
)~",
   R"~(in.xml:10:34: left out: multichoice question "Capital": the tag "two words" (a velk label has no spaces and none of ( ) * - ? |)
in.xml: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"xml_single_partial", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="multichoice">
<questiontext format="html"><text>Best?</text></questiontext>
<single>true</single>
<answer fraction="100"><text>a</text></answer>
<answer fraction="50"><text>b</text></answer>
<answer fraction="0"><text>c</text></answer>
</question>
</quiz>
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: Best?
      single_choice: true
      options:
        - text: a
          right: true
        - b
        - c
)~",
   R"~(in.xml:3:1: mapped: multichoice question "Best?": one answer, and several options give credit ("a" 100%, "b" 50%); velk's single choice has one right option, "a", and counts the others as wrong
in.xml: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"xml_multiple", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="multichoice">
<questiontext format="html"><text>Primes?</text></questiontext>
<single>false</single>
<answer fraction="33.33333"><text>2</text></answer>
<answer fraction="33.33333"><text>3</text></answer>
<answer fraction="33.33334"><text>5</text></answer>
<answer fraction="-100"><text>4</text></answer>
</question>
<question type="multichoice">
<questiontext format="html"><text>One right, as check boxes</text></questiontext>
<single>false</single>
<answer fraction="100"><text>x</text></answer>
<answer fraction="-100"><text>y</text></answer>
</question>
</quiz>
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      model: lax
      text: Primes?
      options:
        - text: 2
          right: true
        - text: 3
          right: true
        - text: 5
          right: true
        - 4
    - type: choice
      code: 2
      model: lax
      text: One right, as check boxes
      options:
        - text: x
          right: true
        - y
      modifiers:
        - type: no_single_choice_hint
)~",
   R"~(in.xml:3:1: taken: multichoice question "Primes?" as choice
in.xml:11:1: taken: multichoice question "One right, as check boxes" as choice
in.xml: 2 question(s) taken (0 of them with something mapped or left out), 0 left out
)~"},
  {"xml_true_false", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="truefalse">
<questiontext format="moodle_auto_format"><text>Water is wet.</text></questiontext>
<answer fraction="100"><text>true</text><feedback><text>Yes</text></feedback></answer>
<answer fraction="0"><text>false</text><feedback><text></text></feedback></answer>
</question>
</quiz>
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: Water is wet.
      single_choice: true
      options:
        - text: Верно
          right: true
        - Неверно
)~",
   R"~(in.xml:3:1: left out: truefalse question "Water is wet.": 1 feedback text(s) (velk shows no feedback)
in.xml: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"xml_short_answer", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="shortanswer">
<questiontext format="plain_text"><text>Type it</text></questiontext>
<usecase>1</usecase>
<answer fraction="100"><text>Paris</text></answer>
<answer fraction="90"><text>Par*</text></answer>
<answer fraction="80"><text>2\*3</text></answer>
<answer fraction="70"><text>a?b*</text></answer>
<answer fraction="60"><text>7 days</text></answer>
</question>
</quiz>
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: typed
      code: 1
      text: Type it
      patterns:
        - text: Paris
          case_sensitive: true
        - text: Par*
          quality: 0.9
          case_sensitive: true
        - text: 2*3
          quality: 0.8
          case_sensitive: true
          wildcards: false
        - regexp: a\?b.*
          quality: 0.7
          case_sensitive: true
        - text: 7 days
          quality: 0.6
          case_sensitive: true
          numbers: false
)~",
   R"~(in.xml:3:1: taken: shortanswer question "Type it" as typed
in.xml: 1 question(s) taken (0 of them with something mapped or left out), 0 left out
)~"},
  {"xml_numerical", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="numerical">
<questiontext format="html"><text>g?</text></questiontext>
<answer fraction="100"><text>9.81</text><tolerance>0.01</tolerance></answer>
<answer fraction="50"><text>1e1</text><tolerance>1</tolerance></answer>
<answer fraction="0"><text>*</text></answer>
<units><unit><multiplier>1</multiplier><unit_name>m/s2</unit_name></unit></units>
</question>
</quiz>
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: typed
      code: 1
      text: g?
      patterns:
        - text: 9.81
          precision: 0.01
        - text: 10
          quality: 0.5
          precision: 1
)~",
   R"~(in.xml:7:1: left out: numerical question "g?": the answer "*" (any other number) of 0%
in.xml:8:1: left out: numerical question "g?": the units (velk compares the number alone)
in.xml: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"xml_matching", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="matching">
<questiontext format="html"><text>Match</text></questiontext>
<subquestion format="html"><text><![CDATA[<p>one</p>]]></text><answer><text>1</text></answer></subquestion>
<subquestion format="html"><text>uno</text><answer><text>1</text></answer></subquestion>
<subquestion format="html"><text>two</text><answer><text>2</text></answer></subquestion>
<subquestion format="html"><text></text><answer><text>3</text></answer></subquestion>
</question>
</quiz>
)~",
   0, false,
   R"~(test:
  name: in
  questions:
    - type: matching
      code: 1
      model: lax
      text: Match
      pairs:
        - left: one
          right: 1
        - left: uno
          right: 1
        - left: two
          right: 2
      extra:
        - 3
)~",
   R"~(in.xml:6:52: mapped: matching question "Match": the right item "1" belongs to several left items; velk shows it once for each of them
in.xml:3:1: mapped: matching question "Match": partial credit: Moodle gives each right pair its share and a wrong pair nothing; velk's lax scoring also takes a share away for each wrong pair (never below 0)
in.xml: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"xml_ordering", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="ordering">
<questiontext format="html"><text>Order</text></questiontext>
<selecttype>RANDOM</selecttype><selectcount>2</selectcount>
<gradingtype>ALL_OR_NOTHING</gradingtype>
<answer fraction="3"><text>c</text></answer>
<answer fraction="1"><text>a</text></answer>
<answer fraction="2"><text>b</text></answer>
</question>
<question type="ordering">
<questiontext format="html"><text>Order 2</text></questiontext>
<selecttype>2</selecttype><selectcount>2</selectcount>
<gradingtype>1</gradingtype>
<answer fraction="1"><text>x</text></answer>
<answer fraction="2"><text>y</text></answer>
<answer fraction="3"><text>z</text></answer>
</question>
</quiz>
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: ordering
      code: 1
      text: Order
      items:
        - a
        - b
        - c
      items_used: 2
    - type: ordering
      code: 2
      model: lax
      text: Order 2
      items:
        - x
        - y
        - z
      items_used: 2
)~",
   R"~(in.xml:3:1: taken: ordering question "Order" as ordering
in.xml:11:1: mapped: ordering question "Order 2": the grading RELATIVE_NEXT_EXCLUDE_LAST is velk's lax scoring (by how many items are placed and how well their order agrees with the right one)
in.xml:11:1: mapped: ordering question "Order 2": a contiguous run of 2 items: velk draws any 2 items, kept in their order
in.xml: 2 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"xml_categories", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="category"><category><text>$course$/top/Bank</text></category></question>
<question type="truefalse"><questiontext><text>A</text></questiontext><answer fraction="100"><text>true</text></answer><answer fraction="0"><text>false</text></answer></question>
<question type="category"><category><text>$course$/top/Bank/Sub//part/Deep</text></category></question>
<question type="truefalse"><questiontext><text>B</text></questiontext><answer fraction="0"><text>true</text></answer><answer fraction="100"><text>false</text></answer></question>
<question type="category"><category><text>$course$/top/Other</text></category></question>
<question type="truefalse"><questiontext><text>C</text></questiontext><answer fraction="100"><text>true</text></answer><answer fraction="0"><text>false</text></answer></question>
</quiz>
)~",
   0, true,
   R"~(test:
  name: in
  sections:
    - name: Bank
      sections:
        - name: Sub/part
          sections:
            - name: Deep
              questions:
                - type: choice
                  code: 2
                  text: B
                  single_choice: true
                  options:
                    - Верно
                    - text: Неверно
                      right: true
      questions:
        - type: choice
          code: 1
          text: A
          single_choice: true
          options:
            - text: Верно
              right: true
            - Неверно
    - name: Other
      questions:
        - type: choice
          code: 3
          text: C
          single_choice: true
          options:
            - text: Верно
              right: true
            - Неверно
)~",
   R"~(in.xml:4:1: taken: truefalse question "A" as choice
in.xml:6:1: taken: truefalse question "B" as choice
in.xml:8:1: taken: truefalse question "C" as choice
in.xml: 3 question(s) taken (0 of them with something mapped or left out), 0 left out
)~"},
  {"xml_pictures", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="multichoice">
<questiontext format="html"><text><![CDATA[Look: <img src="@@PLUGINFILE@@/sub/dot%201.png" alt="a dot"> <img src="@@PLUGINFILE@@/anim.gif"> <img src="https://example.org/x.png"> <img src="@@PLUGINFILE@@/missing.png"> <img src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC">]]></text>
<file name="dot 1.png" path="/sub/" encoding="base64">iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC</file>
<file name="anim.gif" path="/" encoding="base64">R0lGODlhAQABAAAAACw=</file>
</questiontext>
<single>true</single>
<answer fraction="100" format="html"><text><![CDATA[<img src="@@PLUGINFILE@@/opt.png">]]></text><file name="opt.png" encoding="base64">iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC</file></answer>
<answer fraction="0"><text>none</text></answer>
</question>
</quiz>
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text:
        - text: "Look: "
        - picture: in-pictures/picture-001.png
        - text: " "
        - picture: in-pictures/picture-002.png
      single_choice: true
      options:
        - text:
            - picture: in-pictures/picture-003.png
          right: true
        - none
)~",
   R"~(in.xml:4:29: left out: multichoice question "Look:": the picture "@@PLUGINFILE@@/anim.gif": neither PNG nor JPEG (velk shows these two)
in.xml:4:29: left out: multichoice question "Look:": the picture "https://example.org/x.png": a picture on the web is not fetched
in.xml:4:29: left out: multichoice question "Look:": the picture "@@PLUGINFILE@@/missing.png": no file of the question holds it
in.xml: 1 question(s) taken (1 of them with something mapped or left out), 0 left out; 3 picture(s) in in-pictures
)~"},
  {"xml_left_out", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="essay"><questiontext><text>Tell</text></questiontext></question>
<question type="description"><questiontext><text>Read this</text></questiontext></question>
<question type="multianswer"><questiontext><text>{1:SA:=x}</text></questiontext></question>
<question type="ddwtos"><questiontext><text>drag</text></questiontext></question>
<question type="calculated"><questiontext><text>{a}+{b}</text></questiontext></question>
<question type="random"><questiontext><text>0</text></questiontext></question>
<question type="stack"><questiontext><text>s</text></questiontext></question>
<question type="truefalse"><questiontext><text>Kept</text></questiontext><answer fraction="100"><text>true</text></answer><answer fraction="0"><text>false</text></answer></question>
</quiz>
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: Kept
      single_choice: true
      options:
        - text: Верно
          right: true
        - Неверно
)~",
   R"~(in.xml:3:1: left out: essay question "Tell": velk has no question for free-text answers
in.xml:4:1: left out: description question "Read this": a description holds no question
in.xml:5:1: left out: multianswer question "{1:SA:=x}": embedded answers (Cloze) have no velk form
in.xml:6:1: left out: ddwtos question "drag": drag-and-drop and select-missing-word questions have no velk form
in.xml:7:1: left out: calculated question "{a}+{b}": calculated questions (formulas with wildcards) have no velk form
in.xml:8:1: left out: random question "0": Moodle draws random questions from a category; velk draws through its profile
in.xml:9:1: left out: stack question "s": unknown question type "stack"
in.xml:10:1: taken: truefalse question "Kept" as choice
in.xml: 1 question(s) taken (0 of them with something mapped or left out), 7 left out
)~"},
  {"xml_windows1251", "xml",
   "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
      "<quiz><question type=\"truefalse\"><questiontext><text>\xcc""\xee""\xf1""\xea""\xe2""\xe0"" \x97"" \xf1""\xf2""\xee""\xeb""\xe8""\xf6""\xe0""?</text></questiontext><answer fraction=\"100\"><text>true</text></answer><answer fraction=\"0\"><text>false</text></answer></question></quiz>\n"
      "",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: Москва — столица?
      single_choice: true
      options:
        - text: Верно
          right: true
        - Неверно
)~",
   R"~(in.xml:2:7: taken: truefalse question "Москва — столица?" as choice
in.xml: 1 question(s) taken (0 of them with something mapped or left out), 0 left out
)~"},
  {"xml_weights", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="truefalse"><questiontext><text>w0</text></questiontext><defaultgrade>0</defaultgrade><answer fraction="100"><text>true</text></answer></question>
<question type="truefalse"><questiontext><text>w1</text></questiontext><defaultgrade>1.5</defaultgrade><answer fraction="100"><text>true</text></answer></question>
<question type="truefalse"><questiontext><text>w2</text></questiontext><defaultgrade>5000</defaultgrade><penalty>0.1</penalty><answer fraction="100"><text>true</text></answer></question>
<question type="truefalse"><questiontext><text>w3</text></questiontext><idnumber>abc</idnumber><answer fraction="100"><text>true</text></answer></question>
</quiz>
)~",
   0, true,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: w0
      single_choice: true
      options:
        - text: Верно
          right: true
        - Неверно
    - type: choice
      code: 2
      weight: 2
      text: w1
      single_choice: true
      options:
        - text: Верно
          right: true
        - Неверно
    - type: choice
      code: 3
      weight: 1000
      text: w2
      single_choice: true
      options:
        - text: Верно
          right: true
        - Неверно
    - type: choice
      code: 4
      text: w3
      single_choice: true
      options:
        - text: Верно
          right: true
        - Неверно
)~",
   R"~(in.xml:3:1: mapped: truefalse question "w0": the weight 0 is 1 (velk weighs a question by a whole number from 1 to 1000)
in.xml:4:1: mapped: truefalse question "w1": the weight 1.5 is 2 (velk weighs a question by a whole number from 1 to 1000)
in.xml:5:1: mapped: truefalse question "w2": the weight 5000 is 1000 (velk weighs a question by a whole number from 1 to 1000)
in.xml:6:1: left out: truefalse question "w3": the ID number "abc" (velk's codes are whole numbers above 0, each used once)
in.xml:5:1: left out: the penalties for further tries of 1 question(s) (a velk student answers each question once)
in.xml: 4 question(s) taken (4 of them with something mapped or left out), 0 left out
)~"},
  {"xml_error_not_well_formed", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="truefalse"><questiontext><text>x</questiontext></question>
</quiz>
)~",
   2, true,
   R"~()~",
   R"~(in.xml:3:51: the XML is not well formed: mismatched tag
)~"},
  {"xml_error_doctype", "xml",
   R"~(<?xml version="1.0"?>
<!DOCTYPE quiz [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>
<quiz><question type="truefalse"><questiontext><text>&b;</text></questiontext></question></quiz>
)~",
   2, true,
   R"~()~",
   R"~(in.xml:2:16: a document type declaration is not allowed in Moodle XML
)~"},
  {"xml_error_root", "xml",
   R"~(<?xml version="1.0"?>
<html><body/></html>
)~",
   2, true,
   R"~()~",
   R"~(in.xml:2:1: not Moodle XML: the document is <html>, not <quiz>
)~"},
  {"xml_error_no_type", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question><name><text>x</text></name></question>
</quiz>
)~",
   2, true,
   R"~()~",
   R"~(in.xml:3:1: a <question> without its type (type="multichoice" and the like)
)~"},
  {"xml_error_fraction", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="multichoice"><questiontext><text>q</text></questiontext>
<answer fraction="lots"><text>a</text></answer></question>
</quiz>
)~",
   2, true,
   R"~()~",
   R"~(in.xml:4:1: the fraction "lots" is not a number
)~"},
  {"xml_damaged_picture", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<question type="multichoice"><questiontext format="html"><text><![CDATA[<img src="@@PLUGINFILE@@/a.png">]]></text><file name="a.png" encoding="base64">!!!notbase64</file></questiontext><answer fraction="100"><text>a</text></answer><answer fraction="0"><text>b</text></answer></question>
</quiz>
)~",
   0, false,
   R"~(test:
  name: in
  questions:
    - type: choice
      code: 1
      text: ""
      single_choice: true
      options:
        - text: a
          right: true
        - b
)~",
   R"~(in.xml:3:58: left out: multichoice question "": the picture "@@PLUGINFILE@@/a.png": the base64 data of its file is damaged
in.xml: 1 question(s) taken (1 of them with something mapped or left out), 0 left out
)~"},
  {"xml_error_deep", "xml",
   R"~(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></quiz>
)~",
   2, true,
   R"~()~",
   R"~(in.xml:3:190: the elements are nested more than 64 deep
)~"},
};

// The part of a source from "test:" up to the profile.
std::string TestPart(const std::string& source) {
  // Both searches start at the top and take the first hit. This relies on velk writing the test
  // before the profile, and on no name or question text in front of the real marker holding
  // "profile:", which would cut the part short. Keep both words out of the texts of new rows.
  const size_t b = source.find("test:"), e = source.find("profile:");
  // Empty output has neither marker and gives an empty string, which is what the failing rows
  // state as their Source. For a row that should succeed, a lost marker shows up as a mismatch
  // with its text.
  if (b == std::string::npos || e == std::string::npos) return {};
  // The end is left out, so the part stops right before "profile:" and keeps the newline of its
  // last line. That is why the expected sources in the table end with a newline.
  return source.substr(b, e - b);
}

// Has no state of its own; it just ties the row type to the parameterized test, so whatever a row
// needs is set up in the test body.
class ImportTable : public ::testing::TestWithParam<TCase> {};

// Imports one row's file and compares exit code, source and report, then has velk check read the
// source that came out. Without -o the source goes to stdout and the report to stderr, so the two
// can be compared apart. The comparisons are EXPECTs, so one run shows all the differences of a
// row together.
TEST_P(ImportTable, WritesTheSourceAndTheReport) {
  const TCase& c = GetParam();
  // A directory for this row alone, because an import may also write files: xml_pictures makes the
  // folder in-pictures. In a shared directory one row could meet the files of another.
  TScratch dir;
  // A bare name, used with the scratch directory as the working directory. An absolute path would
  // put a changing directory name into the report, and the expected text could not match.
  const std::string in = std::string("in.") + c.Ext;
  Spit(dir.Path(in), c.Input);
  const TRun r = RunVelk({"import", in}, {}, dir.Dir());
  // The report is added to the message because an unexpected code is nearly always explained
  // there; the same is done with the exit codes in the tests below.
  EXPECT_EQ(r.Code, c.Code) << r.Err;
  // A comparison of text, not of parsed YAML, so quoting, key order and the short form of a wrong
  // option ("- London") count as well. It also pins how categories become sections: in
  // gift_categories everything lies under Math, so Math names the test and the rest are its
  // sections. In xml_categories Bank and Other stand side by side, so both become sections and the
  // name stays "in".
  EXPECT_EQ(TestPart(r.Out), c.Source);
  EXPECT_EQ(r.Err, c.Report);
  // The comparison of the test part is not enough for a failed import, since output without the
  // two markers also comes out of TestPart as an empty string. Here stdout itself must be empty: a
  // teacher who redirects it must not be left with half a source.
  if (c.Code != 0) {
    EXPECT_EQ(r.Out, "");
    return;
  }
  // The source is put beside the input on purpose. Its picture paths, such as
  // in-pictures/picture-001.png, are relative, and the check has to find the files the import has
  // just written there.
  Spit(dir.Path("out.yaml"), r.Out);
  const TRun check = RunVelk({"check", "out.yaml", "--quiet"}, {}, dir.Dir());
  // Two truth values are compared, so a row marked false demands that the check objects. Those
  // rows are xml_single_choice, whose one question is hidden, xml_matching, where the right item
  // "1" appears twice, and xml_damaged_picture, whose question text is empty once the picture is
  // gone.
  EXPECT_EQ(check.Code == 0, c.CheckClean) << check.Err;
}

// Makes one test for each row, named after it, for instance
// Cases/ImportTable.WritesTheSourceAndTheReport/gift_numerical, so a single row can be run with a
// gtest filter. Without the name function the tests would carry bare indexes, which shift when a
// row is inserted.
INSTANTIATE_TEST_SUITE_P(Cases, ImportTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& i) { return std::string(i.param.Name); });

// A 1x1 PNG.
const char kPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
    "\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00"
    "\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

const char kRoundTrip[] = R"(title: Round trip
test:
  name: Bank
  sections:
    - name: Geo
      questions:
        - type: choice
          code: 5
          weight: 3
          disabled: true
          labels: [geo, capitals]
          single_choice: true
          text: [{text: "Which  city is shown?  "}, {newline: true}, {picture: dot.png}, " <b>&amp;</b>"]
          options: [{text: Paris, right: true}, {text: [{picture: dot.png}]}, Berlin]
          modifiers: [{type: shuffle}]
        - type: choice
          model: lax
          text: Primes?
          options: [{text: "2", right: true}, {text: "3", right: true}, "4", {text: "5", right: true}]
        - type: choice
          model: lax
          text: Check boxes with one right option
          options: [{text: x, right: true}, y]
          modifiers: [{type: no_single_choice_hint}]
        - type: typed
          text: Capital?
          patterns:
            - {text: Paris, case_sensitive: true}
            - {text: "Par*", quality: 0.5, case_sensitive: true}
            - {text: "2*3", quality: 0.25, case_sensitive: true, wildcards: false}
            - {text: "7 days", quality: 0.125, case_sensitive: true, numbers: false}
        - type: typed
          text: g?
          patterns: [{text: "9.81", precision: "0.01"}, {text: "10", quality: 0.5, precision: "1"}]
    - name: Sub/part
      questions:
        - type: ordering
          text: In order
          items: [a, b, c, d]
          items_used: 3
        - type: matching
          model: lax
          text: Pairs
          pairs: [{left: cat, right: Katze}, {left: dog, right: Hund}]
          extra: [Maus]
  questions:
    - type: choice
      single_choice: true
      text: "Two\nlines"
      options: [{text: "yes", right: true}, "no"]
)";

// Picture file names differ between dump and import; what they hold must not.
std::string WithoutPictureFolders(const std::string& source) {
  // Drops the folder and keeps the file name: "back-pictures/picture-001.png" becomes
  // "picture-001.png". The class holds no slash or space, so the match cannot reach back past one
  // path part into the YAML around it. Since the names stay, both sources must still number their
  // pictures in the same order.
  return std::regex_replace(source, std::regex("[A-Za-z0-9_.-]*pictures/"), "");
}

// Goes two ways from the same source and compares the ends. One way is export to Moodle XML and
// import again, the other is pack and dump. The source as written cannot be compared directly,
// because it uses the short YAML forms and leaves out most codes, while velk writes its own layout
// with the codes filled in.
TEST(ImportExport, ExportThenImportGivesBackTheQuestions) {
  TScratch dir;
  // The length is given because the picture holds zero bytes: made from the pointer alone, the
  // string would end after the first 8 bytes. The 1 taken off is the zero that the compiler puts
  // after a literal, which is not part of the PNG.
  Spit(dir.Path("dot.png"), std::string(kPng, sizeof kPng - 1));
  // Must lie in the same directory as dot.png, which it names by a relative path.
  Spit(dir.Path("bank.yaml"), kRoundTrip);
  const TRun exported = RunVelk({"export", "bank.yaml", "-o", "bank.xml"}, {}, dir.Dir());
  ASSERT_EQ(exported.Code, 0) << exported.Err;
  // Every question maps both ways but matching, whose scoring Moodle gives differently.
  EXPECT_NE(exported.Err.find("bank.yaml: 8 question(s) exported (1 of them with something mapped or left out), 0 left out; "
                              "written to bank.xml"),
            std::string::npos)
      << exported.Err;
  // The number 11 is a code, not a position. The first question has the code 5 and the rest have
  // none, so they count on from there: 6 to 9 for the others in Geo, 10 for the ordering question
  // and 11 for the matching one. A question added before it changes this number.
  EXPECT_NE(exported.Err.find(": mapped: question 11: velk's lax scoring"), std::string::npos) << exported.Err;
  const std::string xml = Slurp(dir.Path("bank.xml"));
  // A single slash separates Moodle's categories, so the one inside the name "Sub/part" has to be
  // doubled. Written plainly, it would come back as a section Sub with a section "part" inside it,
  // and the comparison at the end would fail.
  EXPECT_NE(xml.find("<category><text>$course$/top/Bank/Sub//part</text></category>"), std::string::npos);
  // The picture travels inside the XML as base64 under a new name; "dot.png" is not kept. This is
  // why the imported files are looked up by their number further down.
  EXPECT_NE(xml.find("<file name=\"picture-1.png\" path=\"/\" encoding=\"base64\">"), std::string::npos);

  // With -o the picture folder takes its name from the output file, so the pictures land in
  // back-pictures and not in a folder named after bank.xml.
  const TRun imported = RunVelk({"import", "bank.xml", "-o", "back.yaml"}, {}, dir.Dir());
  ASSERT_EQ(imported.Code, 0) << imported.Err;
  // The canonical form of the original: packed and dumped.
  ASSERT_EQ(RunVelk({"pack", "bank.yaml", "-o", "bank.velk", "--payload-only"}, {}, dir.Dir()).Code, 0);
  // The dump runs in a folder of its own, so that what it writes cannot mix with the files of the
  // import or replace them. The package is then one level up, hence the path ../bank.velk.
  std::filesystem::create_directory(dir.Path("dump"));
  const TRun dumped = RunVelk({"dump", "../bank.velk", "-o", "."}, {}, dir.Path("dump"));
  ASSERT_EQ(dumped.Code, 0) << dumped.Err;
  // Only the test part is compared; the title and the profile are outside what this test claims
  // about the round trip. The dumped source is read from stdout, the imported one from the file
  // named with -o.
  EXPECT_EQ(WithoutPictureFolders(TestPart(Slurp(dir.Path("back.yaml")))), WithoutPictureFolders(TestPart(dumped.Out)));
  // The source uses dot.png twice, in the text of the first question and in one of its options.
  // The import writes a file for each use, even though the contents are equal, and both must be
  // the original byte for byte.
  for (const char* p : {"picture-001.png", "picture-002.png"})
    EXPECT_EQ(Slurp(dir.Path(std::string("back-pictures/") + p)), std::string(kPng, sizeof kPng - 1)) << p;
  // The first question is hidden and the check still passes, because other questions remain to be
  // asked. It is a test made up of hidden questions alone that the check rejects, as the table's
  // xml_single_choice shows.
  EXPECT_EQ(RunVelk({"check", "back.yaml", "--quiet"}, {}, dir.Dir()).Code, 0);
}

// Four questions cover the outcomes an export can have. The first is exported with its scoring
// changed, the second has no Moodle form, the third loses its one pattern and then has nothing
// left to export, and the fourth is exported without its distractors and its modifier. Source and
// XML go through stdin and stdout, so no scratch directory is needed.
TEST(ImportExport, ExportReportsWhatMoodleCannotHold) {
  const char* source = R"(title: t
test:
  name: t
  questions:
    - type: choice
      code: 1
      text: Strict, several answers
      options: [{text: a, right: true}, {text: b, right: true}, c]
    - type: classification
      code: 2
      text: Sort
      categories: [{title: A, items: ["1"]}, {title: B, items: ["2"]}]
    - type: typed
      code: 3
      text: Only an expression
      patterns: [{regexp: "a+"}]
    - type: ordering
      code: 4
      text: With a distractor
      items: [a, b]
      distractors: [z]
      modifiers: [{type: set_weight, weight: 2}]
)";
  const TRun r = RunVelk({"export", "-"}, source);
  // Leaving questions out is no failure as long as some are exported, so the code is 0 here
  // although two of the four are missing from the XML.
  ASSERT_EQ(r.Code, 0) << r.Err;
  // The lines are looked for one at a time, so their order and any further messages are not
  // checked. Question 3 has two of them: one for the pattern that is dropped, and one for the
  // question, which has none left after that. The last line counts 2 exported and 2 left out, 4 in
  // all.
  for (const char* line :
       {"<stdin>:5:7: mapped: question 1: all-or-nothing scoring of several answers has no Moodle form",
        "<stdin>:9:7: left out: question 2: a classification question has no Moodle form",
        "<stdin>:13:7: left out: question 3: the regular-expression pattern \"a+\" (Moodle's short answers have none)",
        "<stdin>:13:7: left out: question 3: no pattern Moodle can take",
        "<stdin>:17:7: left out: question 4: the distractors (Moodle's ordering questions have none)",
        "<stdin>:17:7: left out: question 4: the modifier vkmodSetWeight",
        "<stdin>: 2 question(s) exported (2 of them with something mapped or left out), 2 left out"})
    EXPECT_NE(r.Err.find(line), std::string::npos) << line << "\n" << r.Err;
  // Two right options share the full credit, 100 / 2 = 50 each. This is where the all-or-nothing
  // scoring is lost: "a" alone earns half in Moodle and nothing in velk, which is what the
  // "mapped" line of question 1 tells the teacher.
  EXPECT_NE(r.Out.find("<answer fraction=\"50\" format=\"html\"><text><![CDATA[a]]></text></answer>"), std::string::npos);
  // The wrong option costs the full 100, so ticking all three gives 50 + 50 - 100 = 0 and a
  // student gains nothing by choosing everything.
  EXPECT_NE(r.Out.find("<answer fraction=\"-100\" format=\"html\"><text><![CDATA[c]]></text></answer>"), std::string::npos);
  // The classification question must leave no trace in the XML, not even its text as a
  // description. "Sort" works as a probe because no other text in the source contains it.
  EXPECT_EQ(r.Out.find("Sort"), std::string::npos);
}

// Both commands refuse an existing output file with code 2 and replace it when given --force. The
// steps build on one another: the forced import makes the q.yaml that is exported next, and the
// forced export makes the q.xml used in the last step.
TEST(ImportExport, NeverWritesOverAFileWithoutForce) {
  TScratch dir;
  Spit(dir.Path("q.gift"), "Q {=a ~b}\n");
  // The old content is plain words and no velk source, so that any write, even a partial one,
  // shows when the file is read back.
  Spit(dir.Path("q.yaml"), "keep me");
  TRun r = RunVelk({"import", "q.gift", "-o", "q.yaml"}, {}, dir.Dir());
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("q.yaml: the file exists; nothing was written (give --force to replace it)"), std::string::npos) << r.Err;
  // The message says that nothing was written; the file itself has to prove it. A command that
  // opened the output before testing for it would print the same words and leave an empty file.
  EXPECT_EQ(Slurp(dir.Path("q.yaml")), "keep me");
  // Besides testing --force, this turns q.yaml into a real source. The exports below need it, or
  // they would fail on their input and never come to the question of the output file.
  r = RunVelk({"import", "q.gift", "-o", "q.yaml", "--force"}, {}, dir.Dir());
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(Slurp(dir.Path("q.yaml")).find("type: choice"), std::string::npos);

  Spit(dir.Path("q.xml"), "keep me too");
  r = RunVelk({"export", "q.yaml", "-o", "q.xml"}, {}, dir.Dir());
  EXPECT_EQ(r.Code, 2);
  EXPECT_EQ(Slurp(dir.Path("q.xml")), "keep me too");
  // From here on q.xml is a proper Moodle file, which the last step relies on.
  EXPECT_EQ(RunVelk({"export", "q.yaml", "-o", "q.xml", "--force"}, {}, dir.Dir()).Code, 0);
  EXPECT_NE(Slurp(dir.Path("q.xml")).find("<quiz>"), std::string::npos);
  // The importer refuses to replace its own input.
  r = RunVelk({"import", "q.xml", "-o", "q.xml", "--force"}, {}, dir.Dir());
  // Since q.xml can be imported by now and --force is given, neither bad input nor the rule about
  // existing files accounts for the 2. What remains is that input and output are the same file,
  // which --force does not override.
  EXPECT_EQ(r.Code, 2);
}

// Input from stdin has no extension to go by, so the format is judged by the content unless
// --format names it. The same text is given three times, and the option alone decides how it ends.
TEST(ImportExport, FormatFromTheContentOrAsForced) {
  // GIFT that starts with a tag looks like XML; --format says what it is.
  const std::string gift = "<b>Bold</b> question {=a ~b}\n";
  // The text starts with "<" and is therefore read as XML. The result must be an error and not a
  // second try as GIFT, so that the teacher gets one clear message.
  TRun r = RunVelk({"import", "-"}, gift);
  EXPECT_EQ(r.Code, 2);
  // The column shows how far the XML reader came. The b element ends at column 11 and a space
  // follows, so the "q" of "question" at column 13 is the first character that may not stand after
  // the root element.
  EXPECT_NE(r.Err.find("<stdin>:1:13: the XML is not well formed"), std::string::npos) << r.Err;
  r = RunVelk({"import", "-", "--format", "gift"}, gift);
  EXPECT_EQ(r.Code, 0) << r.Err;
  // Read as GIFT, the text still loses its tags, because it has no [plain] mark in front; compare
  // the gift_formats row, where [plain] keeps them.
  EXPECT_NE(r.Out.find("text: Bold question"), std::string::npos) << r.Out;
  // The text would pass as GIFT, so the code 2 here comes from the option's value and not from the
  // input.
  r = RunVelk({"import", "-", "--format", "word"}, gift);
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("--format is gift or moodle"), std::string::npos) << r.Err;
  // Asked-for help is a success: code 0, with the usage on stdout, where it can be piped.
  r = RunVelk({"import", "--help"});
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Out.find("usage: velk import FILE"), std::string::npos);
  EXPECT_EQ(RunVelk({"export", "--help"}).Code, 0);
}

// Splits the output of velk session into its replies, one JSON value to a line. A newline at the
// end adds no empty entry. A line that is not JSON, a blank one included, makes json::parse throw,
// and gtest then reports the test as failed.
std::vector<json> Lines(const std::string& out) {
  std::vector<json> list;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) list.push_back(json::parse(line));
  return list;
}

// A GIFT file imported, packed and taken: each answer scores by the mapped rules.
TEST(ImportExport, ImportedTestScoresInASession) {
  // The session is run twice with one seed: first to learn in what order the questions and options
  // are shown, then to answer them by position and finish. In between, the expected score of each
  // question is worked out from the GIFT rules.
  TScratch dir;
  Spit(dir.Path("quiz.gift"), R"(// A short quiz
::Q1:: Capital of France? {=Paris ~London ~Berlin}

::Q2:: Primes? {~%50%2 ~%50%3 ~%-100%4}

::Q3:: Who wrote Hamlet? {=Shakespeare =%50%Marlowe}

::Q4:: Pi to two places? {#3.14:0.01}

::Q5:: Pair them {=cat -> Katze =dog -> Hund =cow -> Kuh}

::Q6:: The moon is a star. {F}
)");
  TRun r = RunVelk({"import", "quiz.gift", "-o", "quiz.yaml"}, {}, dir.Dir());
  ASSERT_EQ(r.Code, 0) << r.Err;
  // The teacher lets the students see each score.
  std::string source = Slurp(dir.Path("quiz.yaml"));
  // An imported source has this setting switched off. The replies are compared score by score
  // below, so it must be on before the test is packed.
  const size_t at = source.find("instant_question_results: false");
  // Has to stop the test here: replace() with npos as its position would throw and hide the real
  // reason, that the importer no longer writes this line.
  ASSERT_NE(at, std::string::npos);
  // 31 is the length of "instant_question_results: false", the text searched for above: 24 for the
  // key, 2 for the colon and space, 5 for "false". It must change together with that text, or the
  // replacement leaves letters behind or eats into the next line.
  source.replace(at, 31, "instant_question_results: true");
  Spit(dir.Path("quiz.yaml"), source);
  r = RunVelk({"pack", "quiz.yaml", "-o", "quiz.velk", "--payload-only"}, {}, dir.Dir());
  ASSERT_EQ(r.Code, 0) << r.Err;

  // The seed must be the same as in the second session. The positions gathered here are sent
  // there, and with another order of questions or options they would point at different ones.
  r = RunVelk({"session", "quiz.velk", "--seed", "1"}, "{\"op\":\"questions\"}\n", dir.Dir());
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Held as a copy and not as a reference, because the vector that Lines returns is gone at the
  // end of this statement. at(0) throws if velk gave no reply at all.
  const json questions = Lines(r.Out).at(0)["questions"];
  // With fewer questions the loop would simply build fewer requests and the rest of the test could
  // still agree with itself, so the number from the GIFT file is fixed here.
  ASSERT_EQ(questions.size(), 6u);
  // Finds a text's position in the list as the session shows it, which may differ from the order
  // in the file. The first match wins, so the texts within a list must differ. A text that is not
  // there gives -1.
  auto index = [](const json& list, const std::string& text) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == text) return int(i);
    return -1;
  };
  std::string requests;
  // Runs parallel to the requests: entry i is the score that the reply to request i must carry.
  std::vector<double> expected;
  for (size_t i = 0; i < questions.size(); ++i) {
    const json& q = questions[i];
    // The questions are told apart by their text, as their order belongs to the seed. The
    // conversion to a string throws if the text comes as anything else, such as a list of parts
    // with pictures.
    const std::string text = q["text"];
    json state;
    double score = 0;
    if (text == "Capital of France?") {
      // The comma joins two assignments into one statement, so state and score are set together
      // under the one condition. The position is sent inside a list even where a single option can
      // be chosen.
      state = {{"selected", {index(q["options"], "Paris")}}}, score = 1;
    } else if (text == "Primes?") {
      state = {{"selected", {index(q["options"], "2")}}}, score = 0.5;  // one of the two right options
    } else if (text == "Who wrote Hamlet?") {
      // Takes the second answer, whose 50% has become the quality 0.5. The small "m" is
      // deliberate: answers from GIFT are matched without regard to case.
      state = {{"answer", "marlowe"}}, score = 0.5;
    } else if (text == "Pi to two places?") {
      // The decimal comma must be read like a point. The answer is 3.145 - 3.14 = 0.005 away,
      // inside the 0.01 allowed.
      state = {{"answer", "3,145"}}, score = 1;  // within the tolerance
    } else if (text == "Pair them") {
      // One entry for each left item in the order cat, dog, cow, holding the position of the
      // chosen right item; -1 leaves cow without a partner. An open pair earns nothing but costs
      // nothing, so the score is 2/3. A wrong partner would take a share away and leave 2/3 - 1/3
      // = 1/3.
      state = {{"answer", {index(q["right"], "Katze"), index(q["right"], "Hund"), -1}}}, score = 2.0 / 3;
    } else if (text == "The moon is a star.") {
      state = {{"selected", {index(q["options"], "Неверно")}}}, score = 1;
    } else {
      // Leaves the test at once. Going on would submit an empty state with an expected score of 0,
      // and a changed question text could pass unnoticed.
      FAIL() << "unexpected question " << text;
    }
    // dump() without an indent writes everything on one line, which matters because a line is one
    // request. The index i is the question's position in the first session and is good for the
    // second because of the equal seed.
    requests += json{{"op", "submit"}, {"index", i}, {"state", state}}.dump() + "\n";
    expected.push_back(score);
  }
  // Must come last, since it ends the session; its reply carries the result of the whole test.
  requests += "{\"op\":\"finish\"}\n";
  r = RunVelk({"session", "quiz.velk", "--seed", "1"}, requests, dir.Dir());
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::vector<json> replies = Lines(r.Out);
  // Six submits and the finish make seven replies. This has to hold before the loop below reads
  // the replies by index.
  ASSERT_EQ(replies.size(), expected.size() + 1);
  // Compared with a tolerance because 2/3 has no exact binary form and the score also passes
  // through decimal text on its way here.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(replies[i]["score"].get<double>(), expected[i], 1e-6) << i;
  // (1 + 0.5 + 0.5 + 1 + 2/3 + 1) / 6 = 77.8 % of the weight.
  EXPECT_EQ(replies.back()["exit_code"], 88);
}

}  // namespace
}  // namespace velk::e2e
