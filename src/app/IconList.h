// LargeImages: one 32 x 32 icon per profile, kept index-aligned with the profile list.
#pragma once

#include <QIcon>
#include <QList>

namespace kestrello {

class IconList {
 public:
  int Count() const { return static_cast<int>(icons_.size()); }
  void Append(const QIcon& icon) { icons_.append(icon); }
  void Insert(int index, const QIcon& icon) { icons_.insert(index, icon); }
  void Delete(int index) { icons_.removeAt(index); }
  QIcon GetIcon(int index) const { return icons_.value(index); }

 private:
  QList<QIcon> icons_;
};

}  // namespace kestrello
