/*
 * Decides how well a typed answer fits what the author expects, as a quality from 0 to 1, and
 * stores the patterns that do so. A composite asks its children in order, a basic pattern compares
 * pieces of text or numbers, and a regular-expression pattern runs a compiled expression that it
 * builds on the first match and keeps. Setters ignore an unchanged value and otherwise call
 * Changed; a composite listens to its children and passes their changes on to its own listeners.
 * Each Load reads fields in the order its Save wrote them, with the base class part first.
 */
#include "questions/TextPatterns.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "model/Labels.h"
#include "tech/ClassReg.h"
#include "tech/Decimal.h"
#include "tech/Errors.h"
#include "tech/MiscUtils.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {

namespace {

constexpr const char* kUnit = "mod/velkBase/velkBase_Simple";
constexpr int kRegExpErrorRes = 65188;  // "Ошибка обработки регулярного выражения: %s"
// Counted from 1: the added "\A(" takes three characters, so the author's text starts at the
// fourth.
constexpr int kAuthorOffset = 4;        // where the author's expression begins in "\A(...)\Z"

// NaN fails both comparisons, so it is refused along with values out of range.
bool IsQuality(float value) { return value >= 0.0f && value <= 1.0f; }

// The non-empty pieces of text between spaces (code 32 only): what splitting at every space and
// dropping the empty pieces leaves.
std::vector<std::string_view> Words(std::string_view text) {
  // The pieces are views into text and must not outlive it. For " a  b" the empty pieces before
  // "a" and between the two spaces are skipped, which leaves "a" and "b".
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

VELK_IMPLEMENT_CLASS(TTextPattern, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TBasicTextPattern, TTextPattern)
VELK_IMPLEMENT_CLASS(TCompositeTextPattern, TTextPattern)
VELK_IMPLEMENT_CLASS(TRegExpTextPattern, TTextPattern)

std::string QualityText(float value) {
  // NaN and the infinities are handled first because to_chars would spell them in its own way.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, res.ptr);
  // Only the exponent is rewritten: "1e+20" becomes "1E20" and "1e-07" becomes "1E-07".
  const size_t e = s.find('e');
  if (e != std::string::npos) {
    std::string exponent = s.substr(e + 1);
    if (!exponent.empty() && exponent[0] == '+') exponent.erase(0, 1);
    s = s.substr(0, e) + "E" + exponent;
  }
  return s;
}

// ---- TTextPattern ----

void TTextPattern::Save(TBagWriter& writer) const { writer.WriteFormat(1); }

void TTextPattern::Load(TBagReader& reader) { CheckDataFormat(reader.ReadFormat() <= 1); }

float TTextPattern::Match(std::string_view) const { return 0.0f; }

std::string TTextPattern::GetText() const { return std::string(); }

int TTextPattern::ReplaceText(std::string_view, std::string_view) { return 0; }

// ---- TBasicTextPattern ----

void TBasicTextPattern::Save(TBagWriter& writer) const {
  TTextPattern::Save(writer);
  writer.WriteFormat(2);
  writer.WriteString(CriterionText_, "CriterionText");
  writer.WriteSingle(Quality_, "Quality");
  writer.WriteBoolean(IsCaseSensitive_, "IsCaseSensitive");
  writer.WriteBoolean(IsNumberAware_, "IsNumberAware");
  writer.WriteBoolean(AreWildcardsSupported_, "AreWildcardsSupported");
  writer.WriteBoolean(AreSpacesConsidered_, "AreSpacesConsidered");
  writer.WriteString(Precision_, "Precision");
}

void TBasicTextPattern::Load(TBagReader& reader) {
  TTextPattern::Load(reader);
  const uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= 2);
  SetCriterionText(reader.ReadString());
  SetQuality(reader.ReadSingle());
  SetIsCaseSensitive(reader.ReadBoolean());
  SetIsNumberAware(reader.ReadBoolean());
  SetAreWildcardsSupported(reader.ReadBoolean());
  SetAreSpacesConsidered(reader.ReadBoolean());
  // Records before format 2 have no precision field; "0" makes their numbers match only when
  // equal.
  SetPrecision(v >= 2 ? reader.ReadString() : std::string("0"));
}

// Letter case, precision and the criterion text are left alone, so on a used pattern this alone
// does not guarantee that HasDefaultOptions becomes true.
void TBasicTextPattern::SetDefaults() {
  TModifyBracket bracket(*this);
  SetQuality(1.0f);
  SetIsNumberAware(true);
  SetAreWildcardsSupported(true);
  SetAreSpacesConsidered(true);
}

bool TBasicTextPattern::HasDefaultOptions() const {
  // Quality is not looked at, and the precision is compared as text, so a zero written in another
  // way does not count as the default.
  return IsNumberAware_ && AreWildcardsSupported_ && AreSpacesConsidered_ && !IsCaseSensitive_ && Precision_ == "0";
}

void TBasicTextPattern::SetCriterionText(std::string_view value) {
  if (value == CriterionText_) return;
  CriterionText_ = std::string(value);
  Changed();
}

void TBasicTextPattern::SetQuality(float value) {
  if (value == Quality_) return;
  // NaN always gets this far, because it compares unequal even to itself.
  if (!IsQuality(value)) Raise("BasicTextPattern.SetQuality: Invalid argument: \"%s\".", QualityText(value));
  Quality_ = value;
  Changed();
}

void TBasicTextPattern::SetIsCaseSensitive(bool value) {
  if (value == IsCaseSensitive_) return;
  IsCaseSensitive_ = value;
  Changed();
}

void TBasicTextPattern::SetIsNumberAware(bool value) {
  if (value == IsNumberAware_) return;
  IsNumberAware_ = value;
  Changed();
}

void TBasicTextPattern::SetAreWildcardsSupported(bool value) {
  if (value == AreWildcardsSupported_) return;
  AreWildcardsSupported_ = value;
  Changed();
}

void TBasicTextPattern::SetAreSpacesConsidered(bool value) {
  if (value == AreSpacesConsidered_) return;
  AreSpacesConsidered_ = value;
  Changed();
}

void TBasicTextPattern::SetPrecision(std::string_view value) {
  if (value == Precision_) return;
  // MatchPiece asserts that the stored precision parses and is not negative; this check is what
  // keeps that true.
  if (!TFixedPointDecimal::IsNonNegativeNumber(value))
    Raise("BasicTextPattern.SetPrecision: Invalid argument: \"%s\".", value);
  Precision_ = std::string(value);
  Changed();
}

int TBasicTextPattern::ReplaceText(std::string_view find, std::string_view replacement) {
  int32_t count = 0;
  std::string text = ReplaceAllText(CriterionText_, find, replacement, false, count);
  SetCriterionText(text);
  return count;
}

bool TBasicTextPattern::MatchPiece(std::string_view answer, std::string_view criterion) const {
  if (IsNumberAware_) {
    std::optional<TFixedPointDecimal> a = TFixedPointDecimal::Parse(answer);
    // The criterion is parsed only when the answer is a number; if either is not, the pieces are
    // compared as text below.
    std::optional<TFixedPointDecimal> c = a ? TFixedPointDecimal::Parse(criterion) : std::nullopt;
    if (a && c) {
      std::optional<TFixedPointDecimal> precision = TFixedPointDecimal::Parse(Precision_);
      VELK_ASSERT_AT(precision && !precision->Negative(), kUnit, 504);
      // Two numbers are settled here and never reach the wildcard or text comparison. With
      // precision "0.05", answer "3.14" matches criterion "3.1", as they differ by 0.04.
      return TFixedPointDecimal::WithinTolerance(*a, *c, *precision);
    }
  }
  std::string a(answer), c(criterion);
  // Both sides are raised to upper case, so the criterion's own letter case stops mattering too.
  if (!IsCaseSensitive_) {
    a = UpperCase(a);
    c = UpperCase(c);
  }
  if (AreWildcardsSupported_) return MatchesWildcard(c, a);
  return a == c;
}

float TBasicTextPattern::Match(std::string_view answer) const {
  if (AreSpacesConsidered_) {
    const std::vector<std::string_view> a = Words(answer);
    const std::vector<std::string_view> c = Words(CriterionText_);
    // Words are paired by position, so the counts must agree and a wildcard cannot stretch over
    // several words. An empty criterion has no words and therefore matches an answer that is empty
    // or all spaces.
    if (a.size() != c.size()) return 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
      if (!MatchPiece(a[i], c[i])) return 0.0f;
    return Quality_;
  }
  // Without spaces each side is one piece, so "1 000" is compared as "1000".
  return MatchPiece(RemoveCharacter(answer, ' '), RemoveCharacter(CriterionText_, ' ')) ? Quality_ : 0.0f;
}

// ---- TCompositeTextPattern ----

TCompositeTextPattern::~TCompositeTextPattern() = default;

void TCompositeTextPattern::Save(TBagWriter& writer) const {
  // Composites may hold composites, so the calls that descend into the children check the stack
  // depth before going further.
  CheckStackDepth();
  TTextPattern::Save(writer);
  writer.WriteFormat(1);
  writer.WriteInteger(PatternCount(), "PatternCount");
  for (int i = 0; i < PatternCount(); ++i) writer.WriteObject(*Patterns_[size_t(i)], Format("Patterns[%d]", i));
}

void TCompositeTextPattern::Load(TBagReader& reader) {
  CheckStackDepth();
  TTextPattern::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  TModifyBracket bracket(*this);
  ClearPatterns();
  // The count is only a claim: each child must really be present.
  const int32_t n = reader.ReadInteger();
  // A count of zero or less leaves the list empty. AddPattern is used so that each loaded child is
  // also listened to.
  for (int32_t i = 0; i < n; ++i) AddPattern(ReadRegistered<TTextPattern>(reader));
}

float TCompositeTextPattern::Match(std::string_view answer) const {
  CheckStackDepth();
  for (const auto& p : Patterns_) {
    const float q = p->Match(answer);
    // Order matters, not the best score: if children worth 0.5 and 1 both match, the earlier 0.5
    // is returned. A child whose quality is 0 cannot be told from one that does not match, so the
    // search goes on past it.
    if (q > 0.0f) return q;
  }
  return 0.0f;
}

std::string TCompositeTextPattern::GetText() const {
  CheckStackDepth();
  return Patterns_.empty() ? std::string() : Patterns_.front()->GetText();
}

int TCompositeTextPattern::ReplaceText(std::string_view find, std::string_view replacement) {
  CheckStackDepth();
  TModifyBracket bracket(*this);
  int n = 0;
  for (const auto& p : Patterns_) n += p->ReplaceText(find, replacement);
  return n;
}

void TCompositeTextPattern::AddPattern(std::unique_ptr<TTextPattern> pattern) {
  VELK_ASSERT(pattern != nullptr);
  // From here on a change inside the child reaches ObjectChanged, which reports it as a change of
  // the composite.
  pattern->AddListener(this);
  Patterns_.push_back(std::move(pattern));
  Changed();
}

void TCompositeTextPattern::ClearPatterns() {
  if (Patterns_.empty()) return;
  Patterns_.clear();
  Changed();
}

TTextPattern& TCompositeTextPattern::GetPattern(int index) const {
  // The negative test must come before the cast to size_t, which would turn -1 into a huge index.
  if (index < 0 || index >= PatternCount())
    Raise("Bad child pattern index %d (count = %d).", index, PatternCount());
  return *Patterns_[size_t(index)];
}

// ---- TRegExpTextPattern ----

TRegExpTextPattern::TRegExpTextPattern() = default;

TRegExpTextPattern::~TRegExpTextPattern() = default;

void TRegExpTextPattern::Save(TBagWriter& writer) const {
  TTextPattern::Save(writer);
  writer.WriteFormat(2);
  writer.WriteString(RegExp_, "RegExp");
  writer.WriteSingle(Quality_, "Quality");
  writer.WriteBoolean(IsCaseSensitive_, "IsCaseSensitive");
  writer.WriteBoolean(PreprocessSpaces_, "PreprocessSpaces");
  writer.WriteBoolean(NormalizeSentence_, "NormalizeSentence");
}

void TRegExpTextPattern::Load(TBagReader& reader) {
  TTextPattern::Load(reader);
  const uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= 2);
  SetRegExp(reader.ReadString());
  SetQuality(reader.ReadSingle());
  if (v >= 2) {
    SetIsCaseSensitive(reader.ReadBoolean());
    SetPreprocessSpaces(reader.ReadBoolean());
    SetNormalizeSentence(reader.ReadBoolean());
  } else {
    // Older records lack these three flags. With PreprocessSpaces_ off the answer is matched as
    // typed, and NormalizeSentence_ has no effect until it is turned on.
    SetIsCaseSensitive(false);
    SetPreprocessSpaces(false);
    SetNormalizeSentence(true);
  }
}

void TRegExpTextPattern::SetDefaults() {
  TModifyBracket bracket(*this);
  SetQuality(1.0f);
  SetPreprocessSpaces(true);
  SetNormalizeSentence(true);
}

bool TRegExpTextPattern::HasDefaultOptions() const {
  return !IsCaseSensitive_ && PreprocessSpaces_ && NormalizeSentence_;
}

void TRegExpTextPattern::SetRegExp(std::string_view value) {
  if (value == RegExp_) return;
  RegExp_ = std::string(value);
  // The processor was compiled from the old text; the next Match builds a new one.
  Processor_.reset();
  Changed();
}

void TRegExpTextPattern::SetQuality(float value) {
  if (value == Quality_) return;
  if (!IsQuality(value)) Raise("RegExpTextPattern.SetQuality: Invalid argument: \"%s\".", QualityText(value));
  Quality_ = value;
  Changed();
}

void TRegExpTextPattern::SetIsCaseSensitive(bool value) {
  if (value == IsCaseSensitive_) return;
  IsCaseSensitive_ = value;
  Processor_.reset();
  Changed();
}

void TRegExpTextPattern::SetPreprocessSpaces(bool value) {
  if (value == PreprocessSpaces_) return;
  // The processor stays, since the space options change the answer and not the expression.
  PreprocessSpaces_ = value;
  Changed();
}

void TRegExpTextPattern::SetNormalizeSentence(bool value) {
  if (value == NormalizeSentence_) return;
  NormalizeSentence_ = value;
  Changed();
}

int TRegExpTextPattern::ReplaceText(std::string_view find, std::string_view replacement) {
  int32_t count = 0;
  std::string text = ReplaceAllText(RegExp_, find, replacement, false, count);
  SetRegExp(text);
  return count;
}

std::string TRegExpTextPattern::PreprocessAnswer(std::string_view answer) const {
  if (!PreprocessSpaces_) return std::string(answer);
  if (NormalizeSentence_) return NormalizeSpaces(answer);
  // Every space goes, so "new york" is matched as "newyork".
  return RemoveCharacter(answer, ' ');
}

// The group makes the anchors hold for the whole expression: without it "a|b" would read as "\Aa"
// or "b\Z" and accept answers that merely start with a or end with b. The added group becomes
// number 1, so the author's "\1" has to turn into "\2".
std::string TRegExpTextPattern::FullExpression() const { return ShiftRegExpGroups("\\A(" + RegExp_ + ")\\Z"); }

float TRegExpTextPattern::Match(std::string_view answer) const {
  // The block covers preparing the answer, compiling and matching, so an invalid expression is
  // reported on the first match and not when it is set.
  try {
    const std::string text = PreprocessAnswer(answer);
    if (!Processor_)
      Processor_ = CreateRegExpProcessor(FullExpression(), kAuthorOffset, int(RegExp_.size()), IsCaseSensitive_);
    return Processor_->IsMatch(text) ? Quality_ : 0.0f;
  } catch (const EVelkError& e) {
    throw EVelkError(FormatRes(kRegExpErrorRes, e.Message()));
  } catch (const std::exception& e) {
    throw EVelkError(FormatRes(kRegExpErrorRes, std::string_view(e.what())));
  }
}

}  // namespace velk
