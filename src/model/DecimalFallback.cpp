// Stand-in for the shared decimal formatter until it is part of the foundation library: a weak
// definition, so the foundation's own FormatDecimal replaces it as soon as it is linked in.
#include <charconv>
#include <string>

namespace velk {

std::string FormatDecimal(double x, int maxDigits, char separator);

__attribute__((weak)) std::string FormatDecimal(double x, int maxDigits, char separator) {
  if (maxDigits < 0) maxDigits = 0;
  if (maxDigits > 20) maxDigits = 20;
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, maxDigits);
  std::string s(buf, res.ptr);
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    dot = s.find('.');
    if (dot != std::string::npos) s[dot] = separator;
  }
  if (s == "-0") s = "0";
  return s;
}

}  // namespace velk
