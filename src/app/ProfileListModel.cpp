#include "app/ProfileListModel.h"

namespace kestrello {

ProfileListModel::ProfileListModel(const GamesList& games, const IconList& icons,
                                   QObject* parent)
    : QAbstractListModel(parent), games_(games), icons_(icons) {}

void ProfileListModel::SetItemCount(int count) {
  count = std::max(count, 0);
  if (count < count_) {
    beginRemoveRows(QModelIndex(), count, count_ - 1);
    count_ = count;
    endRemoveRows();
  } else if (count > count_) {
    beginInsertRows(QModelIndex(), count_, count - 1);
    count_ = count;
    endInsertRows();
  }
  if (count_ > 0) emit dataChanged(index(0), index(count_ - 1));
}

int ProfileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

QVariant ProfileListModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  // An item at or past the profile count is left as it is.
  if (!index.isValid() || row >= count_ || row >= games_.Count()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return QString::fromStdString(games_.At(row).GameName);
    case Qt::DecorationRole:
      return row < icons_.Count() ? QVariant(icons_.GetIcon(row)) : QVariant();
    default:
      return {};
  }
}

Qt::ItemFlags ProfileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

}  // namespace kestrello
