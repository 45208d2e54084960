// report FILE [--format html|pdf|csv] [-o OUT]: the configuration report of a
// system file.
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <ostream>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "model/system_report.h"
#include "storage/atomic_file.h"

namespace norvane::cli {

namespace {

// Stays null until SetPdfWriter registers a writer, and VerbReport refuses --format pdf while it
// is null, so the call at the PDF branch is only reached with a writer set.
PdfWriter gPdfWriter = nullptr;

// Local time as day.month.year hour:minute, sixteen characters, well inside the 32-byte buffer;
// localtime_r is the reentrant POSIX form, so no shared static tm is involved.
std::string Now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local);
  return text;
}

// The report would replace a system file: the output names the input itself
// (also through another name or a link), or any file of the system's kind.
bool WouldReplaceSystemFile(const std::string& input, const std::string& output) {
  // The extension is lower-cased first, so "OUT.STS" is refused just as "out.sts" is.
  std::string extension = std::filesystem::path(output).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".sts") return true;
  std::error_code ec;
  // With the error_code overload a failure such as a not-yet-existing output sets ec instead of
  // throwing, and that case counts as no collision.
  return std::filesystem::equivalent(input, output, ec) && !ec;
}

}  // namespace

void SetPdfWriter(PdfWriter writer) { gPdfWriter = writer; }

int VerbReport(Context& ctx) {
  // FILE, and "-o OUT" (or --out OUT).
  std::vector<std::string> words = ctx.args.positional;
  std::optional<std::string> out = ctx.args.Get("out");
  // Only the first "-o" among the positionals is taken, and it overrides --out; e.g. {"plant.sts",
  // "-o", "r.html"} leaves out = "r.html" and words = {"plant.sts"}.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "-o") continue;
    if (i + 1 >= words.size()) {
      ctx.err << "norvane-cli: report: -o needs a file name\n";
      return 2;
    }
    out = words[i + 1];
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                words.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    break;
  }
  if (words.size() != 1) {
    ctx.err << "norvane-cli: report: expected one FILE argument\n";
    return 2;
  }
  const std::string format = ctx.args.Get("format").value_or("html");
  if (format != "html" && format != "pdf" && format != "csv") {
    ctx.err << "norvane-cli: report: --format takes html, pdf or csv\n";
    return 2;
  }
  // Every argument check runs before LoadSystemFile, so a bad call returns 2 without reading the
  // system file.
  if (format == "pdf" && !out) {
    ctx.err << "norvane-cli: report: a PDF needs -o OUT\n";
    return 2;
  }
  if (format == "pdf" && !gPdfWriter) {
    ctx.err << "norvane-cli: report: this build has no PDF output (Qt was not found)\n";
    return 2;
  }
  // Checked before anything is written, so an atomic write can never land on the input or on
  // another system file.
  if (out && WouldReplaceSystemFile(words[0], *out)) {
    ctx.err << "norvane-cli: report: " << *out
            << " would replace a system file; the report goes into a file of its own (-o REPORT." << format
            << ")\n";
    return 2;
  }
  const std::unique_ptr<SystemConfig> record = LoadSystemFile(ctx, "report", words[0]);
  if (!record) return 1;

  ReportInfo info;
  info.fileName = std::filesystem::path(words[0]).filename().string();
  info.date = Now();
  if (format == "pdf") {
    std::string error;
    // The PDF is laid out from the same HTML text the html format prints; the writer fills error
    // on failure.
    if (!gPdfWriter(SystemReportHtml(*record, info), *out, &error)) {
      ctx.err << "norvane-cli: report: cannot write " << *out << ": " << error << "\n";
      return 1;
    }
    return 0;
  }
  // The CSV form takes no ReportInfo, so the file name and the date appear only in the HTML and
  // PDF forms.
  const std::string text = format == "csv" ? SystemReportCsv(*record) : SystemReportHtml(*record, info);
  if (!out) {
    ctx.out << text;
    return 0;
  }
  // An atomic write leaves any earlier OUT whole if writing fails partway.
  const AtomicWriteResult r =
      WriteFileAtomically(*out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!r.ok()) {
    ctx.err << "norvane-cli: report: cannot write " << *out << ": " << r.ErrorText() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace norvane::cli
