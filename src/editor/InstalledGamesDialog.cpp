/*
 * Shows the games a finder function reports, found on a worker thread, in a filterable two-column
 * list, and emits the one chosen. OpenAndSearch clears the previous result and starts
 * QtConcurrent::run unless a search is running; the QFutureWatcher hands its result to ShowFound
 * on the dialog's thread. Rows go into a QStandardItemModel behind a QSortFilterProxyModel. Each
 * name item stores its index in games_, which ChooseCurrent reads back whatever the filter hides.
 */
#include "editor/InstalledGamesDialog.h"

#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrello {
namespace {

// Role carrying a row's index into games_, set only on the name column.
constexpr int kGameIndexRole = Qt::UserRole + 1;
// After the name of a game that has a profile already.
const QString kHasProfile = QStringLiteral(" (has a profile)");

// fromStdString reads the text as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// What the list's tool tip says of a game: where it is and what would be filled in.
QString GameDetails(const FoundGame& game) {
  // Each present detail gives one line; only the first executable and first screenshot folder are
  // shown, and a game with none gets an empty tool tip.
  QStringList lines;
  if (!game.install_folder.empty()) lines << QStringLiteral("Folder: ") + Q(game.install_folder);
  if (!game.executables.empty())
    lines << QStringLiteral("Executable: ") + Q(game.executables.front());
  if (!game.screenshot_folders.empty()) {
    lines << QStringLiteral("Screenshots: ") + Q(game.screenshot_folders.front().path);
  } else if (!game.future_screenshot_folder.path.empty()) {
    lines << QStringLiteral("Screenshots: ") + Q(game.future_screenshot_folder.path) +
                 QStringLiteral(" (made at the first screenshot)");
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString LauncherTitle(Launcher launcher) {
  switch (launcher) {
    case Launcher::kSteam: return QStringLiteral("Steam");
    case Launcher::kLutris: return QStringLiteral("Lutris");
    case Launcher::kHeroic: return QStringLiteral("Heroic");
  }
  // Reached only for a value outside the enum, giving an empty title.
  return QString();
}

InstalledGamesDialog::InstalledGamesDialog(QWidget* parent) : QDialog(parent) {
  BuildControls();
  // The watcher emits finished on the dialog's thread, so ShowFound touches the widgets there.
  connect(&watcher_, &QFutureWatcher<Search>::finished, this,
          [this] { ShowFound(watcher_.result()); });
}

// A search still under way finishes on its worker; its result is dropped with the watcher.
InstalledGamesDialog::~InstalledGamesDialog() = default;

void InstalledGamesDialog::BuildControls() {
  setObjectName(QStringLiteral("installedGames"));
  setWindowTitle(QStringLiteral("Installed Games"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Window-modal: only the parent window is blocked, and open() returns at once.
  setWindowModality(Qt::WindowModal);

  filterEdit_ = new QLineEdit(this);
  filterEdit_->setObjectName(QStringLiteral("filterEdit"));
  filterEdit_->setPlaceholderText(QStringLiteral("Type to filter by name or launcher"));
  filterEdit_->setClearButtonEnabled(true);
  // Key presses in the filter pass through eventFilter first.
  filterEdit_->installEventFilter(this);

  model_ = new QStandardItemModel(0, 2, this);
  model_->setHorizontalHeaderLabels({QStringLiteral("Game"), QStringLiteral("Launcher")});
  filter_ = new QSortFilterProxyModel(this);
  filter_->setSourceModel(model_);
  filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  filter_->setFilterKeyColumn(-1);  // name or launcher

  gamesView_ = new QTreeView(this);
  gamesView_->setObjectName(QStringLiteral("gamesView"));
  gamesView_->setModel(filter_);
  gamesView_->setRootIsDecorated(false);
  gamesView_->setUniformRowHeights(true);
  gamesView_->setAllColumnsShowFocus(true);
  gamesView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gamesView_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The name column takes the spare width; the launcher column is as wide as its longest entry.
  gamesView_->header()->setStretchLastSection(false);
  gamesView_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  gamesView_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("statusLabel"));
  statusLabel_->setWordWrap(true);
  errorsLabel_ = new QLabel(this);
  errorsLabel_->setObjectName(QStringLiteral("errorsLabel"));
  errorsLabel_->setWordWrap(true);
  // Plain text, so file names and reasons are shown literally; selectable so they can be copied.
  errorsLabel_->setTextFormat(Qt::PlainText);
  errorsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorsLabel_->hide();

  auto* buttons = new QDialogButtonBox(this);
  chooseButton_ = buttons->addButton(QStringLiteral("Choose"), QDialogButtonBox::AcceptRole);
  chooseButton_->setObjectName(QStringLiteral("chooseButton"));
  chooseButton_->setDefault(true);
  cancelButton_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(filterEdit_);
  layout->addWidget(gamesView_, 1);
  layout->addWidget(statusLabel_);
  layout->addWidget(errorsLabel_);
  layout->addWidget(buttons);
  resize(440, 380);

  connect(filterEdit_, &QLineEdit::textChanged, this, &InstalledGamesDialog::FilterChanged);
  connect(gamesView_, &QAbstractItemView::doubleClicked, this, [this] { ChooseCurrent(); });
  // Choose is enabled only while the list has a current row.
  connect(gamesView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { chooseButton_->setEnabled(gamesView_->currentIndex().isValid()); });
  // Enter in the filter or the list presses Choose, the default button.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { ChooseCurrent(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void InstalledGamesDialog::OpenAndSearch() {
  // Clearing the filter also runs FilterChanged through textChanged when it held text.
  filterEdit_->clear();
  filterEdit_->setFocus();
  // A search still running is left to finish; reopening meanwhile only resets the filter and shows
  // the dialog.
  if (!Searching()) {
    games_.clear();
    failure_.clear();
    model_->removeRows(0, model_->rowCount());
    errorsLabel_->clear();
    errorsLabel_->hide();
    searching_ = true;
    // The finder is copied into the task, so the worker never reads the dialog's member.
    GameFinderFunction finder = finder_;
    watcher_.setFuture(QtConcurrent::run([finder = std::move(finder)] {
      Search search;
      // Any exception becomes failure text inside the task, so the watcher always receives a
      // Search.
      try {
        if (finder) search.found = finder();
      } catch (const std::exception& e) {
        search.failure = e.what();
      } catch (...) {
        search.failure = "unknown error";
      }
      return search;
    }));
  }
  chooseButton_->setEnabled(false);
  UpdateStatus();
  open();
}

bool InstalledGamesDialog::Searching() const { return searching_; }

QString InstalledGamesDialog::StatusText() const { return statusLabel_->text(); }

QString InstalledGamesDialog::ErrorsText() const { return errorsLabel_->text(); }

void InstalledGamesDialog::ShowFound(Search search) {
  searching_ = false;
  // The model was emptied by OpenAndSearch, so rows are appended to an empty list.
  games_ = std::move(search.found.games);
  failure_ = Q(search.failure);
  for (std::size_t i = 0; i < games_.size(); ++i) {
    const FoundGame& game = games_[i];
    // Without a hasProfile_ function no game is marked.
    const bool hasProfile = hasProfile_ && hasProfile_(game);
    auto* name = new QStandardItem(Q(game.name) + (hasProfile ? kHasProfile : QString()));
    // The index in games_ is stored on the item, because proxy rows shift with every filter.
    name->setData(static_cast<int>(i), kGameIndexRole);
    auto* launcher = new QStandardItem(LauncherTitle(game.launcher));
    const QString details = GameDetails(game);
    name->setToolTip(details);
    launcher->setToolTip(details);
    model_->appendRow({name, launcher});
  }
  QStringList errors;
  for (const GameSourceError& error : search.found.errors) {
    // Each source error is one line: launcher, file and reason.
    errors << LauncherTitle(error.launcher) + QStringLiteral(": ") + Q(error.file) +
                  QStringLiteral(" could not be read: ") + Q(error.reason);
  }
  errorsLabel_->setText(errors.join(QLatin1Char('\n')));
  errorsLabel_->setVisible(!errors.isEmpty());
  SelectFirstIfNone();
  UpdateStatus();
}

void InstalledGamesDialog::FilterChanged(const QString& text) {
  filter_->setFilterFixedString(text);
  SelectFirstIfNone();
  UpdateStatus();
}

// A choice is always one Enter away while anything is listed.
void InstalledGamesDialog::SelectFirstIfNone() {
  // Filtering may drop the current row, leaving no current index; the first visible row then
  // becomes current.
  if (!gamesView_->currentIndex().isValid() && filter_->rowCount() > 0)
    gamesView_->setCurrentIndex(filter_->index(0, 0));
  chooseButton_->setEnabled(gamesView_->currentIndex().isValid());
}

void InstalledGamesDialog::UpdateStatus() {
  QString status;
  // The first case that holds wins: searching, failure, nothing found, nothing matching; otherwise
  // the label is hidden. Example: three games and the filter "xyz" matching none show No installed
  // game matches "xyz".
  if (Searching()) {
    status = QStringLiteral("Looking for installed games…");
  } else if (!failure_.isEmpty()) {
    status = QStringLiteral("The installed games could not be looked for: ") + failure_;
  } else if (games_.empty()) {
    status = QStringLiteral("No games of Steam, Lutris or Heroic were found.");
  } else if (filter_->rowCount() == 0) {
    status = QStringLiteral("No installed game matches \"%1\".").arg(filterEdit_->text());
  }
  statusLabel_->setText(status);
  statusLabel_->setVisible(!status.isEmpty());
}

void InstalledGamesDialog::ChooseCurrent() {
  const QModelIndex current = gamesView_->currentIndex();
  if (!current.isValid()) return;
  // The current index is of the proxy; its row, column 0, carries the stored index.
  const int i = filter_->index(current.row(), 0).data(kGameIndexRole).toInt();
  // A copy, so the emitted game does not depend on games_ whatever accept()'s handlers do.
  const FoundGame game = games_.at(static_cast<std::size_t>(i));
  // The dialog is closed before GameChosen's receivers run.
  accept();
  emit GameChosen(game);
}

bool InstalledGamesDialog::eventFilter(QObject* watched, QEvent* event) {
  // Up and down in the filter move through the list, so the keyboard never leaves it.
  if (watched == filterEdit_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      // The view handles the key at once; returning true keeps the line edit from handling it too.
      case Qt::Key_PageDown: QCoreApplication::sendEvent(gamesView_, event); return true;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kestrello
