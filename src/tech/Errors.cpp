#include "tech/Errors.h"

#include "tech/Resources.h"

namespace velk {

namespace {
// __FILE__ holds the build's full path; the message names the path below src/.
const char* ShortPath(const char* path) {
  std::string_view p(path);
  size_t at = p.rfind("/src/");
  return at == std::string_view::npos ? path : path + at + 5;
}
}  // namespace

void RaiseAssertion(const char* path, int line) {
  throw EVelkError(Format("%s (%s, line %d)", "Assertion failure", ShortPath(path), line));
}

void RaiseRes(int id) { throw EVelkError(LoadResString(id)); }

}  // namespace velk
