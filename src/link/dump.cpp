#include "link/dump.h"

#include <cstdio>
#include <cstring>

#include "link/memory_map.h"
#include "storage/atomic_file.h"

namespace norvane {

namespace {

constexpr int kDumpPauseMs = 80;
constexpr int kLinkTestPauseMs = 200;

std::string FileError(const std::filesystem::path& path, const AtomicWriteResult& result) {
  return "Не удаётся записать файл " + path.string() + "!\n(" + result.ErrorText() + ")";
}

// The window's texts follow the bar: what is read, and how far the dump is.
void ShowDumpProgress(ProgressHost& host, int percent) {
  host.SetPos(percent);
  host.SetText2(std::to_string(percent) + "%");
}

// Reads [from, to) in pieces of 64 bytes and appends their lines to text;
// false after a failed read or when the user has cancelled.
bool ReadArea(CSerialLink& link, ProgressHost& host, Memory memory, std::uint32_t from, std::uint32_t to,
              std::string& text, int& done, int total) {
  host.SetText1(memory == Memory::Rom ? "Чтение памяти ROM расширителя" : "Чтение памяти RAM расширителя");
  for (std::uint32_t address = from; address < to; address += mem::kMaxPiece) {
    std::uint8_t block[mem::kMaxPiece] = {};
    if (ReadMemory(link, memory, static_cast<std::uint16_t>(address), mem::kMaxPiece, block) !=
        LinkResult::Ok)
      return false;
    host.Sleep(1);
    text += DumpLines(static_cast<std::uint16_t>(address), block, mem::kMaxPiece);
    ShowDumpProgress(host, ++done * 100 / total);
    host.Pump();
    if (host.Cancelled()) return false;
  }
  return true;
}

}  // namespace

std::string DumpLines(std::uint16_t address, const std::uint8_t* bytes, int count) {
  std::string text;
  char field[8];
  for (int i = 0; i < count; ++i) {
    if (i % 16 == 0) {
      std::snprintf(field, sizeof field, "%04x: ", static_cast<unsigned>(address + i) & 0xFFFF);
      text += field;
    }
    std::snprintf(field, sizeof field, "%02x ", bytes[i]);
    text += field;
    if (i % 16 == 15 || i + 1 == count) text += '\n';
  }
  return text;
}

int DumpMemory(CSerialLink& link, ProgressHost& host, const std::filesystem::path& path,
               const AccessCode& code) {
  // A target that can never be written (a folder, a device, a pipe) is
  // refused before the unit is read for a minute.
  if (const AtomicWriteResult target = CheckWriteTarget(path); !target.ok()) {
    link.Messages().Show(FileError(path, target), kErrorCaption, MessageIcon::Error);
    return kDumpTransferFailure;
  }
  if (link.Open() != OpenResult::Ok) return kDumpPortFailure;
  host.Sleep(kDumpPauseMs);
  if (!LinkTest(link, host, kLinkTestPauseMs, nullptr)) {
    // The user's cancel needs no message.
    if (!host.Cancelled())
      link.Messages().Show("Нет ответа от расширителя!", kLinkErrorCaption, MessageIcon::Error);
    link.Close();
    return kDumpTransferFailure;
  }
  host.Sleep(kDumpPauseMs);
  WaitLoginPause(link, host);
  if (Login(link, code) != LinkResult::Ok) {
    link.Close();
    return kDumpPortFailure;
  }

  const int romBlocks = (mem::kRomEnd - mem::kRomBase) / mem::kMaxPiece;
  const int ramBlocks = mem::kRamDumpEnd / mem::kMaxPiece;
  const int total = romBlocks + ramBlocks;
  int done = 0;
  std::string text = "ROM:\n";
  bool ok = ReadArea(link, host, Memory::Rom, mem::kRomBase, mem::kRomEnd, text, done, total);
  if (ok) {
    text += "\n\n RAM:\n";
    ok = ReadArea(link, host, Memory::Ram, 0, mem::kRamDumpEnd, text, done, total);
  }
  link.Close();
  if (!ok) return kDumpTransferFailure;

  // Replaced whole (temporary file renamed over it), so a half-written dump
  // never replaces a good one; the dump holds the unit's codes, so only its
  // owner may read it.
  const AtomicWriteResult written = WriteFileAtomically(
      path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), FileAccess::kPrivate);
  if (!written.ok()) {
    link.Messages().Show(FileError(path, written), kErrorCaption, MessageIcon::Error);
    return kDumpTransferFailure;
  }
  return kDumpOk;
}

}  // namespace norvane
