/*
 * Holds the pointer to the current answer log and turns the steps of an attempt into lines of JSON
 * text. BeginLoggedAttempt writes its seed line itself, while the submit and finish builders only
 * return text for the session to write. The shared pointer is also the switch: while it is null,
 * the generator is not reseeded here.
 */
#include "session/AnswerLog.h"

#include <vector>

#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "tech/SecureRandom.h"
#include "tech/Text.h"

namespace velk {

namespace {

IAnswerLog* gAnswerLog = nullptr;

std::string IntArray(const std::vector<int32_t>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(values[i]);
  }
  return out + "]";
}

// A JSON string of UTF-8 text.
std::string JsonString(const std::string& utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : utf8) {
    // Where char is signed, a UTF-8 byte of 0x80 or above would be negative, pass the test for
    // control characters and be escaped. As unsigned it is copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace

void SetAnswerLog(IAnswerLog* log) { gAnswerLog = log; }
IAnswerLog* AnswerLog() { return gAnswerLog; }

std::string BeginLoggedAttempt() {
  if (!gAnswerLog) return {};
  static const char kHex[] = "0123456789abcdef";
  unsigned char bytes[16];
  GetRandomBytes(bytes, sizeof bytes);
  std::string seed;
  for (const unsigned char b : bytes) {
    // High digit first, so 0x3a gives "3a" and the 16 bytes give 32 digits.
    seed += kHex[b >> 4];
    seed += kHex[b & 15];
  }
  SeedRandomDeterministic(seed);
  gAnswerLog->WriteLine("{\"seed\":\"" + seed + "\"}");
  return seed;
}

std::string StateJsonText(const TQuestionState& state) {
  if (auto* t = dynamic_cast<const TTestQuestionState*>(&state)) return "{\"selected\":" + IntArray(t->AnswerList()) + "}";
  // The answer is held in code page 1251, so it is converted before JsonString quotes it.
  if (auto* x = dynamic_cast<const TSimpleQuestionState*>(&state))
    return "{\"answer\":" + JsonString(Cp1251ToUtf8(x->Answer())) + "}";
  if (auto* s = dynamic_cast<const TSequenceQuestionState*>(&state)) return "{\"answer\":" + IntArray(s->Answer()) + "}";
  if (auto* b = dynamic_cast<const TBindQuestionState*>(&state)) return "{\"answer\":" + IntArray(b->Answer()) + "}";
  if (auto* a = dynamic_cast<const TArrangeQuestionState*>(&state)) return "{\"answer\":" + IntArray(a->Answer()) + "}";
  return "null";
}

std::string SubmitRequestLine(int32_t index, const TQuestionState& state) {
  return "{\"op\":\"submit\",\"index\":" + std::to_string(index) + ",\"state\":" + StateJsonText(state) + "}";
}

std::string FinishRequestLine() { return "{\"op\":\"finish\"}"; }

}  // namespace velk
