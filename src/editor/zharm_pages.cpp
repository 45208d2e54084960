// ЖАРМ-Р pages.
#include "editor/zharm_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "editor/field_binder.h"
#include "model/device_fields.h"
#include "model/zharm_rules.h"
#include "ui_zharm_common.h"
#include "ui_zharm_loops.h"

namespace norvane {
namespace {

class CZharmCommonProps : public SheetPage {
 public:
  explicit CZharmCommonProps(const DeviceSheetTarget& t)
      : t_(t), binder_([t](Scope s) { return t.Bytes(s); }, t.n, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CZharmCommonProps"));
    ui_.address->setText(QString::asprintf("%02d", t.address));
    binder_.bind(ui_.partition, fields::kSlotPartition);
    binder_.bind(ui_.interval, fields::kSlotControlInterval);
    binder_.bind(ui_.supervision, fields::kSlotSupervision4);
    binder_.bind(ui_.mainPowerOn, fields::kZharmMainPowerOn);
    binder_.bind(ui_.backupPowerOn, fields::kZharmBackupPowerOn);
    binder_.bind(ui_.tamperOff, fields::kZharmTamperOff);
    binder_.bind(ui_.indication, fields::kZharmIndication);
    binder_.bind(ui_.half, fields::kZharmHalf);
    binder_.bind(ui_.bvi, fields::kZharmBvi);
    binder_.enableWhen(ui_.half, [this] { return binder_.value(fields::kZharmIndication) == 0; });
    connect(&binder_, &FieldBinder::modified, this, [this](const Field* f) {
      if (f != &fields::kZharmIndication) return;
      SetZharmIndication(*t_.slot, static_cast<int>(binder_.value(fields::kZharmIndication)));
      binder_.load();
    });
    binder_.loadOnFirstShow(this);
  }

 private:
  DeviceSheetTarget t_;
  Ui::ZharmCommonPage ui_;
  FieldBinder binder_;
};

class CZharmInOutProps : public SheetPage {
 public:
  explicit CZharmInOutProps(const DeviceSheetTarget& t)
      : t_(t), binder_([t](Scope s) { return t.Bytes(s); }, t.n, this) {
    ui_.setupUi(this);
    setObjectName(QStringLiteral("CZharmInOutProps"));
    // ШС2..ШС4: entries of the loop-partition table.
    QComboBox* partitions[3] = {ui_.loop2Partition, ui_.loop3Partition, ui_.loop4Partition};
    for (int i = 0; i < 3; ++i) {
      loopPartition_[static_cast<std::size_t>(i)] = Located(fields::kZharmLoopPartition, 0, i);
      binder_.bind(partitions[i], loopPartition_[static_cast<std::size_t>(i)]);
      partitions[i]->setObjectName(QStringLiteral("zharm.loopPartition/%1").arg(i));
    }
    QComboBox* types[4] = {ui_.loopType1, ui_.loopType2, ui_.loopType3, ui_.loopType4};
    for (int loop = 0; loop < 4; ++loop) {
      QComboBox* list = types[loop];
      list->setObjectName(QStringLiteral("zharm.loopType/%1").arg(loop));
      for (std::string_view s : fields::kZharmLoopTypeTexts)
        list->addItem(QString::fromUtf8(s.data(), static_cast<int>(s.size())));
      loopTypes_[static_cast<std::size_t>(loop)] = list;
      connect(list, &QComboBox::activated, this,
              [this, loop](int index) { SetLoopType(*t_.slot, t_.Bytes(Scope::ParamBlock), loop, index); });
    }
    binder_.bindBits({ui_.eventDuress, ui_.eventDisarms, ui_.eventTampers, ui_.eventFaults, ui_.eventFires,
                      ui_.eventAlarms},
                     fields::kActorEvents);
    binder_.bind(ui_.mode, fields::kZharmMode);
    binder_.bind(ui_.delay, fields::kZharmDelay);
    binder_.bind(ui_.limit, fields::kActorLimit);
    binder_.bind(ui_.group, fields::kActorGroup);
    auto* grid = new QGridLayout(ui_.toggles);
    std::vector<QAbstractButton*> toggles;
    for (int k = 0; k < 16; ++k) {
      auto* b = new QPushButton(QString::number(k + 1), ui_.toggles);
      b->setCheckable(true);
      grid->addWidget(b, k / 8, k % 8);
      toggles.push_back(b);
    }
    binder_.bindBits(toggles, fields::kZharmPartitions);
  }
  // The loop edits and ШС1's partition (from "Общие") each time the page shows.
  void showEvent(QShowEvent* e) override {
    SheetPage::showEvent(e);
    binder_.load();
    ui_.loop1Partition->setText(QString::number(t_.slot->partition() + 1));
    for (int loop = 0; loop < 4; ++loop) {
      const QSignalBlocker block(loopTypes_[static_cast<std::size_t>(loop)]);
      loopTypes_[static_cast<std::size_t>(loop)]->setCurrentIndex(
          LoopTypeOf(*t_.slot, t_.Bytes(Scope::ParamBlock), loop));
    }
  }

 private:
  DeviceSheetTarget t_;
  Ui::ZharmLoopsPage ui_;
  FieldBinder binder_;
  std::array<Field, 3> loopPartition_{};
  std::array<QComboBox*, 4> loopTypes_{};
};

}  // namespace

bool AddZharmPages(CPropertySheet& sheet, const DeviceSheetTarget& t) {
  if (t.type != kTypeControlUnit) return false;
  sheet.addPage(new CZharmCommonProps(t), QStringLiteral("Общие"));
  sheet.addPage(new CZharmInOutProps(t), QStringLiteral("Шлейфы/Выходы"));
  return true;
}

}  // namespace norvane
