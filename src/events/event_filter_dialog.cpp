/*
 * Lets the user edit the event filter stored in the program settings. The constructor reads the
 * current masks and builds three range groups (a "Все"/"Диапазон" pair plus a text) and one
 * checkbox per event class. accept parses the three texts through ParseRangeText in a fixed order
 * and stops at the first refusal. Only when all three are valid does it write the masks, the class
 * bits and the raw texts back to the settings and close.
 */
#include "events/event_filter_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "model/text_codec.h"
#include "storage/program_dir.h"

namespace norvane {
namespace {

// The size of each settings text buffer; the line edit is limited to one character less.
constexpr std::size_t kRangeTextSize = 256;

struct ClassBox {
  int bit;
  const char* text;
  const char* name;
};
// Class bit 5 and bits 8..15 have no checkbox here.
constexpr ClassBox kClassBoxes[] = {
    {0, "Постановки / Снятия", "classArming"},
    {1, "Тревоги дочерних устройств", "classAlarms"},
    {2, "Неисправности дочерних устройств", "classDeviceFaults"},
    {3, "Неисправности расширителей", "classExpanderFaults"},
    {4, "Программирование расширителей", "classProgramming"},
    {6, "Активизация выходов", "classOutputs"},
    {7, "Взломы", "classTamper"},
};

}  // namespace

CEventFilter::CEventFilter(ProgramSettings& settings, MessagePort& messages, QWidget* parent)
    : QDialog(parent), settings_(settings), messages_(messages) {
  setObjectName("CEventFilter");
  setWindowTitle(QStringLiteral("Фильтр протокола"));
  const EventFilterMasks masks = FilterMasksOf(settings);

  auto* ranges = new QVBoxLayout;
  // The on-screen order is expanders, devices, partitions, which differs from the checking order
  // in accept.
  ranges->addWidget(BuildRange(expanders_, QStringLiteral("Номера расширителей"), "expanders",
                               masks.expanders, settings.filterExpanderText));
  ranges->addWidget(BuildRange(devices_, QStringLiteral("Номера дочерних устройств"), "devices",
                               masks.devices, settings.filterDeviceText));
  ranges->addWidget(BuildRange(partitions_, QStringLiteral("Номера разделов"), "partitions", masks.partitions,
                               settings.filterPartitionText));
  auto* hint = new QLabel(QStringLiteral("Пример указания диапазона: 1,3,5-12"), this);
  ranges->addWidget(hint);

  auto* events = new QGroupBox(QStringLiteral("События"), this);
  auto* eventsLayout = new QVBoxLayout(events);
  for (const ClassBox& c : kClassBoxes) {
    auto* box = new QCheckBox(QString::fromUtf8(c.text), events);
    box->setObjectName(c.name);
    box->setChecked((masks.classes >> c.bit) & 1);
    eventsLayout->addWidget(box);
    // classes_ is indexed by bit number, so the box for bit 6 sits at classes_[6].
    classes_[c.bit] = box;
  }

  auto* columns = new QHBoxLayout;
  columns->addLayout(ranges);
  columns->addWidget(events);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("acceptButton");
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("cancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &CEventFilter::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(buttons);
}

// Builds one group's radio pair and text. A saved text is shown even when "Все" is checked, so it
// comes back when the user switches to "Диапазон".
QWidget* CEventFilter::BuildRange(Range& r, const QString& title, const char* name, std::uint64_t mask,
                                  const std::uint8_t* text) {
  auto* group = new QGroupBox(title, this);
  group->setObjectName(QString::fromUtf8(name) + QStringLiteral("Group"));
  r.all = new QRadioButton(QStringLiteral("Все"), group);
  r.all->setObjectName(QString::fromUtf8(name) + QStringLiteral("All"));
  r.range = new QRadioButton(QStringLiteral("Диапазон"), group);
  r.range->setObjectName(QString::fromUtf8(name) + QStringLiteral("Range"));
  r.text = new QLineEdit(group);
  r.text->setObjectName(QString::fromUtf8(name) + QStringLiteral("Text"));
  r.text->setMaxLength(static_cast<int>(kRangeTextSize - 1));
  r.text->setText(QString::fromStdString(ReadTextField(text, kRangeTextSize)));
  // Ranged when any bit of the group is clear; for example, an expander mask of 0xFFFF selects
  // "Все", and 0x00F0 selects "Диапазон".
  const bool ranged = (mask & AllOnes(r.group)) != AllOnes(r.group);
  (ranged ? r.range : r.all)->setChecked(true);
  r.text->setEnabled(ranged);
  // The text is editable only while "Диапазон" is on.
  connect(r.range, &QRadioButton::toggled, r.text, &QWidget::setEnabled);
  auto* layout = new QHBoxLayout(group);
  layout->addWidget(r.all);
  layout->addWidget(r.range);
  layout->addWidget(r.text, 1);
  return group;
}

void CEventFilter::accept() {
  // Expanders, partitions, devices: the first refusal keeps the dialog open.
  Range* order[] = {&expanders_, &partitions_, &devices_};
  std::uint64_t masks[3] = {};
  for (int i = 0; i < 3; ++i) {
    Range& r = *order[i];
    const RangeParse p = ParseRangeText(r.text->text().toStdString(), r.group, r.range->isChecked());
    if (!p.ok) {
      // An empty caption means the application title; only the later refusals (range and entry)
      // get the error icon.
      messages_.Show(p.message, p.caption.empty() ? std::string(kApplicationTitle) : p.caption,
                     p.errorIcon ? MessageIcon::Error : MessageIcon::None);
      r.text->setFocus();
      return;
    }
    masks[i] = p.mask;
  }
  // The masks are cut to the settings' widths; the 64-bit device mask is split into the two halves
  // that FilterMasksOf joins again.
  settings_.filterExpanders.set(static_cast<std::uint16_t>(masks[0]));
  settings_.filterPartitions.set(static_cast<std::uint16_t>(masks[1]));
  settings_.filterDevices[0].set(static_cast<std::uint32_t>(masks[2]));
  settings_.filterDevices[1].set(static_cast<std::uint32_t>(masks[2] >> 32));
  // Starting from the stored value keeps the bits that have no checkbox.
  std::uint16_t classes = settings_.filterClasses.get();
  for (int bit = 0; bit < 8; ++bit) {
    if (!classes_[bit]) continue;  // bit 5 and bits 8..15 keep their value
    classes = static_cast<std::uint16_t>(classes_[bit]->isChecked() ? classes | (1u << bit)
                                                                    : classes & ~(1u << bit));
  }
  settings_.filterClasses.set(classes);
  // The texts are saved as typed, even under "Все".
  WriteTextField(settings_.filterExpanderText, kRangeTextSize, expanders_.text->text().toStdString());
  WriteTextField(settings_.filterPartitionText, kRangeTextSize, partitions_.text->text().toStdString());
  WriteTextField(settings_.filterDeviceText, kRangeTextSize, devices_.text->text().toStdString());
  QDialog::accept();
}

}  // namespace norvane
