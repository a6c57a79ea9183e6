// The image library window: lists the library folder (saved pictures and
// aliases to pictures elsewhere), adds aliases by the Add button or a drop,
// opens, renames and deletes entries.
#pragma once
#include <QPixmap>
#include <atomic>
#include <memory>
#include <thread>
#include <QAbstractTableModel>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <vector>

#include "panels/LibraryListing.h"

namespace vt {

// The table's rows, rebuilt from the folder on every reload.
class LibraryTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit LibraryTableModel(QObject* parent = nullptr);
  ~LibraryTableModel() override;

  // Lists the folder again; the thumbnails of its pictures come in one by
  // one from worker threads (the shared cache first) and show in the Name column.
  void reload(const QString& folder);
  // Whether every row's thumbnail has been looked for.
  bool thumbnailsDone() const { return mThumbnailsPending == 0; }
  const LibraryRow* rowAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void startThumbnails();
  void stopThumbnails();
  static void stopEveryThumbnailWorker();  // before the application goes away
  void thumbnailReady(int generation, int row, const QImage& image);

  std::vector<LibraryRow> mRows;
  std::vector<QPixmap> mThumbnails;  // per row; null until made
  int mGeneration = 0;               // which listing the worker works for
  int mThumbnailsPending = 0;
  std::thread mThumbnailWorker;
  std::shared_ptr<std::atomic<bool>> mThumbnailsCancelled;
};

// The table takes files dropped anywhere on it as one drop on the whole
// table. It answers with a link or copy action, never a move, so the program
// the files came from never deletes them.
class LibraryTableView : public QTableView {
  Q_OBJECT
 public:
  using QTableView::QTableView;
  std::function<bool(const QStringList& paths)> onDrop;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class VTFileManager : public QWidget {
  Q_OBJECT
 public:
  // The one library window, made on first use.
  static VTFileManager& sharedFileManager();
  ~VTFileManager() override;

  void showWindow();
  void reloadTableData();

  // The buttons and the table's double-click.
  void add();
  void open();
  void doubleClick();
  void deleteEntry();  // the Delete button ("delete" is taken by C++)
  void rename();

  // Adds the files of a drop; false when none is a "tiff" or "jpg" file.
  bool acceptDrop(const QStringList& paths);
  // Checks and applies a typed name; false while the rename window stays open.
  bool renameEntry(const QString& entryName, const QString& typedName);

  LibraryTableView* mTableView = nullptr;
  LibraryTableModel* model() const { return mModel; }
  // The row selected in the table, or -1.
  int selectedRow() const;

 private:
  VTFileManager();
  void addAliases(const QStringList& paths);
  QString selectedEntry() const;

  LibraryTableModel* mModel = nullptr;
};

}  // namespace vt
