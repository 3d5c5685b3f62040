/*
 * Keeps a vector of rows, each a profile id and its icon, in step with the GamesList, and makes
 * every change to the list inside the matching begin/end notifications so attached views update.
 * Rows are looked up by id with a linear search, and names are read from the list each time a row
 * is drawn.
 */
#include "app/ProfileListModel.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "gui/ExeIconQt.h"

namespace kestrello {

ProfileListModel::ProfileListModel(GamesList& games, QObject* parent)
    : QAbstractListModel(parent), games_(games) {}

void ProfileListModel::Reload() {
  // A reset rather than row-by-row inserts, since every row is rebuilt from the list in its index
  // order.
  beginResetModel();
  rows_.clear();
  for (int i = 0; i < games_.Count(); ++i) {
    rows_.push_back(
        {games_.IdAt(i), IconForExecutable(QString::fromStdString(games_.At(i).ExeFile))});
  }
  endResetModel();
}

void ProfileListModel::Clear() {
  beginResetModel();
  games_.Clear();
  rows_.clear();
  endResetModel();
}

ProfileId ProfileListModel::Add(const GameProfile& profile, const QIcon& icon) {
  const int row = static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), row, row);
  const ProfileId id = games_.Add(profile);
  rows_.push_back({id, icon});
  endInsertRows();
  return id;
}

bool ProfileListModel::Update(ProfileId id, const GameProfile& profile, const QIcon& icon) {
  // The list's own answer is returned, so the result reports whether the stored profile changed
  // regardless of the icon.
  const bool changed = games_.Update(id, profile);
  const int row = RowOf(id);
  if (row >= 0) {
    rows_[static_cast<std::size_t>(row)].icon = icon;
    // Only this row is repainted; a profile with no row is still updated in the list, with no
    // signal.
    emit dataChanged(index(row), index(row));
  }
  return changed;
}

void ProfileListModel::Delete(ProfileId id) {
  const int row = RowOf(id);
  // A profile with no row is still removed from the list, but there is no row removal to announce.
  if (row < 0) {
    games_.Delete(id);
    return;
  }
  // The removal brackets both the list and the vector, so views never see a row count that differs
  // from rows_.
  beginRemoveRows(QModelIndex(), row, row);
  games_.Delete(id);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

ProfileId ProfileListModel::IdAt(int row) const {
  // With 3 rows, rows 0 to 2 are valid; -1 or 3 throws.
  if (row < 0 || row >= rowCount()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
  }
  return rows_[static_cast<std::size_t>(row)].id;
}

QIcon ProfileListModel::Icon(ProfileId id) const {
  const int row = RowOf(id);
  return row < 0 ? QIcon() : rows_[static_cast<std::size_t>(row)].icon;
}

int ProfileListModel::RowOf(ProfileId id) const {
  const auto at =
      std::find_if(rows_.begin(), rows_.end(), [id](const Row& r) { return r.id == id; });
  return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}

int ProfileListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ProfileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  // A row whose profile is no longer in the list shows nothing rather than stale data.
  const GameProfile* profile = games_.Find(row.id);
  if (!profile) return {};
  switch (role) {
    case Qt::DisplayRole:
    // Display and tooltip both give the full name, since the grid may wrap or cut it.
    case Qt::ToolTipRole: return QString::fromStdString(profile->GameName);
    case Qt::DecorationRole: return row.icon;
    default: return {};
  }
}

Qt::ItemFlags ProfileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Never editable in place.
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

}  // namespace kestrello
