// The regular-expression processor of typed-answer patterns: Perl-style expressions over
// Windows-1251 text. The engine is PCRE2 in its 8-bit mode working on the Windows-1251 bytes
// themselves, with character tables built from the one Windows-1251 case table (tech/Text.h), so an
// author's \xE0 or [а-я] means the Windows-1251 characters, \w and \b know Cyrillic letters and
// case-insensitive matching folds them (А/а, Ё/ё, Ў/ў ...).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tech/Object.h"

namespace velk {

// A processor matches texts against one expression. Patterns create it by its registered storable
// name ("RegExpProcessor"), so another implementation can be registered in its place.
class TAbstractRegExpProcessor : public TObject {
  VELK_CLASS(TAbstractRegExpProcessor)

 public:
  // The virtual constructor, called once right after the registry has made the object.
  // expression: the full expression to match; offset: the 1-based position inside it where the
  // author's own expression begins; authorLength: the length of the author's expression (error
  // positions are reported inside it); caseSensitive: false folds letter case.
  virtual void Create(const std::string& expression, int offset, int authorLength, bool caseSensitive) = 0;
  // True when the expression matches somewhere in text. Fails with the engine's message on an
  // invalid expression or when matching exceeds the engine's limits.
  virtual bool IsMatch(std::string_view text) const = 0;
};

class TRegExpProcessor : public TAbstractRegExpProcessor {
  VELK_CLASS(TRegExpProcessor)

 public:
  TRegExpProcessor();
  TRegExpProcessor(const std::string& expression, int offset, int authorLength, bool caseSensitive);
  ~TRegExpProcessor() override;
  TRegExpProcessor(const TRegExpProcessor&) = delete;
  TRegExpProcessor& operator=(const TRegExpProcessor&) = delete;

  // An expression that contains the character with code 0 makes no engine object: IsMatch is then
  // always false. The expression is compiled at the first IsMatch.
  void Create(const std::string& expression, int offset, int authorLength, bool caseSensitive) override;
  // False for a text that contains the character with code 0. A compile error fails with
  // "<message> (позиция N)", N the 1-based position inside the author's expression; the same error
  // is raised again by every later call. Exceeding the match limits fails with the limit message
  // (no position).
  bool IsMatch(std::string_view text) const override;

 private:
  struct TEngine;
  void Compile() const;

  std::string Expression_;
  int Offset_ = 1;
  int AuthorLength_ = 0;
  bool CaseSensitive_ = true;
  bool HasEngine_ = false;
  mutable std::unique_ptr<TEngine> Engine_;  // compiled on first use
  mutable std::string CompileError_;         // non-empty once compiling has failed
};

// Makes the processor registered as "RegExpProcessor" and runs its virtual constructor.
std::unique_ptr<TAbstractRegExpProcessor> CreateRegExpProcessor(const std::string& expression, int offset,
                                                                int authorLength, bool caseSensitive);

// Limits of one match: the engine's step count, its backtracking depth and the heap it may use (KiB).
// A pathological expression such as (a+)+$ over a long text ends with the limit message instead of
// running for ages.
constexpr unsigned kRegExpMatchLimit = 5000000;
constexpr unsigned kRegExpDepthLimit = 100000;
constexpr unsigned kRegExpHeapLimitKiB = 65536;

// The engine's character tables for Windows-1251, in PCRE2's table layout: 256 lower-case bytes,
// 256 case-flip bytes, the class bitmaps (space, xdigit, digit, upper, lower, word, graph, print,
// punct, cntrl; 32 bytes each) and 256 character-type bytes. Built once; lives for the process.
const unsigned char* RegExpCharacterTables();

}  // namespace velk
