#pragma once
// What the main window asks of the desktop: starting the sibling tools (as a
// program with an argument list, never through a shell) and opening the help
// documents and the protocol file with the desktop's default viewer.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ports.h"

namespace norvane {

// The two calls that leave the program. Tests replace them.
struct DesktopHooks {
  // Starts a detached process; false when it could not be started.
  std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
  // Opens a document with its associated viewer; false when nothing opened it.
  std::function<bool(const QUrl& url)> openUrl;

  // QProcess::startDetached and QDesktopServices::openUrl.
  static DesktopHooks System();
};

// The sibling tools of the "Инструменты" menu.
enum class SiblingTool { kAirScope, kReplikor, kDorinR };

struct SiblingToolInfo {
  std::string_view name;      // looked up as it is and with ".exe"
  std::string_view fileName;  // as the messages name it
  bool usesPort;              // takes the serial port itself: the exchange stops first
  std::string_view startFailure;
};
const SiblingToolInfo& InfoOf(SiblingTool tool);

// The executable of a tool: in each folder in turn, the name as it is, then
// with ".exe". Only regular files that may be executed count.
std::optional<std::filesystem::path> FindSiblingTool(const std::vector<std::filesystem::path>& folders,
                                                     std::string_view name);

// The arguments a tool is started with: AirScope gets "-" followed by the
// serial device it should open; the others get none.
QStringList SiblingToolArguments(SiblingTool tool, const std::string& portDevice);

// "В корневой директории программы не обнаружен файл ''AirScope.exe''!" and its siblings.
std::string ToolNotFoundText(SiblingTool tool);

// Documents of the help menu and the tools menu.
enum class Document { kGuidebookPdf, kGuidebookDoc, kProtocol };

// Opens a document with the desktop's viewer. A missing file gets its
// message (caption "Ошибка", information icon); a viewer that cannot be
// started gets "Ошибка: ..." with the reason. Returns true when it opened.
bool OpenDocument(Document document, const std::filesystem::path& path, const DesktopHooks& hooks,
                  MessagePort& messages);

// The first folder that holds `fileName`, or the first folder when none does.
std::filesystem::path LocateInFolders(const std::vector<std::filesystem::path>& folders,
                                      std::string_view fileName);

}  // namespace norvane
