// The profile list as the list view sees it: a row per profile, in the list's order, with
// the profile's name and its executable's icon. The window changes the list through this
// model, so the rows and their icons always follow the profiles.
#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QIcon>

#include "profiles/GamesList.h"

namespace kestrello {

class ProfileListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // `games` is not owned.
  explicit ProfileListModel(GamesList& games, QObject* parent = nullptr);

  // Rows for every profile of the list as it was just loaded, each with its executable's
  // icon.
  void Reload();
  // Empties the list and the rows.
  void Clear();
  // Appends the profile to the list with `icon`, in a row of its own.
  ProfileId Add(const GameProfile& profile, const QIcon& icon);
  // Replaces the profile and its icon; true when what the file holds of it changed.
  bool Update(ProfileId id, const GameProfile& profile, const QIcon& icon);
  void Delete(ProfileId id);

  // The profile shown in `row`; throws std::out_of_range for a row past the last.
  ProfileId IdAt(int row) const;
  // A null icon for a profile without a row.
  QIcon Icon(ProfileId id) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Row {
    ProfileId id;
    QIcon icon;
  };

  int RowOf(ProfileId id) const;

  GamesList& games_;
  std::vector<Row> rows_;
};

}  // namespace kestrello
