#pragma once
// The protocol file "protocol.txt": one line per listed event row, in CP1251
// with CR LF, kept under about 10 MiB by dropping its oldest part in whole lines.
#include <cstdint>
#include <filesystem>
#include <string>

#include "events/event_record.h"

namespace norvane {

inline constexpr const char* kProtocolFileName = "protocol.txt";
inline constexpr std::uintmax_t kProtocolTrimAbove = 10'485'760;   // 10 MiB
inline constexpr std::uintmax_t kProtocolDropAtLeast = 1'048'576;  // 1 MiB

// The line of a row without its line break (UTF-8):
// "Код:%02x <time>\t<event> <blanks to 48 characters>РР:..\tРаздел:..\tАдрес:..\tТИП:..\t"
// with the high byte of the system code read from the connected expander.
std::string ProtocolLine(const EventCells& cells, std::uint16_t systemCodeRead);

// Appends the line (converted to CP1251, with CR LF) to the file, creating it,
// after trimming a file larger than kProtocolTrimAbove: everything up to and
// including the first line break at or after kProtocolDropAtLeast goes (the
// first kProtocolDropAtLeast bytes when there is none). The kept tail is streamed into a temporary file
// beside it that then replaces it, so a failed trim leaves the file as it was.
// Returns 0, or the errno of a failure to open, create or write the file (a
// line that did not reach the file is a failure too).
int AppendProtocolLine(const std::filesystem::path& file, const std::string& line);

// The message when the file cannot be opened or created.
std::string ProtocolOpenFailureText(const std::filesystem::path& file, int error);
inline constexpr const char* kProtocolOpenFailureCaption = "Ошибка открытия/создания";

}  // namespace norvane
