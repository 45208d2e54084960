#pragma once
// Texts filled in printf style, for messages, progress texts and titles.
#include <cstdio>
#include <string>

namespace norvane {

// `format` filled with `args`, as snprintf does (at most 511 bytes).
template <typename... Args>
std::string Printf(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The Russian form of a noun after the number n: `one` for 1, 21, 101...
// ("различие"), `few` for 2-4, 22-24... ("различия"), `many` for 0, 5-20,
// 25-30, 111-114... ("различий").
inline const char* PluralForm(long long n, const char* one, const char* few, const char* many) {
  const long long a = n < 0 ? -n : n;
  const long long last2 = a % 100;
  const long long last = a % 10;
  if (last2 >= 11 && last2 <= 14) return many;
  if (last == 1) return one;
  if (last >= 2 && last <= 4) return few;
  return many;
}

// "n noun" with the noun in its form for n ("1 различие", "3 различия").
inline std::string CountOf(long long n, const char* one, const char* few, const char* many) {
  return std::to_string(n) + " " + PluralForm(n, one, few, many);
}

}  // namespace norvane
