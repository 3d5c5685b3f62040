// The profile list as the list view sees it: it stores nothing, its item count is set
// explicitly, and each item's caption and icon are read from the profiles when drawn.
#pragma once

#include <QAbstractListModel>

#include "app/IconList.h"
#include "profiles/GamesList.h"

namespace kestrello {

class ProfileListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  ProfileListModel(const GamesList& games, const IconList& icons, QObject* parent = nullptr);

  // Rows past the new count go (with any selection on them); rows that stay are redrawn
  // from the profiles, so a selected row keeps its index.
  void SetItemCount(int count);
  int ItemCount() const { return count_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const GamesList& games_;
  const IconList& icons_;
  int count_ = 0;
};

}  // namespace kestrello
