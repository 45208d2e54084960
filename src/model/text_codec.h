#pragma once
// CP1251 <-> UTF-8 for the fixed text fields of the records and files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvane {

// Converts CP1251 bytes to UTF-8. Bytes CP1251 leaves undefined (0x98) become U+FFFD.
std::string Cp1251ToUtf8(std::string_view cp1251);
// Converts UTF-8 to CP1251; characters CP1251 cannot hold (and broken UTF-8) become "?".
std::string Utf8ToCp1251(std::string_view utf8);

// Reads a zero-terminated CP1251 text field of `size` bytes as UTF-8; stops at
// the field's end even when the terminating zero is missing.
std::string ReadTextField(const std::uint8_t* field, std::size_t size);
// Writes UTF-8 text into a field of `size` bytes as CP1251: at most size - 1
// bytes of text, the rest zero-filled. Returns false when the text was cut.
bool WriteTextField(std::uint8_t* field, std::size_t size, std::string_view utf8);

// Length of the text in CP1251 bytes (field limits count in these).
std::size_t Cp1251Length(std::string_view utf8);

}  // namespace norvane
