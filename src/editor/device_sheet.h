#pragma once
// The property sheet of a child device: the frame used by every device kind
// and the detector pages (CLominRCommonProps, CKestraRCommonProps,
// CMoltCommonProps, CKaldCommonProps, CVildaRCommonProps).
//
// The frame: a working copy (EditSession) of the record; the pages bind to
// the device's slot and parameter block through a FieldBinder whose scope
// source is DeviceSheetTarget, so the same pages edit a slot of the record or,
// at add time, the template the add command copies into every new slot. On
// OK the frame checks the supervision against the interval (the sheet stays
// open on a refusal and nothing is stored), finishes the edit with the core's
// FinishDeviceEdit and commits (CommitDeviceSheet: marks, `saved`, undo step,
// the copies of a global device). More device kinds add a page class and a
// case in CDeviceSheet's constructor; their pages get the same target.
#include <array>
#include <cstdint>
#include <memory>

#include "editor/editor_context.h"
#include "editor/property_sheet.h"
#include "model/edit_session.h"
#include "model/editing.h"

namespace norvane {

class FieldBinder;

// What a device page edits.
struct DeviceSheetTarget {
  int n = 0;        // expander
  int address = 0;  // shown address (the first target slot at add time)
  int type = 0;
  int variant = 0;
  DeviceSlot* slot = nullptr;     // in the working copy, or the template
  std::uint8_t* block = nullptr;  // 32 bytes, or null for a detector
  EditSession* session = nullptr;
  // The scope source of the pages' binders.
  std::span<std::uint8_t> Bytes(Scope scope) const;
};

class CDeviceSheet : public CPropertySheet {
  Q_OBJECT
 public:
  // The sheet of slot a of expander n.
  CDeviceSheet(EditorContext& context, int n, int a, QWidget* parent);
  // The add-time form: edits `tmpl` (type, variant and defaults of the chosen
  // code); `firstAddress` is the slot the first device will take.
  CDeviceSheet(EditorContext& context, int n, ChildDeviceTemplate& tmpl, int firstAddress, QWidget* parent);
  ~CDeviceSheet() override;
  bool hasPages() const;
  const DeviceSheetTarget& target() const { return target_; }
  // After OK: the record form commits; the template form writes the template back.
  CommitResult Commit();

 private:
  void Build();
  bool Validate();
  EditorContext& context_;
  std::unique_ptr<EditSession> session_;
  ChildDeviceTemplate* template_ = nullptr;
  DeviceSlot templateSlot_{};
  std::array<std::uint8_t, 32> templateBlock_{};
  DeviceSheetTarget target_;
  int recordAddress_ = 0;
};

// OpenDeviceSheet (record form): runs the sheet and commits on OK; nothing for
// a type without a sheet or a global copy.
CommitResult OpenDeviceSheet(EditorContext& context, int n, int a);
// The add-time form: true when the sheet was closed with OK (the template is
// edited); false when cancelled. A type whose sheet this program does not
// have yet returns true with the template unchanged.
bool OpenDeviceSheetTemplate(EditorContext& context, int n, ChildDeviceTemplate& tmpl, int firstAddress);

}  // namespace norvane
