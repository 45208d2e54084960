#pragma once
// Service access to the memory of the expander plugged into the PC: the
// dialog "Запись/Чтение RAM/ROM" (`CReadWriteRAMROM`) reads or writes up to 16
// bytes of RAM or ROM at a hexadecimal address, and the memory dump writes
// the configuration memory and RAM into "ROM_RAM.txt". Both keep the event
// reader off the link while they run.
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/commands.h"
#include "model/ports.h"
#include "model/system_config.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace norvane {

struct EditorContext;

// What one "Выполнить" does.
struct MemoryRequest {
  bool write = false;
  Memory memory = Memory::Ram;
  std::uint16_t address = 0;
  int count = 0;                   // bytes read, or bytes written (data.size())
  std::vector<std::uint8_t> data;  // writing
};

inline constexpr int kMaxMemoryBytes = 16;
inline constexpr std::uint32_t kMemorySpace = 0x10000;  // addresses 0x0000..0xFFFF

// The hex digits of a field: lower case, everything but 0-9 and a-f removed.
std::string NormaliseHexText(const std::string& text);
// Complete bytes in a normalised data text, at most 16 (a lone last digit is no byte).
int CompleteDataBytes(const std::string& normalised);

// The fields checked and turned into a request. On refusal `error` holds the
// message (shown under "Ошибка"; nothing is sent).
struct MemoryInput {
  MemoryRequest request;
  std::string error;
  bool ok() const { return error.empty(); }
};
MemoryInput ParseMemoryInput(bool write, Memory memory, const std::string& addressText,
                             const std::string& countText, const std::string& dataText);

// The bytes read, as the data field shows them: "%02x " each.
std::string FormatMemoryBytes(const std::vector<std::uint8_t>& bytes);

// Result codes of a run and of the dump.
inline constexpr int kMemoryOk = 0;
inline constexpr int kMemoryPortFailure = 1;      // port or login failure
inline constexpr int kMemoryTransferFailure = 2;  // no answer or transfer failure
inline constexpr int kMemoryBusy = 3;             // another operation owns the link

// One run on the link: open, link test, login with the coordinator's access
// code of `system` (a pending change goes out only to the coordinator of this
// system, and the record then takes the new code), the read or write,
// EndProgramming, close. Holds the link throughout and sets
// OperationInProgress. Failures show their message.
int RunMemoryRequest(CSerialLink& link, SystemConfig& system, ProgressHost& host,
                     const MemoryRequest& request, std::vector<std::uint8_t>* bytesRead);

// The dump into `path` with the factory-default code, holding the link and
// OperationInProgress throughout: 0, 1 port or login failure, 2 no answer,
// transfer or file failure, 3 busy.
int RunMemoryDump(CSerialLink& link, ProgressHost& host, const std::string& path);

class CReadWriteRAMROM : public QDialog, public ProgressHost {
  Q_OBJECT
 public:
  // Runs one request on the link; returns kMemoryOk or a failure code.
  using Runner = std::function<int(const MemoryRequest&, ProgressHost&, std::vector<std::uint8_t>*)>;

  // "1 сек": the period between the end of one run and the start of the next.
  static constexpr int kRepeatPeriodMs = 1000;

  CReadWriteRAMROM(QWidget* parent, MessagePort& messages, Runner runner);

  // "Выполнить": checks the fields and runs the request once.
  void Execute();
  // One tick of "1 сек" (a run already going is never doubled).
  void OnRepeatTick();

  bool running() const { return running_; }
  QTimer* repeatTimer() { return &repeatTimer_; }
  QRadioButton* writeButton() const { return writeButton_; }
  QRadioButton* readButton() const { return readButton_; }
  QRadioButton* ramButton() const { return ramButton_; }
  QRadioButton* romButton() const { return romButton_; }
  QLineEdit* addressEdit() const { return addressEdit_; }
  QLineEdit* countEdit() const { return countEdit_; }
  QLineEdit* dataEdit() const { return dataEdit_; }
  QCheckBox* repeatBox() const { return repeatBox_; }
  QPushButton* executeButton() const { return executeButton_; }

  // ProgressHost: the run's steps on the status line; "Отмена" cancels.
  void SetText1(const std::string& text) override;
  void SetText2(const std::string&) override {}
  void SetRange(int, int) override {}
  void SetPos(int) override {}
  void Pump() override;
  bool Cancelled() override { return cancel_; }
  void Sleep(int ms) override;

 public Q_SLOTS:
  // "Отмена" and Esc: close, or, while a run is going, stop it and close after it.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 Q_SIGNALS:
  void cancelRequested();

 private:
  void UpdateControls();
  void OnDataEdited(const QString& text);
  void OnRepeatToggled(bool on);
  bool RepeatAllowed() const;

  MessagePort& messages_;
  Runner runner_;
  QRadioButton* writeButton_;
  QRadioButton* readButton_;
  QRadioButton* ramButton_;
  QRadioButton* romButton_;
  QLineEdit* addressEdit_;
  QLineEdit* countEdit_;
  QLineEdit* dataEdit_;
  QCheckBox* repeatBox_;
  QPushButton* executeButton_;
  QLabel* status_;
  QTimer repeatTimer_;
  bool running_ = false;
  bool cancel_ = false;
  bool closeAfterRun_ = false;
};

// The commands of "Сервис" (tools menu and configuration page) on the
// program's link.
void RunMemoryTool(EditorContext& context);
int RunMemoryDumpCommand(EditorContext& context);

}  // namespace norvane
