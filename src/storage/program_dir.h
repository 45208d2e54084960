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

// The program directory of this process. Decided once, on first use, from the
// executable's location and the environment; the per-user folder is created
// when it is chosen. An override set with SetProgramDirectory wins.
std::filesystem::path ProgramDirectory();

// Points the program directory somewhere else (tests, the command-line tool);
// an empty path returns to the automatic choice.
void SetProgramDirectory(const std::filesystem::path& dir);

// The path of a file in the program directory: the one function every writer uses.
std::filesystem::path ProgramFilePath(std::string_view fileName);

}  // namespace norvane
