/*
 * Shows the image library folder as a table and turns button presses and drops into changes of
 * that folder. The entry actions work on disk first and then call reloadTableData, so rows are
 * rebuilt from the folder and not patched. Each reload starts a worker thread that spreads the
 * thumbnails over the shared pool, and results come back as queued calls on the GUI thread, tagged
 * with a generation number. That worker has to be joined before a new one starts, before the model
 * dies and before the application is torn down. Opening an entry goes out as a notification, and
 * another notification coming in refreshes the table.
 */
#include "panels/VTFileManager.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QDir>
#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "panels/Aliases.h"
#include "panels/WindowFrames.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "panels/Thumbnails.h"
#include "platform/WorkerPool.h"
#include "platform/codecs/PictureKindLists.h"

namespace vt {

// ---- the table model ----

namespace {
// The models alive, so that their workers stop while the application and
// the worker pool they use are still whole (the library window lives until
// the process ends).
std::vector<LibraryTableModel*>& liveModels() {
  static std::vector<LibraryTableModel*> models;
  return models;
}
}  // namespace

LibraryTableModel::LibraryTableModel(QObject* parent) : QAbstractTableModel(parent) {
  // The static makes the registration happen once, however many models are built.
  static const bool registered = [] {
    // Qt runs post routines while the application object is being destroyed, which is the last
    // moment the workers can be joined with it still there.
    qAddPostRoutine(&LibraryTableModel::stopEveryThumbnailWorker);
    return true;
  }();
  (void)registered;
  liveModels().push_back(this);
}

LibraryTableModel::~LibraryTableModel() {
  // Destroying a std::thread that is still joinable ends the program, so the worker is joined
  // before the members go.
  stopThumbnails();
  // Leaving the list keeps stopEveryThumbnailWorker from reaching a dead model.
  std::erase(liveModels(), this);
}

// The models stay in the list and alive; a destructor that runs later stops its worker again,
// which then does nothing.
void LibraryTableModel::stopEveryThumbnailWorker() {
  for (LibraryTableModel* model : liveModels()) model->stopThumbnails();
}

void LibraryTableModel::reload(const QString& folder) {
  // This comes first because startThumbnails assigns a new std::thread, and assigning over a
  // joinable one ends the program.
  stopThumbnails();
  beginResetModel();
  mRows.clear();
  for (const QString& name : libraryEntries(folder)) mRows.push_back(libraryRow(folder, name));
  // One null pixmap per row, so that both vectors share their indexes.
  mThumbnails.assign(mRows.size(), QPixmap());
  // Results the old worker had already queued outlive its join and arrive after this reset; the
  // new number is what tells them apart.
  ++mGeneration;
  endResetModel();
  startThumbnails();
}

// One worker thread hands the pictures to the shared pool and posts each
// thumbnail back to the GUI thread, which alone touches the model.
void LibraryTableModel::startThumbnails() {
  QStringList pictures;
  // An alias is read through its target, a plain file through its own path. The list keeps the
  // order of mRows, so index i in the worker is the row number.
  for (const LibraryRow& row : mRows) pictures << (row.target.isEmpty() ? row.entryPath : row.target);
  // Every row is counted, whether or not a thumbnail can be made of it; thumbnailReady counts each
  // one down.
  mThumbnailsPending = int(pictures.size());
  if (pictures.isEmpty()) return;
  // Each worker gets a flag of its own, shared with the model. Cancelling one listing therefore
  // cannot be undone by the start of the next.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  mThumbnailsCancelled = cancelled;
  // Copied here on the GUI thread, so the worker doesn't read a member that reload changes.
  const int generation = mGeneration;
  QPointer<LibraryTableModel> model(this);
  mThumbnailWorker = std::thread([pictures, cancelled, generation, model] {
    // The references taken here are to the outer lambda's own copies, not to members of the model.
    WorkerPool::shared().forEach(int(pictures.size()), [&](int i) {
      // Tested before the costly step to skip pictures not yet begun, and again after it so that a
      // cancelled result is not posted.
      if (*cancelled) return;
      const QImage image = thumbnails::thumbnailFor(pictures[i]);
      if (*cancelled) return;
      QMetaObject::invokeMethod(
          model.data(), [model, generation, i, image] {
            if (model) model->thumbnailReady(generation, i, image);
          },
          Qt::QueuedConnection);
    });
  });
}

// Raises the flag before joining, so the wait covers only the pictures already in work. The
// workers post without waiting for an answer; a blocking call to the GUI thread would deadlock
// against this join. Calling it with no worker running is harmless.
void LibraryTableModel::stopThumbnails() {
  if (mThumbnailsCancelled) *mThumbnailsCancelled = true;
  if (mThumbnailWorker.joinable()) mThumbnailWorker.join();
  mThumbnailsCancelled.reset();
  // With nothing pending, thumbnailsDone() is true after a stop as well.
  mThumbnailsPending = 0;
}

void LibraryTableModel::thumbnailReady(int generation, int row, const QImage& image) {
  if (generation != mGeneration || row < 0 || row >= int(mThumbnails.size())) return;  // an older listing's
  // Counted before the null test, so a picture that gives no thumbnail still counts as looked for.
  --mThumbnailsPending;
  if (image.isNull()) return;
  mThumbnails[row] = QPixmap::fromImage(image);
  emit dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole});
}

// Returns null for a row outside the list, including the -1 that selectedRow gives for no
// selection. The pointer holds only until the next reload, which clears mRows.
const LibraryRow* LibraryTableModel::rowAt(int row) const {
  return row >= 0 && row < static_cast<int>(mRows.size()) ? &mRows[row] : nullptr;
}

int LibraryTableModel::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(mRows.size());
}

int LibraryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(libraryColumns().size());
}

QVariant LibraryTableModel::data(const QModelIndex& index, int role) const {
  // An invalid index has column -1 and fails the column test before its row is used to index the
  // vector.
  if (role == Qt::DecorationRole && index.column() == 0 && index.row() < int(mThumbnails.size()) &&
      !mThumbnails[index.row()].isNull())
    return mThumbnails[index.row()];
  const LibraryRow* row = rowAt(index.row());
  // The tooltip repeats the cell's text, which helps where a column is too narrow for it.
  if (!row || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  return libraryColumnText(*row, libraryColumns().value(index.column()));
}

QVariant LibraryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Looked up by the same column number that data() uses on libraryColumns(), so both lists must
  // keep one order.
  static const QStringList titles = {"Name", "Kind", "Size", "Dimensions", "Modified", "Path"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return titles.value(section);
}

// ---- drops ----

namespace {

// Prefers a link, then a copy. A source offering copy and move gets copy; one offering only move
// is refused.
Qt::DropAction safeDropAction(Qt::DropActions possible) {
  if (possible & Qt::LinkAction) return Qt::LinkAction;
  if (possible & Qt::CopyAction) return Qt::CopyAction;
  return Qt::IgnoreAction;
}

QStringList localFiles(const QMimeData* mime) {
  QStringList paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

// Sets the action itself before accepting, because the action the source proposes may be a move.
// Returns whether the event was taken.
template <class Event>
bool offerDrop(Event* event) {
  const Qt::DropAction action = safeDropAction(event->possibleActions());
  if (!event->mimeData()->hasUrls() || action == Qt::IgnoreAction) {
    event->ignore();
    return false;
  }
  event->setDropAction(action);
  event->accept();
  return true;
}

}  // namespace

// The item view's own handlers would ask the model whether the cell under the pointer takes drops;
// these overrides leave the cells out of it.
void LibraryTableView::dragEnterEvent(QDragEnterEvent* event) { offerDrop(event); }
void LibraryTableView::dragMoveEvent(QDragMoveEvent* event) { offerDrop(event); }

void LibraryTableView::dropEvent(QDropEvent* event) {
  if (!offerDrop(event)) return;
  // offerDrop has already accepted the event, so a missing handler or a refused list has to take
  // that back.
  if (!onDrop || !onDrop(localFiles(event->mimeData()))) event->ignore();
}

// ---- the window ----

VTFileManager& VTFileManager::sharedFileManager() {
  // Kept for the life of the process, as the window keeps its place and state.
  static VTFileManager* shared = new VTFileManager;
  return *shared;
}

VTFileManager::VTFileManager() : QWidget(nullptr, Qt::Window) {
  setWindowTitle("Image Library");
  mModel = new LibraryTableModel(this);
  mTableView = new LibraryTableView(this);
  mTableView->setModel(mModel);
  mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
  mTableView->setSelectionMode(QAbstractItemView::SingleSelection);
  mTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  mTableView->setAcceptDrops(true);
  mTableView->viewport()->setAcceptDrops(true);  // drops land on the viewport
  mTableView->verticalHeader()->hide();
  mTableView->setIconSize(QSize(48, 48));
  mTableView->verticalHeader()->setDefaultSectionSize(52);
  mTableView->horizontalHeader()->setStretchLastSection(true);
  // The name beside its thumbnail: room for both.
  mTableView->horizontalHeader()->resizeSection(
      0, mTableView->iconSize().width() + mTableView->fontMetrics().horizontalAdvance("a long picture name.jpeg"));
  mTableView->onDrop = [this](const QStringList& paths) { return acceptDrop(paths); };
  connect(mTableView, &QAbstractItemView::doubleClicked, this, &VTFileManager::doubleClick);

  auto* buttons = new QHBoxLayout;
  auto addButton = [&](const QString& title, void (VTFileManager::*action)()) {
    auto* button = new QPushButton(title, this);
    connect(button, &QPushButton::clicked, this, action);
    buttons->addWidget(button);
  };
  addButton("Add…", &VTFileManager::add);
  addButton("Open", &VTFileManager::open);
  addButton("Rename…", &VTFileManager::rename);
  addButton("Delete", &VTFileManager::deleteEntry);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mTableView);
  layout->addLayout(buttons);
  resize(760, 420);
  autosaveFrame(this, "FileManager");

  // Registered under this window's address, which the destructor uses to remove it; the callback
  // holds a bare pointer to the window.
  NotificationCenter::defaultCenter().addObserver(this, "ReloadTableDataNotif",
                                                  [this](const Notification&) { reloadTableData(); });
  reloadTableData();
}

VTFileManager::~VTFileManager() { NotificationCenter::defaultCenter().removeObserver(this); }

void VTFileManager::showWindow() {
  // The folder may have changed while the window was hidden.
  reloadTableData();
  show();
  raise();
  activateWindow();
}

void VTFileManager::reloadTableData() { mModel->reload(paths::imageLibraryFolder()); }

int VTFileManager::selectedRow() const {
  const QModelIndexList rows = mTableView->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// Returns the name by value, so it stays good after a reload has replaced the rows. It is empty
// when nothing is selected.
QString VTFileManager::selectedEntry() const {
  const LibraryRow* row = mModel->rowAt(selectedRow());
  return row ? row->entryName : QString();
}

void VTFileManager::add() {
  FilePanelRequest request;
  request.title = "Add to Image Library";
  request.startFolder = paths::picturesFolder();
  request.extensions = codecs::readableExtensionList();
  if (const auto chosen = Ui::current().openPanel(request)) addAliases({*chosen});
}

bool VTFileManager::acceptDrop(const QStringList& paths) {
  // A mixed drop is taken for the files that pass; the others are left out without a message.
  const QStringList kept = droppableFiles(paths);
  if (kept.isEmpty()) return false;
  addAliases(kept);
  return true;
}

void VTFileManager::addAliases(const QStringList& paths) {
  const QString folder = paths::imageLibraryFolder();
  QStringList refused;
  for (const QString& path : paths) {
    const QString name = QFileInfo(path).fileName();
    // A refused file doesn't stop the rest; the names are gathered for a single alert.
    if (!makeAlias(path, folder, name)) refused << name;
  }
  reloadTableData();
  // A second look a moment later also catches what lands in the folder just
  // after the aliases.
  QTimer::singleShot(1000, this, [this] { reloadTableData(); });
  // The separator closes one quotation and opens the next, so a.jpg and b.jpg read “a.jpg”,
  // “b.jpg”.
  if (!refused.isEmpty())
    Ui::current().alert(AlertKind::Critical, "Some pictures could not be added to the library.",
                        "The library already holds an entry named \u201C" + refused.join("\u201D, \u201C") + "\u201D.");
}

void VTFileManager::open() {
  const QString entry = selectedEntry();
  if (entry.isEmpty()) return;
  const QString path = paths::imageLibraryFolder() + "/" + entry;
  const QString target = resolveAlias(path);
  // When no target is resolved, the entry's own path is sent.
  NotificationCenter::defaultCenter().post("OpenFileNotif", target.isEmpty() ? path : target);
}

void VTFileManager::doubleClick() { open(); }

void VTFileManager::deleteEntry() {
  const QString entry = selectedEntry();
  if (entry.isEmpty()) return;
  Alert question{QString("Do you want to move \u201C%1\u201D to the trash?").arg(entry),
                 "You can take it back from the trash.", {"Move to Trash", "Cancel"}};
  question.defaultButton = 1;  // Return keeps the file
  question.kind = AlertKind::Warning;
  // The answer is the button's index: only 0, Move to Trash, goes on.
  if (Ui::current().alert(question) != 0) return;
  // Into the desktop's trash, where it can be restored. A link goes there
  // itself, never the picture it refers to.
  const QString path = paths::imageLibraryFolder() + "/" + entry;
  // The trash lives in the data folder, which a new account may not have yet.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  QFile file(path);
  if (!file.moveToTrash())
    Ui::current().alert(AlertKind::Critical, QString("\u201C%1\u201D could not be moved to the trash.").arg(entry),
                        file.errorString());
  // Done after a failure too, so the table shows what the folder really holds.
  reloadTableData();
}

void VTFileManager::rename() {
  const QString entry = selectedEntry();
  if (entry.isEmpty()) {
    Ui::current().alert(AlertKind::Warning, "Select a file to rename.");
    return;
  }
  QDialog window(this);
  window.setWindowTitle("Rename");
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel("New name:", &window));
  auto* field = new QLineEdit(entry, &window);
  field->setObjectName("mRename_Name_Field");
  field->setMinimumWidth(300);
  field->selectAll();
  layout->addWidget(field);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
  // A refused name leaves the dialog open with the typed text in place. Capturing locals by
  // reference works because exec() below keeps this function running as long as the dialog.
  connect(box, &QDialogButtonBox::accepted, &window, [&] {
    if (renameEntry(entry, field->text())) window.accept();
  });
  connect(box, &QDialogButtonBox::rejected, &window, &QDialog::reject);
  layout->addWidget(box);
  window.exec();
}

bool VTFileManager::renameEntry(const QString& entryName, const QString& typedName) {
  Ui& ui = Ui::current();
  if (typedName.isEmpty()) {
    ui.alert(AlertKind::Warning, "Enter a valid new name.");
    return false;
  }
  const QString folder = paths::imageLibraryFolder();
  const QString newPath = renamedEntryPath(folder, entryName, typedName);
  if (newPath.isEmpty()) {
    ui.alert(AlertKind::Warning, "Enter a valid new name.", "The name cannot contain \u201C/\u201D or be \u201C.\u201D or \u201C..\u201D.");
    return false;
  }
  const QString oldPath = folder + "/" + entryName;
  // An unchanged name skips the call, since RENAME_NOREPLACE would report the entry's own name as
  // taken. It still counts as success and closes the dialog.
  if (newPath != oldPath) {
    // renameat2 refuses to replace another entry, even one that appears meanwhile.
    const QByteArray from = paths::encodeName(oldPath), to = paths::encodeName(newPath);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
      // Saved at once, because building the alert's texts may overwrite errno.
      const int error = errno;
      if (error == EEXIST)
        ui.alert(AlertKind::Warning, "Enter a valid new name.",
                 "The library already holds a file named \u201C" + QFileInfo(newPath).fileName() + "\u201D.");
      else
        ui.alert(AlertKind::Critical, "The file could not be renamed.", QString::fromLocal8Bit(std::strerror(error)));
      return false;
    }
  }
  reloadTableData();
  return true;
}

}  // namespace vt
