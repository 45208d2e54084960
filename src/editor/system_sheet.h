#pragma once
// The system property sheet "Свойства системы": CSystemCommonProps (system
// code, band and channel, interference criterion, increased range) and, with
// a coordinator of model 0, CSystemPelmar512Props with the dialog
// CPasswordDlg. The pages bind to the working copy; the rules and the commit
// (radio settings mark the whole network, the interference criterion every
// expander, the rest the coordinator) are the core's.
#include <memory>

#include "editor/editor_context.h"
#include "editor/property_sheet.h"
#include "model/edit_session.h"

namespace norvane {

class CSystemSheet : public CPropertySheet {
  Q_OBJECT
 public:
  CSystemSheet(EditorContext& context, QWidget* parent);
  ~CSystemSheet() override;
  EditSession& session() { return *session_; }
  CommitResult Commit();

 private:
  EditorContext& context_;
  std::unique_ptr<EditSession> session_;
  class CSystemCommonProps* common_ = nullptr;
};

CommitResult OpenSystemSheet(EditorContext& context);

}  // namespace norvane
