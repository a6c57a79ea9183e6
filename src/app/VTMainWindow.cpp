/*
 * Builds the editor's main window: the canvas in a scroll area, the toolbar above it and the
 * status bar. The toolbar's controls reach the canvas by signals, and the canvas is given the
 * controls through mControls and awakeFromNib(). The canvas has to exist before the toolbar, and
 * the toolbar before the retina action is connected to the status bar. Quitting and dropped files
 * are only passed on as signals for others to handle.
 */
#include "app/VTMainWindow.h"

#include "app/VTBoundsField.h"
#include "app/VTStatusBar.h"
#include "app/VTToolOptionsBar.h"

#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>

#include "platform/codecs/PictureKindLists.h"

namespace vt {

namespace {
const QStringList kZoomTitles = {"25 %", "33 %", "50 %", "66 %", "100 %", "150 %", "200 %", "400 %", "800 %"};
// Index of 100 % in kZoomTitles, counted from 0; it has to move when an entry is added before it.
constexpr int kZoom100 = 4;
constexpr int kSurroundGray = 64;

// Controls that are used with the mouse leave the keyboard with the canvas;
// a field that is typed into gives it back once its value is entered.
void keepKeysWithCanvas(QWidget* control) { control->setFocusPolicy(Qt::NoFocus); }
// editingFinished comes on Return and also when the field loses the focus. With the canvas as its
// context, the connection ends when the canvas is destroyed.
void returnKeysAfterEntry(QAbstractSpinBox* field, VTCanvas* canvas) {
  field->setFocusPolicy(Qt::ClickFocus);
  QObject::connect(field, &QAbstractSpinBox::editingFinished, canvas, [canvas] { canvas->setFocus(); });
}
}  // namespace


// 1200 x 800, or less where the screen's free area is smaller (a small
// screen, or a large scale factor): the whole window, frame and title, fits.
QSize VTMainWindow::firstWindowSize() const {
  const QSize wanted(1200, 800);
  const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!on) return wanted;
  constexpr int kFrameRoom = 48;  // the window manager's title bar and borders
  const QSize room = on->availableGeometry().size() - QSize(kFrameRoom / 2, kFrameRoom);
  // The lower bound comes last and so wins over the screen's room. A free area of 1280 x 720
  // leaves 1256 x 672, which makes the window 1200 x 672.
  return wanted.boundedTo(room).expandedTo(QSize(320, 240));
}

bool isOpenablePictureName(const QString& path) {
  return codecs::kindOfFileName(QFileInfo(path).fileName()) != codecs::FileKind::Unknown;
}

VTMainWindow::VTMainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Vantelo");
  setAcceptDrops(true);
  auto* area = new QScrollArea(this);
  area->setAlignment(Qt::AlignCenter);
  // A darker shade than the gray behind transparent pixels, so the picture's
  // extent always shows.
  area->setBackgroundRole(QPalette::Dark);
  QPalette surround = area->palette();
  surround.setColor(QPalette::Dark, QColor(kSurroundGray, kSurroundGray, kSurroundGray));
  area->setPalette(surround);
  area->setFocusPolicy(Qt::NoFocus);  // the keys belong to the canvas
  mCanvas = new VTCanvas;
  // The canvas is made without a parent; setWidget() makes the scroll area its owner.
  area->setWidget(mCanvas);
  setCentralWidget(area);
  buildOptionBar();
  setStatusBar(new VTStatusBar(mCanvas, this));
  connect(mCanvas, &VTCanvas::undoStepsDropped, statusBar(),
          [this](const QString& message) { statusBar()->showMessage(message, 10000); });
  connect(mCanvas, &VTCanvas::openNotice, statusBar(),
          [this](const QString& message) { statusBar()->showMessage(message, 10000); });
  // Qt runs slots in the order they were connected. buildOptionBar() has already connected the
  // canvas's retina(), so the status bar refreshes after that has run.
  connect(mControls.retinaMenuItem, &QAction::triggered, statusBar(), [this] {
    static_cast<VTStatusBar*>(statusBar())->refresh();
  });
  resize(firstWindowSize());
  mCanvas->setFocus();
}

void VTMainWindow::buildOptionBar() {
  QToolBar* bar = addToolBar("Options");
  bar->setObjectName("options");
  bar->setMovable(false);

  auto* tools = new QComboBox(bar);
  tools->setObjectName("toolPopUp");
  for (int i = 0; i < toolTitles().size(); ++i) {
    tools->addItem(toolTitles()[i]);
    // The remainder maps the tenth tool to key 0: index 0 gives 1, index 8 gives 9 and index 9
    // gives 0.
    tools->setItemData(i, QString("%1 (key %2)").arg(toolTitles()[i]).arg((i + 1) % 10), Qt::ToolTipRole);
  }
  tools->setToolTip("Tool (keys 1 to 9 and 0)");
  tools->setSizeAdjustPolicy(QComboBox::AdjustToContents);  // the icons come later; names stay whole
  bar->addWidget(tools);
  mToolOptions = new VTToolOptionsBar(bar);
  bar->addWidget(mToolOptions);

  auto* zoom = new QComboBox(bar);
  zoom->setObjectName("zoomPopUp");
  zoom->addItems(kZoomTitles);
  // The separator takes up an index as well: the titles are 0 to 8, the separator 9 and the fit
  // entry 10.
  zoom->insertSeparator(zoom->count());
  zoom->addItem(VTCanvas::kFitTitle);
  zoom->setItemData(zoom->count() - 1, "Fit in Window (Ctrl+0)", Qt::ToolTipRole);
  zoom->setCurrentIndex(kZoom100);
  zoom->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  zoom->setMinimumContentsLength(7);  // "12.5 %" and the like fit too
  zoom->setToolTip("Zoom (+ and -)");
  bar->addWidget(zoom);

  bar->addWidget(new QLabel(" Size ", bar));
  auto* size = new QDoubleSpinBox(bar);
  size->setObjectName("sizeControl");
  size->setRange(1, 500);
  size->setDecimals(0);
  size->setValue(20);
  size->setToolTip("Width of the brush, pencil and eraser; diameter of the clone stamp");
  bar->addWidget(size);

  auto* well = new QToolButton(bar);
  well->setObjectName("colorWell");
  well->setToolTip("Paint colour (with opacity)");
  well->setFixedSize(32, 24);
  bar->addWidget(well);

  auto* brushes = new QComboBox(bar);
  brushes->setObjectName("brushPopUp");
  // Tips have to be numbered from 1 without gaps, as the first missing one ends the list; row k -
  // 1 then holds tip k, which the change handler below relies on.
  for (int k = 1; k <= 20; ++k) {
    QPixmap tip(QString(":/brushes/B%1.png").arg(k));
    if (tip.isNull()) break;
    brushes->addItem(QIcon(tip), brushTipName(k));
  }
  brushes->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  brushes->setToolTip("Brush tip: its shape at the size set in Size");
  QAction* brushAction = bar->addWidget(brushes);

  auto* slider = new QSlider(Qt::Horizontal, bar);
  slider->setObjectName("toleranceSlider");
  slider->setRange(0, 100);
  slider->setValue(10);
  slider->setFixedWidth(120);
  slider->setToolTip("Tolerance of the magic wand and the paint bucket, in percent");
  auto* field = new QSpinBox(bar);
  field->setObjectName("toleranceField");
  field->setRange(0, 100);
  field->setValue(10);
  QAction* sliderAction = bar->addWidget(slider);
  QAction* fieldAction = bar->addWidget(field);

  auto* info = new VTBoundsField(mCanvas, bar);
  info->setFixedWidth(260);
  bar->addSeparator();
  bar->addWidget(info);

  auto* busy = new QProgressBar(bar);
  busy->setObjectName("busyIndicator");
  // An empty range makes Qt show a moving bar instead of a percentage.
  busy->setRange(0, 0);
  busy->setFixedWidth(60);
  busy->setTextVisible(false);
  QAction* busyAction = bar->addWidget(busy);
  busyAction->setVisible(false);

  auto* retina = new QAction("2x Display Mode", this);
  retina->setCheckable(true);

  // Filled by position, so the order has to follow the struct's members. updateColorWell() and
  // awakeFromNib() below need it filled.
  mControls = {tools, well, zoom, brushes, slider, field, busy, info, retina, size};
  for (QWidget* control : std::initializer_list<QWidget*>{tools, well, zoom, brushes, slider})
    keepKeysWithCanvas(control);
  returnKeysAfterEntry(size, mCanvas);
  returnKeysAfterEntry(field, mCanvas);

  // Toolbar widgets show and hide through their actions.
  connect(mCanvas, &VTCanvas::busyChanged, this, [busyAction](bool on) { busyAction->setVisible(on); });
  // Brings the toolbar and the canvas to the tool with this index. The index is used as the
  // canvas's tool number and compared with Brush, MagicWand and FloodFill, so toolTitles() must
  // keep the same order. mTool is set first so that tool() runs with the new tool in place. The
  // action pointers are copied into the lambda, as the locals end with this function.
  auto showOptions = [=, this](int index) {
    mCanvas->mTool = index;
    brushAction->setVisible(index == Brush);
    sliderAction->setVisible(index == MagicWand || index == FloodFill);
    fieldAction->setVisible(index == MagicWand || index == FloodFill);
    mToolOptions->showTool(index);
    mCanvas->tool();
  };
  connect(tools, &QComboBox::currentIndexChanged, this, showOptions);
  connect(zoom, &QComboBox::currentIndexChanged, mCanvas, [this] { mCanvas->zoom(); });
  connect(size, &QDoubleSpinBox::valueChanged, this, [this](double v) { mCanvas->mSize = float(v); });
  connect(slider, &QSlider::valueChanged, mCanvas, [this] { mCanvas->toleranceSlider(); });
  // A typed tolerance reaches the canvas by way of the slider, whose valueChanged then calls
  // toleranceSlider().
  connect(field, &QSpinBox::valueChanged, slider, &QSlider::setValue);
  connect(well, &QToolButton::clicked, this, &VTMainWindow::chooseColor);
  connect(brushes, &QComboBox::currentIndexChanged, this, [this](int k) {
    const QImage tip(QString(":/brushes/B%1.png").arg(k + 1));
    if (!tip.isNull()) mCanvas->mBrushImage = tip;
  });
  connect(retina, &QAction::triggered, mCanvas, [this] { mCanvas->retina(); });
  mCanvas->installEventFilter(this);
  connect(mCanvas, &VTCanvas::cloneSourceSet, this, [this] { mSourceSetThisClick = true; });
  mCanvas->awakeFromNib(mControls);
  // Called by hand: the combo box already stood at its first row when the signal was connected, so
  // no change would announce it.
  showOptions(0);
  updateColorWell();
}

void VTMainWindow::chooseColor() {
  const Color c = mCanvas->mColor;
  const QColor chosen = QColorDialog::getColor(QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)), this,
                                               "Paint Colour", QColorDialog::ShowAlphaChannel);
  // A cancelled dialog returns an invalid colour, and the paint colour stays as it was.
  if (chosen.isValid()) setPaintColor({chosen.redF(), chosen.greenF(), chosen.blueF(), chosen.alphaF()});
}

void VTMainWindow::setPaintColor(const Color& color) {
  mCanvas->mColor = color;
  updateColorWell();
  mCanvas->update();
}

void VTMainWindow::updateColorWell() {
  const Color c = mCanvas->mColor;
  QPixmap swatch(24, 16);
  swatch.fill(QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)));
  if (auto* well = qobject_cast<QToolButton*>(mControls.colorWell)) {
    well->setIcon(QIcon(swatch));
    well->setIconSize(swatch.size());
  }
}

QMenu* VTMainWindow::menuTitled(const QString& title) const {
  // remove() works on the copy that text() returns, so the menu keeps its mnemonic: &File is
  // compared as File.
  for (QAction* a : menuBar()->actions())
    if (a->menu() && a->text().remove('&') == title) return a->menu();
  return nullptr;
}

bool VTMainWindow::eventFilter(QObject* watched, QEvent* event) {
  // "Set source" lasts for the click that set the source: it pops out once
  // the canvas has handled that click's release (which reads it too).
  if (watched == mCanvas && event->type() == QEvent::MouseButtonRelease && mSourceSetThisClick) {
    mSourceSetThisClick = false;
    // The filter runs ahead of the canvas; a timer of 0 waits until control is back in the event
    // loop, when the release has been handled.
    QTimer::singleShot(0, mToolOptions, &VTToolOptionsBar::sourceWasSet);
  }
  return QMainWindow::eventFilter(watched, event);
}

void VTMainWindow::closeEvent(QCloseEvent* event) {
  // Closing the main window is quitting; the controller asks first.
  event->ignore();
  emit quitRequested();
}

void VTMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const auto urls = event->mimeData()->urls();
  // Exactly one local file with an openable name is welcome; otherwise the drag is not accepted
  // here.
  if (urls.size() == 1 && urls.first().isLocalFile() && isOpenablePictureName(urls.first().toLocalFile()))
    event->acceptProposedAction();
}

void VTMainWindow::dropEvent(QDropEvent* event) {
  const auto urls = event->mimeData()->urls();
  // The name is not tested again, since a drop arrives only where the drag was accepted before.
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  emit fileDropped(urls.first().toLocalFile());
}

QString brushTipName(int number) {
  // What each tip of resources/brushes looks like, at the brush's size
  // (the tip fills the Size's square, or the part of it said).
  static const QStringList names = {"Soft round",        "Hard round",       "Hard round, half size",
                                    "Spatter",           "Sponge",           "Flat, slanted 45\u00B0",
                                    "Bristles, upright"};
  // Numbers start at 1 like the files': 1 is Soft round and 7 the last with a name; 8 gives Tip 8.
  return number >= 1 && number <= names.size() ? names[number - 1] : QString("Tip %1").arg(number);
}

const QStringList& toolTitles() {
  static const QStringList titles = {"Shape Selection", "Lasso",       "Magic Wand", "Brush", "Pencil",
                                     "Eraser",    "Paint Bucket", "Eyedropper", "Text",  "Clone Stamp"};
  return titles;
}

}  // namespace vt
