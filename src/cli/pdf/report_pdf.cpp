#include "cli/pdf/report_pdf.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <memory>

#include "storage/atomic_file.h"

namespace norvane {

namespace {

// Qt's text layout needs a GUI application; a batch run gets one of its own,
// always on the offscreen platform: it shows nothing, and a platform named in
// the environment for other programs (xcb over ssh without a display, an empty
// name) would abort the whole process when it cannot start.
void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "norvane-cli";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

std::string HtmlToPdf(const std::string& html, const std::string& title) {
  EnsureGuiApplication();
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(QString::fromStdString(title));
    writer.setCreator(QStringLiteral("Norvane"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
    doc.print(&writer);
  }
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool WriteHtmlAsPdf(const std::string& html, const std::string& path, std::string* error) {
  const std::string pdf = HtmlToPdf(html, "Отчёт о системе");
  if (pdf.empty()) {
    if (error) *error = "the PDF could not be made";
    return false;
  }
  const AtomicWriteResult r =
      WriteFileAtomically(path, reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
  if (!r.ok() && error) *error = r.ErrorText();
  return r.ok();
}

}  // namespace norvane
