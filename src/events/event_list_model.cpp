/*
 * Holds the event list's rows as ready display texts in a deque and presents them as a flat Qt
 * table with a fixed column count and fixed headings. Append drops the oldest row before inserting
 * once the cap is reached, and Clear resets the whole model in one step.
 */
#include "events/event_list_model.h"

namespace norvane {

int EventListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EventListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kEventColumns;
}

QVariant EventListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return rows_.at(static_cast<std::size_t>(index.row()))[index.column()];
}

QVariant EventListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kEventColumns)
    return {};
  return QString::fromUtf8(kEventColumnHeadings[section]);
}

void EventListModel::Append(const EventCells& cells) {
  // When the list already holds kMaxEventRows (5001) rows, row 0 is removed first with its own
  // remove notification, so the count never passes the cap.
  if (static_cast<int>(rows_.size()) >= kMaxEventRows) {
    beginRemoveRows({}, 0, 0);
    rows_.pop_front();
    endRemoveRows();
  }
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  std::array<QString, kEventColumns> texts;
  for (int c = 0; c < kEventColumns; ++c) texts[c] = QString::fromStdString(cells[c]);
  rows_.push_back(std::move(texts));
  endInsertRows();
}

void EventListModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

}  // namespace norvane
