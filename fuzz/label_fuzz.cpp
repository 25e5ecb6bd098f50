// Label expressions and wildcard patterns. The first line is the expression, every further line a
// label it is evaluated against.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "model/Labels.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  using namespace velk::fuzz;
  std::string_view in = AsText(data, size);
  size_t eol = in.find('\n');
  std::string expression(in.substr(0, eol));
  std::vector<std::string> labels;
  if (eol != std::string_view::npos) {
    std::string_view rest = in.substr(eol + 1);
    while (true) {
      size_t e = rest.find('\n');
      labels.emplace_back(rest.substr(0, e));
      if (e == std::string_view::npos) break;
      rest.remove_prefix(e + 1);
    }
  }
  TListLabelProvider provider(labels);

  int first = -1;
  Guarded([&] {
    try {
      TLabelEngine engine(expression);
      first = engine.Evaluate(provider);
    } catch (const EParseError& e) {
      // The spot of a syntax error lies in the text (or just after it), and an open "(" is one.
      const int length = int(expression.size());
      VELK_FUZZ_CHECK(e.Position() >= 1 && e.Position() <= length + 1);
      VELK_FUZZ_CHECK(e.AtEnd() == (expression.find_first_not_of(' ', size_t(e.Position() - 1)) == std::string::npos));
      VELK_FUZZ_CHECK(e.Opening() == 0 || (e.Opening() <= length && expression[size_t(e.Opening() - 1)] == '('));
      throw;
    }
  });
  // The stored expression parses on use and answers as the engine does, again after a reset.
  TLabelExpression stored;
  stored.SetText(expression);
  for (int round = 0; round < 2; ++round) {
    int answer = -1;
    Guarded([&] { answer = stored.Matches(provider); });
    VELK_FUZZ_CHECK(answer == first);
    stored.Reset();
    stored.SetText(expression);
  }

  // Wildcards: the expression as a pattern over each label; "*" matches any text without code 0.
  for (const std::string& label : labels) {
    MatchesWildcard(expression, label);
    if (label.find('\0') == std::string::npos) VELK_FUZZ_CHECK(MatchesWildcard("*", label));
    if (label.find_first_of(std::string("?*\0", 3)) == std::string::npos)
      VELK_FUZZ_CHECK(MatchesWildcard(label, label));
  }
  return 0;
}
