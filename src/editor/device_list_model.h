#pragma once
// The device list of the configuration page: a table model over the rows the
// core builds (model/device_list.h), and the sort proxy with the page's
// comparisons (text columns by their CP1251 bytes, "Адрес" by the number after
// the colon, "Раздел" by its number).
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <vector>

#include "model/device_list.h"

namespace norvane {

class DeviceListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kExpanderRole = Qt::UserRole;     // the row's expander
  static constexpr int kAddressRole = Qt::UserRole + 1;  // device address; 0 for an expander row
  static constexpr int kSortRole = Qt::UserRole + 2;     // the cell's sort key
  static constexpr int kIsExpanderRole = Qt::UserRole + 3;

  using QAbstractTableModel::QAbstractTableModel;

  void Reset(std::vector<DeviceListRow> rows);
  const std::vector<DeviceListRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<DeviceListRow> rows_;
};

class DeviceSortProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit DeviceSortProxy(QObject* parent = nullptr);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace norvane
