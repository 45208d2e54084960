#pragma once
// The rows of the event list: six texts per row, appended at the end, at most
// kMaxEventRows (the oldest row goes when a new one would pass it); rows are
// never edited after they are added.
#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <deque>

#include "events/event_record.h"

namespace norvane {

inline constexpr int kMaxEventRows = 5001;

class EventListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Append(const EventCells& cells);
  void Clear();
  QString Text(int row, int column) const { return rows_.at(static_cast<std::size_t>(row))[column]; }

 private:
  std::deque<std::array<QString, kEventColumns>> rows_;
};

}  // namespace norvane
