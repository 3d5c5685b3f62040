/*
 * Builds the profiles box with fixed geometry, the icon view on the left and the button column on
 * the right, and routes each command. Add and edit go through the editor, then change the model
 * and emit ProfilesChanged so the list is saved; delete asks for confirmation first. The convert
 * commands queue passes in the PassRunner. The buttons' enabled state is set from outside through
 * DisableDuringPass and EnableAfterPass, while the menu's edit and delete entries are rechecked
 * against the selection and the runner each time the menu opens.
 */
#include "app/ProfilesPanel.h"

#include <optional>

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>

#include "gui/Dialogs.h"
#include "app/FixedLayout.h"
#include "gui/ProfileEditor.h"
#include "app/ProfileListModel.h"
#include "app/ProfileListView.h"

namespace kestrello {

ProfilesPanel::ProfilesPanel(QGroupBox* groupBox, GamesList& games, ProfileListModel& model,
                             PassRunner& passes)
    : QObject(groupBox), games_(games), model_(model), passes_(passes) {
  view_ = new ProfileListView(groupBox);
  view_->setObjectName(QStringLiteral("profileView"));
  view_->setGeometry(8, 16, 449, 249);
  // Icon mode in 84×68 cells; Static stops items being dragged, and Adjust lays them out again
  // when the view is resized.
  view_->setViewMode(QListView::IconMode);
  view_->setIconSize(QSize(32, 32));
  view_->setGridSize(QSize(84, 68));
  view_->setMovement(QListView::Static);
  view_->setResizeMode(QListView::Adjust);
  view_->setWordWrap(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Setting the model creates the view's selection model, which SelectedRow and SelectRow read.
  view_->setModel(&model_);
  // Must follow the view's creation, since the tab order starts at view_, and precede the
  // activated connection, which reads editButton_.
  BuildButtons(groupBox);
  // Double-click or Enter on a profile edits it, as the button would (not during a pass).
  connect(view_, &QAbstractItemView::activated, this, [this] {
    // The button's state stands in for "no pass is running", as DisableDuringPass turns it off.
    if (editButton_->isEnabled()) EditProfile();
  });
  BuildMenu();
}

void ProfilesPanel::BuildButtons(QGroupBox* groupBox) {
  auto* panel = new QFrame(groupBox);
  panel->setObjectName(QStringLiteral("buttonPanel"));
  panel->setGeometry(464, 16, 121, 249);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* caption = new QLabel(QStringLiteral("Profile Options"), panel);
  caption->setObjectName(QStringLiteral("buttonPanelCaption"));
  QFont big = caption->font();
  big.setPixelSize(16);
  caption->setFont(big);
  FitCaption(caption, caption->text(), 121 - 12);
  caption->move(8, 8);
  caption->adjustSize();

  addButton_ = MakeButton(groupBox, "addButton", "Add Game Profile", 64);
  editButton_ = MakeButton(groupBox, "editButton", "Edit Game Profile", 104);
  deleteButton_ = MakeButton(groupBox, "deleteButton", "Delete Game Profile", 144);
  convertButton_ = MakeButton(groupBox, "convertButton", "Convert Now", 184);
  convertAllButton_ = MakeButton(groupBox, "convertAllButton", "Convert All Now", 224);
  connect(addButton_, &QPushButton::clicked, this, &ProfilesPanel::AddProfile);
  connect(editButton_, &QPushButton::clicked, this, &ProfilesPanel::EditProfile);
  connect(deleteButton_, &QPushButton::clicked, this, &ProfilesPanel::DeleteProfile);
  connect(convertButton_, &QPushButton::clicked, this, &ProfilesPanel::ConvertSelected);
  connect(convertAllButton_, &QPushButton::clicked, this, &ProfilesPanel::ConvertAll);

  // Tab goes from the list down the buttons in their on-screen order, ending at the control
  // LastInTabOrder returns.
  QWidget::setTabOrder(view_, addButton_);
  QWidget::setTabOrder(addButton_, editButton_);
  QWidget::setTabOrder(editButton_, deleteButton_);
  QWidget::setTabOrder(deleteButton_, convertButton_);
  QWidget::setTabOrder(convertButton_, convertAllButton_);
}

void ProfilesPanel::BuildMenu() {
  // A popup of the window, like the tray's menu, rather than of the box and its style.
  menu_ = new QMenu(view_->window());
  menu_->setObjectName(QStringLiteral("profileMenu"));
  // An entry with the object name tests find it by, wired to its command.
  auto add = [this](const char* caption, const char* name, auto command) {
    QAction* action = menu_->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromUtf8(name));
    connect(action, &QAction::triggered, this, command);
    return action;
  };
  add("Add Game Profile", "addAction", &ProfilesPanel::AddProfile);
  add("Add from installed games…", "addFromInstalledAction", &ProfilesPanel::AddFromInstalledGames);
  editAction_ = add("Edit Game Profile", "editAction", &ProfilesPanel::EditProfile);
  deleteAction_ = add("Delete Game Profile", "deleteAction", &ProfilesPanel::DeleteProfile);
  menu_->addSeparator();
  historyAction_ = add("Show history", "listHistoryAction", &ProfilesPanel::HistoryRequested);
  add("About Kestrello", "listAboutAction", &ProfilesPanel::AboutRequested);
  // Enabled states are computed as the menu opens, so they reflect the selection and the passes at
  // that moment.
  connect(menu_, &QMenu::aboutToShow, this, &ProfilesPanel::UpdateMenu);
  // The position comes in viewport coordinates; popup needs screen coordinates.
  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(view_->viewport()->mapToGlobal(at)); });
}

QWidget* ProfilesPanel::LastInTabOrder() const { return convertAllButton_; }

int ProfilesPanel::SelectedRow() const {
  const QModelIndexList selected = view_->selectionModel()->selectedIndexes();
  // Single selection mode means at most one index; its row is taken.
  return selected.isEmpty() ? -1 : selected.front().row();
}

void ProfilesPanel::SelectRow(int row) {
  // For example, after deleting the last of 3 profiles, row 2 no longer exists, so the selection
  // is cleared.
  if (row < 0 || row >= model_.rowCount()) {
    view_->selectionModel()->clearSelection();
    return;
  }
  // ClearAndSelect moves the current index and the selection together.
  view_->selectionModel()->setCurrentIndex(model_.index(row), QItemSelectionModel::ClearAndSelect);
}

int ProfilesPanel::SelectedRowOrWarn() {
  const int index = SelectedRow();
  if (index == -1) {
    CurrentDialogs().Message(view_->window(), QStringLiteral("Select game profile"),
                             QStringLiteral("Please Select a game profile first"), MsgIcon::Warning,
                             MsgButtons::Ok);
  }
  return index;
}

void ProfilesPanel::AddProfile() {
  // Until SetEditor is called, the add commands do nothing.
  if (!editor_) return;
  const std::optional<EditedProfile> added = editor_->Add();
  if (!added) return;
  model_.Add(added->profile, added->icon);
  emit ProfilesChanged();
}

void ProfilesPanel::AddFromInstalledGames() {
  if (!editor_) return;
  const std::optional<EditedProfile> added = editor_->AddFromInstalledGames();
  if (!added) return;
  model_.Add(added->profile, added->icon);
  emit ProfilesChanged();
}

void ProfilesPanel::EditProfile() {
  const int index = SelectedRowOrWarn();
  // The missing-selection warning comes first, even when no editor is set.
  if (index == -1) return;
  if (!editor_) return;
  const ProfileId id = model_.IdAt(index);
  const std::optional<EditedProfile> edited = editor_->Edit(id, model_.Icon(id));
  // The profile may have left the list while the modal editor was open; ProfilesChanged fires only
  // when the stored profile actually changed, so an unchanged edit triggers no save.
  if (edited && games_.Contains(id) && model_.Update(id, edited->profile, edited->icon))
    emit ProfilesChanged();
}

void ProfilesPanel::DeleteProfile() {
  const int index = SelectedRowOrWarn();
  if (index == -1) return;
  const ProfileId id = model_.IdAt(index);
  // The name is read before deletion, while the row still shows it.
  const QString caption = model_.index(index).data(Qt::DisplayRole).toString();
  const QString text = QStringLiteral("You are about to delete the game profile: \"") + caption +
                       QStringLiteral("\"\rAre your sure you wish to delete this profile ?");
  if (CurrentDialogs().Message(view_->window(), QStringLiteral("Delete Confirmation"), text,
                               MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
    return;
  // For example, deleting row 1 of 3 then selects the profile that was in row 2; deleting the last
  // row clears the selection.
  model_.Delete(id);
  // The selection stays on its row, which now shows the next profile.
  SelectRow(index);
  emit ProfilesChanged();
}

void ProfilesPanel::ConvertSelected() {
  const int index = SelectedRow();
  // Its own wording rather than SelectedRowOrWarn's message.
  if (index == -1) {
    CurrentDialogs().Message(
        view_->window(), QStringLiteral("No Profile selected!"),
        QStringLiteral(
            "There are is no game profile selected, please select a game profile first!"),
        MsgIcon::Warning, MsgButtons::Ok);
    return;
  }
  passes_.Add(model_.IdAt(index), PassKind::Manual);
}

void ProfilesPanel::OfferHistory(bool offered) { historyAction_->setVisible(offered); }

void ProfilesPanel::ConvertAll() {
  // The list itself is checked, not the model's rows.
  if (games_.Count() == 0) {
    CurrentDialogs().Message(
        view_->window(), QStringLiteral("No Profiles!"),
        QStringLiteral("There are no gameprofiles present, please add some game profiles first!"),
        MsgIcon::Warning, MsgButtons::Ok);
    return;
  }
  // Profiles already waiting or running are left out and named in the log rather than queued
  // twice.
  passes_.AddAll();
}

void ProfilesPanel::UpdateMenu() {
  // Edit and delete wait for the passes, as their buttons do.
  const bool selected = SelectedRow() != -1 && !passes_.Busy();
  editAction_->setEnabled(selected);
  deleteAction_->setEnabled(selected);
}

void ProfilesPanel::DisableDuringPass(PassKind kind) {
  editButton_->setEnabled(false);
  deleteButton_->setEnabled(false);
  convertButton_->setEnabled(false);
  // Add Game Profile is never disabled here.
  if (kind == PassKind::Automatic) convertAllButton_->setEnabled(false);
}

void ProfilesPanel::EnableAfterPass() {
  // All four are turned back on whatever kind of pass ended, including Convert All Now.
  editButton_->setEnabled(true);
  deleteButton_->setEnabled(true);
  convertButton_->setEnabled(true);
  convertAllButton_->setEnabled(true);
}

}  // namespace kestrello
