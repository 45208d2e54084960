#pragma once
// System files ("*.sts"): one SystemConfig in a small compressed container,
// CSystemArchive: a 12-byte header ("sts", version, raw size, Adler-32 of the
// compressed body) followed by the zlib stream of the record. Files without the
// header are read as the bare record of older versions.
//
// The reader never trusts the file: sizes, checksums and the zlib stream are
// checked, the body is unpacked into a temporary area and the record is only
// filled from a body that unpacked completely.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/ports.h"
#include "model/system_config.h"
#include "model/system_model.h"
#include "storage/atomic_file.h"

namespace norvane {

inline constexpr std::size_t kMaxSystemFileSize = 1048576;
inline constexpr std::size_t kArchiveHeaderSize = 12;
inline constexpr std::uint8_t kArchiveVersionPlain = 1;
inline constexpr std::uint8_t kArchiveVersionScrambled = 3;

// File dialogs: the filter (Qt form, "name (pattern);;name (pattern)") and the default extension.
inline constexpr const char* kSystemFileFilter = "Настройки радиосистемы (*.sts);;Все файлы (*.*)";
inline constexpr const char* kSystemFileExtension = "sts";

// XORs every byte with every character of the key text, in order (so with the
// XOR of all its characters). Returns true when it changed anything, that is
// when the key text is not empty. The same call descrambles.
bool Scramble(std::uint8_t* bytes, std::size_t n, std::string_view keyText);

// The key text of system files, built from the program's seed text. Byte 0 of
// the built text is never written, so the key is empty: files are written with
// version 1 and an unscrambled body, and version-3 bodies read unchanged.
std::string FileKeyText();

// The container as a stream over a memory buffer. In store mode the record is
// written into it and Close() emits header and body into the buffer. In load
// mode the constructor checks and unpacks the whole file image in the buffer
// (showing its own messages); the record is then read from it. Used as a
// container whenever `compressed` is set or the key text is not empty;
// otherwise bytes pass through unchanged.
class CSystemArchive {
 public:
  enum class Mode { kLoad, kStore };
  enum class Status {
    kOk,
    kBadHeader,    // short header or rawSize above the limit
    kBadChecksum,  // Adler-32 of the body differs from the header
    kBadBody,      // the body does not unpack completely into rawSize bytes
    kNoMemory,     // compression failed (store mode)
    kClosed,       // written to after Close() or Abort()
  };

  // `messages` receives the load-mode error messages; may be null (then silent).
  CSystemArchive(std::vector<std::uint8_t>& buffer, Mode mode, std::string keyText, bool compressed,
                 MessagePort* messages = nullptr);

  Status status() const { return status_; }
  bool ok() const { return status_ == Status::kOk; }

  // Store mode: appends to the data to be packed.
  void Write(const std::uint8_t* bytes, std::size_t n);
  // Load mode: copies up to n unpacked bytes; returns the count copied (0 after an error).
  std::size_t Read(std::uint8_t* bytes, std::size_t n);
  // Size of the unpacked data (load mode).
  std::size_t Size() const { return data_.size(); }

  // Store mode: packs and emits the container into the buffer; false when
  // compression failed (the buffer is then left as it was). Load mode: ends reading.
  bool Close();
  // Discards everything; nothing is emitted.
  void Abort();

 private:
  void Load();
  void Fail(Status status);

  std::vector<std::uint8_t>& buffer_;
  Mode mode_;
  std::string keyText_;
  bool container_;
  MessagePort* messages_;
  std::uint8_t version_ = 0;
  Status status_ = Status::kOk;
  bool open_ = true;
  std::vector<std::uint8_t> data_;  // record bytes: written ones (store) or unpacked ones (load)
  std::size_t readPos_ = 0;
};

// Result codes of ReadSystemFile (those of the open commands).
inline constexpr int kReadTooLarge = 0;    // refused as too large; record untouched
inline constexpr int kReadLoaded = 1;      // loaded (possibly after the version warning)
inline constexpr int kReadOpenFailed = 2;  // could not be opened; record untouched
inline constexpr int kReadFailed = 3;      // reading failed; see `reset`

struct SystemFileRead {
  int code = kReadFailed;
  // The record was reset to a new, empty system before the failure (header,
  // checksum or body errors); false when the record is untouched.
  bool reset = false;
  // The file was of another record size or format marker and loaded as far as it went.
  bool versionWarning = false;

  bool loaded() const { return code == kReadLoaded; }
};

// How a bare record shorter than SystemConfig is completed: through the open
// dialog the rest keeps its new-system values; reopening the last system
// completes it with zeros.
enum class LegacyFill { kNewSystem, kZero };

// Reads a system file into the record, with every message of the reader. The
// record is reset (ResetSystem with `random` and `options`) once the file was
// read; a later failure leaves that new, empty system.
SystemFileRead ReadSystemFile(const std::string& path, SystemConfig& record, MessagePort& messages,
                              RandomSource& random, const NewSystemOptions& options,
                              LegacyFill fill = LegacyFill::kNewSystem);

// The part of ReadSystemFile after the file was read into memory: reset, unpack,
// copy, version check. `path` only goes into the messages.
SystemFileRead LoadSystemImage(const std::uint8_t* image, std::size_t size, const std::string& path,
                               SystemConfig& record, MessagePort& messages, RandomSource& random,
                               const NewSystemOptions& options, LegacyFill fill = LegacyFill::kNewSystem);

// Result codes of WriteSystemFile (those of the save commands).
inline constexpr int kWriteSaved = 0;
inline constexpr int kWriteFailed = 2;
inline constexpr int kWriteCreateFailed = 3;

// Packs the record into a system file image (sets formatMarker to 0x20 first).
// Returns false when compression failed.
bool BuildSystemFileImage(SystemConfig& record, std::vector<std::uint8_t>& image);

// Writes the record as a system file. The file is written beside the target
// under a temporary name and renamed over it only when everything was written,
// so a failure keeps the previous file. Failures show the operating system's
// reason under "Системная ошибка". A private file (kPrivate) is readable by
// its owner alone from the moment it exists.
int WriteSystemFile(const std::string& path, SystemConfig& record, MessagePort& messages,
                    FileAccess access = FileAccess::kShared);

}  // namespace norvane
