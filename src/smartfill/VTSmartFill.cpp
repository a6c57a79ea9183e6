// The Smart Fill window and its worker. The worker runs the engine on the
// job's own copy of the working rectangle; every control update, the result
// and the snapshot and redraw at the end reach the main thread through its
// event queue, in the order they were posted.
#include "smartfill/VTSmartFill.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "panels/WindowFrames.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "selection/SelectionMask.h"
#include "platform/Ui.h"

namespace vt {

// ---- the job ----

std::unique_ptr<SmartFillJob> SmartFillJob::prepare(const BitmapView& bitmap, const uint8_t* mask,
                                                    const RectF& selectionBounds,
                                                    const SmartFillSettings& settings) {
  auto job = std::make_unique<SmartFillJob>();
  job->mSettings = settings;
  job->mImageWidth = bitmap.width;
  job->mImageHeight = bitmap.height;
  job->mArea = workingRect(selectionBounds, settings.radiusPercent, settings.faster, bitmap.width,
                           bitmap.height);
  const RectI& fetch = job->mArea.fetch;
  if (fetch.isEmpty() || bitmap.empty() || !bitmap.data || !mask) return job;  // nothing to fill

  const int w = fetch.width(), h = fetch.height();
  job->mPixels = Bitmap::create(w, h);
  if (!job->mPixels) return nullptr;
  try {
    job->mMask.resize(size_t(w) * size_t(h));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  for (int y = 0; y < h; ++y) {
    std::memcpy(job->mPixels->row(y), bitmap.pixel(fetch.left, fetch.top + y), size_t(w) * 4);
    std::memcpy(&job->mMask[size_t(y) * size_t(w)],
                mask + size_t(fetch.top + y) * size_t(bitmap.width) + size_t(fetch.left), size_t(w));
  }
  return job;
}

SynthesisResult SmartFillJob::run(const PatchSynthesizer::ProgressHandler& progress) {
  // The copy starts at the working rectangle's corner, so the write area
  // moves with it; the corner is even at half resolution, which keeps the
  // 2 x 2 blocks where they lie in the image.
  const RectI& fetch = mArea.fetch;
  const RectI& write = mArea.write;
  gSmartFillFaster.store(mSettings.faster);
  gSmartFillWriteRect.store(
      {write.left - fetch.left, write.top - fetch.top, write.right - fetch.left, write.bottom - fetch.top});

  PatchSynthesizer engine;
  engine.setSeed(mSettings.seed);
  engine.setThreadCount(mSettings.threads);
  engine.setCoarseGuide(mSettings.coarsePass);
  engine.setLightMatching(mSettings.lightMatching);
  engine.setSeedsToTry(mSettings.seeds);
  engine.setProgressHandler(progress);
  const BitmapView pixels = mPixels ? mPixels->view() : BitmapView{};
  mResult = engine.synthesizeRect(pixels, mMask.empty() ? nullptr : mMask.data(), 0, 0, fetch.width(),
                                  fetch.height());
  return mResult;
}

void SmartFillJob::apply(const BitmapView& bitmap) const {
  if (mResult != SynthesisResult::Filled || !mPixels) return;
  if (bitmap.width != mImageWidth || bitmap.height != mImageHeight || !bitmap.data) return;
  const RectI& fetch = mArea.fetch;
  const RectI& write = mArea.write;  // inside fetch
  if (write.isEmpty()) return;
  for (int y = write.top; y < write.bottom; ++y)
    std::memcpy(bitmap.pixel(write.left, y), mPixels->pixel(write.left - fetch.left, y - fetch.top),
                size_t(write.width()) * 4);
}

// ---- the window ----

namespace {

constexpr int kRadiusMax = 200;
constexpr int kRadiusDefault = 100;
constexpr double kPaceWindowSeconds = 2.0;
constexpr float kFirstEstimateAt = 0.2f;

}  // namespace

double secondsLeft(const std::vector<PaceSample>& samples) {
  if (samples.size() < 2) return -1;
  const PaceSample& now = samples.back();
  // The oldest report of the window, but at least the one before this.
  size_t from = samples.size() - 2;
  while (from > 0 && now.seconds - samples[from - 1].seconds <= kPaceWindowSeconds) --from;
  const double done = static_cast<double>(now.progress - samples[from].progress);
  if (done <= 0) return -1;
  const double secondsPerProgress = (now.seconds - samples[from].seconds) / done;
  return secondsPerProgress * (1.0 - static_cast<double>(now.progress));
}

VTSmartFill& VTSmartFill::sharedSmartFill() {
  static VTSmartFill* shared = new VTSmartFill;
  return *shared;
}

VTSmartFill::VTSmartFill() : QWidget(nullptr, Qt::Window) {
  setWindowTitle("Smart Fill");
  buildWindow();
  setReady(true);
  autosaveFrame(this, "SmartFill");
  // Progress is posted on the main thread (see calcThread); should a report
  // ever come from another thread, it is passed on to ours, never drawn there.
  NotificationCenter::defaultCenter().addObserver(this, "SmartFillProgressNotif", [this](const Notification& n) {
    const float progress = n.object.toFloat();
    if (QThread::currentThread() == thread()) return progressNotif(progress);
    QMetaObject::invokeMethod(this, [this, progress] { progressNotif(progress); }, Qt::QueuedConnection);
  });
  // A run still going when the application quits is stopped, not cut off.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &VTSmartFill::stopWorker);
}

VTSmartFill::~VTSmartFill() {
  stopWorker();
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTSmartFill::buildWindow() {
  mRadiusSlider = new QSlider(Qt::Horizontal, this);
  mRadiusSlider->setRange(0, kRadiusMax);
  mRadiusSlider->setValue(kRadiusDefault);
  mRadiusField = new QSpinBox(this);
  mRadiusField->setRange(0, kRadiusMax);
  mRadiusField->setSuffix(" %");
  mRadiusField->setValue(kRadiusDefault);
  // The slider and its field show one value.
  connect(mRadiusSlider, &QSlider::valueChanged, mRadiusField, &QSpinBox::setValue);
  connect(mRadiusField, &QSpinBox::valueChanged, mRadiusSlider, &QSlider::setValue);
  mFasterCheckbox = new QCheckBox("Faster (half resolution)", this);
  mProgressBar = new QProgressBar(this);
  mProgressBar->setRange(0, 100);
  mProgressBar->setValue(0);
  mTimeField = new QLabel("0.0 sec", this);
  mTimeLeftField = new QLabel(this);
  mCancelButton = new QPushButton("Cancel", this);
  mCloseButton = new QPushButton("Close", this);
  mRunButton = new QPushButton("Run", this);
  mRunButton->setDefault(true);
  mTryAgainButton = new QPushButton("Try Again", this);
  mTryAgainButton->setToolTip("Fill the same selection again with another result, in place of the last fill");
  mTryAgainButton->setEnabled(false);
  connect(mTryAgainButton, &QPushButton::clicked, this, &VTSmartFill::tryAgain);
  connect(mCancelButton, &QPushButton::clicked, this, &VTSmartFill::cancel);
  connect(mCloseButton, &QPushButton::clicked, this, &VTSmartFill::closeMe);
  closeWithKeys(this, [this] { return mCloseButton->isEnabled(); });  // not while it works
  connect(mRunButton, &QPushButton::clicked, this, &VTSmartFill::run);

  auto* radius = new QHBoxLayout;
  radius->addWidget(mRadiusSlider);
  radius->addWidget(mRadiusField);
  auto* form = new QFormLayout;
  form->addRow("Margin radius:", radius);
  form->addRow(QString(), mFasterCheckbox);
  auto* progress = new QHBoxLayout;
  progress->addWidget(mProgressBar, 1);
  progress->addWidget(mTimeField);
  progress->addWidget(mTimeLeftField);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(mTryAgainButton);
  buttons->addStretch(1);
  buttons->addWidget(mCancelButton);
  buttons->addWidget(mCloseButton);
  buttons->addWidget(mRunButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Fills the selection with the texture around it.", this));
  layout->addLayout(form);
  layout->addLayout(progress);
  layout->addLayout(buttons);
}

bool VTSmartFill::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) mTryAgainButton->setEnabled(mRunButton->isEnabled() && canTryAgain());
  return QWidget::event(e);
}

void VTSmartFill::setReady(bool ready) {
  mRunButton->setEnabled(ready);
  mCancelButton->setEnabled(!ready);
  mCloseButton->setEnabled(ready);
  mTryAgainButton->setEnabled(ready && canTryAgain());
}

void VTSmartFill::runWithBitmapRep(Bitmap* bitmap, uint8_t* selectionMaskData, VTCanvas* canvas,
                                   const RectF& selectionRect) {
  // The canvas hands nothing over while it is being filled; anyone else
  // would pull the image out from under the run's end.
  if (isRunning()) return Ui::current().beep();
  // Beside the main window the first time; where the user left it after that.
  if (!isVisible()) vt::placeBeside(this, "SmartFill", canvas ? canvas->window() : nullptr);
  show();
  raise();
  activateWindow();
  mProgressBar->setValue(0);
  setReady(true);
  mBitmapRep = bitmap;
  mSelectionMaskData = selectionMaskData;
  mCanvas = canvas;
  mSelRect = selectionRect;
}

void VTSmartFill::run() {
  // The buffer handed over is the canvas's only while it still holds it:
  // after a new image, an undo to another size ... it is gone. The canvas's
  // mask is not read (the fill mask is made from the outline below), so a
  // command that made the mask anew meanwhile changes nothing here.
  VTCanvas* canvas = mCanvas;
  const bool handedOverIsCurrent = canvas && mBitmapRep && canvas->bitmap() == mBitmapRep;
  // A brush stroke's renderer may still be writing the pixels to be copied.
  if (isRunning() || !handedOverIsCurrent || !canvas->mDrawFinishedFlag) return Ui::current().beep();
  if (!canvas->mSelectionPath) {
    Ui::current().alert(AlertKind::Warning, "There is no selection to fill.", "Select what to remove, then press Run.");
    return;
  }

  // The mask of the selection as it is now: 255 inside the outline (to fill),
  // 0 outside (to copy from). The outline is copied, as rasterising sets its
  // winding rule.
  const int width = mBitmapRep->width(), height = mBitmapRep->height();
  std::vector<uint8_t> fillMask;
  try {
    fillMask.resize(size_t(width) * size_t(height));
  } catch (const std::bad_alloc&) {
    return tellWhyNothingWasFilled(SynthesisResult::OutOfMemory);
  }
  Path outline = *canvas->mSelectionPath;
  clearMaskInvert({fillMask.data(), width, height});
  selectionPathToMaskInvert({fillMask.data(), width, height}, &outline);
  mSelRect = outline.bounds();

  // Every run has a seed of its own, so that Try Again can take another.
  static unsigned runs = 0;
  const unsigned seed = static_cast<unsigned>(std::time(nullptr)) * 31u + runs++;
  mRunReplacesLastFill = false;
  startRun(std::move(fillMask), outline.bounds(),
           SmartFillSettings{mRadiusSlider->value(), mFasterCheckbox->isChecked(), seed});
}

bool VTSmartFill::canTryAgain() const {
  const VTCanvas* canvas = mCanvas;
  return mLastFill && !isRunning() && canvas && canvas->bitmap() == mLastFill->bitmap &&
         canvas->bitmap() == mBitmapRep && canvas->undoRedoIndex() == mLastFill->undoPosition &&
         canvas->undoIndex() == mLastFill->undoPosition && canvas->mDrawFinishedFlag;
}

void VTSmartFill::tryAgain() {
  if (!canTryAgain()) {
    mTryAgainButton->setEnabled(false);
    return Ui::current().beep();
  }
  VTCanvas* canvas = mCanvas;
  // Back to the picture before the fill; the new fill's step then replaces
  // the old one, which stays as a redo step only until it lands.
  canvas->undo();
  if (canvas->undoRedoIndex() != mLastFill->undoPosition - 1 || canvas->bitmap() != mBitmapRep) {
    mLastFill.reset();
    mTryAgainButton->setEnabled(false);
    return Ui::current().beep();
  }
  SmartFillSettings settings = mLastFill->settings;
  settings.seed = settings.seed.value_or(0) + 1;
  mRunReplacesLastFill = true;
  startRun(mLastFill->mask, mLastFill->bounds, settings);
}

void VTSmartFill::startRun(std::vector<uint8_t> fillMask, const RectF& bounds, const SmartFillSettings& settings) {
  VTCanvas* canvas = mCanvas;
  mSelRect = bounds;
  mJob = SmartFillJob::prepare(mBitmapRep->view(), fillMask.data(), mSelRect, settings);
  if (!mJob) {
    if (mRunReplacesLastFill) canvas->redo();
    return tellWhyNothingWasFilled(SynthesisResult::OutOfMemory);
  }
  mRunMask = std::move(fillMask);
  mRunBounds = bounds;
  mRunSettings = settings;

  mProgressBar->setValue(0);
  mTimeLeftField->clear();
  mPace.clear();
  mTimeNULL = std::chrono::steady_clock::now();
  mCancelRequested.store(false);
  canvas->mSmartFillRunning.store(true);
  ++mRunNumber;
  mCalcThread = std::thread(&VTSmartFill::calcThread, this, mJob.get(), mRunNumber);
  setReady(false);
}

void VTSmartFill::cancel() {
  mCancelRequested.store(true);
  gSmartFillCancel.store(true);
  // Said at once, and the bar back at the start: the reports still on their
  // way from the worker are dropped.
  mTimeLeftField->setText("Cancelled");
  mProgressBar->setValue(0);
  setReady(true);
}

void VTSmartFill::closeMe() { close(); }

void VTSmartFill::progressNotif(float progress) {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - mTimeNULL).count();
  if (progress == 0.0f) {
    mTimeField->setText("0.0 sec");
    mTimeLeftField->clear();
    mProgressBar->setValue(0);
    // The pace is measured from the engine's start, not from Run: copying
    // the rectangle is no part of it.
    mPace.assign(1, PaceSample{elapsed, 0.0f});
    return;
  }
  mTimeField->setText(QString::asprintf("%.1f sec", elapsed));
  mProgressBar->setValue(static_cast<int>(std::lround(progress * 100.0f)));
  if (mPace.empty()) mPace.push_back({0.0, 0.0f});
  mPace.push_back({elapsed, progress});
  // The first part of a run is always its slowest (the hole is empty, the
  // neighbours far): a pace measured there promises far too long a wait.
  const double left = progress >= kFirstEstimateAt && progress < 1.0f ? secondsLeft(mPace) : -1;
  if (left >= 0) mTimeLeftField->setText(QString::asprintf("about %.0f sec left", std::ceil(left)));
  else mTimeLeftField->clear();
}

// On the worker thread: it touches only the job, the engine's flags and the
// event queue of the main thread.
void VTSmartFill::calcThread(SmartFillJob* job, int runNumber) {
  const SynthesisResult result = job->run([this, runNumber](double p) {
    // The engine clears the cancel flag as it starts; a Cancel pressed before
    // that is raised again here, just before the engine looks at the flag.
    if (mCancelRequested.load()) gSmartFillCancel.store(true);
    // Queued by name, not as a lambda: a report is posted many times a
    // second, and Qt's copy of named arguments is a hand-over the thread
    // checker does not mistake for a race once its history of this worker
    // has moved on.
    QMetaObject::invokeMethod(this, "reportProgress", Qt::QueuedConnection, Q_ARG(int, runNumber),
                              Q_ARG(float, static_cast<float>(p)));
  });
  QMetaObject::invokeMethod(this, [this, runNumber, result] { finishRun(runNumber, result); },
                            Qt::QueuedConnection);
}

void VTSmartFill::reportProgress(int runNumber, float progress) {
  if (runNumber != mRunNumber) return;  // a stopped run's late report
  if (mCancelRequested.load()) return;  // the bar was reset by Cancel
  NotificationCenter::defaultCenter().post("SmartFillProgressNotif", QVariant(progress));
}

// On the main thread, after every progress report of the run.
void VTSmartFill::finishRun(int runNumber, SynthesisResult result) {
  if (runNumber != mRunNumber || !mJob) return;  // stopped meanwhile
  if (mCalcThread.joinable()) mCalcThread.join();  // it has posted its last word
  const std::unique_ptr<SmartFillJob> job = std::move(mJob);
  // Cancel counts even when pressed after the last progress point.
  if (mCancelRequested.load()) result = SynthesisResult::Cancelled;
  VTCanvas* canvas = mCanvas;
  bool landed = false;
  if (canvas) {
    canvas->mSmartFillRunning.store(false);
    landed = result == SynthesisResult::Filled && canvas->bitmap() == mBitmapRep;
    if (landed) {
      const auto& fetch = job->area().fetch;
      const QRect reach(fetch.left, fetch.top, fetch.right - fetch.left, fetch.bottom - fetch.top);
      landed = canvas->document().edit(reach, "Smart Fill", [&] { job->apply(canvas->bitmap()->view()); });
    }
    if (landed) {
      mLastFill = LastFill{std::move(mRunMask), mRunBounds, mRunSettings, canvas->undoRedoIndex(), canvas->bitmap()};
    } else if (mRunReplacesLastFill && canvas->bitmap() == mBitmapRep) {
      // The new try did not land: the fill it was to replace comes back.
      canvas->redo();
    }
  }
  mRunMask.clear();
  mRunReplacesLastFill = false;
  VT_LOG("smart fill: working rectangle %d, %d, %d, %d", job->area().fetch.left, job->area().fetch.top,
         job->area().fetch.right, job->area().fetch.bottom);
  // The window stays open after a fill, for Try Again; only a run that
  // changed the picture is an undo step (taken as it landed).
  if (result == SynthesisResult::Cancelled) {
    mTimeLeftField->setText("Cancelled");
    mProgressBar->setValue(0);
  } else if (landed) {
    mTimeLeftField->setText("Filled");
  } else {
    tellWhyNothingWasFilled(result);
  }
  setReady(true);
}

void VTSmartFill::tellWhyNothingWasFilled(SynthesisResult result) {
  if (result == SynthesisResult::NoSource)
    Ui::current().alert(AlertKind::Warning, "There is nothing to fill from.",
                        "Every pixel around the selection is selected too. Choose a larger margin radius.");
  else if (result == SynthesisResult::NothingToFill)
    Ui::current().alert(AlertKind::Warning, "There is nothing to fill.", "The selection covers no pixel of the picture.");
  else if (result == SynthesisResult::OutOfMemory)
    Ui::current().alert(AlertKind::Critical, "There is not enough memory for the smart fill.",
                        "Choose a smaller margin radius or the faster option.");
}

void VTSmartFill::stopWorker() {
  if (!mCalcThread.joinable()) return;
  mCancelRequested.store(true);
  gSmartFillCancel.store(true);
  mCalcThread.join();
  mJob.reset();
  ++mRunNumber;  // its reports and its end, still queued, are dropped
  if (mCanvas) mCanvas->mSmartFillRunning.store(false);
  setReady(true);
}

}  // namespace vt
