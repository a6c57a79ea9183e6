/*
 * Lets the user type one line of text and choose its look, and turns the result into glyph
 * outlines. The user's changes to text, font, size, colour or alignment run through set(), which
 * updates the read-only preview and then posts "TextEditorNotif"; textPathAtPoint() builds the
 * outlines from that preview's text and the same font. showWindow() makes one such pass itself,
 * run() blocks until the dialog ends, and isValid() then tells whether it ended with OK. The font
 * size lives in a file-level variable, not in the size field, which only displays it.
 */
#include "panels/VTTextEditor.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "panels/GlyphOutlines.h"
#include "platform/Keyboard.h"
#include "platform/NotificationCenter.h"

namespace vt {

namespace {
// One size for every use of the panel, as the canvas sets it before each use.
int gFontSize = 36;
}  // namespace

VTTextEditor& VTTextEditor::sharedInstance() {
  // Held by a pointer that is not deleted here, so no static destructor touches the widget after
  // the application object is gone.
  static VTTextEditor* shared = new VTTextEditor;
  return *shared;
}

VTTextEditor::VTTextEditor() : QDialog(nullptr) {
  setWindowTitle("Text");
  // Modal from the moment it is shown, before run() starts its loop.
  setWindowModality(Qt::ApplicationModal);
  gFontSize = 36;

  textEditor = new QLineEdit(this);
  textEditor->setPlaceholderText("Type the text here");
  textView = new QTextEdit(this);
  textView->setReadOnly(true);
  textView->setMinimumHeight(90);
  fontPopUp = new QComboBox(this);
  sizeMinus = new QPushButton("\u2212", this);
  sizePlus = new QPushButton("+", this);
  sizeField = new QLineEdit(this);
  sizeField->setReadOnly(true);
  sizeField->setMaximumWidth(60);
  sizeField->setToolTip("Shift with + or \u2212 changes the size by 10");
  bold = new QCheckBox("Bold", this);
  italic = new QCheckBox("Italic", this);
  fontColor = new QPushButton(this);
  fontColor->setToolTip("Colour of the text");
  // Writes to the fontColor button, so that button has to exist by now.
  setColor(mColor);
  fillWithColor = new QCheckBox("Fill with the colour", this);
  // This box is not connected to set(), because it alters neither the preview nor the outlines.
  fillWithColor->setChecked(true);
  fillWithColor->setToolTip("On: OK paints the letters in the colour; off: they are only selected");

  auto* alignments = new QHBoxLayout;
  auto alignButton = [&](const QString& title) {
    auto* button = new QToolButton(this);
    button->setText(title);
    button->setCheckable(true);
    alignments->addWidget(button);
    connect(button, &QToolButton::toggled, this, [this] { set(); });
    return button;
  };
  alignLeft = alignButton("Left");
  alignCenter = alignButton("Centre");
  alignRight = alignButton("Right");
  alignJustify = alignButton("Justify");
  alignments->addStretch();

  auto* controls = new QGridLayout;
  controls->addWidget(new QLabel("Font:", this), 0, 0);
  controls->addWidget(fontPopUp, 0, 1, 1, 4);
  controls->addWidget(new QLabel("Size:", this), 1, 0);
  controls->addWidget(sizeMinus, 1, 1);
  controls->addWidget(sizeField, 1, 2);
  controls->addWidget(sizePlus, 1, 3);
  controls->addWidget(new QLabel("Style:", this), 2, 0);
  controls->addWidget(bold, 2, 1);
  controls->addWidget(italic, 2, 2);
  controls->addWidget(fontColor, 2, 3);
  controls->addWidget(fillWithColor, 2, 4);
  controls->addWidget(new QLabel("Align:", this), 3, 0);
  controls->addLayout(alignments, 3, 1, 1, 4);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(textEditor);
  layout->addLayout(controls);
  layout->addWidget(textView);
  layout->addWidget(buttons);

  // The lambdas drop the signals' own arguments. Connected directly, the bool of toggled or
  // clicked, or the index of the pop-up, would arrive in set() as its tag.
  connect(textEditor, &QLineEdit::textChanged, this, [this] { set(); });
  connect(fontPopUp, &QComboBox::currentIndexChanged, this, [this] { set(); });
  connect(sizePlus, &QPushButton::clicked, this, [this] { set(kSizePlusTag); });
  connect(sizeMinus, &QPushButton::clicked, this, [this] { set(kSizeMinusTag); });
  connect(bold, &QCheckBox::toggled, this, [this] { set(); });
  connect(italic, &QCheckBox::toggled, this, [this] { set(); });
  connect(fontColor, &QPushButton::clicked, this, &VTTextEditor::chooseColor);
  connect(buttons, &QDialogButtonBox::accepted, this, &VTTextEditor::ok);
  connect(buttons, &QDialogButtonBox::rejected, this, &VTTextEditor::cancel);

  // Filled before the observers listen, so building the list posts nothing.
  const QSignalBlocker quiet(fontPopUp);
  // The pop-up's signal is already connected to set(), so it is the blocker, in force until the
  // constructor returns, that keeps addItems() and setCurrentIndex() from posting.
  fillFontPopUp();
  // Stores and shows the size without calling set(), so the preview and the outlines pick it up at
  // the next set(), such as the one in showWindow().
  NotificationCenter::defaultCenter().addObserver(this, "FontSizeNotif", [this](const Notification& n) {
    setFontSize(n.userInfo.value("fontSize").toString().toInt());
  });
}

// The observer's lambda holds this pointer, so it must be removed before the panel goes.
VTTextEditor::~VTTextEditor() { NotificationCenter::defaultCenter().removeObserver(this); }

void VTTextEditor::fillFontPopUp() {
  const QStringList families = sortedFontFamilies(QFontDatabase::families());
  fontPopUp->addItems(families);
  // The index counts in the sorted list, so the pop-up must be filled from that same list.
  fontPopUp->setCurrentIndex(initialFamilyIndex(families));
}

void VTTextEditor::setFontSize(int size) {
  gFontSize = size;
  sizeField->setText(QString::number(gFontSize));
}

int VTTextEditor::fontSize() const { return gFontSize; }

void VTTextEditor::setColor(const QColor& color) {
  mColor = color;
  fontColor->setText(color.name());
  // The caption shows the colour's name on the colour itself, so it turns black on light colours
  // and white on dark ones: white has lightness 255 and gets black text, black has 0 and gets
  // white.
  fontColor->setStyleSheet(QString("background-color: %1; color: %2")
                               .arg(color.name(), color.lightness() > 127 ? "black" : "white"));
}

void VTTextEditor::chooseColor() {
  const QColor chosen = QColorDialog::getColor(mColor, this, "Text Colour");
  // A cancelled colour dialog returns an invalid colour; the old one then stays and nothing is
  // posted.
  if (!chosen.isValid()) return;
  setColor(chosen);
  set();
}

void VTTextEditor::showWindow() {
  sizeField->setText(QString::number(gFontSize));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the frame, title bar included, because move() takes the frame's top-left corner and
    // not that of the contents.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
  raise();
  set();
}

// The result of exec() is dropped; callers learn the outcome from isValid(), which ok() and
// cancel() set before done() ends the loop.
void VTTextEditor::run() { exec(); }

void VTTextEditor::ok() {
  textView->setPlainText(textEditor->text());
  valid = true;
  done(QDialog::Accepted);
}

void VTTextEditor::cancel() {
  valid = false;
  done(QDialog::Rejected);
}

// QDialog calls this for Escape and the title bar. Going through cancel() clears valid, which
// could otherwise still be true from an earlier OK.
void VTTextEditor::reject() { cancel(); }

// The preview and textPathAtPoint() both take their font from here, which keeps the outlines in
// step with what is shown.
QFont VTTextEditor::currentFont() const {
  return textFont(fontPopUp->currentText(), gFontSize, bold->isChecked(), italic->isChecked());
}

void VTTextEditor::set(int tag) {
  // Shift is read at the time of the call, so it counts for the click being handled. The result
  // goes back into gFontSize, and the next use of the panel starts from it.
  gFontSize = steppedFontSize(gFontSize, tag, currentModifiers() & kShiftKey);
  sizeField->setText(QString::number(gFontSize));
  textView->setFont(currentFont());
  QPalette palette = textView->palette();
  palette.setColor(QPalette::Text, mColor);
  textView->setPalette(palette);
  textView->setPlainText(textEditor->text());
  textView->document()->setDefaultTextOption(QTextOption(previewAlignment(
      alignLeft->isChecked(), alignCenter->isChecked(), alignRight->isChecked(), alignJustify->isChecked())));
  // Posted last, since a listener that calls textPathAtPoint() reads the preview's text and must
  // not get the previous one.
  NotificationCenter::defaultCenter().post("TextEditorNotif");
}

Path VTTextEditor::textPathAtPoint(PointF point) const {
  return glyphOutlines(textView->toPlainText(), QRawFont::fromFont(currentFont()), point);
}

}  // namespace vt
