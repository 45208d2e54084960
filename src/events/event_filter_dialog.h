#pragma once
// "Фильтр протокола" (CEventFilter): which expanders, device addresses,
// partitions and event groups reach the event list and the protocol file.
// It edits the filter fields of the program settings and changes them only
// on "Принять" when all three range texts are valid.
#include <QDialog>
#include <array>

#include "events/event_filter.h"
#include "model/ports.h"
#include "storage/settings.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace norvane {

class CEventFilter : public QDialog {
  Q_OBJECT
 public:
  CEventFilter(ProgramSettings& settings, MessagePort& messages, QWidget* parent = nullptr);

  // "Принять": validates and stores; stays open after a refusal.
  void accept() override;

 private:
  struct Range {
    RangeGroup group;
    QRadioButton* all = nullptr;
    QRadioButton* range = nullptr;
    QLineEdit* text = nullptr;
  };
  QWidget* BuildRange(Range& r, const QString& title, const char* name, std::uint64_t mask,
                      const std::uint8_t* text);

  ProgramSettings& settings_;
  MessagePort& messages_;
  Range expanders_{RangeGroup::Expanders};
  Range devices_{RangeGroup::Devices};
  Range partitions_{RangeGroup::Partitions};
  std::array<QCheckBox*, 8> classes_{};  // by bit of filterClasses; bit 5 has none
};

}  // namespace norvane
