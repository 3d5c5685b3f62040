#include "editor/ProfileEditorDialog.h"

#include <string_view>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

#include "gui/AppIcon.h"
#include "gui/Dialogs.h"
#include "gui/ExeIconQt.h"
#include "convert/OutputPath.h"
#include "editor/DialogPlacement.h"
#include "editor/MaskHelpDialog.h"
#include "games/SteamGames.h"

namespace kestrello {
namespace {

// The input list holds them all, the output list all but AVIF, which is only read.
constexpr PictureFormat kFormatOfIndex[6] = {PictureFormat::kBmp,  PictureFormat::kJpg,
                                             PictureFormat::kTga,  PictureFormat::kPng,
                                             PictureFormat::kWebp, PictureFormat::kAvif};

// Characters that may be typed into the mask: copy, backspace, paste, space, % ( ) - / \ _
// and the letters.
bool MaskKeyAllowed(char16_t c) {
  return c == 3 || c == 8 || c == 22 || c == 32 || c == 37 || c == 40 || c == 41 || c == 45 ||
         c == 47 || (c >= 65 && c <= 90) || c == 92 || c == 95 || (c >= 97 && c <= 122);
}

std::string Std(const QString& text) { return text.toStdString(); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A text set from the form shows from its beginning, as a typed one does; the field is
// left alone where it already holds the text, so typing keeps its cursor. A field that
// holds fewer characters than the text keeps what it can.
void ShowText(QLineEdit* field, const std::string& text) {
  const QString shown = Q(text);
  if (field->text() == shown) return;
  field->setText(shown);
  field->setCursorPosition(0);
}

bool IsSteamsFolder(std::string_view folder) {
  return IsSteamScreenshotFolder(folder) || IsSteamRemoteFolder(folder);
}

// What the form takes of a game the finder found: its first screenshot folder, else the
// one its launcher will make.
GameChoice ChoiceOfGame(const FoundGame& game) {
  GameChoice choice;
  choice.name = game.name;
  choice.executables = game.executables;
  const ScreenshotFolder& folder = game.screenshot_folders.empty()
                                       ? game.future_screenshot_folder
                                       : game.screenshot_folders.front();
  choice.screenshot_folder = folder.path;
  choice.jpeg_screenshots = folder.format == ScreenshotFormat::kJpeg;
  // A Windows game writes its own screenshots somewhere below its prefix's C: drive.
  if (!game.wine_prefix.empty()) choice.windows_drive = game.wine_prefix + "/drive_c";
  choice.every_steam_game = game.every_steam_game;
  return choice;
}

// Where the folder browser opens: the field's folder or the nearest folder above it that
// exists (a typed folder the pass is to make), else `otherwise` where it exists, else the
// home folder.
QString BrowseStart(const QString& field, const QString& otherwise = QString()) {
  for (QString folder = QDir::cleanPath(field);
       QDir::isAbsolutePath(folder) && !QDir(folder).isRoot(); folder = QFileInfo(folder).path()) {
    if (QFileInfo(folder).isDir()) return folder;
  }
  if (!otherwise.isEmpty() && QFileInfo(otherwise).isDir()) return otherwise;
  return QDir::homePath();
}

}  // namespace

PictureFormat FormatOfListIndex(int index) {
  return index >= 0 && index < 6 ? kFormatOfIndex[index] : PictureFormat::kBmp;
}

int ListIndexOfFormat(PictureFormat format) {
  for (int i = 0; i < 6; ++i)
    if (kFormatOfIndex[i] == format) return i;
  return -1;
}

ProfileEditorDialog::ProfileEditorDialog(const GamesList& games, QWidget* parent)
    : QDialog(parent),
      games_(games),
      clock_(&LocalTime::Now),
      regional_(RegionalSettings::FromUserLocale()),
      form_(&IsSteamsFolder,
            [this](std::string_view mask, std::string_view name) {
              return ExpandDirMask(mask, clock_(), name, regional_);
            }),
      w_(BuildProfileEditorWidgets(this)),
      installedGames_(new InstalledGamesDialog(this)) {
  installedGames_->SetProfileCheck([this](const FoundGame& game) {
    return ProfileOfGame(games_, ChoiceOfGame(game)).has_value();
  });
  w_.maskEdit->installEventFilter(this);
  Connect();
}

void ProfileEditorDialog::Connect() {
  auto text = [this](QLineEdit* field, void (ProfileForm::*set)(std::string)) {
    connect(field, &QLineEdit::textChanged, this,
            [this, set](const QString& t) { Apply([&] { (form_.*set)(Std(t)); }); });
  };
  text(w_.nameEdit, &ProfileForm::SetName);
  text(w_.exeEdit, &ProfileForm::SetExecutable);
  text(w_.inputFolderEdit, &ProfileForm::SetInputFolder);
  text(w_.outputFolderEdit, &ProfileForm::SetOutputFolder);
  text(w_.maskEdit, &ProfileForm::SetMask);
  auto number = [this](QSpinBox* box, void (ProfileForm::*set)(int)) {
    connect(box, &QSpinBox::valueChanged, this,
            [this, set](int value) { Apply([&] { (form_.*set)(value); }); });
  };
  number(w_.qualityBox, &ProfileForm::SetQuality);
  number(w_.widthBox, &ProfileForm::SetResizeWidth);
  number(w_.heightBox, &ProfileForm::SetResizeHeight);
  auto tick = [this](QCheckBox* box, void (ProfileForm::*set)(bool)) {
    connect(box, &QCheckBox::toggled, this,
            [this, set](bool on) { Apply([&] { (form_.*set)(on); }); });
  };
  tick(w_.resizeBox, &ProfileForm::SetResize);
  tick(w_.useMaskBox, &ProfileForm::SetUseMask);
  tick(w_.autoConvertBox, &ProfileForm::SetAutoConvert);
  tick(w_.keepOriginalBox, &ProfileForm::SetKeepOriginal);
  // activated: only the user's pick runs the format rules, not a selection shown.
  connect(w_.inputFormatBox, &QComboBox::activated, this,
          [this](int index) { Apply([&] { form_.PickInputFormat(FormatOfListIndex(index)); }); });
  connect(w_.outputFormatBox, &QComboBox::activated, this,
          [this](int index) { Apply([&] { form_.PickOutputFormat(FormatOfListIndex(index)); }); });

  connect(w_.installedGamesButton, &QPushButton::clicked, this, [this] { ShowInstalledGames(); });
  connect(installedGames_, &InstalledGamesDialog::GameChosen, this,
          [this](const FoundGame& game) { Apply([&] { form_.ChooseGame(ChoiceOfGame(game)); }); });
  connect(w_.exeChoicesAction, &QAction::triggered, this, [this] { ShowExecutableChoices(); });
  connect(w_.exeButton, &QPushButton::clicked, this, [this] { ChooseExecutable(); });
  connect(w_.inputFolderButton, &QPushButton::clicked, this, [this] { ChooseInputFolder(); });
  connect(w_.outputFolderButton, &QPushButton::clicked, this, [this] { ChooseOutputFolder(); });
  connect(w_.maskHelpButton, &QPushButton::clicked, this, [this] { ShowMaskHelp(); });
  connect(w_.saveButton, &QPushButton::clicked, this, [this] { SaveProfile(); });
  connect(w_.cancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

template <class Change>
void ProfileEditorDialog::Apply(Change change) {
  if (showingForm_) return;
  change();
  ShowForm();
}

void ProfileEditorDialog::ShowForm() {
  showingForm_ = true;
  const GameProfile& f = form_.Fields();
  ShowText(w_.nameEdit, f.GameName);
  ShowText(w_.exeEdit, f.ExeFile);
  ShowText(w_.inputFolderEdit, f.InputFolder);
  ShowText(w_.outputFolderEdit, f.OutputFolder);
  ShowText(w_.maskEdit, f.DirMask);
  // A text longer than its field takes (a game's long name) is stored as the field shows it.
  if (Std(w_.nameEdit->text()) != f.GameName) form_.SetName(Std(w_.nameEdit->text()));
  if (Std(w_.maskEdit->text()) != f.DirMask) form_.SetMask(Std(w_.maskEdit->text()));

  if (const int in = ListIndexOfFormat(f.InputFormat); in >= 0)
    w_.inputFormatBox->setCurrentIndex(in);
  if (const int out = ListIndexOfFormat(f.OutputFormat);
      out >= 0 && out < w_.outputFormatBox->count())
    w_.outputFormatBox->setCurrentIndex(out);
  w_.qualityBox->setValue(f.JpegQuality);
  w_.widthBox->setValue(f.ResizeWidth);
  w_.heightBox->setValue(f.ResizeHeight);
  w_.resizeBox->setChecked(f.ResizeImages);
  w_.useMaskBox->setChecked(f.UseDirMask);
  w_.autoConvertBox->setChecked(f.AutoConvert);
  w_.keepOriginalBox->setChecked(f.KeepOriginal);

  w_.qualityLabel->setEnabled(form_.QualityEnabled());
  w_.qualityBox->setEnabled(form_.QualityEnabled());
  w_.keepOriginalBox->setEnabled(form_.KeepOriginalEnabled());
  w_.steamNoteLabel->setVisible(form_.SteamNoteShown());
  w_.saveButton->setEnabled(form_.SaveEnabled());
  w_.exampleLabel->setText(Q(form_.Example()));
  w_.exeChoicesAction->setVisible(form_.ExecutableChoices().size() > 1);
  ShowIconOfExecutable();
  showingForm_ = false;
}

// The icon follows the executable, whether chosen, typed or filled in from a game; an
// edited profile shows its own until its executable changes.
void ProfileEditorDialog::ShowIconOfExecutable() {
  const std::string& exe = form_.Fields().ExeFile;
  if (exe == iconExecutable_) return;
  iconExecutable_ = exe;
  // Only a regular file is opened: a typed path may name a pipe, whose opening would wait.
  if (exe.empty())
    SetIcon(QIcon());
  else
    SetIcon(QFileInfo(Q(exe)).isFile() ? IconForExecutable(Q(exe)) : ApplicationIcon());
}

void ProfileEditorDialog::SetIcon(const QIcon& icon) {
  icon_ = icon;
  if (icon.isNull())
    w_.iconLabel->clear();
  else
    w_.iconLabel->setPixmap(icon.pixmap(32, 32));
}

void ProfileEditorDialog::SetGameFinder(GameFinderFunction finder) {
  installedGames_->SetFinder(std::move(finder));
}

std::optional<EditedProfile> ProfileEditorDialog::Add() {
  PrepareAdd();
  exec();
  return std::exchange(saved_, std::nullopt);
}

std::optional<EditedProfile> ProfileEditorDialog::AddFromInstalledGames() {
  PrepareAddFromInstalledGames();
  exec();
  return std::exchange(saved_, std::nullopt);
}

std::optional<EditedProfile> ProfileEditorDialog::Edit(ProfileId id, const QIcon& icon) {
  PrepareEdit(id, icon);
  exec();
  return std::exchange(saved_, std::nullopt);
}

void ProfileEditorDialog::PrepareAdd() {
  form_.StartAdd();
  saved_.reset();
  ShowForm();
}

void ProfileEditorDialog::PrepareAddFromInstalledGames() {
  PrepareAdd();
  openInstalledGames_ = true;
}

void ProfileEditorDialog::PrepareEdit(ProfileId id, const QIcon& icon) {
  const GameProfile& p = games_.At(games_.IndexOf(id));
  form_.StartEdit(id, p);
  saved_.reset();
  iconExecutable_ = form_.Fields().ExeFile;
  SetIcon(icon);
  ShowForm();
}

void ProfileEditorDialog::showEvent(QShowEvent* event) {
  // A window restored by the window system is no new opening.
  if (event->spontaneous()) {
    QDialog::showEvent(event);
    return;
  }
  setWindowTitle(form_.AddMode() ? QStringLiteral("Add New Game Profile")
                                 : QStringLiteral("Edit Game Profile"));
  form_.Show();
  ShowForm();
  // Placed before QDialog's own placement, which then leaves the window where it is.
  CentreOnParent(this);
  QDialog::showEvent(event);
  // Typing goes into the form's first field for the mode, never to a button left focused
  // by the last close.
  (form_.AddMode() ? w_.nameEdit : w_.exeEdit)->setFocus(Qt::OtherFocusReason);
  if (std::exchange(openInstalledGames_, false)) {
    // Once the editor is on screen, so the list opens over it.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (isVisible()) ShowInstalledGames();
        },
        Qt::QueuedConnection);
  }
}

void ProfileEditorDialog::ShowInstalledGames() { installedGames_->OpenAndSearch(); }

void ProfileEditorDialog::ShowExecutableChoices() {
  w_.exeChoicesMenu->clear();
  for (const std::string& choice : form_.ExecutableChoices()) {
    QAction* action = w_.exeChoicesMenu->addAction(
        Q(choice), this, [this, choice] { Apply([&] { form_.SetExecutable(choice); }); });
    action->setCheckable(true);
    action->setChecked(choice == form_.Fields().ExeFile);
  }
  w_.exeChoicesMenu->popup(w_.exeEdit->mapToGlobal(w_.exeEdit->rect().bottomLeft()));
}

void ProfileEditorDialog::ChooseExecutable() {
  // Windows games are .exe in any letter case, native ones any program; "All files" for
  // the rest.
  auto file = CurrentDialogs().OpenFile(this, {GamesFilter(), QStringLiteral("All files (*)")});
  if (file) Apply([&] { form_.SetExecutable(Std(*file)); });
}

void ProfileEditorDialog::ChooseInputFolder() {
  if (auto folder = CurrentDialogs().BrowseForFolder(
          this, QStringLiteral("Select Game Screenshots Folder!"),
          BrowseStart(Q(form_.Fields().InputFolder), Q(form_.WindowsDrive()))))
    Apply([&] { form_.ChooseInputFolder(Std(*folder)); });
}

void ProfileEditorDialog::ChooseOutputFolder() {
  if (auto folder = CurrentDialogs().BrowseForFolder(
          this, QStringLiteral("Select Converted Screenshots Folder!"),
          BrowseStart(Q(form_.Fields().OutputFolder))))
    Apply([&] { form_.SetOutputFolder(Std(*folder)); });
}

bool ProfileEditorDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == w_.maskEdit && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      // Keys the dialog or the field handle as commands, not as typed characters.
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
      case Qt::Key_Delete: return false;
      default: break;
    }
    const QString text = key->text();
    if (text.isEmpty()) return false;
    char16_t typed = text.front().unicode();
    // Ctrl+letter types a control character (Ctrl+C = 3, Ctrl+V = 22), whatever text the
    // windowing system attached to the event.
    if ((key->modifiers() & Qt::ControlModifier) && !(key->modifiers() & Qt::AltModifier) &&
        key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
      typed = static_cast<char16_t>(key->key() - Qt::Key_A + 1);
    if (!MaskKeyAllowed(typed)) return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Modal over every window, as exec() shows it, but returning at once: nothing waits for it.
void ProfileEditorDialog::ShowMaskHelp() {
  if (!maskHelp_) maskHelp_ = new MaskHelpDialog(this);
  maskHelp_->setWindowModality(Qt::ApplicationModal);
  maskHelp_->show();
  maskHelp_->raise();
  maskHelp_->activateWindow();
}

void ProfileEditorDialog::SaveProfile() {
  if (const auto problem = form_.CheckSave(games_)) {
    CurrentDialogs().Message(this, Q(problem->caption), Q(problem->message), MsgIcon::Warning,
                             MsgButtons::Ok);
    return;
  }
  // The texts as the profile file will hold them (UTF-8 bytes).
  saved_ = EditedProfile{form_.Fields(), icon_.isNull() ? ApplicationIcon() : icon_};
  accept();
}

// Every way of closing (Save, Cancel, Escape, the close box) ends here.
void ProfileEditorDialog::done(int result) {
  form_.Reset();
  openInstalledGames_ = false;
  iconExecutable_.clear();
  SetIcon(QIcon());
  ShowForm();
  QDialog::done(result);
}

}  // namespace kestrello
