// Replacing files whole: what is never replaced (devices, pipes, sockets),
// and who may read what is written (private files and the per-user folder).
#include "storage/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "common/test_files.h"
#include "storage/program_dir.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets the umask for the life of the object.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

bool WriteText(const fs::path& target, const std::string& text, FileAccess access = FileAccess::kShared) {
  return WriteFileAtomically(target, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), access)
      .ok();
}

// A listening Unix socket at `path`, closed with the object (the node stays).
class SocketNode {
 public:
  explicit SocketNode(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SocketNode() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

TEST(AtomicFile, NodesThatAreNoRegularFileAreNeverReplaced) {
  // `report F -o /dev/null` run as root replaced /dev/null with a plain file;
  // a pipe and a socket (and a link to one) stand in for every such node here.
  struct Case {
    const char* name;
    std::function<bool(const fs::path& dir)> make;  // makes dir/"node"
    const char* target;
    mode_t type;
  };
  const Case cases[] = {
      {"pipe", [](const fs::path& d) { return ::mkfifo((d / "node").c_str(), 0600) == 0; }, "node", S_IFIFO},
      {"link to a pipe",
       [](const fs::path& d) {
         return ::mkfifo((d / "node").c_str(), 0600) == 0 && ::symlink("node", (d / "link").c_str()) == 0;
       },
       "link", S_IFIFO},
      {"socket", [](const fs::path& d) { return SocketNode(d / "node").ok(); }, "node", S_IFSOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(c.make(dir.path()));
    const std::string text = "report";
    const AtomicWriteResult r = WriteFileAtomically(
        dir.path() / c.target, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(r.stage, AtomicWriteResult::Stage::kNotRegular);
    EXPECT_NE(r.ErrorText().find("not a regular file"), std::string::npos) << r.ErrorText();
    EXPECT_EQ(ModeOf(dir.path() / "node") & S_IFMT, c.type) << "the node was replaced";
    EXPECT_EQ(CheckWriteTarget(dir.path() / c.target).stage, AtomicWriteResult::Stage::kNotRegular);
    // Nothing left behind: no temporary file beside the node.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_TRUE(entry.path().filename() == "node" || entry.path().filename() == "link") << entry.path();
  }
}

TEST(AtomicFile, CheckWriteTargetAcceptsWhatCanBeWritten) {
  TempDir dir;
  EXPECT_TRUE(CheckWriteTarget(dir.path() / "new.txt").ok());
  ASSERT_TRUE(WriteText(dir.path() / "old.txt", "old"));
  EXPECT_TRUE(CheckWriteTarget(dir.path() / "old.txt").ok());
  EXPECT_EQ(CheckWriteTarget(dir.path()).error, EISDIR);
}

TEST(AtomicFile, PermissionsOfNewAndReplacedFiles) {
  // Files holding codes are the owner's alone whatever the umask; others get
  // what the umask allows, and a replaced shared file keeps its permissions.
  struct Case {
    const char* name;
    mode_t umask;
    int existing;  // mode of the file before, -1 when there is none
    FileAccess access;
    mode_t expected;
  };
  const Case cases[] = {
      {"new shared file", 022, -1, FileAccess::kShared, 0644},
      {"new private file", 022, -1, FileAccess::kPrivate, 0600},
      {"new private file, open umask", 0, -1, FileAccess::kPrivate, 0600},
      {"replaced shared file keeps its mode", 077, 0664, FileAccess::kShared, 0664},
      {"replaced readable file made private", 022, 0644, FileAccess::kPrivate, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "file";
    if (c.existing >= 0) {
      ASSERT_TRUE(WriteText(file, "old"));
      ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    {
      Umask mask(c.umask);
      ASSERT_TRUE(WriteText(file, "new", c.access));
    }
    EXPECT_EQ(ModeOf(file) & 07777, c.expected);
    EXPECT_EQ(testing::ReadAll(file), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  }
}

TEST(ProgramDirectory, PerUserFolderIsTheOwnersAlone) {
  TempDir home;
  Umask mask(022);
  // A new folder, its parents made on the way.
  const fs::path fresh = home.path() / ".local" / "share" / "norvane";
  ASSERT_TRUE(MakePrivateDirectory(fresh));
  EXPECT_EQ(ModeOf(fresh) & 07777, 0700u);
  // A folder an earlier version left open to everyone is narrowed.
  const fs::path old = home.path() / "old";
  ASSERT_EQ(::mkdir(old.c_str(), 0755), 0);
  ASSERT_TRUE(MakePrivateDirectory(old));
  EXPECT_EQ(ModeOf(old) & 07777, 0700u);
  // A file of that name is no folder.
  ASSERT_TRUE(WriteText(home.path() / "file", "x"));
  EXPECT_FALSE(MakePrivateDirectory(home.path() / "file"));
}

}  // namespace
}  // namespace norvane
