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

}  // namespace norvane
