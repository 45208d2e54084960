/*
 * Shows a vector of prebuilt device rows as a flat six-column table and sorts it through a proxy.
 * Reset replaces the whole vector inside a model reset, so views and the proxy drop every index;
 * with dynamic sorting the proxy then sorts again by the current column. data answers the display,
 * icon, alignment and dimming roles from each row. It also answers custom roles that give a row's
 * expander, address and per-column sort key, and lessThan in the proxy compares those keys either
 * as bytes or as integers.
 */
#include "editor/device_list_model.h"

#include <QApplication>
#include <QPalette>

#include "editor/editor_icons.h"
#include "model/text_codec.h"

namespace norvane {

namespace {

// One header text per column, in the same column order that data() and the alignment rules use.
constexpr const char* kHeaders[kDeviceListColumns] = {"Устройство", "Адрес", "Тип",
                                                      "Раздел",     "Прог.", "Комментарии"};

}  // namespace

void DeviceListModel::Reset(std::vector<DeviceListRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kDeviceListColumns;
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  // Guards against an index that outlives a Reset to fewer rows.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const DeviceListRow& row = rows_[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(row.text[column]);
    case Qt::DecorationRole:
      if (column != kColDevice) return {};
      // Only a dimmed expander row gets the not-programmed icon; a dimmed device row keeps its
      // normal icon and is greyed only through ForegroundRole.
      return EditorIcon(row.icon,
                        row.isExpander && row.dimmed ? IconState::kNotProgrammed : IconState::kNormal);
    case Qt::TextAlignmentRole:
      return column == kColPartition || column == kColProgrammed ? int(Qt::AlignCenter)
                                                                 : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      if (row.dimmed) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case kExpanderRole:
      return row.expander;
    case kAddressRole:
      return row.address;
    case kIsExpanderRole:
      return row.isExpander;
    case kSortRole:
      // An expander row sorts as address 0, so in an increasing sort it comes before the device
      // rows with positive addresses.
      if (column == kColAddress) return row.isExpander ? 0 : row.address;
      if (column == kColPartition) return row.partitionKey;
      // Texts compare by their bytes in the record's code page.
      return QByteArray::fromStdString(Utf8ToCp1251(row.text[column]));
    default:
      return {};
  }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kDeviceListColumns) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(kHeaders[section]);
  if (role == Qt::TextAlignmentRole)
    return section == kColPartition || section == kColProgrammed ? int(Qt::AlignCenter)
                                                                 : int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

DeviceSortProxy::DeviceSortProxy(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(DeviceListModel::kSortRole);
  // A reset of the source is sorted again by the current column and order.
  setDynamicSortFilter(true);
}

bool DeviceSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QVariant a = left.data(sortRole());
  const QVariant b = right.data(sortRole());
  // Only the left key's type is checked. Within one column both keys have the same type: text
  // columns give byte arrays, and "Адрес" and "Раздел" give integers.
  if (a.typeId() == QMetaType::QByteArray) return a.toByteArray() < b.toByteArray();
  return a.toInt() < b.toInt();
}

}  // namespace norvane
