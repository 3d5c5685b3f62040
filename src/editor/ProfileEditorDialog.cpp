#include "editor/ProfileEditorDialog.h"

#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/AppIcon.h"
#include "app/Dialogs.h"
#include "app/ExeIconQt.h"
#include "convert/OutputPath.h"
#include "editor/DialogFont.h"
#include "editor/MaskHelpDialog.h"
#include "profiles/ProfileRules.h"

namespace kestrello {
namespace {

constexpr PictureFormat kFormatOfIndex[4] = {PictureFormat::kBmp, PictureFormat::kJpg,
                                             PictureFormat::kTga, PictureFormat::kPng};
constexpr int kJpgIndex = 1;

// Folds only A-Z, as the %profile% token is found.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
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

}  // namespace

PictureFormat FormatCodeOfIndex(int index) {
  return index >= 0 && index < 4 ? kFormatOfIndex[index] : PictureFormat::kBmp;
}

int IndexOfFormatCode(PictureFormat format) {
  for (int i = 0; i < 4; ++i)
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
  setObjectName(QStringLiteral("FrmAddEditProfile"));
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
  auto formats = [&](const char* name, int x, int y, int index) {
    auto* c = new QComboBox(this);
    named(c, name);
    c->addItems({QStringLiteral("BMP"), QStringLiteral("JPG"), QStringLiteral("TGA"),
                 QStringLiteral("PNG")});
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

  fieldsFrame = new QFrame(this);
  named(fieldsFrame, "Bevel1");
  fieldsFrame->setFrameShape(QFrame::StyledPanel);
  fieldsFrame->setFrameShadow(QFrame::Sunken);
  fieldsFrame->setGeometry(8, 8, 449, 417);

  lblName = label("lblName", "Profile - Game Name:", 16, 16);
  EdtName = edit("EdtName", 16, 32, 169, false);
  EdtName->setMaxLength(50);
  ImgIcon = new QLabel(this);
  named(ImgIcon, "ImgIcon");
  ImgIcon->setGeometry(224, 32, 32, 32);
  ImgIcon->setAttribute(Qt::WA_TranslucentBackground);
  LblExeName = label("LblExeName", "Game's Executeable:", 16, 56);
  EdtExeName = edit("EdtExeName", 16, 72, 401, true);
  ButExeName = dots("ButExeName", "...", 422, 73);
  lblintputPictures = label("lblintputPictures", "Game Screenshots Format:", 16, 96);
  cmbInputPictures = formats("cmbInputPictures", 16, 112, 0);
  lblInputFolder = label("lblInputFolder", "Game Screenshots Folder:", 16, 136);
  edtInputFolder = edit("edtInputFolder", 16, 152, 401, true);
  ButInputFolder = dots("ButInputFolder", "...", 422, 153);
  lbloutputPictures = label("lbloutputPictures", "Convert Screenshots To Format:", 16, 176);
  CmbOutPutPictures = formats("CmbOutPutPictures", 16, 192, kJpgIndex);
  lbljpegcompression = label("lbljpegcompression",
                             "Jpeg Quality (Higher value = better quality but also greater filesize)",
                             16, 216);
  spinedtJpegCompression = spin("spinedtJpegCompression", 16, 232, 100, 85);
  chkboxResizeImages = check("chkboxResizeImages", "Resize images to ", 17, 262);
  spinedtWidth = spin("spinedtWidth", 120, 259, 1600, 640);
  lblX = label("lblX", "X", 181, 264);
  SpinEdtHeight = spin("SpinEdtHeight", 192, 259, 1200, 480);
  lblOutPutFolder = label("lblOutPutFolder",
                          "Converted Screenshots Folder: (can be same as Game Screenshots Folder) ",
                          16, 288);
  EdtOutPutFolder = edit("EdtOutPutFolder", 16, 304, 401, true);
  Butoutputfolder = dots("Butoutputfolder", "...", 422, 305);
  chkboxusedirectorymask = check("chkboxusedirectorymask", "Use dir/filemask :", 16, 336);
  edtdirectorymask = edit("edtdirectorymask", 120, 334, 297, false);
  edtdirectorymask->setMaxLength(75);
  edtdirectorymask->installEventFilter(this);
  butmaskhelp = dots("butmaskhelp", "?", 422, 335);
  exampleCaption = label("Label2", "Example:", 32, 360);
  LblExample = new QLabel(this);
  named(LblExample, "LblExample");
  LblExample->setGeometry(80, 360, 369, lblName->height());
  ChkBoxAutomaticConversion = check("ChkBoxAutomaticConversion",
                                    "Automaticly convert pictures when the game ends.", 16, 376);
  chkboxkeeporiginalfile = check("chkboxkeeporiginalfile", "Keep original file (screenshot)", 16, 392);

  ButSave = new QPushButton(QStringLiteral("Save Profile"), this);
  named(ButSave, "ButSave");
  ButSave->setGeometry(132, 434, 75, 25);
  ButSave->setDefault(true);
  ButSave->setEnabled(false);
  ButCancel = new QPushButton(QStringLiteral("Cancel"), this);
  named(ButCancel, "ButCancel");
  ButCancel->setGeometry(259, 434, 75, 25);
  ButCancel->setAutoDefault(false);

  QWidget* order[] = {EdtName,        EdtExeName,       ButExeName,
                      cmbInputPictures, edtInputFolder, ButInputFolder,
                      CmbOutPutPictures, spinedtJpegCompression, chkboxResizeImages,
                      spinedtWidth,   SpinEdtHeight,    EdtOutPutFolder,
                      Butoutputfolder, chkboxusedirectorymask, edtdirectorymask,
                      ChkBoxAutomaticConversion, chkboxkeeporiginalfile, ButSave,
                      ButCancel,      butmaskhelp};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  connect(EdtName, &QLineEdit::textChanged, this, [this] { NameChanged(); });
  connect(EdtExeName, &QLineEdit::textChanged, this, [this] { EnableSaveIfFilled(); });
  connect(edtInputFolder, &QLineEdit::textChanged, this, [this] { EnableSaveIfFilled(); });
  connect(EdtOutPutFolder, &QLineEdit::textChanged, this, [this] { EnableSaveIfFilled(); });
  connect(edtdirectorymask, &QLineEdit::textChanged, this, [this] { MaskChanged(); });
  // activated: only the user's pick runs the format rules, not a selection set in code.
  connect(cmbInputPictures, &QComboBox::activated, this, [this] { InputFormatChanged(); });
  connect(CmbOutPutPictures, &QComboBox::activated, this, [this] { OutputFormatChanged(); });
  connect(ButExeName, &QPushButton::clicked, this, [this] { ChooseExecutable(); });
  connect(ButInputFolder, &QPushButton::clicked, this, [this] { ChooseInputFolder(); });
  connect(Butoutputfolder, &QPushButton::clicked, this, [this] { ChooseOutputFolder(); });
  connect(butmaskhelp, &QPushButton::clicked, this, [this] { ShowMaskHelp(); });
  connect(ButSave, &QPushButton::clicked, this, [this] { SaveProfile(); });
  connect(ButCancel, &QPushButton::clicked, this, [this] { Cancel(); });
}

std::optional<EditedProfile> ProfileEditorDialog::Add() {
  PrepareAdd();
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

void ProfileEditorDialog::PrepareEdit(ProfileId id, const QIcon& icon) {
  const GameProfile& p = games_.At(games_.IndexOf(id));
  addMode_ = false;
  editId_ = id;
  saved_.reset();
  SetFieldText(EdtName, QString::fromStdString(p.GameName));
  SetFieldText(EdtExeName, QString::fromStdString(p.ExeFile));
  SetFieldText(edtInputFolder, QString::fromStdString(p.InputFolder));
  SetFieldText(EdtOutPutFolder, QString::fromStdString(p.OutputFolder));
  ChkBoxAutomaticConversion->setChecked(p.AutoConvert);
  chkboxResizeImages->setChecked(p.ResizeImages);
  spinedtJpegCompression->setValue(p.JpegQuality);
  spinedtWidth->setValue(p.ResizeWidth);
  SpinEdtHeight->setValue(p.ResizeHeight);
  SetFieldText(edtdirectorymask, QString::fromStdString(p.DirMask));
  chkboxkeeporiginalfile->setChecked(p.KeepOriginal);
  chkboxusedirectorymask->setChecked(p.UseDirMask);

  if (int in = IndexOfFormatCode(p.InputFormat); in >= 0) cmbInputPictures->setCurrentIndex(in);
  if (int out = IndexOfFormatCode(p.OutputFormat); out >= 0) {
    CmbOutPutPictures->setCurrentIndex(out);
    lbljpegcompression->setEnabled(out == kJpgIndex);
    spinedtJpegCompression->setEnabled(out == kJpgIndex);
  }
  // Here the check mark stays as stored, unlike a user's pick of the same two formats.
  chkboxkeeporiginalfile->setEnabled(cmbInputPictures->currentIndex() !=
                                     CmbOutPutPictures->currentIndex());
  SetIcon(icon);
}

bool ProfileEditorDialog::RequiredFieldsFilled() const {
  return !EdtName->text().isEmpty() && !EdtExeName->text().isEmpty() &&
         !edtInputFolder->text().isEmpty() && !EdtOutPutFolder->text().isEmpty();
}

QString ProfileEditorDialog::MaskExampleText() const {
  std::string expanded =
      ExpandDirMask(Std(edtdirectorymask->text()), clock_(), Std(EdtName->text()), regional_);
  return QStringLiteral("c:\\") + QString::fromStdString(expanded) + QStringLiteral("test.jpg");
}

void ProfileEditorDialog::SetIcon(const QIcon& icon) {
  icon_ = icon;
  if (icon.isNull())
    ImgIcon->clear();
  else
    ImgIcon->setPixmap(icon.pixmap(32, 32));
}

// The handlers only ever enable Save; showing and closing are what disable it.
void ProfileEditorDialog::EnableSaveIfFilled() {
  if (RequiredFieldsFilled()) ButSave->setEnabled(true);
}

void ProfileEditorDialog::ApplySameFormatRule() {
  if (cmbInputPictures->currentIndex() == CmbOutPutPictures->currentIndex()) {
    chkboxkeeporiginalfile->setChecked(false);
    chkboxkeeporiginalfile->setEnabled(false);
  } else {
    chkboxkeeporiginalfile->setEnabled(true);
  }
}

void ProfileEditorDialog::showEvent(QShowEvent* event) {
  ShowForMode();
  QDialog::showEvent(event);
}

void ProfileEditorDialog::ShowForMode() {
  setWindowTitle(addMode_ ? QStringLiteral("Add New Game Profile")
                          : QStringLiteral("Edit Game Profile"));
  ButSave->setEnabled(RequiredFieldsFilled());
}

void ProfileEditorDialog::NameChanged() {
  EnableSaveIfFilled();
  if (AsciiLower(Std(edtdirectorymask->text())).find("%profile%") != std::string::npos)
    LblExample->setText(MaskExampleText());
}

void ProfileEditorDialog::MaskChanged() { LblExample->setText(MaskExampleText()); }

void ProfileEditorDialog::ChooseExecutable() {
  // Windows games are .exe in any letter case (the dialog matches without regard to
  // case); a native game is any file.
  auto file = CurrentDialogs().OpenFile(
      this, {QStringLiteral("(*.EXE)"), QStringLiteral("All files (*)")});
  if (!file) return;
  SetIcon(IconForExecutable(*file));
  SetFieldText(EdtExeName, *file);
}

namespace {

// Where the folder browser opens: the field's folder, else the home folder.
QString BrowseStart(const QLineEdit* field) {
  const QString folder = field->text();
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

}  // namespace

void ProfileEditorDialog::ChooseInputFolder() {
  if (auto folder = CurrentDialogs().BrowseForFolder(
          this, QStringLiteral("Select Game Screenshots Folder!"), BrowseStart(edtInputFolder)))
    SetFieldText(edtInputFolder, *folder);
}

void ProfileEditorDialog::ChooseOutputFolder() {
  if (auto folder = CurrentDialogs().BrowseForFolder(
          this, QStringLiteral("Select Converted Screenshots Folder!"), BrowseStart(EdtOutPutFolder)))
    SetFieldText(EdtOutPutFolder, *folder);
}

void ProfileEditorDialog::InputFormatChanged() { ApplySameFormatRule(); }

void ProfileEditorDialog::OutputFormatChanged() {
  bool jpg = CmbOutPutPictures->currentIndex() == kJpgIndex;
  lbljpegcompression->setEnabled(jpg);
  spinedtJpegCompression->setEnabled(jpg);
  ApplySameFormatRule();
}

bool ProfileEditorDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtdirectorymask && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      // Keys the dialog or the field handle as commands, not as typed characters.
      case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter:
      case Qt::Key_Escape: case Qt::Key_Delete:
        return false;
      default:
        break;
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
  profile.GameName = Std(EdtName->text());
  profile.ExeFile = Std(EdtExeName->text());
  profile.InputFormat = FormatCodeOfIndex(cmbInputPictures->currentIndex());
  profile.OutputFormat = FormatCodeOfIndex(CmbOutPutPictures->currentIndex());
  profile.AutoConvert = ChkBoxAutomaticConversion->isChecked();
  profile.ResizeImages = chkboxResizeImages->isChecked();
  profile.KeepOriginal = chkboxkeeporiginalfile->isChecked();
  profile.UseDirMask = chkboxusedirectorymask->isChecked();
  profile.ResizeWidth = spinedtWidth->value();
  profile.ResizeHeight = SpinEdtHeight->value();
  profile.JpegQuality = spinedtJpegCompression->value();
  profile.InputFolder = Std(edtInputFolder->text());
  profile.OutputFolder = Std(EdtOutPutFolder->text());
  profile.DirMask = Std(edtdirectorymask->text());
  if (const auto problem =
          CheckProfile(profile, games_, addMode_ ? std::nullopt : editId_)) {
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
  EdtName->clear();
  EdtExeName->clear();
  cmbInputPictures->setCurrentIndex(0);
  edtInputFolder->clear();
  CmbOutPutPictures->setCurrentIndex(kJpgIndex);
  EdtOutPutFolder->clear();
  addMode_ = false;
  editId_.reset();
  ChkBoxAutomaticConversion->setChecked(false);
  SetIcon(QIcon());
  chkboxResizeImages->setChecked(false);
  spinedtJpegCompression->setValue(85);
  spinedtWidth->setValue(640);
  SpinEdtHeight->setValue(480);
  lbljpegcompression->setEnabled(true);
  spinedtJpegCompression->setEnabled(true);
  chkboxkeeporiginalfile->setChecked(false);
  chkboxkeeporiginalfile->setEnabled(true);
  chkboxusedirectorymask->setChecked(false);
  edtdirectorymask->clear();
  ButSave->setEnabled(false);
}

}  // namespace kestrello
