/*
 * Compiles a label formula into a tree of nodes and tests that tree against the labels a provider
 * hands out. TLabelTokenizer holds one token at a time. The parse methods of TLabelEngine look at
 * it, call Next to move on, and descend from "|" over juxtaposition and "-" to a pattern or a
 * parenthesis. Evaluation then walks the finished tree without touching the text again.
 * TLabelExpression keeps only the text until the first Matches, so a syntax error surfaces there
 * and not in SetText.
 */
#include "model/Labels.h"

#include "tech/MiscUtils.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {

namespace {
constexpr int kTooLongRes = 2001;      // "Превышена допустимая длина выражения (%d)."
constexpr int kBadExpressionRes = 2002;  // "Ошибочное выражение: "%s"."
}  // namespace

bool MatchesWildcard(std::string_view p, std::string_view s) {
  if (p.find('\0') != std::string_view::npos || s.find('\0') != std::string_view::npos) return false;
  if (p.empty()) return s.empty();
  if (p.find_first_not_of('*') == std::string_view::npos) return true;
  if (s.empty()) return false;
  // Greedy scan with one point of return: star is the last "*" met and mark the text index where
  // its run ends. For "A*C" against "ABCC", the first "C" matches but leaves text over, so the run
  // grows to "BC" and the second "C" ends the match.
  size_t i = 0, j = 0;
  size_t star = std::string_view::npos, mark = 0;
  while (i < s.size()) {
    if (j < p.size() && (p[j] == '?' || p[j] == s[i])) {
      ++i;
      ++j;
    } else if (j < p.size() && p[j] == '*') {
      star = j++;
      mark = i;
    } else if (star != std::string_view::npos) {
      // The last "*" absorbs one more character.
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == '*') ++j;
  // Pattern characters left over mean the text ended too early: "AB" against "A" stops with j at 1
  // of 2 and fails.
  return j == p.size();
}

std::string TListLabelProvider::GetLabel(int index) const {
  if (index < 0 || index >= GetLabelCount())
    Raise("Bad question label index %d (count=%d).", index, GetLabelCount());
  return Labels_[size_t(index)];
}

bool TOrNode::Evaluate(const TLabelProvider& provider) const {
  for (const auto& c : Children)
    if (c->Evaluate(provider)) return true;
  return false;
}

bool TAndNode::Evaluate(const TLabelProvider& provider) const {
  for (const auto& c : Children)
    if (!c->Evaluate(provider)) return false;
  return true;
}

bool TNotNode::Evaluate(const TLabelProvider& provider) const { return !Operand->Evaluate(provider); }

// Upper-cased once here, while labels are upper-cased at each evaluation; both are needed because
// MatchesWildcard compares exactly.
TTextNode::TTextNode(std::string pattern) : Pattern(UpperCase(pattern)) {}

// One matching label is enough. Without labels the result is false even for "*", so "-*" holds
// just for a provider that has none.
bool TTextNode::Evaluate(const TLabelProvider& provider) const {
  const int n = provider.GetLabelCount();
  for (int i = 0; i < n; ++i)
    if (MatchesWildcard(Pattern, UpperCase(provider.GetLabel(i)))) return true;
  return false;
}

// ---- tokenizer ----

TLabelTokenizer::TLabelTokenizer(std::string text) : Text_(std::move(text)) { Next(); }

void TLabelTokenizer::Next() {
  Current_.reset();
  const size_t n = Text_.size();
  // Position_ is 1-based and i is 0-based. In "A -B" the tokens start at 1, 3 and 4, and the end
  // is reported as 5.
  size_t i = size_t(Position_ - 1);
  while (i < n && Text_[i] == ' ') ++i;
  TokenStart_ = int(i + 1);
  if (i >= n) {
    Position_ = int(i + 1);
    return;
  }
  char c = Text_[i];
  switch (c) {
    case '(': Current_ = std::make_unique<TOpeningParenthesisToken>(); ++i; break;
    case ')': Current_ = std::make_unique<TClosingParenthesisToken>(); ++i; break;
    case '-': Current_ = std::make_unique<TNotToken>(); ++i; break;
    case '|': Current_ = std::make_unique<TOrToken>(); ++i; break;
    // A pattern runs up to a space or an operator character, so "A-B" reads as "A" and not "B",
    // never as one pattern with a hyphen.
    default: {
      size_t start = i;
      while (i < n && Text_[i] != ' ' && Text_[i] != '(' && Text_[i] != ')' && Text_[i] != '-' &&
             Text_[i] != '|')
        ++i;
      Current_ = std::make_unique<TTextToken>(Text_.substr(start, i - start));
    }
  }
  Position_ = int(i + 1);
}

// ---- parser ----

TLabelEngine::TLabelEngine(std::string text) : Text_(std::move(text)) {
  if (Text_.size() > size_t(kMaxLength)) throw EVelkError(FormatRes(kTooLongRes, kMaxLength));
  TLabelTokenizer t(Text_);
  Root_ = ParseExpression(t, 0);
  // A complete expression stops at a token that neither continues nor joins it, which can only be
  // ")". "A)" fails here with position 2.
  if (t.Current()) Fail(t, true);
}

// For "(A|" this reports position 4, at the end, with the opening parenthesis at 1.
void TLabelEngine::Fail(const TLabelTokenizer& t, bool leftOver) const {
  throw EParseError(FormatRes(kBadExpressionRes, Text_), t.TokenStart(), t.Current() == nullptr, leftOver,
                    Open_.empty() ? 0 : Open_.back());
}

bool TLabelEngine::Evaluate(const TLabelProvider& provider) const { return Root_->Evaluate(provider); }

std::unique_ptr<TNode> TLabelEngine::ParseExpression(TLabelTokenizer& t, int depth) {
  // Each "(" recurses back into this method, so the stack is checked here.
  CheckStackDepth();
  std::unique_ptr<TNode> first = ParseTerm(t, depth);
  // A single term is returned without a wrapper; "A B|-C" becomes an or-node over an and-node and
  // a not-node.
  if (!dynamic_cast<const TOrToken*>(t.Current())) return first;
  auto node = std::make_unique<TOrNode>();
  node->Children.push_back(std::move(first));
  while (dynamic_cast<const TOrToken*>(t.Current())) {
    t.Next();
    node->Children.push_back(ParseTerm(t, depth));
  }
  return node;
}

namespace {
bool StartsFactor(const TToken* tok) {
  return dynamic_cast<const TTextToken*>(tok) || dynamic_cast<const TNotToken*>(tok) ||
         dynamic_cast<const TOpeningParenthesisToken*>(tok);
}
}  // namespace

std::unique_ptr<TNode> TLabelEngine::ParseTerm(TLabelTokenizer& t, int depth) {
  std::unique_ptr<TNode> first = ParseFactor(t, depth);
  if (!StartsFactor(t.Current())) return first;
  auto node = std::make_unique<TAndNode>();
  node->Children.push_back(std::move(first));
  while (StartsFactor(t.Current())) node->Children.push_back(ParseFactor(t, depth));
  return node;
}

// Takes at most one "-", so "--A" fails at position 2.
std::unique_ptr<TNode> TLabelEngine::ParseFactor(TLabelTokenizer& t, int depth) {
  if (dynamic_cast<const TNotToken*>(t.Current())) {
    t.Next();
    return std::make_unique<TNotNode>(ParseOperand(t, depth));
  }
  return ParseOperand(t, depth);
}

std::unique_ptr<TNode> TLabelEngine::ParseOperand(TLabelTokenizer& t, int depth) {
  if (auto* text = dynamic_cast<const TTextToken*>(t.Current())) {
    // The node copies the pattern before Next frees the token that text points to.
    auto node = std::make_unique<TTextNode>(text->Text);
    t.Next();
    return node;
  }
  if (dynamic_cast<const TOpeningParenthesisToken*>(t.Current())) {
    Open_.push_back(t.TokenStart());
    t.Next();
    std::unique_ptr<TNode> inner = ParseExpression(t, depth + 1);
    // Fail must come before the pop, so that the error can still name the unclosed parenthesis.
    if (!dynamic_cast<const TClosingParenthesisToken*>(t.Current())) Fail(t);
    Open_.pop_back();
    t.Next();
    return inner;
  }
  Fail(t);
}

// ---- TLabelExpression ----

VELK_IMPLEMENT_CLASS(TLabelExpression, TSolidInterfacedObject)

void TLabelExpression::SetText(const std::string& text) {
  if (text == Text_) return;
  Engine_.reset();
  Text_ = text;
}

bool TLabelExpression::Matches(const TLabelProvider& provider) {
  // If parsing throws, Engine_ stays null and the next call parses again. An empty text throws
  // too, since an operand is required.
  if (!Engine_) Engine_ = std::make_unique<TLabelEngine>(Text_);
  return Engine_->Evaluate(provider);
}

void TLabelExpression::Assign(const TLabelExpression& source) { CopyStoredObject(source, *this); }

void TLabelExpression::Reset() {
  TLabelExpression empty;
  Assign(empty);
}

void TLabelExpression::Save(TBagWriter& w) const {
  w.WriteFormat(1);
  w.WriteString(Text_, "Text");
}

void TLabelExpression::Load(TBagReader& r) {
  CheckDataFormat(r.ReadFormat() <= 1);
  SetText(r.ReadString());
}

}  // namespace velk
