#pragma once
// An HTML document laid out as a PDF on A4 by Qt's text layout, written whole
// or not at all. The only part of the command line that needs Qt; the program
// of the GUI uses it for its "save as PDF" too.
#include <string>

namespace norvane {

// The PDF bytes of `html` (UTF-8). Creates a GUI application object on the
// offscreen platform when the process has none. Empty on failure.
std::string HtmlToPdf(const std::string& html, const std::string& title);

// HtmlToPdf into `path` (atomically); false with the reason in `error`.
bool WriteHtmlAsPdf(const std::string& html, const std::string& path, std::string* error);

}  // namespace norvane
