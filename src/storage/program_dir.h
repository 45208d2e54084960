#pragma once
// The program directory: where the settings file, the protocol, the signal-level
// logs and the dumps live. It is the executable's folder when that folder is
// writable (a program unpacked into a folder of its own), else the per-user data
// folder (an installed program under /usr). Every file writer of the program
// gets its path from ProgramFilePath, so tests redirect all of them at once
// with SetProgramDirectory.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvane {

// The program's name: the caption of application-level messages and the name
// of the per-user data folder.
inline constexpr const char* kApplicationTitle = "Norvane";

// The rule itself, free of the process environment so that tests can run it:
// the executable's folder when it is writable and not an installed program's
// <prefix>/bin (one with <prefix>/share/norvane beside it), else $XDG_DATA_HOME/norvane, else
// $HOME/.local/share/norvane (an empty or relative XDG_DATA_HOME is ignored, as
// the XDG rules say). Returns an empty path when nothing fits.
std::filesystem::path ChooseProgramDirectory(const std::filesystem::path& executableDir,
                                             const std::optional<std::string>& xdgDataHome,
                                             const std::optional<std::string>& home);

// Creates the per-user data folder (and its parents) with mode 0700: it holds
// the recovery file, dumps and logs with access codes. An existing folder of
// this user's that others may read is narrowed to the owner. False when the
// folder cannot be had (the writers then report it).
bool MakePrivateDirectory(const std::filesystem::path& dir);

// A new folder only this user may enter (mode 0700, a name nobody can guess
// beforehand), for files of this run that nobody else may read or plant:
// "<prefix>XXXXXX" in $XDG_RUNTIME_DIR when that is set, else in the system's
// temporary folder. Empty when none could be made (errno says why).
std::filesystem::path MakePrivateRunDirectory(const std::string& prefix);

// The program directory of this process. Decided once, on first use, from the
// executable's location and the environment; the per-user folder is created
// (mode 0700) when it is chosen. An override set with SetProgramDirectory wins.
std::filesystem::path ProgramDirectory();

// Points the program directory somewhere else (tests, the command-line tool);
// an empty path returns to the automatic choice.
void SetProgramDirectory(const std::filesystem::path& dir);

// The path of a file in the program directory: the one function every writer uses.
std::filesystem::path ProgramFilePath(std::string_view fileName);

}  // namespace norvane
