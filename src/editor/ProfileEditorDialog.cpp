#include "editor/ProfileEditorDialog.h"

#include <initializer_list>
#include <iterator>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>

#include "app/AppIcon.h"
#include "app/Dialogs.h"
#include "app/ExeIconQt.h"
#include "convert/OutputPath.h"
#include "editor/DialogFont.h"
#include "platform/AsciiCase.h"
#include "editor/MaskHelpDialog.h"
#include "games/SteamGames.h"
#include "profiles/ProfileRules.h"

namespace kestrello {
namespace {

// The input list holds them all, the output list all but AVIF, which is only read.
constexpr PictureFormat kFormatOfIndex[6] = {PictureFormat::kBmp,  PictureFormat::kJpg,
                                             PictureFormat::kTga,  PictureFormat::kPng,
                                             PictureFormat::kWebp, PictureFormat::kAvif};
constexpr int kJpgIndex = 1;
constexpr int kWebpIndex = 4;

// The quality applies to JPEG and WebP output.
bool QualityApplies(int output_index) {
  return output_index == kJpgIndex || output_index == kWebpIndex;
}

// Characters that may be typed into the mask: copy, backspace, paste, space, % ( ) - \ _
// and the letters.
bool MaskKeyAllowed(char16_t c) {
  return c == 3 || c == 8 || c == 22 || c == 32 || c == 37 || c == 40 || c == 41 || c == 45 ||
         (c >= 65 && c <= 90) || c == 92 || c == 95 || (c >= 97 && c <= 122);
}

std::string Std(const QString& text) { return text.toStdString(); }

// Long names and paths show from their beginning, as typed fields do.
void SetFieldText(QLineEdit* field, const QString& text) {
  field->setText(text);
  field->setCursorPosition(0);
}

// The small down arrow of a drop-down, in the field's text colour.
QIcon DropDownArrow(const QWidget* field) {
  QPixmap arrow(16, 16);
  arrow.fill(Qt::transparent);
  QPainter painter(&arrow);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(field->palette().color(QPalette::Text));
  const QPointF corners[] = {{4, 6}, {12, 6}, {8, 11}};
  painter.drawPolygon(corners, 3);
  return QIcon(arrow);
}

// Moves the widgets of `row` right by as much as `box`'s whole caption needs past the
// first of them; `narrowLast` narrows the last one by as much instead of moving it.
void MakeRoomBeside(QCheckBox* box, std::initializer_list<QWidget*> row, bool narrowLast) {
  constexpr int kGap = 3;
  const int overflow = box->x() + box->sizeHint().width() + kGap - (*row.begin())->x();
  if (overflow <= 0) return;
  box->resize(box->sizeHint().width(), box->height());
  for (QWidget* widget : row) {
    const bool last = widget == *std::prev(row.end());
    widget->setGeometry(widget->x() + overflow, widget->y(),
                        widget->width() - (narrowLast && last ? overflow : 0), widget->height());
  }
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
      regional_(RegionalSettings::FromUserLocale()) {
  BuildControls();
}

void ProfileEditorDialog::BuildControls() {
  setObjectName(QStringLiteral("profileEditor"));
  setFixedSize(461, 462);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFont(DialogFont());

  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
  };
  auto label = [&](const char* name, const char* text, int x, int y) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    named(l, name);
    l->move(x, y);
    l->adjustSize();
    return l;
  };
  auto edit = [&](const char* name, int x, int y, int w, bool readOnly) {
    auto* e = new QLineEdit(this);
    named(e, name);
    e->setGeometry(x, y, w, 21);
    e->setReadOnly(readOnly);
    return e;
  };
  auto dots = [&](const char* name, const char* text, int x, int y) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    named(b, name);
    b->setGeometry(x, y, 27, 20);
    QFont bold = b->font();
    bold.setBold(true);
    b->setFont(bold);
    b->setAutoDefault(false);
    return b;
  };
  auto formats = [&](const char* name, int x, int y, int index, bool input) {
    auto* c = new QComboBox(this);
    named(c, name);
    c->addItems({QStringLiteral("BMP"), QStringLiteral("JPG"), QStringLiteral("TGA"),
                 QStringLiteral("PNG"), QStringLiteral("WEBP")});
    if (input) c->addItem(QStringLiteral("AVIF"));
    c->setEditable(false);
    c->setCurrentIndex(index);
    c->setGeometry(x, y, 65, 21);
    return c;
  };
  auto spin = [&](const char* name, int x, int y, int max, int value) {
    auto* s = new QSpinBox(this);
    named(s, name);
    s->setRange(1, max);
    s->setValue(value);
    s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    s->setGeometry(x, y, 57, 22);
    return s;
  };
  auto check = [&](const char* name, const char* text, int x, int y) {
    auto* c = new QCheckBox(QString::fromUtf8(text), this);
    named(c, name);
    c->move(x, y);
    c->resize(c->sizeHint().width(), 17);
    return c;
  };

  fieldsFrame_ = new QFrame(this);
  named(fieldsFrame_, "fieldsFrame");
  fieldsFrame_->setFrameShape(QFrame::StyledPanel);
  fieldsFrame_->setFrameShadow(QFrame::Sunken);
  fieldsFrame_->setGeometry(8, 8, 449, 417);

  nameLabel_ = label("nameLabel", "Profile - Game Name:", 16, 16);
  nameEdit_ = edit("nameEdit", 16, 32, 169, false);
  nameEdit_->setMaxLength(50);
  installedGamesButton_ = new QPushButton(QStringLiteral("Installed games…"), this);
  named(installedGamesButton_, "installedGamesButton");
  installedGamesButton_->setAutoDefault(false);
  installedGamesButton_->setToolTip(
      QStringLiteral("Take the name, executable and screenshot folder of a game that Steam, "
                     "Lutris or Heroic has installed"));
  installedGamesButton_->setGeometry(191, 31, installedGamesButton_->sizeHint().width(), 23);
  iconLabel_ = new QLabel(this);
  named(iconLabel_, "iconLabel");
  iconLabel_->setGeometry(installedGamesButton_->geometry().right() + 24, 28, 32, 32);
  iconLabel_->setAttribute(Qt::WA_TranslucentBackground);
  installedGames_ = new InstalledGamesDialog(this);
  exeLabel_ = label("exeLabel", "Game's Executeable:", 16, 56);
  exeEdit_ = edit("exeEdit", 16, 72, 401, true);
  exeChoicesAction_ = exeEdit_->addAction(DropDownArrow(exeEdit_), QLineEdit::TrailingPosition);
  exeChoicesAction_->setObjectName(QStringLiteral("exeChoicesAction"));
  exeChoicesAction_->setToolTip(QStringLiteral("Other executables of this game"));
  exeChoicesAction_->setVisible(false);
  exeChoicesMenu_ = new QMenu(exeEdit_);
  exeChoicesMenu_->setObjectName(QStringLiteral("exeChoicesMenu"));
  exeButton_ = dots("exeButton", "...", 422, 73);
  inputFormatLabel_ = label("inputFormatLabel", "Game Screenshots Format:", 16, 96);
  inputFormatBox_ = formats("inputFormatBox", 16, 112, 0, true);
  inputFolderLabel_ = label("inputFolderLabel", "Game Screenshots Folder:", 16, 136);
  inputFolderEdit_ = edit("inputFolderEdit", 16, 152, 401, true);
  inputFolderButton_ = dots("inputFolderButton", "...", 422, 153);
  outputFormatLabel_ = label("outputFormatLabel", "Convert Screenshots To Format:", 16, 176);
  outputFormatBox_ = formats("outputFormatBox", 16, 192, kJpgIndex, false);
  qualityLabel_ =
      label("qualityLabel",
            "Jpeg Quality (Higher value = better quality but also greater filesize)", 16, 216);
  qualityBox_ = spin("qualityBox", 16, 232, 100, 85);
  qualityBox_->setToolTip(QStringLiteral(
      "JPEG and WebP quality. WebP at 100 is lossless: the very pixels of the screenshot."));
  resizeBox_ = check("resizeBox", "Resize images to ", 17, 262);
  widthBox_ = spin("widthBox", 120, 259, 1600, 640);
  timesLabel_ = label("timesLabel", "X", 181, 264);
  heightBox_ = spin("heightBox", 192, 259, 1200, 480);
  outputFolderLabel_ =
      label("outputFolderLabel",
            "Converted Screenshots Folder: (can be same as Game Screenshots Folder) ", 16, 288);
  outputFolderEdit_ = edit("outputFolderEdit", 16, 304, 401, true);
  outputFolderButton_ = dots("outputFolderButton", "...", 422, 305);
  useMaskBox_ = check("useMaskBox", "Use dir/filemask :", 16, 336);
  maskEdit_ = edit("maskEdit", 120, 334, 297, false);
  maskEdit_->setMaxLength(75);
  maskEdit_->installEventFilter(this);
  maskHelpButton_ = dots("maskHelpButton", "?", 422, 335);
  // Wider letters or a style with a larger box would run these captions under the fields
  // beside them: the fields make room, the mask field keeping its right edge.
  MakeRoomBeside(resizeBox_, {widthBox_, timesLabel_, heightBox_}, false);
  MakeRoomBeside(useMaskBox_, {maskEdit_}, true);
  exampleCaption_ = label("exampleCaption", "Example:", 32, 360);
  exampleLabel_ = new QLabel(this);
  named(exampleLabel_, "exampleLabel");
  exampleLabel_->setGeometry(80, 360, 369, nameLabel_->height());
  autoConvertBox_ =
      check("autoConvertBox", "Automaticly convert pictures when the game ends.", 16, 376);
  keepOriginalBox_ = check("keepOriginalBox", "Keep original file (screenshot)", 16, 392);
  steamNoteLabel_ = new QLabel(
      QStringLiteral("Steam keeps an index of these screenshots: deleting them breaks its "
                     "screenshot manager."),
      this);
  named(steamNoteLabel_, "steamNoteLabel");
  steamNoteLabel_->setWordWrap(true);
  steamNoteLabel_->setGeometry(keepOriginalBox_->geometry().right() + 12, 394,
                               449 - keepOriginalBox_->geometry().right() - 16, 30);
  steamNoteLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  steamNoteLabel_->hide();

  saveButton_ = new QPushButton(QStringLiteral("Save Profile"), this);
  named(saveButton_, "saveButton");
  saveButton_->setGeometry(132, 434, 75, 25);
  saveButton_->setDefault(true);
  saveButton_->setEnabled(false);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  named(cancelButton_, "cancelButton");
  cancelButton_->setGeometry(259, 434, 75, 25);
  cancelButton_->setAutoDefault(false);

  QWidget* order[] = {nameEdit_,          installedGamesButton_,
                      exeEdit_,           exeButton_,
                      inputFormatBox_,    inputFolderEdit_,
                      inputFolderButton_, outputFormatBox_,
                      qualityBox_,        resizeBox_,
                      widthBox_,          heightBox_,
                      outputFolderEdit_,  outputFolderButton_,
                      useMaskBox_,        maskEdit_,
                      autoConvertBox_,    keepOriginalBox_,
                      saveButton_,        cancelButton_,
                      maskHelpButton_};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  connect(nameEdit_, &QLineEdit::textChanged, this, [this] { NameChanged(); });
  connect(exeEdit_, &QLineEdit::textChanged, this, [this] { EnableSaveIfFilled(); });
  connect(inputFolderEdit_, &QLineEdit::textChanged, this, [this] {
    EnableSaveIfFilled();
    UpdateSteamNote();
  });
  connect(outputFolderEdit_, &QLineEdit::textChanged, this, [this] { EnableSaveIfFilled(); });
  connect(maskEdit_, &QLineEdit::textChanged, this, [this] { MaskChanged(); });
  // activated: only the user's pick runs the format rules, not a selection set in code.
  connect(inputFormatBox_, &QComboBox::activated, this, [this] { InputFormatChanged(); });
  connect(outputFormatBox_, &QComboBox::activated, this, [this] { OutputFormatChanged(); });
  connect(installedGamesButton_, &QPushButton::clicked, this, [this] { ShowInstalledGames(); });
  connect(installedGames_, &InstalledGamesDialog::GameChosen, this,
          [this](const FoundGame& game) { FillFromGame(game); });
  connect(exeChoicesAction_, &QAction::triggered, this, [this] { ShowExecutableChoices(); });
  connect(exeButton_, &QPushButton::clicked, this, [this] { ChooseExecutable(); });
  connect(inputFolderButton_, &QPushButton::clicked, this, [this] { ChooseInputFolder(); });
  connect(outputFolderButton_, &QPushButton::clicked, this, [this] { ChooseOutputFolder(); });
  connect(maskHelpButton_, &QPushButton::clicked, this, [this] { ShowMaskHelp(); });
  connect(saveButton_, &QPushButton::clicked, this, [this] { SaveProfile(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { Cancel(); });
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
  addMode_ = true;
  editId_.reset();
  saved_.reset();
}

void ProfileEditorDialog::PrepareAddFromInstalledGames() {
  PrepareAdd();
  openInstalledGames_ = true;
}

void ProfileEditorDialog::PrepareEdit(ProfileId id, const QIcon& icon) {
  const GameProfile& p = games_.At(games_.IndexOf(id));
  addMode_ = false;
  editId_ = id;
  saved_.reset();
  SetFieldText(nameEdit_, QString::fromStdString(p.GameName));
  SetFieldText(exeEdit_, QString::fromStdString(p.ExeFile));
  SetFieldText(inputFolderEdit_, QString::fromStdString(p.InputFolder));
  SetFieldText(outputFolderEdit_, QString::fromStdString(p.OutputFolder));
  autoConvertBox_->setChecked(p.AutoConvert);
  resizeBox_->setChecked(p.ResizeImages);
  qualityBox_->setValue(p.JpegQuality);
  widthBox_->setValue(p.ResizeWidth);
  heightBox_->setValue(p.ResizeHeight);
  SetFieldText(maskEdit_, QString::fromStdString(p.DirMask));
  keepOriginalBox_->setChecked(p.KeepOriginal);
  useMaskBox_->setChecked(p.UseDirMask);

  if (int in = ListIndexOfFormat(p.InputFormat); in >= 0) inputFormatBox_->setCurrentIndex(in);
  if (int out = ListIndexOfFormat(p.OutputFormat); out >= 0 && out < outputFormatBox_->count()) {
    outputFormatBox_->setCurrentIndex(out);
    qualityLabel_->setEnabled(QualityApplies(out));
    qualityBox_->setEnabled(QualityApplies(out));
  }
  // Here the check mark stays as stored, unlike a user's pick of the same two formats.
  keepOriginalBox_->setEnabled(inputFormatBox_->currentIndex() != outputFormatBox_->currentIndex());
  SetIcon(icon);
}

bool ProfileEditorDialog::RequiredFieldsFilled() const {
  return !nameEdit_->text().isEmpty() && !exeEdit_->text().isEmpty() &&
         !inputFolderEdit_->text().isEmpty() && !outputFolderEdit_->text().isEmpty();
}

QString ProfileEditorDialog::MaskExampleText() const {
  std::string expanded =
      ExpandDirMask(Std(maskEdit_->text()), clock_(), Std(nameEdit_->text()), regional_);
  return QStringLiteral("c:\\") + QString::fromStdString(expanded) + QStringLiteral("test.jpg");
}

void ProfileEditorDialog::SetIcon(const QIcon& icon) {
  icon_ = icon;
  if (icon.isNull())
    iconLabel_->clear();
  else
    iconLabel_->setPixmap(icon.pixmap(32, 32));
}

// The handlers only ever enable Save; showing and closing are what disable it.
void ProfileEditorDialog::EnableSaveIfFilled() {
  if (RequiredFieldsFilled()) saveButton_->setEnabled(true);
}

void ProfileEditorDialog::ApplySameFormatRule() {
  if (inputFormatBox_->currentIndex() == outputFormatBox_->currentIndex()) {
    // A pass between equal formats deletes nothing; the tick stays where Steam's folder
    // asks for it, so a later change of format cannot delete Steam's files unasked.
    if (!SteamFolderShown()) keepOriginalBox_->setChecked(false);
    keepOriginalBox_->setEnabled(false);
  } else {
    keepOriginalBox_->setEnabled(true);
  }
}

void ProfileEditorDialog::showEvent(QShowEvent* event) {
  ShowForMode();
  QDialog::showEvent(event);
}

void ProfileEditorDialog::ShowForMode() {
  setWindowTitle(addMode_ ? QStringLiteral("Add New Game Profile")
                          : QStringLiteral("Edit Game Profile"));
  saveButton_->setEnabled(RequiredFieldsFilled());
  // Typing goes into the form's first field for the mode, never to a button left focused
  // by the last close.
  (addMode_ ? nameEdit_ : exeEdit_)->setFocus(Qt::OtherFocusReason);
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

void ProfileEditorDialog::NameChanged() {
  EnableSaveIfFilled();
  // Folds only A-Z, as the %profile% token is found.
  if (FoldAsciiCase(Std(maskEdit_->text())).find("%profile%") != std::string::npos)
    exampleLabel_->setText(MaskExampleText());
}

void ProfileEditorDialog::MaskChanged() { exampleLabel_->setText(MaskExampleText()); }

void ProfileEditorDialog::ShowInstalledGames() { installedGames_->OpenAndSearch(); }

// The game's name, its likeliest executable and its screenshot folder with the folder's
// format; the rest stays the user's.
void ProfileEditorDialog::FillFromGame(const FoundGame& game) {
  SetFieldText(nameEdit_, QString::fromStdString(game.name));

  const QString exe =
      game.executables.empty() ? QString() : QString::fromStdString(game.executables.front());
  if (!exe.isEmpty() || exeEdit_->text() == filledExe_) {
    if (exe.isEmpty()) {
      exeEdit_->clear();
      SetIcon(QIcon());
    } else {
      SetExecutable(exe);
    }
  }
  filledExe_ = exe;
  // A Windows game writes its own screenshots somewhere below its prefix's C: drive.
  gameDrive_ = game.wine_prefix.empty()
                   ? QString()
                   : QString::fromStdString(game.wine_prefix) + QStringLiteral("/drive_c");
  exeChoices_ = game.executables;
  exeChoicesAction_->setVisible(exeChoices_.size() > 1);

  if (game.screenshot_folders.empty()) {
    if (inputFolderEdit_->text() == filledFolder_) inputFolderEdit_->clear();
    filledFolder_.clear();
    return;
  }
  const ScreenshotFolder& folder = game.screenshot_folders.front();
  filledFolder_ = QString::fromStdString(folder.path);
  SetFieldText(inputFolderEdit_, filledFolder_);
  if (folder.format == ScreenshotFormat::kJpeg && inputFormatBox_->currentIndex() != kJpgIndex) {
    inputFormatBox_->setCurrentIndex(kJpgIndex);
    ApplySameFormatRule();
  }
  InputFolderChosen();
  // Every game's screenshots, each game's in a folder of its own.
  if (game.every_steam_game) {
    SetFieldText(maskEdit_, QStringLiteral("%game%\\"));
    useMaskBox_->setChecked(true);
  }
}

void ProfileEditorDialog::SetExecutable(const QString& path) {
  SetIcon(IconForExecutable(path));
  SetFieldText(exeEdit_, path);
}

void ProfileEditorDialog::ShowExecutableChoices() {
  exeChoicesMenu_->clear();
  for (const std::string& choice : exeChoices_) {
    const QString path = QString::fromStdString(choice);
    QAction* action = exeChoicesMenu_->addAction(path, this, [this, path] { SetExecutable(path); });
    action->setCheckable(true);
    action->setChecked(path == exeEdit_->text());
  }
  exeChoicesMenu_->popup(exeEdit_->mapToGlobal(exeEdit_->rect().bottomLeft()));
}

void ProfileEditorDialog::ChooseExecutable() {
  // Windows games are .exe in any letter case, native ones any program; "All files" for
  // the rest.
  auto file = CurrentDialogs().OpenFile(this, {GamesFilter(), QStringLiteral("All files (*)")});
  if (!file) return;
  SetExecutable(*file);
}

namespace {

// Where the folder browser opens: the field's folder, else `otherwise` where it exists,
// else the home folder.
QString BrowseStart(const QLineEdit* field, const QString& otherwise = QString()) {
  for (const QString& folder : {field->text(), otherwise})
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  return QDir::homePath();
}

}  // namespace

void ProfileEditorDialog::ChooseInputFolder() {
  if (auto folder =
          CurrentDialogs().BrowseForFolder(this, QStringLiteral("Select Game Screenshots Folder!"),
                                           BrowseStart(inputFolderEdit_, gameDrive_))) {
    SetFieldText(inputFolderEdit_, *folder);
    InputFolderChosen();
  }
}

// A folder Steam indexes starts with its originals kept; the user may still untick it, with
// the note saying what that costs.
void ProfileEditorDialog::InputFolderChosen() {
  if (SteamFolderShown()) keepOriginalBox_->setChecked(true);
}

bool ProfileEditorDialog::SteamFolderShown() const {
  const std::string folder = inputFolderEdit_->text().toStdString();
  return IsSteamScreenshotFolder(folder) || IsSteamRemoteFolder(folder);
}

void ProfileEditorDialog::UpdateSteamNote() { steamNoteLabel_->setVisible(SteamFolderShown()); }

void ProfileEditorDialog::ChooseOutputFolder() {
  if (auto folder = CurrentDialogs().BrowseForFolder(
          this, QStringLiteral("Select Converted Screenshots Folder!"),
          BrowseStart(outputFolderEdit_)))
    SetFieldText(outputFolderEdit_, *folder);
}

void ProfileEditorDialog::InputFormatChanged() { ApplySameFormatRule(); }

void ProfileEditorDialog::OutputFormatChanged() {
  const bool quality = QualityApplies(outputFormatBox_->currentIndex());
  qualityLabel_->setEnabled(quality);
  qualityBox_->setEnabled(quality);
  ApplySameFormatRule();
}

bool ProfileEditorDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == maskEdit_ && event->type() == QEvent::KeyPress) {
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

void ProfileEditorDialog::ShowMaskHelp() {
  if (!maskHelp_) maskHelp_ = new MaskHelpDialog(this);
  maskHelp_->exec();
}

void ProfileEditorDialog::SaveProfile() {
  // The texts as the profile file will hold them (UTF-8 bytes).
  GameProfile profile;
  profile.GameName = Std(nameEdit_->text());
  profile.ExeFile = Std(exeEdit_->text());
  profile.InputFormat = FormatOfListIndex(inputFormatBox_->currentIndex());
  profile.OutputFormat = FormatOfListIndex(outputFormatBox_->currentIndex());
  profile.AutoConvert = autoConvertBox_->isChecked();
  profile.ResizeImages = resizeBox_->isChecked();
  profile.KeepOriginal = keepOriginalBox_->isChecked();
  profile.UseDirMask = useMaskBox_->isChecked();
  profile.ResizeWidth = widthBox_->value();
  profile.ResizeHeight = heightBox_->value();
  profile.JpegQuality = qualityBox_->value();
  profile.InputFolder = Std(inputFolderEdit_->text());
  profile.OutputFolder = Std(outputFolderEdit_->text());
  profile.DirMask = Std(maskEdit_->text());
  if (const auto problem = CheckProfile(profile, games_, addMode_ ? std::nullopt : editId_)) {
    CurrentDialogs().Message(this, QString::fromStdString(problem->caption),
                             QString::fromStdString(problem->message), MsgIcon::Warning,
                             MsgButtons::Ok);
    return;
  }
  saved_ = EditedProfile{std::move(profile), icon_.isNull() ? ApplicationIcon() : icon_};
  accept();
}

void ProfileEditorDialog::Cancel() { reject(); }

// Every way of closing (Save, Cancel, Escape, the close box) ends here.
void ProfileEditorDialog::done(int result) {
  ResetFields();
  QDialog::done(result);
}

void ProfileEditorDialog::ResetFields() {
  nameEdit_->clear();
  exeEdit_->clear();
  inputFormatBox_->setCurrentIndex(0);
  inputFolderEdit_->clear();
  outputFormatBox_->setCurrentIndex(kJpgIndex);
  outputFolderEdit_->clear();
  addMode_ = false;
  editId_.reset();
  autoConvertBox_->setChecked(false);
  SetIcon(QIcon());
  resizeBox_->setChecked(false);
  qualityBox_->setValue(85);
  widthBox_->setValue(640);
  heightBox_->setValue(480);
  qualityLabel_->setEnabled(true);
  qualityBox_->setEnabled(true);
  keepOriginalBox_->setChecked(false);
  keepOriginalBox_->setEnabled(true);
  exeChoices_.clear();
  exeChoicesAction_->setVisible(false);
  filledExe_.clear();
  filledFolder_.clear();
  gameDrive_.clear();
  openInstalledGames_ = false;
  useMaskBox_->setChecked(false);
  maskEdit_->clear();
  saveButton_->setEnabled(false);
}

}  // namespace kestrello
