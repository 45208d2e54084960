#pragma once
// The expander property sheet (CLodmCommonProps, CLodmPartsProps,
// CLodmRelayProps, CLodmUserProps for a ЛОДМ; CLodmCommonProps and
// CGartPartsProps for a ГАРТ or ГАРТ-240) with the relay dialog CRelay and the
// user dialog CUser. The pages bind their controls to the working copy with a
// FieldBinder; the rules and the commit are the core's (model/sheet_rules.h,
// model/edit_session.h).
#include <memory>

#include "editor/editor_context.h"
#include "editor/property_sheet.h"
#include "model/edit_session.h"

namespace norvane {

class CExpanderSheet : public CPropertySheet {
  Q_OBJECT
 public:
  // The sheet of expander n (nothing is built for model 3: pageCount() == 0).
  CExpanderSheet(EditorContext& context, int n, QWidget* parent);
  ~CExpanderSheet() override;
  int pageCount() const;
  EditSession& session() { return *session_; }
  // After OK: copies the edited regions back, marks, one undo step.
  CommitResult Commit();

 private:
  bool Validate();
  EditorContext& context_;
  int n_;
  std::unique_ptr<EditSession> session_;
  class CLodmCommonProps* common_ = nullptr;
};

// Runs the sheet of expander n modally and commits on OK; the views are told
// by the caller. Nothing happens for model 3.
CommitResult OpenExpanderSheet(EditorContext& context, int n);

}  // namespace norvane
