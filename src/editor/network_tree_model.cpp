/*
 * Presents a flat list of tree items, each naming its parent by list position, as a one-column Qt
 * tree model. Reset derives, in one pass, each parent's ordered child list and each item's row
 * among its siblings. Every index carries the item's list position as its internal id, so ItemOf
 * turns any index back into an item without a search. index, parent and rowCount then answer from
 * these two tables, and data maps an item's flags to Qt roles.
 */
#include "editor/network_tree_model.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include "editor/editor_icons.h"

namespace norvane {

// The children_ table gets count + 1 lists, and the extra last one holds the top level. Items are
// appended in list order, so a row is an item's rank among earlier siblings. For example, parents
// {-1, 0, 0} give children_[3] = {0}, children_[0] = {1, 2} and row_ = {0, 0, 1}. Every
// non-negative parent must be an index below count.
void NetworkTreeModel::Reset(NetworkTree tree) {
  beginResetModel();
  tree_ = std::move(tree);
  const std::size_t count = tree_.items.size();
  children_.assign(count + 1, {});
  row_.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const int parent = tree_.items[i].parent;
    std::vector<int>& siblings = parent < 0 ? children_[count] : children_[static_cast<std::size_t>(parent)];
    row_[i] = static_cast<int>(siblings.size());
    siblings.push_back(static_cast<int>(i));
  }
  endResetModel();
}

// The invalid root index maps to -1, which the other methods read as the top level.
int NetworkTreeModel::ItemOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

QModelIndex NetworkTreeModel::IndexOfItem(int item) const {
  if (item < 0 || item >= static_cast<int>(tree_.items.size())) return {};
  return createIndex(row_[static_cast<std::size_t>(item)], 0, static_cast<quintptr>(item));
}

QModelIndex NetworkTreeModel::IndexOfExpander(int n) const {
  if (n < 0 || n >= kExpanderCount) return {};
  return IndexOfItem(tree_.expanderItem[static_cast<std::size_t>(n)]);
}

QModelIndex NetworkTreeModel::IndexOfValue(std::uint32_t value) const {
  for (std::size_t i = 0; i < tree_.items.size(); ++i) {
    if (tree_.items[i].value == value) return IndexOfItem(static_cast<int>(i));
  }
  return {};
}

QModelIndex NetworkTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // Before the first Reset, children_ is empty and there is no top-level list, so the model is
  // empty.
  if (column != 0 || row < 0 || children_.empty()) return {};
  const int parentItem = ItemOf(parent);
  const std::vector<int>& siblings =
      parentItem < 0 ? children_.back() : children_[static_cast<std::size_t>(parentItem)];
  if (row >= static_cast<int>(siblings.size())) return {};
  return createIndex(row, 0, static_cast<quintptr>(siblings[static_cast<std::size_t>(row)]));
}

QModelIndex NetworkTreeModel::parent(const QModelIndex& child) const {
  const int item = ItemOf(child);
  if (item < 0) return {};
  // For a top-level item the parent is -1, and IndexOfItem turns that into the invalid root index.
  return IndexOfItem(tree_.items[static_cast<std::size_t>(item)].parent);
}

int NetworkTreeModel::rowCount(const QModelIndex& parent) const {
  if (children_.empty() || parent.column() > 0) return 0;
  const int item = ItemOf(parent);
  return static_cast<int>(item < 0 ? children_.back().size()
                                   : children_[static_cast<std::size_t>(item)].size());
}

int NetworkTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant NetworkTreeModel::data(const QModelIndex& index, int role) const {
  const int i = ItemOf(index);
  if (i < 0) return {};
  const NetworkTreeItem& item = tree_.items[static_cast<std::size_t>(i)];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(item.label);
    case Qt::DecorationRole: {
      // A dimmed flag wins over the placeholder state, and a placeholder always draws kIconLodm
      // whatever its own icon is.
      IconState state = IconState::kNormal;
      if (item.kind == TreeItemKind::kPlaceholder) state = IconState::kPlaceholder;
      if (item.dimmed) state = IconState::kNotProgrammed;
      return EditorIcon(item.kind == TreeItemKind::kPlaceholder ? kIconLodm : item.icon, state);
    }
    case Qt::FontRole:
      if (item.bold) {
        QFont font = QApplication::font();
        font.setBold(true);
        return font;
      }
      return {};
    case Qt::ForegroundRole:
      // An expander never programmed and a placeholder are shown dimmed.
      if (item.dimmed || item.kind == TreeItemKind::kPlaceholder)
        return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case kValueRole:
      return static_cast<uint>(item.value);
    case kExpanderRole:
      return item.expander;
    case kKindRole:
      return static_cast<int>(item.kind);
    case kItemRole:
      return i;
    default:
      return {};
  }
}

}  // namespace norvane
