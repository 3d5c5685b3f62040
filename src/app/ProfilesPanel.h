// The profiles box of the main window: the list of profiles with their icons, the column
// of command buttons and the list's context menu, and the commands behind them: add, edit
// and delete through the profile editor, convert the selected profile or all of them.
#pragma once

#include <QObject>

#include "app/PassRunner.h"

class QAction;
class QGroupBox;
class QMenu;
class QPushButton;
class QWidget;

namespace kestrello {

class ProfileEditor;
class ProfileListView;
class ProfileListModel;

class ProfilesPanel : public QObject {
  Q_OBJECT
 public:
  // Fills `groupBox` (the " Profiles " box) with a view of `model`; the profiles are those
  // of `games`, their passes go to `passes`. None is owned.
  ProfilesPanel(QGroupBox* groupBox, GamesList& games, ProfileListModel& model, PassRunner& passes);

  // The profile editor, created after the window (not owned).
  void SetEditor(ProfileEditor* editor) { editor_ = editor; }

  // Commands
  void AddProfile();
  // The same with the installed games listed over the editor.
  void AddFromInstalledGames();
  void EditProfile();
  void DeleteProfile();
  void ConvertSelected();
  void ConvertAll();
  // Before the context menu opens: edit and delete need a selection and wait for the passes.
  void UpdateMenu();

  // The row of the selected profile, -1 when none is selected.
  int SelectedRow() const;
  // Selects the profile in `row`; a row past the last clears the selection.
  void SelectRow(int row);

  // A pass of `kind` is queued or starts: a manual one leaves "Add Game Profile" and
  // "Convert All Now" usable, an automatic one only "Add Game Profile".
  void DisableDuringPass(PassKind kind);
  // A pass has ended; one that waits disables the buttons again as it starts.
  void EnableAfterPass();

  // The last of the box's controls in the tab order.
  QWidget* LastInTabOrder() const;
  // "Show history" is offered only where there is a history file.
  void OfferHistory(bool offered);

 signals:
  // A profile was added, changed or deleted: the list is to be saved.
  void ProfilesChanged();
  // "About Kestrello" in the list's context menu.
  void AboutRequested();
  // "Show history" in the list's context menu.
  void HistoryRequested();

 private:
  void BuildButtons(QGroupBox* groupBox);
  void BuildMenu();
  // The row of the selected profile; -1 after asking the user to select one.
  int SelectedRowOrWarn();

  GamesList& games_;
  ProfileListModel& model_;
  PassRunner& passes_;
  ProfileEditor* editor_ = nullptr;

  ProfileListView* view_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* editButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* convertButton_ = nullptr;
  QPushButton* convertAllButton_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* editAction_ = nullptr;
  QAction* deleteAction_ = nullptr;
  QAction* historyAction_ = nullptr;
};

}  // namespace kestrello
