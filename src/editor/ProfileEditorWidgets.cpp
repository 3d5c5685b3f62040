/*
 * Creates every widget of the profile editor as a child of the given dialog, at fixed pixel
 * positions in a fixed 461 by 462 window, names each and returns the pointers in a
 * ProfileEditorWidgets; Qt's parent ownership ties the widgets' lifetime to the dialog. Small
 * lambdas give each kind of widget its common size and style. Once the rows are placed, the name
 * row and the two check-box rows are adjusted to the widths the font actually measures, and the
 * focusable widgets are chained into a tab order. Starting values are set here; no signal is
 * connected.
 */
#include "editor/ProfileEditorWidgets.h"

#include <initializer_list>
#include <iterator>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>

#include "editor/DialogFont.h"
#include "profiles/ProfileForm.h"

namespace kestrello {
namespace {

// The right edge of the "..." buttons beside the fields.
constexpr int kButtonsRight = 449;

// The small down arrow of a drop-down, in the field's text colour.
QIcon DropDownArrow(const QWidget* field) {
  // A 16 by 16 transparent pixmap holding a filled triangle from (4,6) to (12,6) down to (8,11): 8
  // pixels wide and 5 deep, pointing down. The colour is read once, when the icon is painted.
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
  // Example: the resize box at x 17 with a caption hint of 110 needs up to 17 + 110 + 3 = 130,
  // while the width box starts at 120, so overflow is 10 and the width box, the X and the height
  // box move to 130, 191 and 202. A hint of 100 gives 0 and nothing moves.
  const int overflow = box->x() + box->sizeHint().width() + kGap - (*row.begin())->x();
  if (overflow <= 0) return;
  box->resize(box->sizeHint().width(), box->height());
  for (QWidget* widget : row) {
    const bool last = widget == *std::prev(row.end());
    // For the mask row the only widget is also the last: with an overflow of 10 the mask field
    // moves from 120 to 130 and narrows from 297 to 287, keeping its right edge at 417.
    widget->setGeometry(widget->x() + overflow, widget->y(),
                        widget->width() - (narrowLast && last ? overflow : 0), widget->height());
  }
}

// The name field takes the room left of the installed-games button and the icon, which
// keep to the right edge of the buttons below, so a long title shows whole.
void LayOutNameRow(ProfileEditorWidgets& w) {
  constexpr int kIcon = 32, kGap = 8;
  // The icon sits at x 417, its right edge on kButtonsRight. With a button hint of 110, buttonLeft
  // is 417 - 8 - 110 = 299, and the name field runs from 16 with a width of 277, ending 6 pixels
  // before the button.
  w.iconLabel->setGeometry(kButtonsRight - kIcon, 28, kIcon, kIcon);
  const int buttonWidth = w.installedGamesButton->sizeHint().width();
  const int buttonLeft = w.iconLabel->x() - kGap - buttonWidth;
  w.installedGamesButton->setGeometry(buttonLeft, 31, buttonWidth, 23);
  w.nameEdit->setGeometry(16, 32, buttonLeft - 6 - 16, 21);
}

}  // namespace

ProfileEditorWidgets BuildProfileEditorWidgets(QDialog* dialog) {
  dialog->setObjectName(QStringLiteral("profileEditor"));
  dialog->setFixedSize(461, 462);
  dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // The font is set before any child exists, so every sizeHint and adjustSize below measures with
  // the dialog font the children inherit.
  dialog->setFont(DialogFont());

  // Returns the pointer it was given, keeping its type, so each builder can name a widget and go
  // on configuring it in one expression.
  auto named = [](auto* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
  };
  auto label = [&](const char* name, const char* text, int x, int y) {
    auto* l = named(new QLabel(QString::fromUtf8(text), dialog), name);
    l->move(x, y);
    l->adjustSize();
    return l;
  };
  auto edit = [&](const char* name, int x, int y, int w) {
    auto* e = named(new QLineEdit(dialog), name);
    e->setGeometry(x, y, w, 21);
    return e;
  };
  // Push buttons in a dialog take Enter while they have the focus (autoDefault).
  auto dots = [&](const char* name, const char* text, int x, int y) {
    auto* b = named(new QPushButton(QString::fromUtf8(text), dialog), name);
    b->setGeometry(x, y, 27, 20);
    QFont bold = b->font();
    bold.setBold(true);
    b->setFont(bold);
    return b;
  };
  // The entries must follow the order of kFormatOfIndex in ProfileEditorDialog.cpp, because
  // FormatOfListIndex and ListIndexOfFormat translate by position. Only the input list gets the
  // sixth entry, AVIF; ShowForm checks an index against the output list's count before selecting
  // it.
  auto formats = [&](const char* name, int x, int y, int index, bool input) {
    auto* c = named(new QComboBox(dialog), name);
    c->addItems({QStringLiteral("BMP"), QStringLiteral("JPG"), QStringLiteral("TGA"),
                 QStringLiteral("PNG"), QStringLiteral("WEBP")});
    if (input) c->addItem(QStringLiteral("AVIF"));
    c->setEditable(false);
    c->setCurrentIndex(index);
    c->setGeometry(x, y, 65, 21);
    return c;
  };
  // When an edit finishes, a typed value outside 1 to max is corrected to the nearest bound
  // instead of being reverted to the previous value.
  auto spin = [&](const char* name, int x, int y, int max, int value) {
    auto* s = named(new QSpinBox(dialog), name);
    s->setRange(1, max);
    s->setValue(value);
    s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    s->setGeometry(x, y, 57, 22);
    return s;
  };
  auto check = [&](const char* name, const char* text, int x, int y) {
    auto* c = named(new QCheckBox(QString::fromUtf8(text), dialog), name);
    c->move(x, y);
    c->resize(c->sizeHint().width(), 17);
    return c;
  };

  ProfileEditorWidgets w;
  w.fieldsFrame = named(new QFrame(dialog), "fieldsFrame");
  w.fieldsFrame->setFrameShape(QFrame::StyledPanel);
  w.fieldsFrame->setFrameShadow(QFrame::Sunken);
  w.fieldsFrame->setGeometry(8, 8, 449, 417);

  w.nameLabel = label("nameLabel", "Profile - Game Name:", 16, 16);
  // The width given here is replaced when LayOutNameRow runs below.
  w.nameEdit = edit("nameEdit", 16, 32, 169);
  // A longer text set into the field is cut to 50 characters, and ShowForm then stores the cut
  // name back into the form, so the profile keeps what the field shows.
  w.nameEdit->setMaxLength(50);
  w.installedGamesButton =
      named(new QPushButton(QStringLiteral("Installed games…"), dialog), "installedGamesButton");
  w.installedGamesButton->setToolTip(
      QStringLiteral("Take the name, executable and screenshot folder of a game that Steam, "
                     "Lutris or Heroic has installed"));
  w.iconLabel = named(new QLabel(dialog), "iconLabel");
  w.iconLabel->setAttribute(Qt::WA_TranslucentBackground);
  LayOutNameRow(w);

  w.exeLabel = label("exeLabel", "Game's Executeable:", 16, 56);
  w.exeEdit = edit("exeEdit", 16, 72, 401);
  // The arrow sits inside the field's right end and stays hidden until ShowForm finds more than
  // one executable choice; ShowExecutableChoices refills the menu each time it opens.
  w.exeChoicesAction = w.exeEdit->addAction(DropDownArrow(w.exeEdit), QLineEdit::TrailingPosition);
  w.exeChoicesAction->setObjectName(QStringLiteral("exeChoicesAction"));
  w.exeChoicesAction->setToolTip(QStringLiteral("Other executables of this game"));
  w.exeChoicesAction->setVisible(false);
  w.exeChoicesMenu = named(new QMenu(w.exeEdit), "exeChoicesMenu");
  w.exeButton = dots("exeButton", "...", 422, 73);
  w.inputFormatLabel = label("inputFormatLabel", "Game Screenshots Format:", 16, 96);
  w.inputFormatBox = formats("inputFormatBox", 16, 112, 0, true);
  w.inputFolderLabel = label("inputFolderLabel", "Game Screenshots Folder:", 16, 136);
  w.inputFolderEdit = edit("inputFolderEdit", 16, 152, 401);
  w.inputFolderButton = dots("inputFolderButton", "...", 422, 153);
  w.outputFormatLabel = label("outputFormatLabel", "Convert Screenshots To Format:", 16, 176);
  w.outputFormatBox = formats("outputFormatBox", 16, 192, kJpgListIndex, false);
  w.qualityLabel =
      label("qualityLabel",
            "Jpeg Quality (Higher value = better quality but also greater filesize)", 16, 216);
  w.qualityBox = spin("qualityBox", 16, 232, kMaxQuality, 85);
  w.qualityBox->setToolTip(QStringLiteral(
      "JPEG and WebP quality. WebP at 100 is lossless: the very pixels of the screenshot."));
  w.resizeBox = check("resizeBox", "Resize images to ", 17, 262);
  w.widthBox = spin("widthBox", 120, 259, kMaxResizeWidth, 640);
  w.timesLabel = label("timesLabel", "X", 181, 264);
  w.heightBox = spin("heightBox", 192, 259, kMaxResizeHeight, 480);
  w.outputFolderLabel =
      label("outputFolderLabel",
            "Converted Screenshots Folder: (can be same as Game Screenshots Folder) ", 16, 288);
  w.outputFolderEdit = edit("outputFolderEdit", 16, 304, 401);
  w.outputFolderButton = dots("outputFolderButton", "...", 422, 305);
  w.useMaskBox = check("useMaskBox", "Use dir/filemask :", 16, 336);
  w.maskEdit = edit("maskEdit", 120, 334, 297);
  w.maskEdit->setMaxLength(75);
  w.maskEdit->setToolTip(
      QStringLiteral("Letters, spaces, % ( ) - _ and the folder separators \\ and / can be "
                     "typed; \\ and / both start a folder. Digits and other characters can be "
                     "pasted."));
  w.maskHelpButton = dots("maskHelpButton", "?", 422, 335);
  // Wider letters or a style with a larger box would run these captions under the fields
  // beside them: the fields make room, the mask field keeping its right edge.
  MakeRoomBeside(w.resizeBox, {w.widthBox, w.timesLabel, w.heightBox}, false);
  MakeRoomBeside(w.useMaskBox, {w.maskEdit}, true);
  w.exampleCaption = label("exampleCaption", "Example:", 32, 360);
  w.exampleLabel = named(new QLabel(dialog), "exampleLabel");
  // Its height is the name label's after adjustSize, one line of text, and 80 + 369 puts its right
  // edge on 449, kButtonsRight.
  w.exampleLabel->setGeometry(80, 360, 369, w.nameLabel->height());
  w.autoConvertBox =
      check("autoConvertBox", "Automaticly convert pictures when the game ends.", 16, 376);
  w.keepOriginalBox = check("keepOriginalBox", "Keep original file (screenshot)", 16, 392);
  w.steamNoteLabel = named(
      new QLabel(QStringLiteral("Steam keeps an index of these screenshots: deleting them breaks "
                                "its screenshot manager."),
                 dialog),
      "steamNoteLabel");
  w.steamNoteLabel->setWordWrap(true);
  // The note begins 12 pixels right of the keep-original box and stops at 445: with that box's
  // right at 200 it is placed at 212, 233 wide and 30 high, room for two wrapped lines. ShowForm
  // shows it when the form asks.
  w.steamNoteLabel->setGeometry(w.keepOriginalBox->geometry().right() + 12, 394,
                                kButtonsRight - w.keepOriginalBox->geometry().right() - 16, 30);
  w.steamNoteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  w.steamNoteLabel->hide();

  w.saveButton = named(new QPushButton(QStringLiteral("Save Profile"), dialog), "saveButton");
  w.saveButton->setGeometry(132, 434, 75, 25);
  // As the default button, Save takes Enter pressed in the fields; it stays disabled until
  // ShowForm finds the form ready to save.
  w.saveButton->setDefault(true);
  w.saveButton->setEnabled(false);
  w.cancelButton = named(new QPushButton(QStringLiteral("Cancel"), dialog), "cancelButton");
  w.cancelButton->setGeometry(259, 434, 75, 25);

  QWidget* order[] = {w.nameEdit,          w.installedGamesButton,
                      w.exeEdit,           w.exeButton,
                      w.inputFormatBox,    w.inputFolderEdit,
                      w.inputFolderButton, w.outputFormatBox,
                      w.qualityBox,        w.resizeBox,
                      w.widthBox,          w.heightBox,
                      w.outputFolderEdit,  w.outputFolderButton,
                      w.useMaskBox,        w.maskEdit,
                      w.maskHelpButton,    w.autoConvertBox,
                      w.keepOriginalBox,   w.saveButton,
                      w.cancelButton};
  // Chaining each adjacent pair with setTabOrder makes Tab visit the 21 widgets in this order, 20
  // calls in all; the labels, the icon and the frame are left out.
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  return w;
}

}  // namespace kestrello
