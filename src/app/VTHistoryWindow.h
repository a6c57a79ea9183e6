// The History window: the picture's undo steps by name, oldest first, the
// one shown marked. Choosing a step goes there, as many undos or redos as
// it takes.
#pragma once
#include <QWidget>

class QListWidget;
class QListWidgetItem;

namespace vt {

class VTCanvas;

class VTHistoryWindow : public QWidget {
  Q_OBJECT
 public:
  explicit VTHistoryWindow(VTCanvas& canvas, QWidget* parent = nullptr);

  // Rebuilds the list from the document's history.
  void refresh();
  QListWidget* list() const { return mList; }
  // The text a step's row shows ("Fill"); the first step of a picture that
  // has none is called after how it came.
  static QString rowText(const QString& stepName, int index);

 private:
  void goTo(QListWidgetItem* item);

  VTCanvas& mCanvas;
  QListWidget* mList;
};

}  // namespace vt
