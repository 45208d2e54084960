#pragma once
// Key fob (CFizmCommonProps, CFizmButtonProps) and keypad (CValkRCommonProps,
// CValkRButtonProps) pages, and the key-press dialog CAction that the
// control-and-monitoring unit's key groups use too. Rules in model/press_rules.h.
#include <QDialog>

#include "editor/device_sheet.h"
#include "model/press_rules.h"

class QComboBox;
class QPushButton;

namespace norvane {

bool AddPressPages(CPropertySheet& sheet, const DeviceSheetTarget& t, MessagePort& messages);

// "Свойства нажатия": one press (or the key fob's automatic request, requestRow).
class CAction : public QDialog {
  Q_OBJECT
 public:
  CAction(const QString& pressName, bool requestRow, const PressInput& input, bool coordinator,
          const SystemConfig& sys, QWidget* parent);
  PressInput input() const;
  // Where "Принять" shows why it refuses.
  void setMessages(MessagePort* messages) { messages_ = messages; }
  void accept() override;
  QComboBox* actionList() const { return action_; }
  QPushButton* toggle(int k) const { return toggles_[static_cast<std::size_t>(k)]; }

 private:
  int Code() const;
  void Apply();
  void Toggle(int k);
  void Show();
  bool requestRow_;
  PressInput in_;
  const SystemConfig& sys_;
  MessagePort* messages_ = nullptr;
  QComboBox* action_;
  QComboBox* lodm_;
  QComboBox* relay_;
  QComboBox* command_;
  std::array<QPushButton*, 16> toggles_{};
};

}  // namespace norvane
