// The text panel: one line of text in a chosen family, size, bold and italic.
// While it is open every change rebuilds the text's glyph outlines at the
// clicked point as the canvas's selection; OK keeps it, Cancel drops it.
#pragma once
#include <QColor>
#include <QDialog>

#include "platform/Path.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QToolButton;

namespace vt {

class VTTextEditor : public QDialog {
  Q_OBJECT
 public:
  // The one panel, made on first use.
  static VTTextEditor& sharedInstance();
  ~VTTextEditor() override;

  // The size shared by every use of the panel; 36 when it is made.
  void setFontSize(int size);
  int fontSize() const;

  void showWindow();  // shows the panel and brings preview and outline up to date
  void run();         // modal until OK or Cancel
  void ok();
  void cancel();
  bool isValid() const { return valid; }

  // Action of every control: tag kSizePlusTag or kSizeMinusTag steps the size.
  // Updates the preview and posts "TextEditorNotif".
  void set(int tag = 0);

  // The glyph outlines of the preview's text with its baseline starting at
  // point, y up.
  Path textPathAtPoint(PointF point) const;

  QTextEdit* textView = nullptr;
  QLineEdit* textEditor = nullptr;
  QComboBox* fontPopUp = nullptr;
  QPushButton* sizePlus = nullptr;
  QPushButton* sizeMinus = nullptr;
  QLineEdit* sizeField = nullptr;
  QCheckBox* bold = nullptr;
  QCheckBox* italic = nullptr;
  QPushButton* fontColor = nullptr;
  // On OK, the outline is also filled in the colour (one undo step); on at first.
  QCheckBox* fillWithColor = nullptr;
  QToolButton* alignLeft = nullptr;
  QToolButton* alignCenter = nullptr;
  QToolButton* alignRight = nullptr;
  QToolButton* alignJustify = nullptr;

  QColor color() const { return mColor; }
  void setColor(const QColor& color);

 protected:
  // Closing the panel by its title bar or Escape is a Cancel.
  void reject() override;

 private:
  VTTextEditor();
  void fillFontPopUp();
  void chooseColor();
  QFont currentFont() const;

  bool valid = false;
  QColor mColor = Qt::black;
};

}  // namespace vt
