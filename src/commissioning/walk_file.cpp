/*
 * Turns a walk into the bytes of its file and back, and keeps that file beside the system file.
 * EncodeWalkFile writes the header and one record per result, with a CRC-32 over the records only.
 * DecodeWalkFile checks magic, version, length, CRC, system code and every record before it
 * touches the caller's walk, and ReadWalkFile feeds it a bounded prefix of the file. WalkFileStore
 * carries one flag from Load to Save and Remove: a refused file is renamed aside before the next
 * write and is never removed.
 */
#include "commissioning/walk_file.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "model/text_format.h"
#include "storage/atomic_file.h"

namespace norvane {

namespace {

constexpr char kMagic[4] = {'N', 'V', 'W', 'T'};
// Far more than a system holds (16 expanders of 63 devices): a count beyond
// it is a damaged header, not a walk.
constexpr std::uint32_t kMaxRecords = 16 * 64;

// Splits a signed time through its unsigned bit pattern, so negative values round-trip too; e.g.
// 0x100000005 gives low 5 and high 1.
void SetTime(LeU32& low, LeU32& high, std::int64_t t) {
  const auto u = static_cast<std::uint64_t>(t);
  low.set(static_cast<std::uint32_t>(u));
  high.set(static_cast<std::uint32_t>(u >> 32));
}

std::int64_t GetTime(const LeU32& low, const LeU32& high) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high.get()) << 32) | low.get());
}

// zlib's CRC-32 from its initial value; callers pass only the bytes after the header, so the
// header is not covered.
std::uint32_t Crc(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

bool Refuse(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

// replace_extension swaps only the last extension: "site.sts" becomes "site.walktest", and a name
// without one gets the suffix appended.
std::filesystem::path WalkFilePath(const std::filesystem::path& systemFile) {
  std::filesystem::path p = systemFile;
  p.replace_extension(kWalkFileSuffix);
  return p;
}

std::vector<std::uint8_t> EncodeWalkFile(const WalkTest& walk) {
  // Sized up front at 32 bytes plus 16 per result; e.g. three results make 80 bytes.
  std::vector<std::uint8_t> bytes(sizeof(WalkFileHeader) + walk.results.size() * sizeof(WalkFileRecord));
  WalkFileHeader h{};
  std::memcpy(h.magic, kMagic, 4);
  h.version.set(kWalkFileVersion);
  h.systemCode.set(walk.systemCode);
  h.count.set(static_cast<std::uint32_t>(walk.results.size()));
  SetTime(h.startedLow, h.startedHigh, walk.startedAt);
  SetTime(h.lastLow, h.lastHigh, walk.lastAt);
  std::uint8_t* out = bytes.data() + sizeof h;
  // Records follow the iteration order of walk.results; the key is split as key / 64 and key % 64,
  // and the decoder rebuilds it through WalkKey.
  for (const auto& [key, r] : walk.results) {
    WalkFileRecord rec{};
    rec.expander = static_cast<std::uint8_t>(key / 64);
    rec.address = static_cast<std::uint8_t>(key % 64);
    rec.triggerCode = r.triggerCode;
    rec.flags =
        static_cast<std::uint8_t>((r.tamperOpened ? 1 : 0) | (r.tamperClosed ? 2 : 0) | (r.linkLost ? 4 : 0));
    rec.lastLevel = r.lastLevel;
    rec.weakestLevel = r.weakestLevel;
    rec.powerFaults = r.powerFaults;
    SetTime(rec.triggeredLow, rec.triggeredHigh, r.triggeredAt);
    std::memcpy(out, &rec, sizeof rec);
    out += sizeof rec;
  }
  // The CRC needs the finished records, so the header is filled last and copied over the front of
  // the buffer.
  h.crc.set(Crc(bytes.data() + sizeof h, bytes.size() - sizeof h));
  std::memcpy(bytes.data(), &h, sizeof h);
  return bytes;
}

WalkReadResult DecodeWalkFile(const std::vector<std::uint8_t>& bytes, std::uint16_t systemCode,
                              WalkTest& walk, std::string* error) {
  // Every refusal returns before `walk` is assigned, so the caller's walk stays as it was.
  const auto refuse = [error](const std::string& reason) {
    Refuse(error, reason);
    return WalkReadResult::kRefused;
  };
  WalkFileHeader h{};
  if (bytes.size() < sizeof h) return refuse("файл проверки повреждён (слишком короткий)");
  std::memcpy(&h, bytes.data(), sizeof h);
  if (std::memcmp(h.magic, kMagic, 4) != 0) return refuse("это не файл проверки");
  if (h.version.get() != kWalkFileVersion)
    return refuse(Printf("файл проверки другой версии (%d)", h.version.get()));
  const std::uint32_t count = h.count.get();
  // count is checked against kMaxRecords first, which keeps count * 16 at most 16384; the file
  // must then be exactly header plus records, e.g. count 2 needs 64 bytes.
  if (count > kMaxRecords || bytes.size() != sizeof h + count * sizeof(WalkFileRecord))
    return refuse("файл проверки повреждён (длина не сходится)");
  if (Crc(bytes.data() + sizeof h, bytes.size() - sizeof h) != h.crc.get())
    return refuse("файл проверки повреждён (контрольная сумма)");
  // Checked after the CRC, so a damaged file is reported as damaged rather than as another
  // system's.
  if (h.systemCode.get() != systemCode)
    return refuse(
        Printf("файл проверки относится к другой системе (код %X, а не %X)", h.systemCode.get(), systemCode));
  // Filled into a local walk and moved in only after every record has passed.
  WalkTest read;
  read.systemCode = h.systemCode.get();
  read.startedAt = GetTime(h.startedLow, h.startedHigh);
  read.lastAt = GetTime(h.lastLow, h.lastHigh);
  for (std::uint32_t i = 0; i < count; ++i) {
    WalkFileRecord rec{};
    std::memcpy(&rec, bytes.data() + sizeof h + i * sizeof rec, sizeof rec);
    // Each field must fit its range (expander 0..15, address 1..63, levels 0..63, only the three
    // flag bits, power faults 0..15); one bad record refuses the whole file.
    if (rec.expander >= 16 || rec.address == 0 || rec.address >= 64 || rec.lastLevel > 63 ||
        rec.weakestLevel > 63 || (rec.flags & ~7) != 0 || (rec.powerFaults & ~0x0F) != 0)
      return refuse("файл проверки повреждён (запись устройства)");
    // A repeated expander and address gets the later record's fields written over the earlier
    // ones.
    WalkResult& r = read.results[WalkKey(rec.expander, rec.address)];
    r.triggerCode = rec.triggerCode;
    r.tamperOpened = (rec.flags & 1) != 0;
    r.tamperClosed = (rec.flags & 2) != 0;
    r.linkLost = (rec.flags & 4) != 0;
    r.lastLevel = rec.lastLevel;
    r.weakestLevel = rec.weakestLevel;
    r.powerFaults = rec.powerFaults;
    r.triggeredAt = GetTime(rec.triggeredLow, rec.triggeredHigh);
  }
  walk = std::move(read);
  return WalkReadResult::kRead;
}

WalkReadResult ReadWalkFile(const std::filesystem::path& path, std::uint16_t systemCode, WalkTest& walk,
                            std::string* error) {
  std::error_code ec;
  // An error while checking existence also counts as no file, not as a refusal.
  if (!std::filesystem::exists(path, ec)) return WalkReadResult::kNoFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Refuse(error, "файл проверки не открывается");
    return WalkReadResult::kRefused;
  }
  // A walk file is small; anything far larger is not one.
  std::vector<std::uint8_t> bytes;
  // One byte more than the largest valid file (32 + 1024 * 16 + 1 = 16417); a larger file yields a
  // length no count matches, so the length check refuses it.
  bytes.resize(sizeof(WalkFileHeader) + kMaxRecords * sizeof(WalkFileRecord) + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return DecodeWalkFile(bytes, systemCode, walk, error);
}

// The flag is reset on every load, so only the file last loaded decides whether Save moves it
// aside.
WalkReadResult WalkFileStore::Load(std::uint16_t systemCode, WalkTest& walk, std::string* error) {
  keepAside_ = false;
  const WalkReadResult r = ReadWalkFile(path_, systemCode, walk, error);
  if (r == WalkReadResult::kRefused) {
    keepAside_ = true;
    if (error) *error += "; при следующей записи он будет сохранён как " + path_.filename().string() + ".bad";
  }
  return r;
}

bool WalkFileStore::Save(const WalkTest& walk, std::string* error) {
  if (!Attached()) return Refuse(error, "система ещё не сохранена в файл");
  // The first free name among ".bad", ".bad2" up to ".bad999" is taken; when all exist the loop
  // stops at ".bad999".
  if (keepAside_) {
    // An earlier refused file keeps its name too.
    std::error_code ec;
    std::filesystem::path aside = path_;
    aside += ".bad";
    for (int k = 2; std::filesystem::exists(aside, ec) && k < 1000; ++k) {
      aside = path_;
      aside += ".bad" + std::to_string(k);
    }
    std::filesystem::rename(path_, aside, ec);
    // A failed rename is an error only while the file is still there; if it has gone there is
    // nothing to keep, the flag is cleared and the write goes on.
    if (ec && std::filesystem::exists(path_))
      return Refuse(error, "файл проверки не переименован: " + ec.message());
    keepAside_ = false;
  }
  const std::vector<std::uint8_t> bytes = EncodeWalkFile(walk);
  const AtomicWriteResult r = WriteFileAtomically(path_, bytes.data(), bytes.size());
  if (!r.ok()) return Refuse(error, r.ErrorText());
  return true;
}

bool WalkFileStore::Remove(std::string* error) {
  if (!Attached() || keepAside_) return true;  // a refused file stays where it is
  std::error_code ec;
  // remove with an error code returns false without an error for a missing file, so removing twice
  // succeeds.
  std::filesystem::remove(path_, ec);
  if (ec) return Refuse(error, ec.message());
  return true;
}

}  // namespace norvane
