#pragma once
// "Файл → Отчёт о системе…": the configuration report of the system in
// memory in a print preview, from which it is printed or saved as PDF or HTML.
#include <string>

class QPrintPreviewDialog;

namespace norvane {

class CMainDialog;

// The report's HTML for the window's system, its file name and the time now.
std::string ReportHtmlOf(CMainDialog& main);

// Asks for a path through the window's file dialog port and writes the report
// there as PDF or HTML; failures show their message. True when written.
bool SaveReportAsPdf(CMainDialog& main, const std::string& html);
bool SaveReportAsHtml(CMainDialog& main, const std::string& html);

// Shows the print preview (modal) with the actions "Сохранить как PDF…" and
// "Сохранить как HTML…" in its tool bar.
void ShowSystemReport(CMainDialog& main);

}  // namespace norvane
