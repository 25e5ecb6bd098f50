// Errors of the system: one exception type carrying a Windows-1251 message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "tech/Format.h"

namespace velk {

// Every failure of the core is an EVelkError whose message is Windows-1251 text.
class EVelkError : public std::exception {
 public:
  explicit EVelkError(std::string message) : Message_(std::move(message)) {}
  const std::string& Message() const noexcept { return Message_; }
  const char* what() const noexcept override { return Message_.c_str(); }

 private:
  std::string Message_;
};

// The silent abort of start-up: nothing more is shown.
class EAbort : public EVelkError {
 public:
  EAbort() : EVelkError("Operation aborted") {}
};

// "Assertion failure (PATH, line N)". PATH is the unit path the system names (for example
// "mod/velkBase/velkBase_Test") or the source file of the check.
[[noreturn]] void RaiseAssertion(const char* path, int line);

// Throws EVelkError(Format(pattern, args...)).
template <typename... Args>
[[noreturn]] void Raise(std::string_view pattern, const Args&... args) {
  throw EVelkError(Format(pattern, args...));
}

// Throws the string-table text of that number as the message, as it stands (Resources.h,
// LoadResString); a text with values to fill in is thrown as EVelkError(FormatRes(id, args...)).
[[noreturn]] void RaiseRes(int id);

}  // namespace velk

// Consistency check with an explicit unit path and line.
#define VELK_ASSERT_AT(cond, path, line)            \
  do {                                              \
    if (!(cond)) ::velk::RaiseAssertion(path, line); \
  } while (0)
// Consistency check naming this source file and line.
#define VELK_ASSERT(cond) VELK_ASSERT_AT(cond, __FILE__, __LINE__)
