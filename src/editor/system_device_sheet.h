#pragma once
// The property sheet of a system device, "Свойства устройства": the pages of
// the auto-dialer, the RF transmitter, the GSM modem (two pages) or the
// Ethernet unit in system-device slot s, on a working copy of the record. OK
// writes what the pages write whatever the user did (FinishSystemDevicePage)
// and commits the device's blocks and its 512 text bytes (saved only).
#include <memory>

#include "editor/editor_context.h"
#include "editor/property_sheet.h"
#include "editor/system_device_target.h"
#include "model/edit_session.h"

namespace norvane {

class CSystemDeviceSheet : public CPropertySheet {
  Q_OBJECT
 public:
  // The sheet of slot s; it has no pages unless SystemDeviceSheetOf gives a
  // kind without a refusal.
  CSystemDeviceSheet(EditorContext& context, int s, QWidget* parent);
  ~CSystemDeviceSheet() override;
  bool hasPages() const { return tabs() && pageCount_ > 0; }
  EditSession& session() { return *session_; }
  const SystemDeviceTarget& target() const { return target_; }
  CommitResult Commit();

 private:
  EditorContext& context_;
  std::unique_ptr<EditSession> session_;
  SystemDeviceTarget target_;
  int pageCount_ = 0;
};

// Opens the sheet of system-device slot s and commits on OK. A control panel,
// a remote unit or a free slot opens nothing; a device whose blocks are wrong
// is refused with an error message.
CommitResult OpenSystemDeviceSheet(EditorContext& context, int s);

}  // namespace norvane
