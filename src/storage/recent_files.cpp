/*
 * Keeps a newest-first list of paths in a text file, one path per line, dropping blank lines and
 * repeats when loading and rewriting the file whole when saving.
 */
#include "storage/recent_files.h"

#include <algorithm>
#include <fstream>

#include "storage/atomic_file.h"

namespace norvane {

namespace {

bool FitsOnALine(const std::string& path) {
  return !path.empty() && path.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::vector<std::string> LoadRecentFiles(const std::filesystem::path& file) {
  std::vector<std::string> list;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (list.size() < kRecentCount && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skipped lines, repeats included, do not count towards kRecentCount.
    if (!FitsOnALine(line) || std::find(list.begin(), list.end(), line) != list.end()) continue;
    list.push_back(line);
  }
  return list;
}

std::vector<std::string> AddRecentFile(std::vector<std::string> list, const std::string& path) {
  if (!FitsOnALine(path)) return list;
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
  list.insert(list.begin(), path);
  // Example: adding a new path to a full list of eight drops the eighth, the oldest.
  if (list.size() > kRecentCount) list.resize(kRecentCount);
  return list;
}

bool SaveRecentFiles(const std::filesystem::path& file, const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& path : list) text += path + "\n";
  return WriteFileAtomically(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()).ok();
}

}  // namespace norvane
