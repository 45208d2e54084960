#include "events/protocol_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "model/text_codec.h"
#include "model/text_format.h"

namespace norvane {
namespace {

constexpr std::size_t kEventTextWidth = 48;
constexpr std::size_t kChunk = 64 * 1024;

struct File {
  std::FILE* f = nullptr;
  ~File() {
    if (f) std::fclose(f);
  }
};

// Drops the oldest part; false (file untouched) when the copy fails.
bool TrimFile(const std::filesystem::path& file) {
  File in;
  in.f = std::fopen(file.c_str(), "rb");
  if (!in.f) return false;
  if (std::fseek(in.f, static_cast<long>(kProtocolDropAtLeast), SEEK_SET) != 0) return false;
  // Skip to just after the first line break at or after the mark; without
  // one, the cut falls on the mark itself, so the file still keeps its tail.
  int c;
  while ((c = std::fgetc(in.f)) != EOF && c != '\n') {
  }
  if (c == EOF && std::fseek(in.f, static_cast<long>(kProtocolDropAtLeast), SEEK_SET) != 0) return false;
  const std::filesystem::path temp = file.string() + ".tmp";
  File out;
  out.f = std::fopen(temp.c_str(), "wb");
  if (!out.f) return false;
  std::vector<char> buffer(kChunk);
  bool ok = true;
  {
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in.f)) > 0) {
      if (std::fwrite(buffer.data(), 1, n, out.f) != n) {
        ok = false;
        break;
      }
    }
    if (std::ferror(in.f)) ok = false;
  }
  if (std::fclose(out.f) != 0) ok = false;
  out.f = nullptr;
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, file, ec);
  if (!ok || ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

// A cell as one piece of a protocol line: the line's own separators (CR, LF,
// TAB) in a comment or name would split the line or shift its columns.
std::string Cell(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return text;
}

}  // namespace

std::string ProtocolLine(const EventCells& cells, std::uint16_t systemCodeRead) {
  std::string line = Printf("Код:%02x %s\t", systemCodeRead >> 8, Cell(cells[kEventColTime]).c_str());
  const std::string event = Cell(cells[kEventColEvent]);
  line += event + " ";
  const std::size_t length = Cp1251Length(event);
  if (length < kEventTextWidth) line.append(kEventTextWidth - length, ' ');
  line += "РР:" + Cell(cells[kEventColExpander]) + "\t";
  line += "Раздел:" + Cell(cells[kEventColPartition]) + "\t";
  line += "Адрес:" + Cell(cells[kEventColSource]) + "\t";
  line += "ТИП:" + Cell(cells[kEventColType]) + "\t";
  return line;
}

int AppendProtocolLine(const std::filesystem::path& file, const std::string& line) {
  {
    // Open for reading and writing, creating it: this is where a folder
    // without write access or a bad path shows.
    File probe;
    probe.f = std::fopen(file.c_str(), "ab+");
    if (!probe.f) return errno ? errno : EIO;
  }
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (!ec && size > kProtocolTrimAbove) TrimFile(file);
  File out;
  out.f = std::fopen(file.c_str(), "ab");
  if (!out.f) return errno ? errno : EIO;
  const std::string bytes = Utf8ToCp1251(line) + "\r\n";
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.f) != bytes.size()) return errno ? errno : EIO;
  // The line reaches the disk only when the buffer is flushed: a full disk
  // or a lost share shows here, not in fwrite.
  const int closed = std::fclose(out.f);
  out.f = nullptr;
  if (closed != 0) return errno ? errno : EIO;
  return 0;
}

std::string ProtocolOpenFailureText(const std::filesystem::path& file, int error) {
  return Printf(
      "Невозможно открыть, или создать файл: ''%s''\nОшибка номер: %d.\nВыключите протоколирование.",
      file.string().c_str(), error);
}

}  // namespace norvane
