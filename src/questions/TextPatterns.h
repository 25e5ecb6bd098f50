// Answer patterns of the typed-answer question. Each pattern grants a quality (0..1) to the answers
// it matches: a basic pattern compares word by word (case, wildcards, spaces, numbers within a
// tolerance), a regular-expression pattern matches the whole answer, a composite tries its
// children in order and the first one that matches gives the result.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "questions/RegExp.h"
#include "tech/Bag.h"
#include "tech/Versioned.h"

namespace velk {

class TTextPattern : public TVersionedObjectEx, public IStorable {
  VELK_CLASS(TTextPattern)
 public:
  TTextPattern() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // The quality granted to answer: 0 when the pattern does not match.
  virtual float Match(std::string_view answer) const;
  // The text shown for the pattern (the right answer shown to the student).
  virtual std::string GetText() const;
  // Replaces every occurrence of find (letter case ignored); the number of replacements.
  virtual int ReplaceText(std::string_view find, std::string_view replacement);
  // The options an editor starts from.
  virtual void SetDefaults() {}
  virtual bool HasDefaultOptions() const { return true; }
};

class TBasicTextPattern : public TTextPattern {
  VELK_CLASS(TBasicTextPattern)
 public:
  TBasicTextPattern() = default;
  void Save(TBagWriter& writer) const override;
  // Through the setters: a stored quality or precision that they refuse fails the load.
  void Load(TBagReader& reader) override;
  float Match(std::string_view answer) const override;
  std::string GetText() const override { return CriterionText_; }
  int ReplaceText(std::string_view find, std::string_view replacement) override;
  // Quality 1; numbers, wildcards and spaces considered.
  void SetDefaults() override;
  bool HasDefaultOptions() const override;

  const std::string& CriterionText() const { return CriterionText_; }
  float Quality() const { return Quality_; }
  bool IsCaseSensitive() const { return IsCaseSensitive_; }
  bool IsNumberAware() const { return IsNumberAware_; }
  bool AreWildcardsSupported() const { return AreWildcardsSupported_; }
  bool AreSpacesConsidered() const { return AreSpacesConsidered_; }
  const std::string& Precision() const { return Precision_; }

  void SetCriterionText(std::string_view value);
  // Fails with "BasicTextPattern.SetQuality: Invalid argument: "%g"." outside 0..1 (also for NaN).
  void SetQuality(float value);
  void SetIsCaseSensitive(bool value);
  void SetIsNumberAware(bool value);
  void SetAreWildcardsSupported(bool value);
  void SetAreSpacesConsidered(bool value);
  // A non-negative decimal number; fails with "BasicTextPattern.SetPrecision: Invalid argument: "%s".".
  void SetPrecision(std::string_view value);

  // One answer piece against one criterion piece.
  bool MatchPiece(std::string_view answer, std::string_view criterion) const;

 private:
  std::string CriterionText_;
  float Quality_ = 0;
  bool IsCaseSensitive_ = false;
  bool IsNumberAware_ = false;
  bool AreWildcardsSupported_ = false;
  bool AreSpacesConsidered_ = false;
  std::string Precision_ = "0";
};

// An ordered list of patterns (composites included); the first child that matches wins.
class TCompositeTextPattern : public TTextPattern, public IChangeListener {
  VELK_CLASS(TCompositeTextPattern)
 public:
  TCompositeTextPattern() = default;
  ~TCompositeTextPattern() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  // Children are created from the class their records name (a registered pattern class).
  void Load(TBagReader& reader) override;
  float Match(std::string_view answer) const override;
  // The first child's text, or empty text.
  std::string GetText() const override;
  int ReplaceText(std::string_view find, std::string_view replacement) override;

  void AddPattern(std::unique_ptr<TTextPattern> pattern);
  void ClearPatterns();
  int PatternCount() const { return int(Patterns_.size()); }
  // Fails with "Bad child pattern index %d (count = %d).".
  TTextPattern& GetPattern(int index) const;

 private:
  std::vector<std::unique_ptr<TTextPattern>> Patterns_;
};

// The whole (preprocessed) answer against a regular expression.
class TRegExpTextPattern : public TTextPattern {
  VELK_CLASS(TRegExpTextPattern)
 public:
  TRegExpTextPattern();
  ~TRegExpTextPattern() override;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // Any failure (an invalid expression, the match limits) is raised as "Ошибка обработки
  // регулярного выражения: <message>".
  float Match(std::string_view answer) const override;
  std::string GetText() const override { return RegExp_; }
  int ReplaceText(std::string_view find, std::string_view replacement) override;
  // Quality 1; spaces preprocessed and the answer normalised as a sentence.
  void SetDefaults() override;
  bool HasDefaultOptions() const override;

  const std::string& RegExp() const { return RegExp_; }
  float Quality() const { return Quality_; }
  bool IsCaseSensitive() const { return IsCaseSensitive_; }
  bool PreprocessSpaces() const { return PreprocessSpaces_; }
  bool NormalizeSentence() const { return NormalizeSentence_; }

  // A different expression or case mode drops the compiled processor.
  void SetRegExp(std::string_view value);
  // Fails with "RegExpTextPattern.SetQuality: Invalid argument: "%g"." outside 0..1.
  void SetQuality(float value);
  void SetIsCaseSensitive(bool value);
  void SetPreprocessSpaces(bool value);
  void SetNormalizeSentence(bool value);

  // The answer as it is matched: unchanged, with its spaces normalised or with them removed.
  std::string PreprocessAnswer(std::string_view answer) const;
  // "\A(" + expression + ")\Z" with the back-references shifted past the added group.
  std::string FullExpression() const;

 private:
  std::string RegExp_;
  float Quality_ = 0;
  bool IsCaseSensitive_ = false;
  bool PreprocessSpaces_ = false;
  bool NormalizeSentence_ = false;
  mutable std::unique_ptr<TAbstractRegExpProcessor> Processor_;  // a cache, not stored
};

// The text of a quality in messages: shortest form, "E" exponent, "NAN", "INF", "-INF".
std::string QualityText(float value);

}  // namespace velk
