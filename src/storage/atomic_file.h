#pragma once
// Replacing a file whole: the data goes into a temporary file beside the target,
// which is renamed over the target only when everything was written. A failure
// at any step leaves the previous file as it was.
//
// An existing target the user may not write is refused (kCreate, with the
// system's reason), as writing to it would be. An existing target the user may
// write, in a folder where no temporary file can be made, is written over in
// place: the one way to save there. A target that exists but is no regular
// file (a device such as /dev/null, a pipe, a socket) is refused before
// anything is written (kNotRegular): renaming over it would put a plain file
// in its place.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace norvane {

// Who may read a newly created file: everyone the umask lets (kShared), or the
// owner alone from the moment it exists (kPrivate, 0600: files holding access
// or user codes). A replaced file keeps its permissions unless it is private.
enum class FileAccess { kShared, kPrivate };

struct AtomicWriteResult {
  enum class Stage { kDone, kCreate, kWrite, kReplace, kNotRegular };
  Stage stage = Stage::kDone;
  int error = 0;  // errno of the failed step

  bool ok() const { return stage == Stage::kDone; }
  // The operating system's text for the error, or that the target is no regular file.
  std::string ErrorText() const;
};

AtomicWriteResult WriteFileAtomically(const std::filesystem::path& target, const std::uint8_t* data,
                                      std::size_t size, FileAccess access = FileAccess::kShared);

// The checks WriteFileAtomically makes before it writes anything (a folder, a
// device or pipe, a file the user may not write), for callers that do long
// work before they have the data: kDone when the target may be written.
AtomicWriteResult CheckWriteTarget(const std::filesystem::path& target);

}  // namespace norvane
