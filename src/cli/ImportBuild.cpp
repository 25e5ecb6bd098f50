// The mapping of imported questions to velk's question types, shared by the GIFT and Moodle XML
// readers. Each rule keeps the nearest meaning and notes what it changed (docs/import.md).
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <map>

#include "cli/Import.h"
#include "model/Content.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "startup/Container.h"
#include "tech/Decimal.h"
#include "tech/Errors.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk::cli {

namespace {

// Turns neutral questions into velk questions and assembles them into one document with a report.
// Add dispatches on a question's kind to a Make function, which fills a question object through
// MakePaper and the pattern helpers, or returns null when nothing usable remains and leaves the
// reason in LeftOutReason. Notes gather in a TWork for the question in hand and move to the
// builder's state once the question is taken. That state carries questions, codes, counters and
// the picture budget from one Add to the next. Call Finish once, after the last Add: it moves
// questions and notes out, builds the section tree and numbers the questions.
constexpr double kEpsilon = 1e-6;
constexpr int kTrueText = 7001;   // "Верно"
constexpr int kFalseText = 7002;  // "Неверно"

// Looks at the leading signature alone; the explicit length 8 fixes how many bytes are compared.
// The rest of the picture is not examined here.
bool IsPng(std::string_view b) { return b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8); }
bool IsJpeg(std::string_view b) { return b.size() >= 3 && b.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3); }

// A number as its shortest text (no locale).
std::string NumberText(double v) {
  // The shortest round-trip form of a double takes at most 24 characters, so to_chars cannot run
  // out of room. It writes no terminating zero, hence the string is cut at r.ptr.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Rounds to three decimals of a percent, so 0.3333333 gives 33333 / 1000 = "33.333%". The rounding
// also hides the error of a float: 0.8f is printed as "80%".
std::string Percent(double fraction) { return NumberText(std::round(fraction * 100000.0) / 1000.0) + "%"; }

// The excerpt folds line breaks and runs of spaces, which keeps a note on one line even when it
// quotes a long text.
std::string Quoted(std::string_view utf8) { return "\"" + ExcerptUtf8(utf8) + "\""; }

// Serves the "taken" line of the report. A LeftOut question returns from Add before that line, so
// the default branch is a fallback.
const char* KindWord(TImportKind kind) {
  switch (kind) {
    case TImportKind::Choice: case TImportKind::TrueFalse: return "choice";
    case TImportKind::ShortAnswer: case TImportKind::Numerical: return "typed";
    case TImportKind::Matching: return "matching";
    case TImportKind::Ordering: return "ordering";
    default: return "-";
  }
}

// Joins the first count names, which must not exceed the path's length. The separator after each
// name keeps paths apart: {"a", "b"} and {"ab"} would otherwise give the same key.
std::string PathKey(const std::vector<std::string>& path, size_t count) {
  std::string key;
  for (size_t i = 0; i < count; ++i) key += path[i] + '\x1F';
  return key;
}

// A label is valid when it holds no control character or space and none of ( ) * - ? |.
bool ValidLabel(std::string_view label) {
  if (label.empty()) return false;
  // Expects Windows-1251. The cast to uint8_t matters: with a signed char the Cyrillic bytes are
  // negative and would count as control characters.
  for (char c : label)
    if (uint8_t(c) <= 32 || std::strchr("()*-?|", c)) return false;
  return true;
}

// One question on its way: its notes, collected where the mapping meets them.
struct TWork {
  // A reference, because the Make functions write LeftOutReason back into the question for Add to
  // read.
  TImportQuestion& Q;
  // Refers to the builder's counter, so what one question spends on pictures is gone for the
  // questions after it.
  size_t& PictureBudget;
  std::vector<TImportNote> Notes;
  bool Changed = false;  // something was mapped or left out
  // Falls back to the question's own text when it has no name. Line feeds and pictures become
  // spaces, so words on both sides of them do not run together.
  std::string Label() const {
    if (!Q.Name.empty()) return Quoted(Q.Name);
    std::string text;
    for (const TTextPiece& p : ReduceText(Q.Text.Raw, Q.Text.Format))
      text += p.Kind == TTextPiece::Run ? p.Text : " ";
    return Quoted(text);
  }
  // Setting Changed makes Add report the collected notes in place of a single "taken" line and
  // count the question as mapped.
  void Mapped(const TPlace& at, const std::string& text) {
    Notes.push_back({at, TNoteKind::Mapped, text});
    Changed = true;
  }
  void LeftOut(const TPlace& at, const std::string& text) {
    Notes.push_back({at, TNoteKind::LeftOut, text});
    Changed = true;
  }
};

}  // namespace

std::string NoteLine(const std::string& file, const TImportNote& note) {
  const char* kind = note.Kind == TNoteKind::Taken ? "taken" : note.Kind == TNoteKind::Mapped ? "mapped" : "left out";
  std::string line = file + ":";
  if (note.Place.Line > 0) line += std::to_string(note.Place.Line) + ":" + std::to_string(note.Place.Column) + ":";
  return line + " " + kind + ": " + note.Text;
}

// Judges the reduced text, not the markup: "<p> </p>" is empty, and so is a lone non-breaking
// space. A picture counts as content even if its file cannot be found later. MakeMatching relies
// on this to tell extra right items from pairs.
bool TImportText::Empty() const {
  for (const TTextPiece& p : ReduceText(Raw, Format))
    if (p.Kind == TTextPiece::Picture || p.Text.find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

struct TImportBuilder::TState {
  // The section path and the question, in the order of Add; Finish keeps that order within each
  // section.
  std::vector<std::pair<std::vector<std::string>, std::unique_ptr<TQuestion>>> Questions;
  // Plain pointers to questions owned by the list above. They outlive the move of the owning
  // pointer into a section, and Finish finds the questions again by these addresses.
  std::vector<std::pair<TQuestion*, int64_t>> Codes;  // codes from the other format
  std::vector<TImportNote> Notes;
  int Taken = 0, Mapped = 0, LeftOut = 0;
  // Penalties are counted here and reported by Finish in one note for the whole input, so a
  // penalty alone does not turn a question into a mapped one.
  int Penalties = 0;
  TPlace FirstPenalty;
  size_t PictureBudget = 0;
};

TImportBuilder::TImportBuilder(std::string fileName, std::string title, size_t inputSize)
    : File_(std::move(fileName)), Title_(std::move(title)), State_(std::make_unique<TState>()) {
  // size_t(64) << 20 is 67,108,864 bytes. Base64 decodes to about three quarters of its length, so
  // a picture shown once costs less than the input that carries it, and repeated use is what eats
  // into the extra.
  State_->PictureBudget = inputSize + (size_t(64) << 20);
}
// Defined here and not in the header, because destroying the unique_ptr needs the complete TState.
TImportBuilder::~TImportBuilder() = default;

// Both branches throw, which the [[noreturn]] of the declaration requires. A place without a line
// gives an error about the file as a whole.
void TImportBuilder::FailAt(const TPlace& place, const std::string& message) const {
  if (place.Line <= 0) throw FileError(File_, message);
  throw ECliError(File_ + ":" + std::to_string(place.Line) + ":" + std::to_string(place.Column) + ": " + message, true);
}

namespace {

// Windows-1251 of a text, noting the characters that had to be replaced.
std::string Cp1251(TWork& w, const TPlace& at, std::string_view utf8) {
  std::vector<std::string> replaced;
  std::string out = ToCp1251(utf8, replaced);
  // ToCp1251 lists each distinct character once, so a character repeated within this piece of text
  // gives one note.
  for (const std::string& ch : replaced) {
    std::vector<std::string> again;
    // The character is converted a second time on its own to learn what it became, for example
    // "<=" for U+2264. The result goes back to UTF-8 because notes are kept in UTF-8.
    w.Mapped(at, "the character \"" + ch + "\" has no Windows-1251 form; written as \"" + Cp1251ToUtf8(ToCp1251(ch, again)) + "\"");
  }
  return out;
}

using TFileIndex = std::multimap<std::string, const TImportFile*>;

// The picture an <img> names: an embedded file or a data: address; empty when none is found.
std::string PictureBytes(TWork& w, const TFileIndex& files, const TTextPiece& piece, std::string& why) {
  const std::string& src = piece.Source;
  static constexpr std::string_view kPluginFile = "@@PLUGINFILE@@/";
  std::string_view base64;
  // Fills base64 from one of two sources; each failing branch sets why and returns no bytes. The
  // view points into the piece or into the file's entry, and both outlive this call.
  if (src.rfind("data:", 0) == 0) {
    const size_t comma = src.find(',');
    if (comma == std::string::npos || src.substr(0, comma).find(";base64") == std::string::npos) {
      why = "a data address that is not base64";
      return {};
    }
    base64 = std::string_view(src).substr(comma + 1);
  } else if (src.rfind(kPluginFile, 0) != 0) {
    why = src.rfind("http", 0) == 0 ? "a picture on the web is not fetched" : "no file of the question holds it";
    return {};
  } else {
    // Splits the address into name and folder as TImportFile stores them.
    // "@@PLUGINFILE@@/img/a%20b.png?x=1" gives the name "a b.png" and the path "/img/"; without a
    // folder the path is "/".
    std::string rest = PercentDecode(std::string_view(src).substr(kPluginFile.size()));
    const size_t query = rest.find('?');
    if (query != std::string::npos) rest.resize(query);
    const size_t slash = rest.rfind('/');
    const std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    const std::string path = slash == std::string::npos ? "/" : "/" + rest.substr(0, slash + 1);
    const TImportFile* found = nullptr;
    const auto [first, last] = files.equal_range(name);
    // Files may share a name in different folders. A file whose path matches wins; without such a
    // match the first file of that name is taken.
    for (auto it = first; it != last; ++it)
      if (it->second->Path == path || !found) found = it->second;
    if (!found) {
      why = "no file of the question holds it";
      return {};
    }
    base64 = found->Base64;
  }
  // Each use of a picture holds its own bytes: a file that shows one picture many times is
  // bounded by the budget, checked before the bytes are decoded.
  if (base64.size() / 4 * 3 > w.PictureBudget) {
    why = "the pictures of this file would take more than 64 MiB beyond its own size (it shows pictures many times)";
    return {};
  }
  std::string bytes;
  if (!DecodeBase64(base64, bytes)) {
    why = src.rfind("data:", 0) == 0 ? "its base64 data is damaged" : "the base64 data of its file is damaged";
    return {};
  }
  // Cannot wrap below zero: DecodeBase64 accepts nothing but a multiple of four significant
  // characters, so the estimate checked above is at least the decoded size. Eight characters with
  // two "=" are estimated at 6 bytes and decode to 4.
  w.PictureBudget -= bytes.size();
  return bytes;
}

// A text as a paper: text runs, line feeds and the PNG and JPEG pictures it names.
void MakePaper(TWork& w, const TImportText& text, TPaper& paper) {
  // Cleared first, so that nothing already on the paper mixes with the imported text.
  paper.Clear();
  TFileIndex files;
  for (const TImportFile& f : text.Files) files.emplace(f.Name, &f);
  bool dropped = false;  // a picture was left out: the spaces around it fold into one
  for (const TTextPiece& p : ReduceText(text.Raw, text.Format)) {
    if (p.Kind == TTextPiece::Run) {
      std::string t = Cp1251(w, text.Place, p.Text);
      // With the picture gone, "see " and " here" would meet with two spaces. The second run loses
      // its leading space if the object before it is text that already ends in one, which gives
      // "see here".
      if (dropped && !t.empty() && t[0] == ' ' && paper.Count() > 0) {
        const auto* last = dynamic_cast<const TTPO*>(paper.Object(paper.Count() - 1));
        if (last && !last->Text().empty() && last->Text().back() == ' ') t.erase(0, 1);
      }
      dropped = false;
      if (!t.empty()) paper.AppendText(t);
    } else if (p.Kind == TTextPiece::LineFeed) {
      paper.Add(std::make_unique<TLPO>());
      dropped = false;
    } else {
      std::string why;
      const std::string bytes = PictureBytes(w, files, p, why);
      // A data address can contain a whole picture, so a source of more than 80 bytes is cut to
      // its first 60 before it is quoted.
      const std::string named = Quoted(p.Source.size() > 80 ? p.Source.substr(0, 60) : p.Source);
      // An empty payload decodes without a reason being set. It passes this test and is reported
      // by the format check below.
      if (bytes.empty() && !why.empty()) {
        w.LeftOut(text.Place, "the picture " + named + ": " + why);
        dropped = true;
        continue;
      }
      std::string_view format;
      // The format comes from the bytes themselves; neither the file's name nor the type in a data
      // address is consulted.
      if (IsPng(bytes)) format = kPngPictureFormat;
      else if (IsJpeg(bytes)) format = kJpegPictureFormat;
      if (format.empty()) {
        w.LeftOut(text.Place, "the picture " + named + ": neither PNG nor JPEG (velk shows these two)");
        dropped = true;
        continue;
      }
      auto gpo = std::make_unique<TGPO>();
      gpo->SetPicture(format, bytes);
      paper.Add(std::move(gpo));
      dropped = false;
    }
  }
}

// The plain text of a typed answer, trimmed.
std::string PlainAnswer(TWork& w, const TImportAnswer& a) {
  // The answer is taken as written, without ReduceText, so characters such as "<" remain part of
  // what the student must type. White space at the ends goes, and each inner line break or tab
  // becomes one space.
  std::string_view raw = a.Text.Raw;
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t' || raw.front() == '\n' || raw.front() == '\r'))
    raw.remove_prefix(1);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
    raw.remove_suffix(1);
  std::string clean;
  for (char c : raw) clean += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  return Cp1251(w, a.Place, clean);
}

// Tells whether one of the space-separated pieces parses as a number, as "12" does in "12 kg".
// Neighbouring spaces give empty pieces, which the test end > start skips.
bool HasNumberPiece(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start && TFixedPointDecimal::Parse(text.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// A Moodle short answer: "*" is a wildcard, "\*" an asterisk, the whole answer must match.
std::unique_ptr<TTextPattern> ShortAnswerPattern(const std::string& answer, bool caseSensitive, float quality) {
  // First pass: removes escapes and learns which kinds of special character occur. "a*b" becomes a
  // wildcard pattern, "2\*3" the literal "2*3" with wildcards off, and "\*a*" needs both meanings
  // at once and becomes a regular expression.
  bool wildcard = false, literalSpecial = false;
  std::string literal;  // with the escapes removed
  for (size_t i = 0; i < answer.size(); ++i) {
    if (answer[i] == '\\' && i + 1 < answer.size() && answer[i + 1] == '*') {
      literalSpecial = true;
      literal += '*';
      ++i;
    } else if (answer[i] == '*') {
      wildcard = true;
      literal += '*';
    } else {
      // A question mark is an ordinary character in a Moodle answer, so it counts as one that must
      // be kept literal.
      if (answer[i] == '?') literalSpecial = true;
      literal += answer[i];
    }
  }
  if (wildcard && literalSpecial) {
    // Both kinds of asterisk (or a question mark beside a wildcard): a regular expression.
    std::string re;
    auto quote = [&](std::string_view s) {
      for (char c : s) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) re += '\\';
        re += c;
      }
    };
    // Walks the original answer again, since in literal the two kinds of asterisk can no longer be
    // told apart. For "5\**" this builds "5\*.*".
    for (size_t i = 0; i < answer.size(); ++i) {
      if (answer[i] == '\\' && i + 1 < answer.size() && answer[i + 1] == '*') {
        quote("*");
        ++i;
      } else if (answer[i] == '*') {
        re += ".*";
      } else {
        quote(std::string_view(&answer[i], 1));
      }
    }
    auto p = std::make_unique<TRegExpTextPattern>();
    p->SetDefaults();
    p->SetRegExp(re);
    p->SetIsCaseSensitive(caseSensitive);
    p->SetQuality(quality);
    return p;
  }
  auto p = std::make_unique<TBasicTextPattern>();
  p->SetDefaults();
  p->SetCriterionText(wildcard ? answer : literal);
  if (literalSpecial) p->SetAreWildcardsSupported(false);
  if (HasNumberPiece(literal)) p->SetIsNumberAware(false);  // Moodle compares numbers as text
  p->SetIsCaseSensitive(caseSensitive);
  p->SetQuality(quality);
  return p;
}

struct TPatternEntry {
  std::unique_ptr<TTextPattern> Pattern;
  // The same value that was set on the pattern, kept beside it for sorting and for the note about
  // the best answer.
  float Quality;
};

// The patterns in falling order of quality (the first that matches counts), noting a change.
void AddPatterns(TWork& w, TSimpleQuestion& q, std::vector<TPatternEntry>& list) {
  const bool sorted = std::is_sorted(list.begin(), list.end(),
                                     [](const TPatternEntry& a, const TPatternEntry& b) { return a.Quality > b.Quality; });
  if (!sorted) {
    // Stable, so answers of equal credit keep the order of the source. Qualities 0.5, 1, 0.5
    // become 1, 0.5, 0.5.
    std::stable_sort(list.begin(), list.end(), [](const TPatternEntry& a, const TPatternEntry& b) { return a.Quality > b.Quality; });
    w.Mapped(w.Q.Place, "the answers are put in falling order of credit (velk takes the first pattern that matches)");
  }
  q.RightAnswer().ClearPatterns();
  // The patterns are moved out of the list, but the Quality fields stay readable and are used just
  // below.
  for (TPatternEntry& e : list) q.RightAnswer().AddPattern(std::move(e.Pattern));
  // After the sorting the front entry is the best one.
  if (!list.empty() && list.front().Quality < 1.0f)
    w.Mapped(w.Q.Place, "no answer gives full credit; the best gives " + Percent(list.front().Quality));
}

// Caps the credit at 1. No lower bound is needed, because the callers drop answers without credit
// before they use the result.
float Quality(double fraction) { return float(std::min(1.0, fraction)); }

// ---- the types ----

std::unique_ptr<TQuestion> MakeChoice(TWork& w) {
  TImportQuestion& s = w.Q;
  std::vector<size_t> positive;
  // Fractions up to kEpsilon count as no credit, so a tiny remainder of a conversion does not make
  // an option right.
  for (size_t i = 0; i < s.Answers.size(); ++i)
    if (s.Answers[i].Fraction > kEpsilon) positive.push_back(i);
  if (positive.empty()) {
    s.LeftOutReason = "no option gives credit";
    return nullptr;
  }
  auto q = std::make_unique<TTestQuestion>();
  MakePaper(w, s.Text, q->Question());
  // Options are added in source order, wrong ones included, so an index into s.Answers is also the
  // option's index in the velk question.
  for (const TImportAnswer& a : s.Answers) MakePaper(w, a.Text, q->AddAnswer().Paper());
  // What the source states wins. If Single is unset, the fractions decide: 1, 0, 0 is a single
  // choice, while 0.5, 0.5, -1 has two crediting options and takes several answers.
  const bool single = s.Single.value_or(positive.size() == 1);
  std::vector<int32_t> right;
  if (single) {
    size_t best = positive[0];
    // The margin makes the first of several equal options win: 0.5, 0.5 selects option 0, and 0.5,
    // 1 selects option 1.
    for (size_t i : positive)
      if (s.Answers[i].Fraction > s.Answers[best].Fraction + kEpsilon) best = i;
    right.push_back(int32_t(best));
    q->SetSingleChoice(true);
    if (positive.size() > 1) {
      std::string list;
      for (size_t i : positive)
        list += (list.empty() ? "" : ", ") + Quoted(s.Answers[i].Text.Raw) + " " + Percent(s.Answers[i].Fraction);
      w.Mapped(s.Place, "one answer, and several options give credit (" + list + "); velk's single choice has one right option, " +
                            Quoted(s.Answers[best].Text.Raw) + ", and counts the others as wrong");
    } else if (s.Answers[best].Fraction < 1 - kEpsilon) {
      w.Mapped(s.Answers[best].Place, "the one option that gives credit gives " + Percent(s.Answers[best].Fraction) +
                                          "; velk gives it full credit");
    }
  } else {
    for (size_t i : positive) right.push_back(int32_t(i));
    q->SetEvaluationModel(std::make_unique<TevmLax>());
    // One right option gets here only if the source said explicitly that several answers may be
    // chosen; an unset Single would have led to the other branch.
    if (positive.size() == 1) q->Modifiers().Add(std::make_unique<TvkmodNoSingleChoiceHint>());
    // The mapping is exact if each of the n right options gives 1/n and each other option gives
    // -1. So 0.5, 0.5, -1 needs no note, but 0.5, 0.5, 0 does. The margin 1e-4 accepts rounded
    // shares such as 0.33333 for a third.
    const double share = 1.0 / double(positive.size());
    bool exact = true;
    for (size_t i = 0; i < s.Answers.size(); ++i) {
      const double f = s.Answers[i].Fraction;
      const bool isRight = f > kEpsilon;
      if (isRight ? std::fabs(f - share) > 1e-4 : std::fabs(f + 1) > 1e-4) exact = false;
    }
    if (!exact) {
      std::string list;
      for (const TImportAnswer& a : s.Answers) list += (list.empty() ? "" : ", ") + Percent(a.Fraction);
      w.Mapped(s.Place, "several answers: Moodle adds up the credits of the chosen options (" + list +
                            "); velk's lax scoring gives the share of the right options chosen, and nothing once a "
                            "wrong one is chosen");
    }
  }
  q->RightAnswer().ClearAnswers();
  q->RightAnswer().SelectAnswers(right);
  if (s.Shuffle) q->Modifiers().Add(std::make_unique<TvkmodShuffle>());
  return q;
}

std::unique_ptr<TQuestion> MakeTrueFalse(TWork& w) {
  auto q = std::make_unique<TTestQuestion>();
  MakePaper(w, w.Q.Text, q->Question());
  // The order of these two options is tied to the index chosen below: 0 is the true option, 1 the
  // false one.
  q->AddAnswer().Paper().SetPlainText(LoadResString(kTrueText));
  q->AddAnswer().Paper().SetPlainText(LoadResString(kFalseText));
  q->SetSingleChoice(true);
  q->RightAnswer().ClearAnswers();
  q->RightAnswer().SelectAnswer(w.Q.TrueIsRight ? 0 : 1);
  return q;
}

std::unique_ptr<TQuestion> MakeShortAnswer(TWork& w) {
  TImportQuestion& s = w.Q;
  auto q = std::make_unique<TSimpleQuestion>();
  MakePaper(w, s.Text, q->Question());
  std::vector<TPatternEntry> list;
  for (const TImportAnswer& a : s.Answers) {
    const std::string text = PlainAnswer(w, a);
    // Negative fractions end here as well. The note quotes the answer in UTF-8, although text
    // already holds its Windows-1251 form.
    if (a.Fraction <= kEpsilon) {
      w.LeftOut(a.Place, "the answer " + Quoted(Cp1251ToUtf8(text)) + " of " + Percent(a.Fraction) +
                             " (it gives no credit; velk scores such answers 0 without it)");
      continue;
    }
    list.push_back({ShortAnswerPattern(text, s.CaseSensitive, Quality(a.Fraction)), Quality(a.Fraction)});
  }
  if (list.empty()) {
    s.LeftOutReason = "no answer gives credit";
    return nullptr;
  }
  AddPatterns(w, *q, list);
  return q;
}

// Takes the builder for the sake of FailAt: a malformed number or tolerance ends the whole import
// with its place, not just this question.
std::unique_ptr<TQuestion> MakeNumerical(TWork& w, const TImportBuilder& b) {
  TImportQuestion& s = w.Q;
  auto q = std::make_unique<TSimpleQuestion>();
  MakePaper(w, s.Text, q->Question());
  std::vector<TPatternEntry> list;
  for (const TImportAnswer& a : s.Answers) {
    std::string raw = a.Text.Raw;
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    while (!raw.empty() && raw.front() == ' ') raw.erase(0, 1);
    // Tested before the number is parsed, because "*" would otherwise be refused as malformed.
    if (raw == "*") {
      w.LeftOut(a.Place, "the answer \"*\" (any other number) of " + Percent(a.Fraction));
      continue;
    }
    // Brings the spellings of a number to one form: "1,50" becomes "1.5" and "1e3" becomes "1000".
    const auto value = PlainDecimal(raw);
    if (!value) b.FailAt(a.Place, "\"" + ExcerptUtf8(raw) + "\" is not a number");
    std::string tolerance = "0";
    if (!a.Tolerance.empty()) {
      const auto t = PlainDecimal(a.Tolerance);
      // The first character is enough to detect a negative value. PlainDecimal writes no minus
      // sign for zero, so a tolerance of "-0" is accepted as "0".
      if (!t || (*t)[0] == '-') b.FailAt(a.Place, "the tolerance \"" + ExcerptUtf8(a.Tolerance) + "\" is not a number of 0 or more");
      tolerance = *t;
    }
    // Comes after both parses, so an answer without credit must still be a well-formed number.
    if (a.Fraction <= kEpsilon) {
      w.LeftOut(a.Place, "the answer " + Quoted(*value) + " of " + Percent(a.Fraction) + " (it gives no credit)");
      continue;
    }
    auto p = std::make_unique<TBasicTextPattern>();
    p->SetDefaults();
    p->SetCriterionText(*value);
    p->SetPrecision(tolerance);
    p->SetQuality(Quality(a.Fraction));
    list.push_back({std::move(p), Quality(a.Fraction)});
  }
  if (list.empty()) {
    s.LeftOutReason = "no answer gives credit";
    return nullptr;
  }
  AddPatterns(w, *q, list);
  return q;
}

std::unique_ptr<TQuestion> MakeMatching(TWork& w) {
  TImportQuestion& s = w.Q;
  auto q = std::make_unique<TBindQuestion>();
  MakePaper(w, s.Text, q->Question());
  std::vector<const std::pair<TImportText, TImportText>*> pairs, extra;
  // Splits the list into true pairs and right items without a left text. The pointers refer to
  // s.Pairs, which is not changed while they are in use.
  for (const auto& p : s.Pairs) (p.first.Empty() ? extra : pairs).push_back(&p);
  if (pairs.empty()) {
    s.LeftOutReason = "no pairs";
    return nullptr;
  }
  q->Left().Clear();
  q->Right().Clear();
  std::map<std::string, int> rights;
  for (const auto* p : pairs) {
    auto left = std::make_unique<TContentItem>();
    auto right = std::make_unique<TContentItem>();
    MakePaper(w, p->first, left->Content());
    MakePaper(w, p->second, right->Content());
    // Fires at exactly the second item with the same text, so a right item shared by three left
    // items is noted once.
    if (++rights[right->Content().GetLinearText()] == 2)
      w.Mapped(p->second.Place, "the right item " + Quoted(p->second.Raw) +
                                    " belongs to several left items; velk shows it once for each of them");
    // Left and right grow in step, which puts the two halves of a pair at the same position. The
    // extra right items therefore have to follow after the last pair.
    q->Left().Add(std::move(left));
    q->Right().Add(std::move(right));
  }
  for (const auto* p : extra) {
    auto right = std::make_unique<TContentItem>();
    MakePaper(w, p->second, right->Content());
    q->Right().Add(std::move(right));
  }
  q->SetEvaluationModel(std::make_unique<TevmLax>());
  // Added for each matching question that is imported, so such a question is reported as mapped
  // even if nothing else changed.
  w.Mapped(s.Place, "partial credit: Moodle gives each right pair its share and a wrong pair nothing; velk's lax "
                    "scoring also takes a share away for each wrong pair (never below 0)");
  return q;
}

std::unique_ptr<TQuestion> MakeOrdering(TWork& w) {
  TImportQuestion& s = w.Q;
  if (s.Answers.size() < 2) {
    s.LeftOutReason = "fewer than two items";
    return nullptr;
  }
  auto q = std::make_unique<TSequenceQuestion>();
  MakePaper(w, s.Text, q->Question());
  q->Sequence().Clear();
  for (const TImportAnswer& a : s.Answers) {
    auto item = std::make_unique<TContentItem>();
    MakePaper(w, a.Text, item->Content());
    q->Sequence().Add(std::move(item));
  }
  // The strict grading leaves the question's evaluation model alone; any other name leads to lax
  // scoring and a note.
  if (s.Grading != "ALL_OR_NOTHING") {
    q->SetEvaluationModel(std::make_unique<TevmLax>());
    w.Mapped(s.Place, "the grading " + s.Grading + " is velk's lax scoring (by how many items are placed and how "
                      "well their order agrees with the right one)");
  }
  // 0 or a number not below the item count means that all items are used, and nothing is set. With
  // 3 of 5 items the question draws 3.
  if (s.ItemsUsed > 0 && size_t(s.ItemsUsed) < s.Answers.size()) {
    q->SetSequenceItemsUsed(s.ItemsUsed);
    if (s.Contiguous)
      w.Mapped(s.Place, "a contiguous run of " + std::to_string(s.ItemsUsed) + " items: velk draws any " +
                            std::to_string(s.ItemsUsed) + " items, kept in their order");
  }
  return q;
}

}  // namespace

// Uses up its argument: the reader's notes are moved out, Weight and LeftOutReason may be
// overwritten. The caller should not use the question again afterwards.
void TImportBuilder::Add(TImportQuestion& s) {
  TWork w{s, State_->PictureBudget, {}, false};
  std::unique_ptr<TQuestion> q;
  switch (s.Kind) {
    case TImportKind::Choice: q = MakeChoice(w); break;
    case TImportKind::TrueFalse: q = MakeTrueFalse(w); break;
    case TImportKind::ShortAnswer: q = MakeShortAnswer(w); break;
    case TImportKind::Numerical: q = MakeNumerical(w, *this); break;
    case TImportKind::Matching: q = MakeMatching(w); break;
    case TImportKind::Ordering: q = MakeOrdering(w); break;
    case TImportKind::LeftOut: break;
  }
  const std::string subject = s.TypeName + " question " + w.Label();
  // A question that is not imported gets this single line with its reason; the notes collected on
  // the way are dropped with w.
  if (!q) {
    State_->Notes.push_back({s.Place, TNoteKind::LeftOut, subject + ": " + s.LeftOutReason});
    ++State_->LeftOut;
    return;
  }
  // Anything the reader noted counts as a change too, so the question cannot be reported as
  // plainly taken.
  for (TImportNote& n : s.Notes) {
    w.Notes.push_back(std::move(n));
    w.Changed = true;
  }
  if (s.Feedback > 0)
    w.LeftOut(s.Place, std::to_string(s.Feedback) + " feedback text(s) (velk shows no feedback)");
  // Weight: a whole number from 1 to 1000.
  if (!std::isfinite(s.Weight)) s.Weight = 1;
  // Clamped, then rounded; in the default rounding mode halves go to the even neighbour. A weight
  // of 2.5 becomes 2 and 0.4 becomes 1. The comparison with the original weight below decides on
  // the note.
  double rounded = std::nearbyint(std::clamp(s.Weight, 1.0, double(TQuestion::MaxWeight())));
  if (rounded < 1) rounded = 1;
  q->SetPoints(int32_t(rounded));
  if (std::fabs(rounded - s.Weight) > kEpsilon) {
    w.Mapped(s.Place, "the weight " + NumberText(s.Weight) + " is " + std::to_string(int(rounded)) +
                          " (velk weighs a question by a whole number from 1 to 1000)");
  }
  if (s.Hidden) q->SetDisabled(true);
  std::vector<std::string> labels;
  for (const auto& [tag, at] : s.Tags) {
    std::vector<std::string> replaced;
    const std::string label = ToCp1251(tag, replaced);
    // A tag with a character that would need replacing is left out, not altered, so a label never
    // differs from its tag by a substituted character.
    if (!replaced.empty() || !ValidLabel(label)) {
      w.LeftOut(at, "the tag " + Quoted(tag) + " (a velk label has no spaces and none of ( ) * - ? |)");
      continue;
    }
    // A repeated tag is not an error; it is added once and without a note.
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  }
  q->SetLabels(labels);
  if (!s.IdNumber.empty()) {
    int64_t code = 0;
    // At most 18 digits fit an int64_t, so stoll cannot overflow. A leading zero is refused
    // because "007" would turn into 7, and this also rules out 0. The index is valid since the
    // string is not empty here.
    bool ok = s.IdNumber.size() <= 18 && s.IdNumber.find_first_not_of("0123456789") == std::string::npos && s.IdNumber[0] != '0';
    if (ok) code = std::stoll(s.IdNumber);
    // The first question with a given code keeps it. A later one with the same code gets the note
    // and a fresh number in Finish.
    for (const auto& c : State_->Codes) ok = ok && c.second != code;
    if (ok) State_->Codes.emplace_back(q.get(), code);
    else w.LeftOut(s.Place, "the ID number " + Quoted(s.IdNumber) + " (velk's codes are whole numbers above 0, each used once)");
  }
  // The counter rises just for questions with a penalty, since the left side is tested first. Its
  // old value 0 marks the first such question, whose place the common note will carry.
  if (s.Penalty > kEpsilon && State_->Penalties++ == 0) State_->FirstPenalty = s.Place;
  ++State_->Taken;
  if (w.Changed) {
    ++State_->Mapped;
    for (TImportNote& n : w.Notes) {
      n.Text = subject + ": " + n.Text;
      State_->Notes.push_back(std::move(n));
    }
  } else {
    State_->Notes.push_back({s.Place, TNoteKind::Taken, subject + " as " + KindWord(s.Kind)});
  }
  State_->Questions.emplace_back(s.Category, std::move(q));
}

TImportResult TImportBuilder::Finish() {
  TImportResult r;
  TState& st = *State_;
  r.Doc.File = File_;
  r.Doc.FromSource = true;
  r.Doc.Test = std::make_unique<TvkTest>();
  r.Doc.Profile = std::make_unique<TvkTestProfile>();
  // One category above every question names the root section; otherwise the file's name does.
  std::string rootName = Title_;
  // Stays true only while each question has a category and all share the first name. The emptiness
  // test stands before the access to q.first[0], and it also guards Questions[0].first[0], as the
  // loop begins with that question. With no questions the title is used.
  bool common = !st.Questions.empty();
  for (const auto& q : st.Questions)
    common = common && !q.first.empty() && q.first[0] == st.Questions[0].first[0];
  if (common) rootName = st.Questions[0].first[0];
  std::vector<std::string> rootReplaced;
  std::string title = ToCp1251(Title_, rootReplaced);
  // Cut after the conversion: one byte is one character in Windows-1251, so no character can be
  // split.
  if (title.size() > size_t(kMaxTitleLength)) title.resize(size_t(kMaxTitleLength));
  r.Doc.Title = title;
  r.Doc.Test->SetTitle(title);
  r.Doc.Profile->Title = title;
  TvkSection& root = r.Doc.Test->Section();
  root.SetName(ToCp1251(rootName, rootReplaced));
  // Maps the key of a path prefix to the section made for it, so questions of one category meet in
  // one section even if they are far apart in the input.
  std::map<std::string, TvkSection*> sections;
  for (auto& [path, question] : st.Questions) {
    TvkSection* s = &root;
    // Starts at 1 when the root already stands for the first name. For "Bio/Cells" and "Bio/Genes"
    // the root is "Bio" with two subsections; without a common name each path begins below the
    // root.
    for (size_t depth = common ? 1 : 0; depth < path.size(); ++depth) {
      // The key covers the path from its very start, so subsections of the same name under
      // different parents stay separate.
      const std::string key = PathKey(path, depth + 1);
      auto it = sections.find(key);
      if (it == sections.end()) {
        s->AddSection(std::make_unique<TvkSection>());
        TvkSection* sub = &s->GetSection(s->SectionCount() - 1);
        std::vector<std::string> replaced;
        sub->SetName(ToCp1251(path[depth], replaced));
        it = sections.emplace(key, sub).first;
      }
      s = it->second;
    }
    s->AddQuestion(std::move(question));
  }
  // Codes: those the other format gave, then the others after the highest, in the test's order.
  int64_t highest = 0;
  for (const auto& c : st.Codes) highest = std::max(highest, c.second);
  std::map<const TQuestion*, int64_t> given(st.Codes.begin(), st.Codes.end());
  for (int i = 0; i < root.FlatQuestionCount(); ++i) {
    TQuestion& q = root.GetFlatQuestion(i);
    auto it = given.find(&q);
    // 0 marks a question without a code for the second loop. This works because Add accepts only
    // codes above 0.
    q.SetTag(it != given.end() ? it->second : 0);
  }
  for (int i = 0; i < root.FlatQuestionCount(); ++i) {
    TQuestion& q = root.GetFlatQuestion(i);
    // With codes 5 and 12 given among four questions, the other two get 13 and 14. Starting above
    // the highest rules out a clash with a given code.
    if (q.Tag() == 0) q.SetTag(++highest);
  }
  // highest is now the last number handed out, or the highest given code if none was needed, or 0
  // for an empty test.
  r.Doc.Test->SetLastUsedQuestionTag(highest);
  if (st.Penalties > 0)
    st.Notes.push_back({st.FirstPenalty, TNoteKind::LeftOut,
                        "the penalties for further tries of " + std::to_string(st.Penalties) +
                            " question(s) (a velk student answers each question once)"});
  r.Notes = std::move(st.Notes);
  r.Taken = st.Taken;
  r.Mapped = st.Mapped;
  r.LeftOut = st.LeftOut;
  return r;
}

}  // namespace velk::cli
