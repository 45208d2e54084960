/*
 * Runs the command line through Main, first installing the PDF writer when PDF reports are
 * compiled in.
 */
#include "cli/cli.h"

#ifdef NORVANE_REPORT_PDF
#include "cli/pdf/report_pdf.h"
#include "cli/verbs.h"
#endif

int main(int argc, char** argv) {
#ifdef NORVANE_REPORT_PDF
  norvane::cli::SetPdfWriter(&norvane::WriteHtmlAsPdf);
#endif
  return norvane::cli::Main(argc, argv);
}
