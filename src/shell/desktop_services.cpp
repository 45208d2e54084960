/*
 * Implements the calls the main window makes to the desktop. The default hooks wrap QProcess and
 * QDesktopServices. A static table gives each sibling tool its lookup name, the file name used in
 * messages, whether it uses the port, and its start-failure text, picked by the enum's value.
 * FindSiblingTool and LocateInFolders walk the caller's folder list in order. OpenDocument first
 * checks that the file can be read, then hands a file URL to the openUrl hook, and reports each
 * failure through the MessagePort.
 */
#include "shell/desktop_services.h"

#include <unistd.h>

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <array>
#include <fstream>
#include <system_error>

namespace norvane {

namespace fs = std::filesystem;

DesktopHooks DesktopHooks::System() {
  DesktopHooks hooks;
  hooks.startDetached = [](const QString& program, const QStringList& arguments) {
    // QProcess runs the program itself with this argument list; no shell ever
    // parses a path or a device name.
    return QProcess::startDetached(program, arguments);
  };
  hooks.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return hooks;
}

const SiblingToolInfo& InfoOf(SiblingTool tool) {
  static const std::array<SiblingToolInfo, 3> kTools{{
      {"AirScope", "AirScope.exe", true, "Невозможно открыть файл ''AirScope.exe'' !"},
      {"Replikor", "Replikor.exe", true, "Невозможно открыть файл ''Replikor.exe'' !"},
      {"DorinR", "DorinR.exe", false, "Невозможно запустить файл ''DorinR.exe'' !"},
  }};
  // The row is chosen by the enumerator's numeric value, so the table's order must match
  // SiblingTool's order, and each new enumerator needs a row at its position.
  return kTools[static_cast<std::size_t>(tool)];
}

std::optional<fs::path> FindSiblingTool(const std::vector<fs::path>& folders, std::string_view name) {
  for (const fs::path& folder : folders) {
    if (folder.empty()) continue;
    // Folder order wins over spelling. For the name "AirScope", both folder/AirScope and
    // folder/AirScope.exe are tried before the next folder is looked at.
    for (const std::string& candidate : {std::string(name), std::string(name) + ".exe"}) {
      const fs::path path = folder / candidate;
      std::error_code ec;
      // The error_code overload keeps a missing or unreadable path from throwing: such a path just
      // counts as absent. access with X_OK rejects files this user may not run.
      if (fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return std::nullopt;
}

QStringList SiblingToolArguments(SiblingTool tool, const std::string& portDevice) {
  // The device forms one argument glued to the dash: "/dev/ttyUSB0" becomes "-/dev/ttyUSB0".
  // decodeName converts the bytes from the local file-name encoding.
  if (tool == SiblingTool::kAirScope) return {QStringLiteral("-") + QFile::decodeName(portDevice.c_str())};
  return {};
}

std::string ToolNotFoundText(SiblingTool tool) {
  return "В корневой директории программы не обнаружен файл ''" + std::string(InfoOf(tool).fileName) + "''!";
}

fs::path LocateInFolders(const std::vector<fs::path>& folders, std::string_view fileName) {
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (!folder.empty() && fs::exists(folder / fileName, ec)) return folder / fileName;
  }
  // When no folder holds the file, its path in the first folder comes back, so the later "missing"
  // message names a real place. An empty list gives the bare name, which resolves against the
  // working directory.
  return folders.empty() ? fs::path(fileName) : folders.front() / fileName;
}

bool OpenDocument(Document document, const fs::path& path, const DesktopHooks& hooks, MessagePort& messages) {
  // The viewer would only report a missing or unreadable file in its own
  // window, if at all; the program says so itself, as it always has.
  std::ifstream probe(path, std::ios::binary);
  // Opening fails for a missing file and an unreadable one alike, so both get the same message.
  if (!probe) {
    std::string text;
    switch (document) {
      case Document::kGuidebookPdf:
        text = " Файл помощи 'Guidebook.pdf' отсутствует в директории программы.";
        break;
      case Document::kGuidebookDoc:
        text = " Файл помощи 'Guidebook.doc' отсутствует в директории программы.";
        break;
      case Document::kProtocol:
        text = " Файл протокола '" + path.string() + "' не был создан, либо является недоступным для чтения.";
        break;
    }
    messages.Show(text, "Ошибка", MessageIcon::Information);
    return false;
  }
  // An empty openUrl hook counts the same as a viewer that could not be started.
  if (hooks.openUrl && hooks.openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())))) return true;
  messages.Show("Ошибка: нет программы просмотра для файла '" + path.filename().string() + "'", "Ошибка",
                MessageIcon::Information);
  return false;
}

}  // namespace norvane
