#pragma once
// Replacing a file whole: the data goes into a temporary file beside the target,
// which is renamed over the target only when everything was written. A failure
// at any step leaves the previous file as it was.
//
// An existing target the user may not write is refused (kCreate, with the
// system's reason), as writing to it would be. An existing target the user may
// write, in a folder where no temporary file can be made, is written over in
// place: the one way to save there.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace norvane {

struct AtomicWriteResult {
  enum class Stage { kDone, kCreate, kWrite, kReplace };
  Stage stage = Stage::kDone;
  int error = 0;  // errno of the failed step

  bool ok() const { return stage == Stage::kDone; }
  // The operating system's text for the error.
  std::string ErrorText() const;
};

AtomicWriteResult WriteFileAtomically(const std::filesystem::path& target, const std::uint8_t* data,
                                      std::size_t size);

}  // namespace norvane
