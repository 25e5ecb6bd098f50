#include "questions/RegExp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>

#include "tech/ClassReg.h"
#include "tech/Errors.h"
#include "tech/MiscUtils.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {

namespace {

// ---- Character tables ---------------------------------------------------------------------------

// PCRE2's table layout (pcre2_maketables): offsets of the four parts and of the class bitmaps, and
// the bits of the character-type bytes.
constexpr size_t kLowerCaseOffset = 0;
constexpr size_t kFlipCaseOffset = 256;
constexpr size_t kClassBitsOffset = 512;
constexpr size_t kClassBitsLength = 320;
constexpr size_t kCharTypesOffset = kClassBitsOffset + kClassBitsLength;
constexpr size_t kTablesLength = kCharTypesOffset + 256;

constexpr size_t kBitsSpace = 0, kBitsXDigit = 32, kBitsDigit = 64, kBitsUpper = 96, kBitsLower = 128,
                 kBitsWord = 160, kBitsGraph = 192, kBitsPrint = 224, kBitsPunct = 256, kBitsCntrl = 288;

constexpr unsigned char kTypeSpace = 0x01, kTypeLetter = 0x02, kTypeLowerLetter = 0x04, kTypeDigit = 0x08,
                        kTypeWord = 0x10;

constexpr unsigned char kNoCharacter = 0x98;        // the one unassigned byte of Windows-1251
constexpr unsigned char kNoBreakSpace = 0xA0;

bool IsUpperLetter(unsigned char c) { return IsLetter1251(c) && LowerCase1251(c) != c; }
bool IsLowerLetter(unsigned char c) { return IsLetter1251(c) && UpperCase1251(c) != c; }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsGraphic(unsigned char c) {
  return !IsControl(c) && c != ' ' && c != kNoCharacter && c != kNoBreakSpace;
}
bool IsPrintable(unsigned char c) { return IsGraphic(c) || c == ' ' || c == kNoBreakSpace; }
bool IsHexDigit(unsigned char c) {
  return IsDigit1251(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::array<unsigned char, kTablesLength> BuildTables() {
  std::array<unsigned char, kTablesLength> t{};
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    t[kLowerCaseOffset + i] = LowerCase1251(c);
    unsigned char flip = c;
    if (LowerCase1251(c) != c)
      flip = LowerCase1251(c);
    else if (UpperCase1251(c) != c)
      flip = UpperCase1251(c);
    t[kFlipCaseOffset + i] = flip;

    auto setBit = [&](size_t classOffset, bool on) {
      if (on) t[kClassBitsOffset + classOffset + i / 8] |= static_cast<unsigned char>(1u << (i % 8));
    };
    setBit(kBitsSpace, IsSpace1251(c));
    setBit(kBitsXDigit, IsHexDigit(c));
    setBit(kBitsDigit, IsDigit1251(c));
    setBit(kBitsUpper, IsUpperLetter(c));
    setBit(kBitsLower, IsLowerLetter(c));
    setBit(kBitsWord, IsWordChar1251(c));
    setBit(kBitsGraph, IsGraphic(c));
    setBit(kBitsPrint, IsPrintable(c));
    setBit(kBitsPunct, IsGraphic(c) && !IsLetter1251(c) && !IsDigit1251(c));
    setBit(kBitsCntrl, IsControl(c));

    unsigned char type = 0;
    if (IsSpace1251(c)) type |= kTypeSpace;
    if (IsLetter1251(c)) type |= kTypeLetter;
    if (IsLowerLetter(c)) type |= kTypeLowerLetter;
    if (IsDigit1251(c)) type |= kTypeDigit;
    if (IsWordChar1251(c)) type |= kTypeWord;
    t[kCharTypesOffset + i] = type;
  }
  return t;
}

// ---- Compile and match settings -----------------------------------------------------------------

// Compiling nests one level of the engine's recursion per parenthesis level; refuse when the
// caller's stack runs low (the engine reports "too deeply nested").
int CompileStackGuard(uint32_t /*depth*/, void* /*data*/) {
  constexpr int64_t kStackReserve = 0xA0000;  // the same reserve as every recursive walk
  return StackRemaining() < kStackReserve ? 1 : 0;
}

pcre2_compile_context* CompileContext() {
  static pcre2_compile_context* const context = [] {
    pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
    VELK_ASSERT(c != nullptr);
    pcre2_set_character_tables(c, RegExpCharacterTables());
    pcre2_set_compile_recursion_guard(c, &CompileStackGuard, nullptr);
    return c;
  }();
  return context;
}

pcre2_match_context* MatchContext() {
  static pcre2_match_context* const context = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    VELK_ASSERT(c != nullptr);
    pcre2_set_match_limit(c, kRegExpMatchLimit);
    pcre2_set_depth_limit(c, kRegExpDepthLimit);
    pcre2_set_heap_limit(c, kRegExpHeapLimitKiB);
    return c;
  }();
  return context;
}

// ---- Error messages -----------------------------------------------------------------------------

// The compile messages have the codes 100..128; the text of code N is the string resource
// kCompileMessageBase + (N - 100). Codes without a text of their own are internal errors.
constexpr int kCompileMessageBase = 3900;
constexpr int kInternalErrorRes = 3929;    // "Внутренняя ошибка (код %d)"
constexpr int kPositionRes = 3930;         // "%s (позиция %d)"
constexpr int kMatchLimitRes = 3931;
constexpr int kMatchErrorRes = 3932;       // "... (код %d)"
constexpr int kEngineErrorRes = 3933;      // "Внутренняя ошибка: %s"

constexpr int kNoExpression = 100;
constexpr int kCodesWithText[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                                  112, 113, 115, 116, 122, 124, 125, 126, 127, 128};

std::string CodeText(int code) {
  for (int c : kCodesWithText)
    if (c == code) return LoadResString(kCompileMessageBase + (code - 100));
  return FormatRes(kInternalErrorRes, code);
}

// The engine's compile errors mapped to the codes of the same meaning. An error not listed is
// reported as an internal error with the engine's own number.
struct TCompileErrorCode {
  int Engine;
  int Code;
};
constexpr TCompileErrorCode kCompileErrorCodes[] = {
    {PCRE2_ERROR_NULL_PATTERN, 100},                     // no expression
    {PCRE2_ERROR_PATTERN_TOO_LARGE, 101},                // expression too long
    {PCRE2_ERROR_PATTERN_STRING_TOO_LONG, 101},
    {PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP, 102},        // too many brackets
    {PCRE2_ERROR_PARENTHESES_STACK_CHECK, 102},
    {PCRE2_ERROR_QUERY_BARJX_NEST_TOO_DEEP, 102},
    {PCRE2_ERROR_TOO_MANY_CAPTURES, 102},
    {PCRE2_ERROR_TOO_MANY_NAMED_SUBPATTERNS, 102},
    {PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS, 103},      // unbalanced brackets
    {PCRE2_ERROR_MISSING_CONDITION_CLOSING, 103},
    {PCRE2_ERROR_PARENS_QUERY_R_MISSING_CLOSING, 103},
    {PCRE2_ERROR_MISSING_CALLOUT_CLOSING, 103},
    {PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS, 104},    // brackets placed wrongly
    {PCRE2_ERROR_INVALID_HEXADECIMAL, 108},              // bad hexadecimal number
    {PCRE2_ERROR_MISSING_OCTAL_OR_HEX_DIGITS, 111},
    {PCRE2_ERROR_CODE_POINT_TOO_BIG, 112},
    {PCRE2_ERROR_BACKSLASH_U_CODE_POINT_TOO_BIG, 112},
    {PCRE2_ERROR_CLASS_RANGE_ORDER, 109},                // bad range
    {PCRE2_ERROR_CLASS_INVALID_RANGE, 109},
    {PCRE2_ERROR_END_BACKSLASH, 110},                    // "\" at the end
    {PCRE2_ERROR_END_BACKSLASH_C, 110},
    // Inside a class the escapes that are invalid there are rare; far more often the class was
    // never closed and ran into the closing "\Z" of the anchors around the author's expression.
    {PCRE2_ERROR_ESCAPE_INVALID_IN_CLASS, 113},          // square brackets
    {PCRE2_ERROR_MISSING_SQUARE_BRACKET, 113},
    {PCRE2_ERROR_POSIX_CLASS_NOT_IN_CLASS, 113},
    {PCRE2_ERROR_QUANTIFIER_INVALID, 115},               // quantifier follows nothing
    // "(*" opens a verb for this engine; in Perl-style syntax written by authors it is a group
    // that starts with a quantifier.
    {PCRE2_ERROR_VERB_UNKNOWN, 115},
    {PCRE2_ERROR_ALPHA_ASSERTION_UNKNOWN, 115},
    {PCRE2_ERROR_QUANTIFIER_TOO_BIG, 122},               // number too big
    {PCRE2_ERROR_OCTAL_BYTE_TOO_BIG, 122},
    {PCRE2_ERROR_SUBPATTERN_NUMBER_TOO_BIG, 122},
    {PCRE2_ERROR_CALLOUT_NUMBER_TOO_BIG, 122},
    {PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER, 124},          // {n,m} with n > m
    {PCRE2_ERROR_MISSING_COMMENT_CLOSING, 125},          // unterminated comment
    {PCRE2_ERROR_PATTERN_TOO_COMPLICATED, 126},          // too complex
    {PCRE2_ERROR_LOOKBEHIND_TOO_COMPLICATED, 126},
    {PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH, 126},
    {PCRE2_ERROR_LOOKBEHIND_TOO_LONG, 126},
    {PCRE2_ERROR_INVALID_AFTER_PARENS_QUERY, 127},       // bad modifier
    {PCRE2_ERROR_UNRECOGNIZED_AFTER_QUERY_P, 127},
    {PCRE2_ERROR_INVALID_HYPHEN_IN_OPTIONS, 127},
    {PCRE2_ERROR_UTF_IS_DISABLED, 127},
    {PCRE2_ERROR_UCP_IS_DISABLED, 127},
};

// The message text of an engine compile error: the text of its code in the table, or, when the table
// has no code of that meaning, the internal error with the engine's own text (its number would read
// as a code of the table, where it may name another error).
std::string CompileErrorText(int engineCode) {
  for (const auto& m : kCompileErrorCodes)
    if (m.Engine == engineCode) return CodeText(m.Code);
  PCRE2_UCHAR text[256];
  const int length = pcre2_get_error_message(engineCode, text, sizeof text);
  if (length <= 0) return FormatRes(kInternalErrorRes, engineCode);
  return FormatRes(kEngineErrorRes, std::string(reinterpret_cast<const char*>(text), size_t(length)));
}

// enginePosition is 1-based inside the full expression.
std::string CompileErrorMessage(const std::string& text, int64_t enginePosition, int offset, int authorLength) {
  int64_t position = enginePosition - (int64_t(offset) - 1);
  if (position > authorLength) position = authorLength;
  if (position < 1) position = 1;
  return FormatRes(kPositionRes, text, position);
}

bool ContainsZero(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

const unsigned char* RegExpCharacterTables() {
  static const std::array<unsigned char, kTablesLength> tables = BuildTables();
  return tables.data();
}

// ---- TAbstractRegExpProcessor / TRegExpProcessor ------------------------------------------------

VELK_IMPLEMENT_ABSTRACT_CLASS(TAbstractRegExpProcessor, TObject)
VELK_IMPLEMENT_CLASS(TRegExpProcessor, TAbstractRegExpProcessor)

struct TRegExpProcessor::TEngine {
  pcre2_code* Code = nullptr;
  pcre2_match_data* MatchData = nullptr;
  ~TEngine() {
    pcre2_match_data_free(MatchData);
    pcre2_code_free(Code);
  }
};

TRegExpProcessor::TRegExpProcessor() = default;

TRegExpProcessor::TRegExpProcessor(const std::string& expression, int offset, int authorLength,
                                   bool caseSensitive) {
  Create(expression, offset, authorLength, caseSensitive);
}

TRegExpProcessor::~TRegExpProcessor() = default;

void TRegExpProcessor::Create(const std::string& expression, int offset, int authorLength, bool caseSensitive) {
  Engine_.reset();
  CompileError_.clear();
  Expression_ = expression;
  Offset_ = offset;
  AuthorLength_ = authorLength;
  CaseSensitive_ = caseSensitive;
  HasEngine_ = !ContainsZero(expression);
}

void TRegExpProcessor::Compile() const {
  if (Expression_.empty()) {
    CompileError_ = CompileErrorMessage(CodeText(kNoExpression), 0, Offset_, AuthorLength_);
    return;
  }
  uint32_t options = PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
  if (!CaseSensitive_) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  auto engine = std::make_unique<TEngine>();
  engine->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Expression_.data()), Expression_.size(), options,
                               &error, &errorOffset, CompileContext());
  if (!engine->Code) {
    // The engine's offset is 0-based: the character where it found the fault.
    CompileError_ = CompileErrorMessage(CompileErrorText(error), int64_t(errorOffset) + 1, Offset_, AuthorLength_);
    return;
  }
  // Only whether it matches counts: one pair of offsets is enough.
  engine->MatchData = pcre2_match_data_create(1, nullptr);
  if (!engine->MatchData) RaiseRes(kMatchLimitRes);
  Engine_ = std::move(engine);
}

bool TRegExpProcessor::IsMatch(std::string_view text) const {
  if (!HasEngine_ || ContainsZero(text)) return false;
  if (!Engine_ && CompileError_.empty()) Compile();
  if (!CompileError_.empty()) throw EVelkError(CompileError_);
  int rc = pcre2_match(Engine_->Code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                       Engine_->MatchData, MatchContext());
  if (rc >= 0) return true;  // 0: matched, the offsets did not fit (never needed)
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
      rc == PCRE2_ERROR_NOMEMORY)
    RaiseRes(kMatchLimitRes);
  throw EVelkError(FormatRes(kMatchErrorRes, rc));
}

std::unique_ptr<TAbstractRegExpProcessor> CreateRegExpProcessor(const std::string& expression, int offset,
                                                                int authorLength, bool caseSensitive) {
  auto processor = CreateRegistered<TAbstractRegExpProcessor>("RegExpProcessor");
  processor->Create(expression, offset, authorLength, caseSensitive);
  return processor;
}

}  // namespace velk
