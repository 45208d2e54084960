/*
 * Reads and writes system files. ReadSystemFile opens the path, checks that it is a regular file
 * no larger than kMaxSystemFileSize and reads it whole. LoadSystemImage then resets the record and
 * either unpacks a container through CSystemArchive in load mode or copies a bare record. Writing
 * goes the other way: BuildSystemFileImage stamps the format marker and packs the record through
 * CSystemArchive in store mode, whose Close emits header and compressed body, and WriteSystemFile
 * hands that image to WriteFileAtomically. The archive holds the caller's buffer by reference, so
 * the buffer must outlive it.
 */
#include "storage/system_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "model/bytes.h"
#include "storage/atomic_file.h"
#include "storage/program_dir.h"

namespace norvane {
namespace {

// The first three bytes of a container. HasSignature and Close copy exactly these three bytes, so
// the array carries no terminating zero.
constexpr char kSignature[3] = {'s', 't', 's'};

constexpr const char* kOpenErrorCaption = "Ошибка открытия";
constexpr const char* kVersionCaption = "Несовпадение версий файла настроек";
constexpr const char* kSystemErrorCaption = "Системная ошибка";

constexpr const char* kBadHeaderText = "Невозможно открыть файл.\nОшибка в файле.";
constexpr const char* kCorruptText =
    "Невозможно открыть файл !\nФайл повреждён или имеет неизвестный формат.";
constexpr const char* kCorruptScrambledText =
    "Невозможно открыть файл !\n\nФайл повреждён или имеет неизвестный формат.";

// Any fixed text of 64 characters; the key built from it is empty (see FileKeyText).
constexpr char kKeySeed[65] = "Norvane radio system configuration file key seed text, v4.5 ....";
// FileKeyText reads kKeySeed[i - 1] and kKeySeed[i] for i up to 63, so the seed needs 64
// characters plus its zero.
static_assert(sizeof(kKeySeed) == 65);

// Decides between container and bare record. An image shorter than three bytes, or one with other
// leading bytes, is taken as a bare record.
bool HasSignature(const std::uint8_t* image, std::size_t size) {
  return size >= 3 && std::memcmp(image, kSignature, 3) == 0;
}

// Used only for messages and the version check's path. When absolute() fails, the path is shown as
// given instead of failing the read.
std::string FullPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.string();
}

// Only the first "%s" is replaced, and the path goes in literally. A pattern without "%s" comes
// back unchanged.
std::string Fill(const char* pattern, const std::string& path) {
  std::string text = pattern;
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

// Shows "Системная ошибка" with the operating system's text for the error.
void ShowSystemError(MessagePort& messages, int error) {
  messages.Show(std::strerror(error), kSystemErrorCaption, MessageIcon::Error);
}

}  // namespace

// Folds the whole key into one mask, so the key "AB" gives the mask 'A' ^ 'B' and every byte b
// becomes b ^ mask; a second call restores the bytes. An empty key changes nothing and returns
// false, which Close uses to choose the header version.
bool Scramble(std::uint8_t* bytes, std::size_t n, std::string_view keyText) {
  if (keyText.empty()) return false;
  std::uint8_t mask = 0;
  for (char c : keyText) mask ^= static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i < n; ++i) bytes[i] ^= mask;
  return true;
}

// For i from 1 to 63, key[i] is the sum of two neighbouring seed characters taken as signed bytes,
// reduced with C++'s truncating remainder, so a negative sum stays negative (-300 % 255 = -45).
// key[0] is never assigned, so strnlen returns 0 and the result is empty.
std::string FileKeyText() {
  char key[64] = {};
  for (int i = 1; i < 64; ++i) {
    const int sum = static_cast<signed char>(kKeySeed[i - 1]) + static_cast<signed char>(kKeySeed[i]);
    key[i] = static_cast<char>(sum % 255);  // remainder of a signed division, as the format defines it
  }
  // Byte 0 stays zero, so the text ends before it starts.
  return std::string(key, strnlen(key, sizeof key));
}

// --- CSystemArchive ----------------------------------------------------------

CSystemArchive::CSystemArchive(std::vector<std::uint8_t>& buffer, Mode mode, std::string keyText,
                               bool compressed, MessagePort* messages)
    : buffer_(buffer),
      mode_(mode),
      keyText_(std::move(keyText)),
      container_(compressed || !keyText_.empty()),
      messages_(messages) {
  // In load mode the image is checked and unpacked during construction, so callers test ok() right
  // after building the archive.
  if (mode_ == Mode::kLoad) Load();
}

// Releasing data_ makes Size and Read return 0 after any failure. The kNoMemory, kOk and kClosed
// statuses show no message.
void CSystemArchive::Fail(Status status) {
  status_ = status;
  data_.clear();
  data_.shrink_to_fit();
  if (messages_ == nullptr) return;
  switch (status) {
    case Status::kBadHeader:
      messages_->Show(kBadHeaderText, kApplicationTitle, MessageIcon::Error);
      break;
    case Status::kBadChecksum:
      // The two versions of the format worded this differently; both are kept.
      if (version_ == kArchiveVersionScrambled) {
        messages_->Show(kCorruptScrambledText, kApplicationTitle, MessageIcon::None);
      } else {
        messages_->Show(kCorruptText, kApplicationTitle, MessageIcon::Error);
      }
      break;
    case Status::kBadBody:
      messages_->Show(kCorruptText, kApplicationTitle, MessageIcon::Error);
      break;
    case Status::kNoMemory:
    case Status::kOk:
    case Status::kClosed:
      break;
  }
}

void CSystemArchive::Load() {
  const std::uint8_t* image = buffer_.data();
  const std::size_t size = buffer_.size();
  // When the archive is not a container, or the signature is missing, the bytes become the data
  // unchanged and the status stays kOk.
  if (!container_ || !HasSignature(image, size)) {
    data_.assign(image, image + size);  // not a container: the image is the data
    return;
  }
  // The header holds the signature, the version at byte 3, the raw size at byte 4 and the checksum
  // at byte 8. A signed image too short for these is refused before any of them are read.
  if (size < kArchiveHeaderSize) {
    Fail(Status::kBadHeader);
    return;
  }
  // Any version other than kArchiveVersionScrambled is read as unscrambled; no other version value
  // is rejected.
  version_ = image[3];
  const std::uint32_t rawSize = GetU32(image + 4);
  const std::uint32_t checksum = GetU32(image + 8);
  // Checked before data_ is sized from rawSize. For example, a header claiming 2 MiB is refused as
  // kBadHeader and nothing is allocated.
  if (rawSize > kMaxSystemFileSize) {
    Fail(Status::kBadHeader);
    return;
  }
  // The body is worked on in a copy so that the caller's image stays as read.
  std::vector<std::uint8_t> body(image + kArchiveHeaderSize, image + size);
  // The checksum is compared on the descrambled compressed body, because Close computes it before
  // scrambling.
  if (version_ == kArchiveVersionScrambled) Scramble(body.data(), body.size(), keyText_);
  const uLong sum = adler32(adler32(0L, Z_NULL, 0), body.data(), static_cast<uInt>(body.size()));
  if (sum != checksum) {
    Fail(Status::kBadChecksum);
    return;
  }
  // The stream must unpack completely, into exactly rawSize bytes, and end
  // where the body ends: anything else is a damaged file, never half a record.
  data_.assign(rawSize, 0);
  // produced starts as the capacity and consumed as the input length; uncompress2 sets them to the
  // bytes written and read. Trailing bytes after the stream therefore show as consumed <
  // body.size().
  uLongf produced = rawSize;
  uLong consumed = body.size();
  const int rc = uncompress2(data_.data(), &produced, body.data(), &consumed);
  // For example, a header with rawSize 4000 and a stream that yields only 3900 bytes gives
  // produced 3900, which fails as kBadBody.
  if (rc != Z_OK || produced != rawSize || consumed != body.size()) {
    Fail(Status::kBadBody);
    return;
  }
}

// A write in load mode or after Close or Abort drops the bytes and sets kClosed. A later Close
// then reports false.
void CSystemArchive::Write(const std::uint8_t* bytes, std::size_t n) {
  if (mode_ != Mode::kStore || !open_) {
    status_ = Status::kClosed;
    return;
  }
  data_.insert(data_.end(), bytes, bytes + n);
}

// Reading continues from readPos_ and is bounded by what remains, so repeated calls drain the data
// and then return 0.
std::size_t CSystemArchive::Read(std::uint8_t* bytes, std::size_t n) {
  if (mode_ != Mode::kLoad || !ok() || !open_) return 0;
  const std::size_t count = std::min(n, data_.size() - readPos_);
  if (count == 0) return 0;
  std::memcpy(bytes, data_.data() + readPos_, count);
  readPos_ += count;
  return count;
}

// A second Close only reports the status. In store mode the output is appended after whatever
// buffer_ already holds, and nothing is appended on failure.
bool CSystemArchive::Close() {
  if (!open_) return ok();
  open_ = false;
  if (mode_ == Mode::kLoad) return ok();
  if (!ok()) return false;
  if (!container_) {
    // Without a container the written bytes go out raw, with no header or checksum.
    buffer_.insert(buffer_.end(), data_.begin(), data_.end());
    return true;
  }
  const uLong a = data_.size();
  // compressBound gives the worst-case packed size, so compress cannot run out of room; b is the
  // actual size afterwards.
  std::vector<std::uint8_t> body(compressBound(a));
  uLongf b = body.size();
  if (compress(body.data(), &b, data_.data(), a) != Z_OK) {
    status_ = Status::kNoMemory;
    return false;
  }
  body.resize(b);
  // The checksum is taken before Scramble. With the empty key from FileKeyText, scrambled is false
  // and version 1 is written.
  const uLong checksum = adler32(adler32(0L, Z_NULL, 0), body.data(), static_cast<uInt>(b));
  const bool scrambled = Scramble(body.data(), body.size(), keyText_);

  std::uint8_t header[kArchiveHeaderSize];
  std::memcpy(header, kSignature, 3);
  header[3] = scrambled ? kArchiveVersionScrambled : kArchiveVersionPlain;
  // Stores the unpacked length, which Load allocates and then requires exactly.
  SetU32(header + 4, static_cast<std::uint32_t>(a));
  SetU32(header + 8, static_cast<std::uint32_t>(checksum));
  buffer_.insert(buffer_.end(), header, header + kArchiveHeaderSize);
  buffer_.insert(buffer_.end(), body.begin(), body.end());
  return true;
}

// status_ and buffer_ stay as they are. A later Write sets kClosed, and Close returns ok() without
// emitting anything.
void CSystemArchive::Abort() {
  open_ = false;
  data_.clear();
  readPos_ = 0;
}

// --- Reading -----------------------------------------------------------------

SystemFileRead LoadSystemImage(const std::uint8_t* image, std::size_t size, const std::string& path,
                               SystemConfig& record, MessagePort& messages, RandomSource& random,
                               const NewSystemOptions& options, LegacyFill fill) {
  SystemFileRead result;
  // The reset comes before any check, so every return below leaves at least a new, empty system;
  // result.reset tells callers so.
  ResetSystem(record, random, options);
  result.reset = true;

  std::size_t n = 0;
  if (HasSignature(image, size)) {
    // A copy, because the archive takes a mutable buffer by reference while the image is const.
    std::vector<std::uint8_t> buffer(image, image + size);
    CSystemArchive archive(buffer, CSystemArchive::Mode::kLoad, FileKeyText(), true, &messages);
    if (!archive.ok()) {
      result.code = kReadFailed;  // the record stays the new, empty system
      return result;
    }
    n = archive.Size();
    // At most kSystemConfigSize bytes are copied. Extra data stays unread, and a shorter body
    // leaves the rest of the record at its reset values; n keeps the full size for the check
    // below.
    archive.Read(record.bytes(), std::min(n, kSystemConfigSize));
    archive.Close();
  } else {
    n = size;
    const std::size_t copied = std::min(n, kSystemConfigSize);
    if (copied > 0) std::memcpy(record.bytes(), image, copied);  // an empty file may come without a buffer
    // With kZero, the bytes after the copied part are zeroed instead of keeping their new-system
    // values; a 100-byte file therefore leaves everything after byte 100 at zero.
    if (fill == LegacyFill::kZero) std::memset(record.bytes() + copied, 0, kSystemConfigSize - copied);
  }

  // n is the size of the data the file holds, so a longer record is noticed
  // as well as a shorter one.
  if (record.formatMarker != kFormatMarker || n != kSystemConfigSize) {
    // The warning does not fail the read: the record keeps what was copied and the code is still
    // kReadLoaded.
    messages.Show(
        Fill("Внимание, файл настроек системы:\n''%s''\nбыл создан другой версией программы!", path),
        kVersionCaption, MessageIcon::Warning);
    result.versionWarning = true;
  }
  result.code = kReadLoaded;
  return result;
}

SystemFileRead ReadSystemFile(const std::string& path, SystemConfig& record, MessagePort& messages,
                              RandomSource& random, const NewSystemOptions& options, LegacyFill fill) {
  SystemFileRead result;
  const std::string full = FullPath(path);

  // Non-blocking, so that a named pipe given as the file cannot hang the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // errno is taken right after open. Then an fstat failure gives its own errno, a non-regular file
  // gives EISDIR or EINVAL, and success clears it to 0.
  int error = errno;
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) != 0)
    error = errno;
  else if (fd >= 0 && !S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  else if (fd >= 0)
    error = 0;
  // Reports the raw error number only. The descriptor is closed when open succeeded but a later
  // check failed.
  if (fd < 0 || error != 0) {
    if (fd >= 0) ::close(fd);
    messages.Show(Fill("Невозможно открыть файл: ''%s''\nОшибка номер: ", full) + std::to_string(error),
                  kOpenErrorCaption, MessageIcon::Error);
    result.code = kReadOpenFailed;
    return result;
  }

  // The size comes from fstat and is checked before allocating. This path returns before
  // LoadSystemImage, so the record is not reset.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSystemFileSize) {
    ::close(fd);
    messages.Show(Fill("Невозможно открыть файл: ''%s''\nФайл сликом велик.", full), kOpenErrorCaption,
                  MessageIcon::Error);
    result.code = kReadTooLarge;
    return result;
  }

  const std::size_t size = static_cast<std::size_t>(st.st_size);
  std::vector<std::uint8_t> image(size);
  std::size_t got = 0;
  // read may return fewer bytes than asked, so it loops; EINTR is retried. A 0 return or another
  // error ends the loop and is caught by the short-read check.
  while (got < size) {
    const ssize_t r = ::read(fd, image.data() + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  // Returns before LoadSystemImage, so reset stays false and the record is untouched.
  if (got < size) {
    messages.Show(Fill("Невозможно открыть файл: ''%s''\nОшибка чтения файла.", full), kOpenErrorCaption,
                  MessageIcon::Error);
    result.code = kReadFailed;
    return result;
  }
  return LoadSystemImage(image.data(), size, full, record, messages, random, options, fill);
}

// --- Writing -----------------------------------------------------------------

bool BuildSystemFileImage(SystemConfig& record, std::vector<std::uint8_t>& image) {
  // The caller's record is changed here even when packing then fails.
  record.formatMarker = kFormatMarker;
  // compressed is true, so a container is written even though the key text is empty.
  CSystemArchive archive(image, CSystemArchive::Mode::kStore, FileKeyText(), true);
  archive.Write(record.bytes(), kSystemConfigSize);
  return archive.Close();
}

int WriteSystemFile(const std::string& path, SystemConfig& record, MessagePort& messages, FileAccess access) {
  std::vector<std::uint8_t> image;
  if (!BuildSystemFileImage(record, image)) {
    // A failed build is reported with the system text for ENOMEM.
    ShowSystemError(messages, ENOMEM);
    return kWriteFailed;
  }
  const AtomicWriteResult written = WriteFileAtomically(path, image.data(), image.size(), access);
  if (!written.ok()) {
    messages.Show(written.ErrorText(), kSystemErrorCaption, MessageIcon::Error);
    // A failure at the create stage maps to kWriteCreateFailed; every other stage maps to
    // kWriteFailed.
    return written.stage == AtomicWriteResult::Stage::kCreate ? kWriteCreateFailed : kWriteFailed;
  }
  return kWriteSaved;
}

}  // namespace norvane
