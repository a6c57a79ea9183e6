// The editor among the desktop's conventions: explicit shortcuts that work
// from the side windows, the keyboard back with the canvas after a toolbar
// control, Ctrl + wheel zoom about the pointer, panning, the View commands
// and the status bar. Real key, mouse and wheel events throughout.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QWheelEvent>

#include "app/VTAppController.h"
#include "app/VTHelpWindow.h"
#include "app/VTMainWindow.h"
#include "app/VTStatusBar.h"
#include "app/VTToolOptionsBar.h"
#include "canvas/VTCanvas.h"
#include "panels/VTFileManager.h"
#include "panels/WindowFrames.h"
#include "platform/Keyboard.h"
#include "platform/Ui.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

// Runs each test on a real controller with its main window and canvas, shown and active, so that
// keys and focus behave as for a user. The helpers wait for what Qt or the undo thread finishes
// later, find menu items by title and send wheel events at a fixed place of the viewport. The
// window and canvas pointers are borrowed from the controller and are valid only until TearDown
// resets it.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown ends this override with std::nullopt, so it doesn't reach the next test.
    overrideModifiers(0);
    app = std::make_unique<VTAppController>();
    window = app->mainWindow();
    canvas = app->mCanvas;
    window->show();
    activate(window);
  }
  void TearDown() override {
    // The file manager is shared by the whole process and outlives the controller; left open, it
    // could stay in front in the next test.
    VTFileManager::sharedFileManager().hide();
    app.reset();
    overrideModifiers(std::nullopt);
  }
  template <class Pred>
  bool waitFor(Pred pred) {
    return test::waitUntil(pred);
  }
  // Activation may arrive later, so it is waited for: shortcuts and focus depend on the active
  // window. An ASSERT in a helper leaves only the helper; the test itself goes on.
  void activate(QWidget* w) {
    w->activateWindow();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == w; }));
  }
  void newImage(int w, int h) {
    ASSERT_TRUE(canvas->newImageWithSize({double(w), double(h)}));
    // The undo thread is still busy with the new picture's first snapshot, and the canvas refuses
    // the mouse until that is written.
    ASSERT_TRUE(waitFor([&] { return !canvas->undoThreadRunning(); }));
  }
  // Finds an item by the title a user sees, without the '&' that marks its access key. A missing
  // item is recorded as a failure and gives nullptr.
  QAction* item(const QString& menu, const QString& title) {
    if (QMenu* m = window->menuTitled(menu))
      for (QAction* a : m->actions())
        if (a->text().remove('&') == title) return a;
    ADD_FAILURE() << title.toStdString();
    return nullptr;
  }
  QScrollArea* area() const { return canvas->scrollArea(); }
  QPoint scroll() const { return {area()->horizontalScrollBar()->value(), area()->verticalScrollBar()->value()}; }
  // Takes a point of the viewport, which stays put on the screen, and maps it to the canvas at
  // each call, because scrolling and zooming move the canvas beneath it. One notch is 120 units in
  // Qt, so -2 sends a single event of -240.
  void wheel(QPoint viewportPoint, int notches, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    const QPointF at = canvas->mapFrom(area()->viewport(), viewportPoint);
    QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
  }

  // home and ui come before app, so both exist when SetUp makes the controller and both outlast
  // it.
  test::ScopedHome home;
  RecordingUi ui;
  std::unique_ptr<VTAppController> app;
  VTMainWindow* window = nullptr;
  VTCanvas* canvas = nullptr;
};

TEST_F(DesktopTest, EveryShortcutIsExplicit) {
  const struct {
    const char *menu, *title;
    QKeySequence key;
  } cases[] = {
      {"File", "New…", Qt::CTRL | Qt::Key_N},        {"File", "Open…", Qt::CTRL | Qt::Key_O},
      {"File", "Save", Qt::CTRL | Qt::Key_S},        {"File", "Save As…", Qt::CTRL | Qt::SHIFT | Qt::Key_S},
      {"File", "Quit", Qt::CTRL | Qt::Key_Q},        {"Edit", "Undo", Qt::CTRL | Qt::Key_Z},
      {"Edit", "Cut", Qt::CTRL | Qt::Key_X},         {"Edit", "Copy", Qt::CTRL | Qt::Key_C},
      {"Edit", "Paste", Qt::CTRL | Qt::Key_V},       {"Edit", "Delete", Qt::Key_Delete},
      {"Help", "Vantelo Help", Qt::Key_F1},          {"View", "Zoom In", Qt::CTRL | Qt::Key_Equal},
      {"View", "Zoom Out", Qt::CTRL | Qt::Key_Minus}, {"View", "Actual Size", Qt::CTRL | Qt::Key_1},
      {"View", "Fit in Window", Qt::CTRL | Qt::Key_0},
  };
  for (const auto& c : cases) {
    QAction* a = item(c.menu, c.title);
    // item has already recorded the failure; the remaining rows are still checked.
    if (!a) continue;
    EXPECT_EQ(a->shortcut(), c.key) << c.title;
  }
}

TEST_F(DesktopTest, MenuShortcutsWorkWhileTheLibraryIsInFront) {
  newImage(40, 30);
  VTFileManager& library = VTFileManager::sharedFileManager();
  library.showWindow();
  activate(&library);
  // Keys go where a user's would: to the library's focused widget, or to the window itself if none
  // has the focus.
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &library;
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);  // Select > All
  ASSERT_TRUE(canvas->mSelectionPath) << "Select All from the library window";
  // The plain Delete key is the editor window's only: no pixel of the picture is cleared.
  uint8_t* p = canvas->bitmap()->pixel(5, 5);
  // The pixel is inside the selection of the whole picture, so a Delete that reached the editor
  // would clear this 255.
  p[0] = 255;
  QTest::keyClick(target, Qt::Key_Delete);
  EXPECT_EQ(canvas->bitmap()->pixel(5, 5)[0], 255);
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);  // Select > None
  EXPECT_FALSE(canvas->mSelectionPath);
  // Resize is still validated: the editor is not the main window.
  QTest::keyClick(target, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
  // The count covers the whole test, so it also shows that none of the keys before this one
  // beeped.
  EXPECT_EQ(ui.beeps, 1);
}

// Each key after a control is sent to whichever widget has the focus, not to the canvas. Sent
// straight to the canvas, it would work even if the control had kept the keyboard.
TEST_F(DesktopTest, TheCanvasKeysWorkAgainAfterAToolbarControl) {
  newImage(40, 30);
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == canvas; })) << "the canvas has the keys at first";
  QComboBox* tools = window->controls().toolPopUp;
  // Choosing in the tool pop-up with the mouse and its list's keys.
  QTest::mouseClick(tools, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() != nullptr; }));
  // The open list is a popup window of its own, so its view is looked up there and not in the
  // combo box.
  auto* list = QApplication::activePopupWidget()->findChild<QAbstractItemView*>();
  ASSERT_TRUE(list);
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() == nullptr; }));
  EXPECT_EQ(canvas->mTool, Lasso);
  QTest::keyClick(QApplication::focusWidget(), '3');
  EXPECT_EQ(canvas->mTool, MagicWand);
  // A typed size gives the keys back once it is entered.
  auto* size = qobject_cast<QAbstractSpinBox*>(window->controls().sizeControl);
  QTest::mouseClick(size, Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), size);
  // Selects the old number so that the typed digits replace it; otherwise 35 could be inserted
  // into it.
  size->selectAll();
  QTest::keyClicks(size, "35");
  QTest::keyClick(size, Qt::Key_Return);
  EXPECT_EQ(canvas->mSize, 35.0f);
  QTest::keyClick(QApplication::focusWidget(), '+');
  // One step up from 100 %. Had the size field kept the focus, '+' would have gone there and the
  // zoom would have stayed.
  EXPECT_EQ(window->controls().zoomPopUp->currentText(), "150 %");
}

TEST_F(DesktopTest, CtrlWheelZoomsAboutThePointer) {
  // Larger than the viewport both ways, so both scroll bars have room to move.
  newImage(3000, 2000);
  area()->horizontalScrollBar()->setValue(700);
  area()->verticalScrollBar()->setValue(500);
  const QPoint pointer(200, 150);
  // The image point under the pointer, which zooming must keep there. With the bars at 700 and 500
  // it is (900, 650); at 150 % its x lies at 1350 on the canvas, so the horizontal bar has to go
  // to 1350 - 200 = 1150.
  const PointF under = canvas->imagePointAt(canvas->mapFrom(area()->viewport(), pointer));
  wheel(pointer, +1);
  EXPECT_EQ(window->controls().zoomPopUp->currentText(), "150 %");
  PointF now = canvas->imagePointAt(canvas->mapFrom(area()->viewport(), pointer));
  // Scroll bars hold whole pixels, and at 150 % one of them is 0.67 of an image pixel, so the
  // point may be off by a fraction.
  EXPECT_NEAR(now.x, under.x, 1.0);
  EXPECT_NEAR(now.y, under.y, 1.0);
  wheel(pointer, -2);
  // Two notches in one event go two steps down, from 150 % past 100 % to 66 %.
  EXPECT_EQ(window->controls().zoomPopUp->currentText(), "66 %");
  now = canvas->imagePointAt(canvas->mapFrom(area()->viewport(), pointer));
  // At 66 % one screen pixel covers about 1.5 image pixels, hence the wider tolerance.
  EXPECT_NEAR(now.x, under.x, 2.0);
  EXPECT_NEAR(now.y, under.y, 2.0);
  // Without Ctrl the wheel scrolls and leaves the zoom alone.
  wheel(pointer, -1, Qt::NoModifier);
  EXPECT_EQ(window->controls().zoomPopUp->currentText(), "66 %");
}

TEST_F(DesktopTest, MiddleDragAndSpaceDragPanWithoutTouchingThePicture) {
  newImage(3000, 2000);
  area()->horizontalScrollBar()->setValue(500);
  area()->verticalScrollBar()->setValue(500);
  const QPoint from = canvas->mapFrom(area()->viewport(), QPoint(300, 300));
  QTest::mousePress(canvas, Qt::MiddleButton, {}, from);
  QTest::mouseMove(canvas, from - QPoint(40, 60));
  QTest::mouseRelease(canvas, Qt::MiddleButton, {}, from - QPoint(40, 60));
  // The picture follows the hand: dragging 40 left and 60 up raises the bars from 500 to 540 and
  // 560.
  EXPECT_EQ(scroll(), QPoint(540, 560));

  // Mapped again, because the first drag has moved the canvas under the viewport.
  const QPoint start = canvas->mapFrom(area()->viewport(), QPoint(300, 300));
  QTest::keyPress(canvas, Qt::Key_Space);
  QTest::mousePress(canvas, Qt::LeftButton, {}, start);
  QTest::mouseMove(canvas, start + QPoint(100, 20));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, start + QPoint(100, 20));
  QTest::keyRelease(canvas, Qt::Key_Space);
  // Dragging right and down lowers the bars: 540 - 100 = 440 and 560 - 20 = 540.
  EXPECT_EQ(scroll(), QPoint(440, 540));
  EXPECT_FALSE(canvas->mSelectionPath) << "the shape tool did not select";
  EXPECT_FALSE(canvas->panning());
}

TEST_F(DesktopTest, ActualSizeFitInWindowAndTheStatusBar) {
  newImage(2000, 1500);
  window->resize(1200, 800);
  // Lets the layout take the new window size before the fit is computed from it.
  QCoreApplication::processEvents();
  item("View", "Fit in Window")->trigger();
  // The viewport's size as it would be with no scroll bars, which is the room a fitted picture
  // has.
  const QSize view = area()->maximumViewportSize();
  const double z = canvas->mZoom;
  EXPECT_LE(2000 * z, view.width());
  EXPECT_LE(1500 * z, view.height());
  EXPECT_LT(z, 1.0);
  item("View", "Actual Size")->trigger();
  EXPECT_EQ(canvas->mZoom, 1.0f);

  auto* bar = qobject_cast<VTStatusBar*>(window->statusBar());
  ASSERT_TRUE(bar);
  uint8_t* p = canvas->bitmap()->pixel(12, 7);
  p[0] = 128, p[1] = 64, p[2] = 0, p[3] = 128;  // premultiplied: red 128, blue 255 at half opacity
  // With both bars at 0 and the zoom at 100 %, canvas point (12, 7) is in view and is also image
  // pixel (12, 7).
  area()->horizontalScrollBar()->setValue(0);
  area()->verticalScrollBar()->setValue(0);
  QTest::mouseMove(canvas, QPoint(12, 7));
  EXPECT_EQ(bar->pointerField()->text(), "x 12, y 7");
  // The field shows the colour with the opacity divided out: 64 * 255 / 128 = 127.5, rounded to
  // 128, and 128 * 255 / 128 = 255.
  EXPECT_EQ(bar->colorField()->text(), "R 128  G 0  B 255  A 128");
  EXPECT_EQ(bar->sizeField()->text(), "2000 × 1500 px");
  EXPECT_EQ(bar->zoomField()->text(), "100 %");
}

TEST_F(DesktopTest, FitInWindowShowsTheWholePictureWithNoScrollBarLeft) {
  window->resize(1000, 700);
  auto* bar = qobject_cast<VTStatusBar*>(window->statusBar());
  QComboBox* zoom = window->controls().zoomPopUp;
  // A common shape, a very wide one that only its width limits, and one smaller than the window,
  // which the fit has to enlarge.
  for (const QSize picture : {QSize(4000, 3000), QSize(60000, 400), QSize(300, 200)}) {
    newImage(picture.width(), picture.height());
    QTest::keyClick(canvas, Qt::Key_0, Qt::ControlModifier);  // View > Fit in Window
    QCoreApplication::processEvents();
    const QSize view = area()->maximumViewportSize();
    EXPECT_FALSE(area()->horizontalScrollBar()->isVisible()) << picture.width();
    EXPECT_FALSE(area()->verticalScrollBar()->isVisible()) << picture.width();
    EXPECT_LE(canvas->width(), view.width());
    EXPECT_LE(canvas->height(), view.height());
    // The fit is the largest one possible: one side of the canvas fills the viewport exactly. The
    // two checks above alone would also pass for a picture shown far too small.
    EXPECT_TRUE(canvas->width() == view.width() || canvas->height() == view.height()) << picture.width();
    // Both texts are held to zoomTitle of the real zoom, so the pop-up and the status bar can't
    // drift apart.
    EXPECT_EQ(zoom->currentText(), VTCanvas::zoomTitle(canvas->mZoom));
    EXPECT_EQ(bar->zoomField()->text(), zoom->currentText());
  }
  // A very wide picture fits at a few percent, and the pop-up says so.
  newImage(60000, 400);
  item("View", "Actual Size")->trigger();
  EXPECT_EQ(zoom->currentText(), "100 %");
  zoom->setCurrentIndex(zoom->findText("Fit"));
  // The width sets the scale: a viewport 900 pixels wide, for example, would give 900 / 60000 =
  // 0.015.
  EXPECT_NEAR(canvas->mZoom, double(area()->maximumViewportSize().width()) / 60000, 1e-6);
  EXPECT_LT(canvas->mZoom, 0.05f);
  EXPECT_EQ(zoom->currentText(), VTCanvas::zoomTitle(canvas->mZoom)) << "the scale shows, not \"Fit\"";
  // A scale that is no fixed step gets an item of its own just before Fit, so Fit must still be
  // the last one.
  EXPECT_EQ(zoom->findText("Fit"), zoom->count() - 1) << "one item of the current scale, before Fit";
  QTest::keyClick(canvas, Qt::Key_Equal, Qt::ControlModifier);  // Zoom In: the next step
  // From a few percent, Zoom In goes to a fixed step and not to a multiple of the odd scale.
  EXPECT_EQ(zoom->currentText(), "25 %");
  // findText gives -1 when no item matches: the extra item must go once its scale is no longer
  // shown, or the list would grow with each fit.
  EXPECT_EQ(zoom->findText(VTCanvas::zoomTitle(double(area()->maximumViewportSize().width()) / 60000)), -1)
      << "the item of the old scale is gone";
}

TEST_F(DesktopTest, APictureLargerThanTheWindowOpensWhole) {
  window->resize(900, 600);
  QCoreApplication::processEvents();
  const QString large = home.path() + "/large.png", small = home.path() + "/small.png";
  // Only the sizes of these two pictures matter; their pixels are not looked at.
  QImage(4000, 3000, QImage::Format_RGB32).save(large);
  QImage(200, 100, QImage::Format_RGB32).save(small);
  app->openFileNotif(large);
  ASSERT_EQ(canvas->imageSize(), (SizeF{4000, 3000}));
  QCoreApplication::processEvents();
  // At 0.25 the picture would still be 1000 pixels wide, more than the 900 of the window.
  EXPECT_LT(canvas->mZoom, 0.25f);
  EXPECT_FALSE(area()->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(area()->verticalScrollBar()->isVisible());
  app->openFileNotif(small);
  ASSERT_EQ(canvas->imageSize(), (SizeF{200, 100}));
  // A picture that fits opens at its actual size: it is neither enlarged, as Fit in Window would
  // do, nor shown at the scale left by the large one.
  EXPECT_EQ(canvas->mZoom, 1.0f);
}

TEST_F(DesktopTest, TheFirstWindowFitsTheScreensFreeArea) {
  // The screen without the parts that the desktop keeps for itself, such as a panel.
  const QRect room = window->screen()->availableGeometry();
  const QSize first = window->firstWindowSize();
  EXPECT_LE(first.width(), room.width());
  EXPECT_LE(first.height(), room.height());
  app->imageEditor();  // centred on the screen
  QCoreApplication::processEvents();
  // frameGeometry includes the title bar and the borders, which geometry leaves out.
  EXPECT_GE(window->frameGeometry().top(), room.top()) << "the title bar stays on the screen";
  EXPECT_GE(window->frameGeometry().left(), room.left());
}

TEST_F(DesktopTest, TheBoundsFieldShowsTheSelectionAndTypedBoundsSetItOnReturn) {
  newImage(300, 200);
  window->resize(1500, 700);  // the toolbar shows all its controls
  QCoreApplication::processEvents();
  auto* field = qobject_cast<QLineEdit*>(window->controls().infoField);
  ASSERT_TRUE(field);
  ASSERT_TRUE(field->isVisible());
  QTest::keyClick(canvas, Qt::Key_A, Qt::ControlModifier);  // Select > All
  EXPECT_EQ(field->text(), "x 0, y 0, 300 \u00D7 200 px");

  // Digits choose tools when the canvas has the keyboard, so the tool is kept to show that the
  // typed numbers stayed in the field.
  const int tool = canvas->mTool;
  QTest::mouseClick(field, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), field);
  field->selectAll();
  // The entry may be bare numbers with a plain letter x. Once accepted, it is shown in the field's
  // own form, with labels, the × sign and the unit.
  QTest::keyClicks(field, "40, 30, 120 x 90");
  EXPECT_EQ(canvas->mTool, tool) << "digits typed there choose no tool";
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{40, 30, 120, 90}));
  // On the canvas Return can float the selected pixels, so the key that ends the entry must not be
  // passed on to it.
  EXPECT_FALSE(canvas->mSelectionImage) << "Return there floats nothing";
  EXPECT_EQ(field->text(), "x 40, y 30, 120 \u00D7 90 px");
  EXPECT_EQ(QApplication::focusWidget(), canvas);

  // A wrong entry beeps and stays to be corrected; Escape drops it.
  uint8_t* p = canvas->bitmap()->pixel(50, 40);
  // Pixel (50, 40) is inside the selection, which spans x 40 to 159 and y 30 to 119, so a Delete
  // that reached the canvas would clear the 9.
  p[0] = 255, p[1] = 9;
  QTest::mouseClick(field, Qt::LeftButton);
  field->selectAll();
  // Only a position with no size, so it can't be taken as bounds.
  QTest::keyClicks(field, "40, 30");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_EQ(QApplication::focusWidget(), field);
  QTest::keyClick(field, Qt::Key_Delete);
  EXPECT_EQ(canvas->bitmap()->pixel(50, 40)[1], 9) << "Delete there edits the text, not the picture";
  QTest::keyClick(field, Qt::Key_Escape);
  // Escape puts back the bounds of the selection, which the refused entry never changed.
  EXPECT_EQ(field->text(), "x 40, y 30, 120 \u00D7 90 px");
  EXPECT_EQ(QApplication::focusWidget(), canvas);
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{40, 30, 120, 90}));

  // Paste and the arrow keys move the outline; the field follows.
  QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
  // The copy lands at the top left corner and keeps its size, so only x and y change.
  EXPECT_EQ(field->text(), "x 0, y 0, 120 \u00D7 90 px");
  QTest::keyClick(canvas, Qt::Key_Right);  // nudges the pasted pixels
  // The field may be updated after the key press has returned, so its text is waited for.
  ASSERT_TRUE(waitFor([&] { return field->text() == "x 1, y 0, 120 \u00D7 90 px"; })) << field->text().toStdString();
}

TEST_F(DesktopTest, EveryBrushTipIsNamedForItsShape) {
  QComboBox* brushes = window->controls().brushPopUp;
  // Keeps the checks below from passing on an empty or nearly empty list.
  ASSERT_GE(brushes->count(), 7);
  QStringList names;
  for (int i = 0; i < brushes->count(); ++i) {
    names << brushes->itemText(i);
    // Refuses mere numbering such as "Tip 3" or "B12"; a name with a word for the shape and a
    // number passes.
    EXPECT_FALSE(names.back().contains(QRegularExpression("^(Tip |B)[0-9]+$"))) << names.back().toStdString();
  }
  // Removing duplicates shortens the list if two tips share a name, so equal sizes mean that each
  // name is used once.
  names.removeDuplicates();
  EXPECT_EQ(names.size(), brushes->count());
}

TEST_F(DesktopTest, OpeningAPictureLeavesTheWindowWhereItIs) {
  const QRect room = window->screen()->availableGeometry();
  // An uncommon place, so that a window centred or placed anew on opening would be noticed.
  window->move(room.topLeft() + QPoint(20, 30));
  QCoreApplication::processEvents();
  // Read back after the events have run, since the window system may not have put it exactly where
  // it was asked to.
  const QPoint before = window->pos();
  const QString picture = home.path() + "/open-me.png";
  QImage(30, 20, QImage::Format_ARGB32).save(picture);
  app->openFileNotif(picture);
  ASSERT_EQ(canvas->imageSize(), (SizeF{30, 20}));
  EXPECT_EQ(window->pos(), before);
}

TEST(SidePlacement, ASideWindowOpensBesideTheMainWindow) {
  test::ScopedHome home;
  QWidget main, side;
  main.show();
  const QRect room = main.screen()->availableGeometry();
  // The side window takes a quarter of the width and the main window a third. With 1200 pixels
  // that is 300 and 400, so there is room beside the main window but none on the side where it
  // touches the screen's edge.
  side.resize(room.width() / 4, room.height() / 4);
  const int w = room.width() / 3;
  // Room on the right of the main window, then only on its left.
  for (const bool onRight : {true, false}) {
    // QRect::right() is left + width - 1, hence the + 1. On a screen from 0 with width 1200 it
    // gives 1199 + 1 - 400 = 800, and the main window ends at the right edge.
    main.setGeometry(onRight ? room.left() : room.right() + 1 - w, room.top() + 10, w, room.height() / 3);
    placeBeside(&side, "Side", &main);
    // pos() is the corner of the frame, so it goes with frameSize() and not with size(), which
    // leaves the frame out.
    const QRect placed(side.pos(), side.frameSize()), m = main.frameGeometry();
    if (onRight) {
      EXPECT_GT(placed.left(), m.right());
    } else {
      EXPECT_LT(placed.right(), m.left());
    }
    EXPECT_TRUE(room.contains(placed)) << onRight;
    EXPECT_EQ(placed.top(), m.top());
  }
  // A frame the user left it at stays.
  autosaveFrame(&side, "Side");
  side.move(room.topLeft() + QPoint(3, 4));
  side.show();
  side.hide();
  placeBeside(&side, "Side", &main);
  EXPECT_EQ(side.pos(), room.topLeft() + QPoint(3, 4));
}

// The guide that ships with the program names every shortcut of the menus,
// every tool with its key and its options bar buttons, and the command line.
TEST_F(DesktopTest, TheUsersGuideCoversMenusToolsAndTheCommandLine) {
  ASSERT_FALSE(VTHelpWindow::guidePath().isEmpty()) << "installed beside the binary";
  ASSERT_TRUE(VTHelpWindow::sharedHelp().showGuide());
  // Plain text, so that markup inside a name or a command can't hide a match.
  const QString guide = VTHelpWindow::sharedHelp().browser()->toPlainText();
  VTHelpWindow::sharedHelp().hide();
  // Gaps are collected and reported together, so one run lists all that the guide still lacks.
  QStringList missing;
  // Walks the live menus rather than a list kept here, so a new item with a shortcut fails this
  // test until the guide names its key. The keys are looked up in the form the platform shows
  // them.
  for (QAction* top : window->menuBar()->actions())
    for (QAction* a : top->menu()->actions())
      for (const QKeySequence& key : a->shortcuts())
        if (!guide.contains(key.toString(QKeySequence::NativeText))) missing << key.toString() + " (" + a->text() + ")";
  for (const QString& tool : toolTitles())
    if (!guide.contains(tool)) missing << tool;
  // findChildren searches at all depths, so buttons inside nested widgets of the options bar count
  // too.
  for (QToolButton* b : window->toolOptionsBar()->findChildren<QToolButton*>())
    if (!guide.contains(b->text())) missing << b->text();
  for (const char* usage : {"vantelo INPUT --export OUTPUT", "vantelo batch SOURCE DEST", "vantelo smartfill INPUT MASK OUTPUT"})
    if (!guide.contains(usage)) missing << usage;
  EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}

}  // namespace
}  // namespace vt
