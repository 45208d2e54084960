/*
 * Builds and opens the property sheet of one system-device slot on a working copy held by its own
 * EditSession. The constructor asks SystemDeviceSheetOf for the slot's kind and adds that kind's
 * page or pages; the GSM modem gets two. On OK, the validator runs after the pages have been left
 * and finishes the device's blocks. Commit then hands the session to CommitSystemDeviceSheet.
 * OpenSystemDeviceSheet checks the slot first, shows any refusal, and commits only when the sheet
 * is accepted.
 */
#include "editor/system_device_sheet.h"

#include <QTabWidget>

#include "editor/gsm_users_page.h"
#include "editor/system_device_pages.h"
#include "model/catalogue.h"
#include "model/system_device_rules.h"

namespace norvane {

CSystemDeviceSheet::CSystemDeviceSheet(EditorContext& context, int s, QWidget* parent)
    : CPropertySheet(QStringLiteral("Свойства устройства"), parent),
      context_(context),
      session_(std::make_unique<EditSession>(*context.system)) {
  setObjectName(QStringLiteral("CSystemDeviceSheet"));
  const SystemDeviceSheet which = SystemDeviceSheetOf(*context.system, s);
  // The target is filled in before any page is built, because each page copies it. It is set even
  // when the sheet stays empty.
  target_ = {s, which.kind, session_.get()};
  // A negative kind or a refusal leaves the sheet without pages or a validator; pageCount_ stays
  // 0, so hasPages is false and Commit returns an empty result.
  if (which.kind < 0 || !which.refusal.ok()) return;
  switch (which.kind) {
    case kKindAutoDialer:
      addPage(new CSystemDialProps(context, target_), QStringLiteral("Автодозвонщик (ПЛЕС-АВ и.1)"));
      break;
    case kKindRfTransmitter:
      addPage(new CSelvakProps(context, target_), QStringLiteral("Радиопередатчик СПИ \"Селвак\""));
      break;
    case kKindGsmModem:
      addPage(new CSystemGSMProps(context, target_), QStringLiteral("Общие / ПЦН"));
      addPage(new CSystemGSMAddProps(context, target_), QStringLiteral("SMS / Частные пользователи"));
      break;
    case kKindEthernet:
      addPage(new CSystemKver10Props(context, target_),
              QStringLiteral("Оконечное Ethernet устройство КВЕР-10"));
      break;
    default:
      return;
  }
  // This counts the tabs just added: 2 for a GSM modem, 1 for the other kinds.
  pageCount_ = tabs()->count();
  // What the pages write on OK whatever the user did (after every page was left).
  setValidator([this] {
    FinishSystemDevicePage(target_.Bytes(Scope::SystemDevice), target_.kind);
    return true;
  });
  resize(sizeHint().expandedTo(QSize(480, 0)));
}

CSystemDeviceSheet::~CSystemDeviceSheet() = default;

CommitResult CSystemDeviceSheet::Commit() {
  // An empty sheet has nothing to commit.
  if (!hasPages()) return {};
  return CommitSystemDeviceSheet(*session_, *context_.system, target_.slot, context_.undo);
}

CommitResult OpenSystemDeviceSheet(EditorContext& context, int s) {
  const SystemDeviceSheet which = SystemDeviceSheetOf(*context.system, s);
  // A negative kind opens nothing and shows no message.
  if (which.kind < 0) return {};
  if (!which.refusal.ok()) {
    context.messages->Show(which.refusal.text, which.refusal.caption, which.refusal.icon, MessageButtons::Ok);
    return {};
  }
  CSystemDeviceSheet sheet(context, s, context.window);
  // Cancel drops the session together with the sheet, so the system is left as it was.
  if (!sheet.hasPages() || sheet.exec() != QDialog::Accepted) return {};
  return sheet.Commit();
}

}  // namespace norvane
