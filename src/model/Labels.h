// Question labels and label expressions: a small boolean formula over label patterns.
//   expression := term { "|" term }      (or)
//   term       := factor { factor }      (and, by juxtaposition)
//   factor     := [ "-" ] operand        (not)
//   operand    := pattern | "(" expression ")"
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Versioned.h"

namespace velk {

// Whole-text wildcard match: "?" one character, "*" any run (including none), a pattern of "*" only
// matches everything, an empty pattern only the empty text, a character code 0 on either side never
// matches. Both sides are compared as given (callers upper-case them first when case is ignored).
bool MatchesWildcard(std::string_view pattern, std::string_view text);

// The labels an expression is evaluated against.
class TLabelProvider {
 public:
  virtual ~TLabelProvider() = default;
  virtual int GetLabelCount() const = 0;
  virtual std::string GetLabel(int index) const = 0;
};

// A provider over a plain list (for predicates, tests and tools).
class TListLabelProvider : public TLabelProvider {
 public:
  explicit TListLabelProvider(std::vector<std::string> labels) : Labels_(std::move(labels)) {}
  int GetLabelCount() const override { return int(Labels_.size()); }
  std::string GetLabel(int index) const override;

 private:
  std::vector<std::string> Labels_;
};

// Raised for an expression that does not follow the syntax. Besides the message (the whole text),
// it tells where the text goes wrong, for tools that point at the spot.
class EParseError : public EVelkError {
 public:
  EParseError(std::string message, int position = 0, bool atEnd = false, bool leftOver = false, int opening = 0)
      : EVelkError(std::move(message)), Position_(position), AtEnd_(atEnd), LeftOver_(leftOver), Opening_(opening) {}
  // 1-based index of the character the parser could not take (the length + 1 at the end of the text).
  int Position() const { return Position_; }
  // The text ended where more was needed.
  bool AtEnd() const { return AtEnd_; }
  // A well-formed expression was followed by more (a ")" that closes nothing).
  bool LeftOver() const { return LeftOver_; }
  // 1-based index of the innermost "(" still open, 0 when none is.
  int Opening() const { return Opening_; }

 private:
  int Position_;
  bool AtEnd_, LeftOver_;
  int Opening_;
};

// ---- syntax tree ----

class TNode {
 public:
  virtual ~TNode() = default;
  virtual bool Evaluate(const TLabelProvider& provider) const = 0;
};

class TCompositeNode : public TNode {
 public:
  std::vector<std::unique_ptr<TNode>> Children;
};

class TOrNode : public TCompositeNode {
 public:
  bool Evaluate(const TLabelProvider& provider) const override;
};

class TAndNode : public TCompositeNode {
 public:
  bool Evaluate(const TLabelProvider& provider) const override;
};

class TNotNode : public TNode {
 public:
  explicit TNotNode(std::unique_ptr<TNode> operand) : Operand(std::move(operand)) {}
  bool Evaluate(const TLabelProvider& provider) const override;
  std::unique_ptr<TNode> Operand;
};

class TTextNode : public TNode {
 public:
  explicit TTextNode(std::string pattern);  // upper-cased here
  bool Evaluate(const TLabelProvider& provider) const override;
  std::string Pattern;
};

// ---- tokens ----

class TToken {
 public:
  virtual ~TToken() = default;
};
class TTextToken : public TToken {
 public:
  explicit TTextToken(std::string text) : Text(std::move(text)) {}
  std::string Text;
};
class TOpeningParenthesisToken : public TToken {};
class TClosingParenthesisToken : public TToken {};
class TOrToken : public TToken {};
class TNotToken : public TToken {};

class TLabelTokenizer {
 public:
  explicit TLabelTokenizer(std::string text);
  // Frees the current token and reads the next one; Current() is null at the end of the text.
  void Next();
  const TToken* Current() const { return Current_.get(); }
  int Position() const { return Position_; }
  // 1-based index of the current token's first character (the length + 1 at the end).
  int TokenStart() const { return TokenStart_; }

 private:
  std::string Text_;
  std::unique_ptr<TToken> Current_;
  int Position_ = 1;  // 1-based index of the next character to read
  int TokenStart_ = 1;
};

class TAbstractLabelEngine {
 public:
  virtual ~TAbstractLabelEngine() = default;
  virtual bool Evaluate(const TLabelProvider& provider) const = 0;
};

class TLabelEngine : public TAbstractLabelEngine {
 public:
  static constexpr int kMaxLength = 200;
  // Checks the length ("Превышена допустимая длина выражения (%d).") and parses
  // (EParseError "Ошибочное выражение: "%s".").
  explicit TLabelEngine(std::string text);
  bool Evaluate(const TLabelProvider& provider) const override;
  const TNode& Root() const { return *Root_; }

 private:
  std::unique_ptr<TNode> ParseExpression(TLabelTokenizer& t, int depth);
  std::unique_ptr<TNode> ParseTerm(TLabelTokenizer& t, int depth);
  std::unique_ptr<TNode> ParseFactor(TLabelTokenizer& t, int depth);
  std::unique_ptr<TNode> ParseOperand(TLabelTokenizer& t, int depth);
  [[noreturn]] void Fail(const TLabelTokenizer& t, bool leftOver = false) const;

  std::unique_ptr<TNode> Root_;
  std::string Text_;
  std::vector<int> Open_;  // positions of the "(" being parsed
};

class TLabelExpression : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TLabelExpression)
 public:
  const std::string& Text() const { return Text_; }
  // Stores a different text and drops the parsed form; parses nothing.
  void SetText(const std::string& text);
  // Parses on first use (and again after each failure), then evaluates.
  bool Matches(const TLabelProvider& provider);
  void Assign(const TLabelExpression& source);
  void Reset();

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

 private:
  std::string Text_;
  std::unique_ptr<TLabelEngine> Engine_;
};

}  // namespace velk
