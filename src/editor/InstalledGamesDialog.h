// InstalledGamesDialog: the searchable list of the games Steam, Lutris and Heroic have
// installed, from which the profile editor takes a new profile's name, executable and
// screenshot folder; a game that has a profile already is marked. The launchers' files are
// read on a worker thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QFutureWatcher>

#include "games/FoundGame.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeView;

namespace kestrello {

// Finds the installed games; called on a worker thread.
using GameFinderFunction = std::function<InstalledGames()>;

// "Steam", "Lutris", "Heroic": the launcher as the list shows it.
QString LauncherTitle(Launcher launcher);

class InstalledGamesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit InstalledGamesDialog(QWidget* parent = nullptr);
  ~InstalledGamesDialog() override;

  void SetFinder(GameFinderFunction finder) { finder_ = std::move(finder); }
  // Whether a game already has a profile: the list says so beside its name.
  void SetProfileCheck(std::function<bool(const FoundGame&)> hasProfile) {
    hasProfile_ = std::move(hasProfile);
  }

  // Shows the dialog over its parent (returning at once) and looks for the games anew,
  // unless a search is still under way.
  void OpenAndSearch();
  // From OpenAndSearch until the games found are listed.
  bool Searching() const;

  // The text under the list: the search under way, nothing found, nothing matching.
  QString StatusText() const;
  // The launcher files that could not be read, one a line; empty when all could.
  QString ErrorsText() const;

 signals:
  // The user's choice; the dialog has closed.
  void GameChosen(const kestrello::FoundGame& game);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the worker hands back: the games, or why looking for them failed.
  struct Search {
    InstalledGames found;
    std::string failure;
  };

  void BuildControls();
  void ShowFound(Search search);
  void FilterChanged(const QString& text);
  void SelectFirstIfNone();
  void UpdateStatus();
  void ChooseCurrent();

  GameFinderFunction finder_;
  std::function<bool(const FoundGame&)> hasProfile_;
  QFutureWatcher<Search> watcher_;
  bool searching_ = false;  // until the worker's result is shown
  std::vector<FoundGame> games_;
  QString failure_;

  QLineEdit* filterEdit_ = nullptr;
  QTreeView* gamesView_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QSortFilterProxyModel* filter_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QLabel* errorsLabel_ = nullptr;
  QPushButton* chooseButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace kestrello
