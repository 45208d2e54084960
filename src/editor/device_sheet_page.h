#pragma once
// The base of a device sheet's pages: the page's Designer layout set up on
// it, its class name as object name (tests and screenshots find it so), and a
// binder on the target's slot and parameter block that loads the controls
// when the page is first shown. Pages add their bind lines in their own
// constructors.
#include <QString>

#include "editor/device_sheet.h"
#include "editor/field_binder.h"
#include "editor/property_sheet.h"

namespace norvane {

template <typename Ui>
class DeviceSheetPage : public SheetPage {
 public:
  DeviceSheetPage(const DeviceSheetTarget& t, const char* className)
      : t_(t), binder_([t](Scope s) { return t.Bytes(s); }, t.n, this) {
    ui_.setupUi(this);
    setObjectName(QString::fromLatin1(className));
    binder_.loadOnFirstShow(this);
  }
  Ui& ui() { return ui_; }
  FieldBinder& binder() { return binder_; }

 protected:
  // The two-digit address shown on a page's "Общие" tab.
  void ShowAddress() { ui_.address->setText(QString::asprintf("%02d", t_.address)); }

  DeviceSheetTarget t_;
  Ui ui_;
  FieldBinder binder_;
};

}  // namespace norvane
