/*
 * Runs a modal dialog that gathers the settings of a batch conversion, hands them to runBatch and
 * shows its progress, the outcome of each picture and a summary. The batch is called on the GUI
 * thread and reports through hooks; some of these process events, which keeps the window alive and
 * lets a click on Cancel raise the flag the batch was given. mRunning marks that stretch: it
 * blocks a second run and turns cancel from closing the window into a request to stop. The one
 * dialog object is reused, so closing it also clears what the last run left on display.
 */
#include "panels/VTImageProcessor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include "panels/WindowFrames.h"
#include "platform/Bitmap.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "platform/codecs/PictureKinds.h"

namespace vt {

void prepareWatermarksFolder() {
  QDir().mkpath(paths::appDataFolder());
  const QString folder = paths::watermarksFolder();
  // The starter picture is copied only when the folder is first made. A user who deletes the
  // picture but keeps the folder does not get it back.
  if (QDir(folder).exists()) return;
  QDir().mkpath(folder);
  const QString installed = folder + "/CORVANNE.jpg";
  // Resource files are read-only; the user's copy is theirs to change.
  if (QFile::copy(":/Title.jpg", installed))
    QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

QStringList watermarkNames() {
  QStringList names;
  // Names beginning with a dot are listed too, and the order is whatever the file system gives.
  const QStringList entries =
      QDir(paths::watermarksFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QString& name : entries) {
    const QString ext = paths::extensionOf(name);
    // Pictures with other extensions are not offered here, but can still be picked through the
    // list's last item.
    if (ext == "tiff" || ext == "jpg") names << name;
  }
  return names;
}

namespace {
// Both the item's label and the mark by which the code recognises it, so the places that compare
// it must use this constant.
const char* const kChooseWatermark = "Choose…";
}  // namespace

VTImageProcessor& VTImageProcessor::sharedImageProcessor() {
  // Made on the first call and never deleted, so the fields keep their values from one showing to
  // the next.
  static VTImageProcessor* shared = new VTImageProcessor;
  return *shared;
}

// Returns only when the dialog closes, because showWindow runs it modally.
void VTImageProcessor::imageProcessor() { sharedImageProcessor().showWindow(); }

namespace {

QSpinBox* spinBox(QWidget* parent, int minimum, int maximum, int value) {
  auto* box = new QSpinBox(parent);
  // The range must be set before the value: a new spin box goes from 0 to 99, and setValue would
  // cut 800 down to 99.
  box->setRange(minimum, maximum);
  box->setValue(value);
  return box;
}

}  // namespace

VTImageProcessor::VTImageProcessor() : QDialog(nullptr) {
  setWindowTitle("Batch Processor");
  // Takes the member pointer by reference, so the same code creates and stores either folder field
  // and ties its button to the matching slot.
  auto folderRow = [this](QLineEdit*& field, void (VTImageProcessor::*choose)()) {
    field = new QLineEdit(this);
    field->setMinimumWidth(320);
    auto* button = new QPushButton("Choose…", this);
    connect(button, &QPushButton::clicked, this, choose);
    auto* row = new QHBoxLayout;
    row->addWidget(field);
    row->addWidget(button);
    return row;
  };
  auto* folders = new QFormLayout;
  folders->addRow("Source folder:", folderRow(mSrcFolder, &VTImageProcessor::selectSrc));
  folders->addRow("Destination folder:", folderRow(mDstFolder, &VTImageProcessor::selectDst));

  mFileTypeTIFF = new QCheckBox("TIFF", this);
  mFileTypeJPEG = new QCheckBox("JPEG", this);
  mFileTypeJPEG->setChecked(true);
  mFileTypeWebP = new QCheckBox("WebP", this);
  mFileTypeAVIF = new QCheckBox("AVIF", this);
  auto* types = new QHBoxLayout;
  types->addWidget(mFileTypeTIFF);
  types->addWidget(mFileTypeJPEG);
  types->addWidget(mFileTypeWebP);
  types->addWidget(mFileTypeAVIF);
  types->addStretch();
  folders->addRow("Save as:", types);

  mImageSizeFit = new QCheckBox("Fit into", this);
  // The minimum of 1 keeps either side of the fitting box from being zero.
  mImageSizeW = spinBox(this, 1, kMaxImageSide, 800);
  mImageSizeH = spinBox(this, 1, kMaxImageSide, 600);
  auto* fit = new QHBoxLayout;
  fit->addWidget(mImageSizeFit);
  fit->addWidget(mImageSizeW);
  fit->addWidget(new QLabel("x", this));
  fit->addWidget(mImageSizeH);
  fit->addWidget(new QLabel("pixels", this));
  fit->addStretch();
  folders->addRow("Size:", fit);
  // As --srgb and --strip: for the web, and for privacy (GPS, names).
  mConvertToSrgb = new QCheckBox("Convert to sRGB", this);
  mConvertToSrgb->setToolTip("Converts the colours to sRGB and embeds sRGB, as browsers expect");
  mStripMetadata = new QCheckBox("Remove camera data", this);
  mStripMetadata->setToolTip("Writes no EXIF, XMP or IPTC (date, camera, GPS, names)");
  auto* output = new QHBoxLayout;
  output->addWidget(mConvertToSrgb);
  output->addWidget(mStripMetadata);
  output->addStretch();
  folders->addRow("Output:", output);
  connect(mImageSizeFit, &QCheckBox::toggled, this, &VTImageProcessor::resizeToFit);
  // The signal fires only on a change, so the first state, unticked with the sizes disabled, has
  // to be set by hand.
  resizeToFit(false);

  mWatermark = new QComboBox(this);
  // activated comes only from the user's own choice. The setCurrentIndex calls in refillWatermarks
  // and chooseWatermark therefore don't open the panel.
  connect(mWatermark, &QComboBox::activated, this, [this](int index) {
    if (mWatermark->itemText(index) == kChooseWatermark) chooseWatermark();
  });
  mWatermarkPosition = new QComboBox(this);
  mWatermarkPosition->addItem("From the lower-left corner");
  mWatermarkPositionX = spinBox(this, -kMaxImageSide, kMaxImageSide, 20);
  mWatermarkPositionY = spinBox(this, -kMaxImageSide, kMaxImageSide, 20);
  mWatermarkOpacity = spinBox(this, 0, 100, 50);
  mWatermarkOpacity->setSuffix(" %");
  auto* watermark = new QFormLayout;
  watermark->addRow("Picture:", mWatermark);
  watermark->addRow("Position:", mWatermarkPosition);
  auto* offset = new QHBoxLayout;
  offset->addWidget(new QLabel("X", this));
  offset->addWidget(mWatermarkPositionX);
  offset->addWidget(new QLabel("Y", this));
  offset->addWidget(mWatermarkPositionY);
  offset->addStretch();
  watermark->addRow("Offset:", offset);
  watermark->addRow("Opacity:", mWatermarkOpacity);
  auto* watermarkBox = new QGroupBox("Watermark", this);
  watermarkBox->setLayout(watermark);

  mProgressBar = new QProgressBar(this);
  mProgressBar->hide();
  mStatus = new QLabel(this);
  mStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  mStatus->setWordWrap(true);
  mStatus->hide();
  mProblems = new QListWidget(this);
  mProblems->setMinimumHeight(90);
  mProblems->hide();
  mRunButton = new QPushButton("Run", this);
  // Return in the dialog starts the run.
  mRunButton->setDefault(true);
  mCancelButton = new QPushButton("Cancel", this);
  connect(mRunButton, &QPushButton::clicked, this, &VTImageProcessor::run);
  connect(mCancelButton, &QPushButton::clicked, this, &VTImageProcessor::cancel);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(mProgressBar, 1);
  buttons->addStretch();
  buttons->addWidget(mCancelButton);
  buttons->addWidget(mRunButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(folders);
  layout->addWidget(watermarkBox);
  layout->addWidget(mStatus);
  layout->addWidget(mProblems);
  layout->addLayout(buttons);
  autosaveFrame(this, "ImageProcessor");
  prepareWatermarksFolder();
}

VTImageProcessor::~VTImageProcessor() = default;

// Keeps "None" first and the choosing item last; settings() and chooseWatermark rely on those
// places. Clearing also drops pictures added by path during an earlier showing.
void VTImageProcessor::refillWatermarks() {
  mWatermark->clear();
  mWatermark->addItem("None");
  mWatermark->addItems(watermarkNames());
  mWatermark->addItem(kChooseWatermark);
  mWatermark->setCurrentIndex(0);
}

void VTImageProcessor::chooseWatermark() {
  QStringList extensions;
  for (const std::string& extension : codecs::readableExtensions()) extensions << QString::fromStdString(extension);
  FilePanelRequest request{"Choose a watermark picture", paths::watermarksFolder(), {}, extensions, false};
  const auto chosen = Ui::current().openPanel(request);
  if (!chosen) {
    // Without this the list would stay on the choosing item, which names no picture. The watermark
    // selected before is not restored.
    mWatermark->setCurrentIndex(0);
    return;
  }
  // A chosen file is an item of its own, before "Choose…", holding its path.
  const int at = mWatermark->count() - 1;
  // With None, a.jpg, b.jpg and the choosing item the count is 4, so the new item goes in at index
  // 3 and the choosing item moves to 4. The full path travels as item data, which settings() looks
  // at first.
  mWatermark->insertItem(at, QFileInfo(*chosen).fileName(), *chosen);
  mWatermark->setCurrentIndex(at);
}

void VTImageProcessor::showWindow() {
  // Centres the window in the part of the screen that panels leave free; with no screen it stays
  // where it is.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  prepareWatermarksFolder();  // the home may have changed since the window was made
  // Each showing thus starts with no watermark selected.
  refillWatermarks();
  raise();
  exec();
}

void VTImageProcessor::selectSrc() {
  // The panel starts from the folder now in the field, and cancelling it leaves the field as it
  // was.
  FilePanelRequest request{"Choose source folder", mSrcFolder->text(), {}, {}, true};
  if (const auto chosen = Ui::current().openPanel(request)) mSrcFolder->setText(*chosen);
}

void VTImageProcessor::selectDst() {
  FilePanelRequest request{"Choose destination folder", mDstFolder->text(), {}, {}, true};
  if (const auto chosen = Ui::current().openPanel(request)) mDstFolder->setText(*chosen);
}

void VTImageProcessor::resizeToFit(bool on) {
  mImageSizeW->setEnabled(on);
  mImageSizeH->setEnabled(on);
}

// Takes a copy of every control's value, so a running batch doesn't depend on the widgets.
BatchSettings VTImageProcessor::settings() const {
  BatchSettings s;
  s.source = mSrcFolder->text();
  s.destination = mDstFolder->text();
  s.writeTiff = mFileTypeTIFF->isChecked();
  s.writeJpeg = mFileTypeJPEG->isChecked();
  s.writeWebp = mFileTypeWebP->isChecked();
  s.writeAvif = mFileTypeAVIF->isChecked();
  s.toSrgb = mConvertToSrgb->isChecked();
  s.strip = mStripMetadata->isChecked();
  s.fit = mImageSizeFit->isChecked();
  s.fitWidth = mImageSizeW->value();
  s.fitHeight = mImageSizeH->value();
  // Only pictures picked by path carry item data. A name from the watermarks folder has none and
  // is joined to that folder, so a.jpg at index 1 becomes the folder's path plus "/a.jpg". None
  // and the choosing item leave the path unset.
  if (const QString chosen = mWatermark->currentData().toString(); !chosen.isEmpty())
    s.watermarkPath = chosen;
  else if (mWatermark->currentIndex() > 0 && mWatermark->currentText() != kChooseWatermark)
    s.watermarkPath = paths::watermarksFolder() + "/" + mWatermark->currentText();
  s.watermarkX = mWatermarkPositionX->value();
  s.watermarkY = mWatermarkPositionY->value();
  // Handed on as a whole percentage, 0 to 100.
  s.watermarkOpacity = mWatermarkOpacity->value();
  // Comes from the program's settings, as the dialog has no control for it.
  s.jpegQuality = settings::jpegQuality();
  return s;
}

void VTImageProcessor::showProgress(int value, int maximum) {
  // A maximum of 0 would turn the bar into a busy indicator with no end, so at least 1 is set.
  mProgressBar->setMaximum(std::max(1, maximum));
  mProgressBar->setValue(value);
  mProgressBar->show();
  // The batch holds the GUI thread, so the bar is repainted and a click on Cancel is noticed only
  // when events are processed here or in the waiting hook.
  QApplication::processEvents();
}

void VTImageProcessor::showEntry(int index, int count, const BatchEntry& entry) {
  QString outcome;
  switch (entry.outcome) {
    case BatchEntry::Outcome::Written: {
      QStringList names;
      // One picture can be written in several formats, so the names are joined, as in "saved as
      // a.tiff, a.jpg".
      for (const QString& path : entry.written) names << QFileInfo(path).fileName();
      outcome = "saved as " + names.join(", ");
      break;
    }
    case BatchEntry::Outcome::Skipped: outcome = "skipped"; break;
    case BatchEntry::Outcome::Failed: outcome = "failed"; break;
    case BatchEntry::Outcome::Cancelled: outcome = "cancelled"; break;
  }
  // Index 2 of 10 reads "3 of 10: a.png skipped". Name and outcome go in with one arg call, so a
  // percent sign and digit in a file name is not taken for a place to fill.
  mStatus->setText(QString("%1 of %2: %3 %4").arg(index + 1).arg(count).arg(entry.name, outcome));
  mStatus->show();
  // Pictures a Cancel left out are counted in the summary, not listed.
  if (entry.outcome == BatchEntry::Outcome::Skipped || entry.outcome == BatchEntry::Outcome::Failed) {
    mProblems->addItem(QString("%1 (%2): %3").arg(entry.name, outcome, entry.reason));
    mProblems->show();
  }
}

ExistingOutputs VTImageProcessor::askAboutExisting(const QString& destination, int pictures) {
  Alert question;
  question.title = QString("\u201C%1\u201D already holds %2 %3 with the same names.")
                       .arg(QFileInfo(destination).fileName(), QString::number(pictures),
                            pictures == 1 ? "picture" : "pictures");
  question.message = "Replace All writes the converted pictures over them; Skip Them converts only the others.";
  question.buttons = {"Replace All", "Skip Them", "Cancel"};
  // Return and Escape both land on Cancel, so neither overwrites a picture.
  question.defaultButton = 2;
  question.cancelButton = 2;
  question.kind = AlertKind::Warning;
  switch (Ui::current().alert(question)) {
    case 0: return ExistingOutputs::Replace;
    case 1: return ExistingOutputs::Skip;
    // Any answer but the first two hands back Ask, which means that nothing was decided.
    default: return ExistingOutputs::Ask;
  }
}

// While a batch runs, the window answers only Cancel; the rest of its
// controls wait.
void VTImageProcessor::setRunning(bool running) {
  mRunning = running;
  // findChildren also returns nested widgets, and the parent test keeps to the window's own.
  // Progress, status and problems stay enabled, so they remain readable during the run.
  for (QWidget* child : findChildren<QWidget*>())
    if (child != mCancelButton && child != mProgressBar && child != mStatus && child != mProblems &&
        child->parentWidget() == this)
      child->setEnabled(!running);
  for (QGroupBox* box : findChildren<QGroupBox*>()) box->setEnabled(!running);
  // After a run with problems the button reads "Close", and a second run may start from that
  // state.
  if (running) mCancelButton->setText("Cancel");
  // The loop has enabled every child, the size fields included, so their tie to the tick box is
  // restored.
  if (!running) resizeToFit(mImageSizeFit->isChecked());
}

void VTImageProcessor::run() {
  // The hooks process events while runBatch is at work, so this slot could otherwise be entered
  // again.
  if (mRunning) return;
  const BatchSettings batch = settings();
  const FolderProblem problem = checkBatchFolders(batch.source, batch.destination);
  if (problem != FolderProblem::None) {
    if (problem == FolderProblem::Missing) Ui::current().beep();
    Ui::current().alert(AlertKind::Warning, folderProblemText(problem));
    // Nothing is running yet, so this closes the dialog.
    cancel();
    return;
  }
  raise();
  mProblems->clear();
  mProblems->hide();
  mStatus->hide();  // the last run's summary
  // A cancelled run leaves the flag raised, and the next batch would be given it that way.
  mCancelRequested = false;
  BatchSettings asking = batch;
  asking.existing = ExistingOutputs::Ask;
  BatchHooks hooks;
  hooks.progress = [this](int value, int maximum) { showProgress(value, maximum); };
  hooks.entryDone = [this](int index, int count, const BatchEntry& entry) { showEntry(index, count, entry); };
  // Gives waiting events up to 20 milliseconds, then returns to the batch.
  hooks.waiting = [] { QApplication::processEvents(QEventLoop::AllEvents, 20); };
  hooks.existing = [&](int pictures) { return askAboutExisting(batch.destination, pictures); };
  // The batch gets the address of the member, which cancel() sets from inside the event
  // processing.
  hooks.cancel = &mCancelRequested;
  setRunning(true);
  const BatchSummary summary = runBatch(asking, hooks);
  // Must come before finishRun, which closes the window through cancel(); with mRunning still set,
  // that call would only ask for a stop.
  setRunning(false);
  finishRun(summary);
}

void VTImageProcessor::finishRun(const BatchSummary& summary) {
  mProgressBar->hide();
  // Sounds whenever at least one picture was written, also when others had problems.
  if (summary.written > 0) Ui::current().playSound("Glass");
  if (summary.declined) {  // the question about existing files was cancelled: the window stays as it was
    mStatus->hide();
    return;
  }
  // With no problems to show, the window closes by itself.
  if (summary.problems.empty()) {
    mStatus->hide();
    cancel();
    return;
  }
  // What was left out stays in view until the user closes the window.
  mStatus->setText((summary.stopped ? "Cancelled: " : "") + batchSummaryLine(summary) + ".");
  mStatus->show();
  // The batch is over, so the same button now closes the window, and cancel() puts its old caption
  // back.
  mCancelButton->setText("Close");
}

void VTImageProcessor::cancel() {
  if (mRunning) {
    // Only raises the flag. The window stays open until runBatch returns and finishRun decides
    // what to show.
    mCancelRequested = true;
    mStatus->setText("Cancelling: the pictures in progress are finished first\u2026");
    mStatus->show();
    return;
  }
  mStatus->hide();
  mProblems->clear();
  mProblems->hide();
  mCancelButton->setText("Cancel");
  // Ends the exec() in showWindow. Calling reject() here would come straight back to this method
  // without end.
  done(QDialog::Rejected);
}

// QDialog sends Escape and the window's close button here, so during a run they ask for a stop and
// do not close the window.
void VTImageProcessor::reject() { cancel(); }

}  // namespace vt
