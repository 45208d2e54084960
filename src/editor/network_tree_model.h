#pragma once
// The network tree of the configuration page as an item model over the pure
// tree builder (model/network_tree.h). The model keeps the built tree and is
// reset as a whole from the record; nothing is patched.
#include <QAbstractItemModel>

#include "model/network_tree.h"

namespace norvane {

class NetworkTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  static constexpr int kValueRole = Qt::UserRole;         // the item value (kind in bits 10-11)
  static constexpr int kExpanderRole = Qt::UserRole + 1;  // expander number, -1 for other items
  static constexpr int kKindRole = Qt::UserRole + 2;      // TreeItemKind
  static constexpr int kItemRole = Qt::UserRole + 3;      // index into the built tree's items

  using QAbstractItemModel::QAbstractItemModel;

  // Replaces the whole tree.
  void Reset(NetworkTree tree);
  const NetworkTree& tree() const { return tree_; }

  // The index of item i of the built tree (invalid for -1).
  QModelIndex IndexOfItem(int item) const;
  // The item of an expander, or an invalid index.
  QModelIndex IndexOfExpander(int n) const;
  // The first item with this value, or an invalid index.
  QModelIndex IndexOfValue(std::uint32_t value) const;
  // Index into the built tree's items; -1 for an invalid index.
  static int ItemOf(const QModelIndex& index);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  NetworkTree tree_;
  std::vector<std::vector<int>> children_;  // per item, then one more entry for the top level
  std::vector<int> row_;                    // each item's row under its parent
};

}  // namespace norvane
