#pragma once
// The protocol file's own viewer: the file is kept in CP1251 (as the
// protocol has always been written), which a system viewer would show
// garbled, so the program decodes it itself and shows it read-only with a
// search field.
#include <QDialog>
#include <filesystem>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace norvane {

// The protocol's bytes as text: CP1251 decoded, line ends made "\n".
QString DecodeProtocol(const std::string& bytes);

class CProtocolViewer : public QDialog {
  Q_OBJECT
 public:
  CProtocolViewer(const std::filesystem::path& file, QWidget* parent = nullptr);

  // Reads the file again (the event page keeps appending to it); false when
  // it cannot be read. The view then ends at the newest line.
  bool Reload();
  // Finds the next place of `text` after the cursor, from the start again at
  // the end; false when the protocol does not hold it.
  bool FindNext(const QString& text);

  QPlainTextEdit* Text() const { return text_; }
  QLineEdit* SearchField() const { return search_; }

 private:
  std::filesystem::path file_;
  QPlainTextEdit* text_;
  QLineEdit* search_;
  QLabel* state_;
};

}  // namespace norvane
