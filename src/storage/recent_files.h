#pragma once
// The list of recently used system files: beside the settings record's single
// last system, the last eight files opened or saved, newest first, in a small
// text file of their own ("recent.lst" in the program directory, one path a line).
#include <filesystem>
#include <string>
#include <vector>

namespace norvane {

inline constexpr const char* kRecentFileName = "recent.lst";
// The demo's own list beside it: the demo's sample never enters the user's list.
inline constexpr const char* kDemoRecentFileName = "recent-demo.lst";
inline constexpr std::size_t kRecentCount = 8;

// The list in `file`; a missing or unreadable file is an empty list. Empty
// lines and repeats are dropped, at most kRecentCount paths are kept.
std::vector<std::string> LoadRecentFiles(const std::filesystem::path& file);

// `path` moved (or added) to the front; the oldest falls off past kRecentCount.
// A path that a line of the file could not hold is not added.
std::vector<std::string> AddRecentFile(std::vector<std::string> list, const std::string& path);

// Replaces the file whole (atomically); false when it could not be written.
bool SaveRecentFiles(const std::filesystem::path& file, const std::vector<std::string>& list);

}  // namespace norvane
