/*
 * Builds the system report as HTML and shows it in a Qt print preview, whose tool bar gets two
 * actions that save the same HTML as PDF or as HTML. ShowSystemReport makes the HTML once through
 * ReportHtmlOf. The preview's paint handler and both save actions use that one string, so the
 * printed report and the saved one match.
 */
#include "shell/report_dialog.h"

#include <QAction>
#include <QDateTime>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <filesystem>

#include "cli/pdf/report_pdf.h"
#include "model/system_report.h"
#include "shell/main_dialog.h"
#include "storage/atomic_file.h"

namespace norvane {

namespace {

// Derives the save dialog's suggested name from the open file: "kit.sts" gives "kit.pdf". With no
// file, or with a file of another extension, the name is "отчёт." followed by the extension.
std::string SuggestedName(CMainDialog& main, const char* extension) {
  std::filesystem::path name = std::filesystem::path(main.Files().currentPath()).filename();
  if (name.empty() || name.extension() != ".sts") return std::string("отчёт.") + extension;
  return name.replace_extension(extension).string();
}

void ShowWriteError(CMainDialog& main, const std::string& path, const std::string& reason) {
  main.Messages().Show("Не удалось записать файл " + path + ":\n" + reason, "Ошибка", MessageIcon::Error);
}

}  // namespace

std::string ReportHtmlOf(CMainDialog& main) {
  ReportInfo info;
  // Only the file name goes into the report, not its folder; it is empty when the current path is
  // empty.
  info.fileName = std::filesystem::path(main.Files().currentPath()).filename().string();
  // Local time at the moment the report is built, as day.month.year hours:minutes.
  info.date = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")).toStdString();
  return SystemReportHtml(main.System(), info);
}

bool SaveReportAsPdf(CMainDialog& main, const std::string& html) {
  const std::string path =
      main.Dialogs().AskSavePath("Документ PDF (*.pdf)", "pdf", SuggestedName(main, "pdf"));
  // An empty path means the dialog was cancelled: nothing is written and no message is shown.
  if (path.empty()) return false;
  std::string error;
  if (WriteHtmlAsPdf(html, path, &error)) return true;
  ShowWriteError(main, path, error);
  return false;
}

bool SaveReportAsHtml(CMainDialog& main, const std::string& html) {
  const std::string path =
      main.Dialogs().AskSavePath("Документ HTML (*.html)", "html", SuggestedName(main, "html"));
  if (path.empty()) return false;
  // The HTML's bytes are written unchanged; on failure, the result's error text goes into the
  // message.
  const AtomicWriteResult r =
      WriteFileAtomically(path, reinterpret_cast<const std::uint8_t*>(html.data()), html.size());
  if (r.ok()) return true;
  ShowWriteError(main, path, r.ErrorText());
  return false;
}

void ShowSystemReport(CMainDialog& main) {
  const std::string html = ReportHtmlOf(main);
  // The document lives on this function's stack, and the paint handler captures it by reference.
  // This holds because exec() below is modal and returns before the function ends; the same holds
  // for `html` and `main` in the save actions.
  QTextDocument document;
  document.setHtml(QString::fromStdString(html));
  QPrintPreviewDialog preview(&main);
  preview.setObjectName("reportPreview");
  preview.setWindowTitle(QStringLiteral("Отчёт о системе"));
  // paintRequested comes whenever the preview needs pages; each time, the whole document is
  // printed onto the given printer.
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                   [&document](QPrinter* printer) { document.print(printer); });
  // The save actions are added only when the preview has a tool bar to find; otherwise the preview
  // shows without them.
  if (QToolBar* bar = preview.findChild<QToolBar*>()) {
    bar->addSeparator();
    QAction* pdf = bar->addAction(QStringLiteral("Сохранить как PDF…"));
    pdf->setObjectName("saveReportPdfAction");
    // The result is ignored: a failure has already shown its message, and the preview stays open
    // either way.
    QObject::connect(pdf, &QAction::triggered, &preview, [&main, &html] { SaveReportAsPdf(main, html); });
    QAction* htmlAction = bar->addAction(QStringLiteral("Сохранить как HTML…"));
    htmlAction->setObjectName("saveReportHtmlAction");
    QObject::connect(htmlAction, &QAction::triggered, &preview,
                     [&main, &html] { SaveReportAsHtml(main, html); });
  }
  preview.exec();
}

}  // namespace norvane
