#pragma once
// Files for the tests of every folder: a temporary folder removed afterwards,
// whole files read and written as bytes, and system files put together by
// hand (header and zlib body), independently of the program's writer.
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace norvane::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed afterwards.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "norvane-test") {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter++) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// zlib's compress at the default level; empty when it fails.
inline std::vector<std::uint8_t> Compress(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out(compressBound(size));
  uLongf len = out.size();
  if (compress2(out.data(), &len, data, size, Z_DEFAULT_COMPRESSION) != Z_OK) return {};
  out.resize(len);
  return out;
}

inline std::uint32_t Adler(const std::vector<std::uint8_t>& body) {
  return static_cast<std::uint32_t>(adler32(adler32(0L, Z_NULL, 0), body.data(), body.size()));
}

// "sts", version, rawSize, checksum, body: all given explicitly.
inline std::vector<std::uint8_t> Container(std::uint8_t version, std::uint32_t rawSize,
                                           std::uint32_t checksum, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> file = {'s', 't', 's', version};
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(rawSize >> (8 * i)));
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(checksum >> (8 * i)));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A well-formed container of the given raw bytes.
inline std::vector<std::uint8_t> ContainerOf(const std::uint8_t* raw, std::size_t size,
                                             std::uint8_t version = 1) {
  const std::vector<std::uint8_t> body = Compress(raw, size);
  return Container(version, static_cast<std::uint32_t>(size), Adler(body), body);
}

}  // namespace norvane::testing
