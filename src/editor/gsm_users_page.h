#pragma once
// The GSM modem's page "SMS / Частные пользователи".
#include "editor/editor_context.h"
#include "editor/property_sheet.h"
#include "editor/system_device_target.h"

namespace norvane {

class CSystemGSMAddProps : public SheetPage {
  Q_OBJECT
 public:
  CSystemGSMAddProps(EditorContext& context, const SystemDeviceTarget& target, QWidget* parent = nullptr);

 private:
  EditorContext& context_;
  SystemDeviceTarget target_;
};

}  // namespace norvane
