#include "editor/gsm_users_page.h"

namespace norvane {

CSystemGSMAddProps::CSystemGSMAddProps(EditorContext& context, const SystemDeviceTarget& target, QWidget* parent)
    : SheetPage(parent), context_(context), target_(target) {
  setObjectName(QStringLiteral("CSystemGSMAddProps"));
}

}  // namespace norvane
