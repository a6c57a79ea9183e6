// The Smart Fill window (margin radius, faster option, Run / Cancel / Close,
// elapsed time, progress bar) and its worker, which runs the synthesis on a
// private copy of the working rectangle so that no thread but the main one
// ever touches the canvas.
#pragma once
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Geometry.h"
#include "smartfill/PatchSynthesizer.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;

namespace vt {

class VTCanvas;

struct SmartFillSettings {
  int radiusPercent = 100;  // margin around the selection, in percent of its size
  bool faster = false;      // half resolution
  std::optional<unsigned> seed;  // none: seeded from the clock
  int threads = 0;               // 0: one per core; every count gives the same bytes
  bool coarsePass = true;        // start from a half-resolution pass (see PatchSynthesizer)
  bool lightMatching = true;     // meet the light of the hole's border
  int seeds = 1;                 // filled at once, the best border kept (see PatchSynthesizer)
};

// One smart fill. prepare() and apply() run on the main thread and are the
// only steps that touch the image; run() may go on any thread, as it works on
// the job's own copy of the working rectangle and its mask bytes.
class SmartFillJob {
 public:
  // Copies the working rectangle of bitmap and mask (bitmap.width bytes per
  // row, 255 = to fill, 0 = to copy from). Null when memory runs out.
  static std::unique_ptr<SmartFillJob> prepare(const BitmapView& bitmap, const uint8_t* mask,
                                               const RectF& selectionBounds,
                                               const SmartFillSettings& settings);

  // Sets the process-wide engine flags for this job and runs the engine on
  // the copy; progress arrives on the running thread, 0.0 first.
  SynthesisResult run(const PatchSynthesizer::ProgressHandler& progress);

  // Writes the area the run rewrote into bitmap, which must have the size the
  // job was prepared from; nothing unless the run filled.
  void apply(const BitmapView& bitmap) const;

  const SmartFillArea& area() const { return mArea; }  // in image pixels
  SynthesisResult result() const { return mResult; }

 private:
  SmartFillSettings mSettings;
  SmartFillArea mArea;
  int mImageWidth = 0;
  int mImageHeight = 0;
  std::unique_ptr<Bitmap> mPixels;  // the working rectangle, origin at its top-left
  std::vector<uint8_t> mMask;       // its mask bytes, mPixels->width() per row
  SynthesisResult mResult = SynthesisResult::NothingToFill;
};

// A progress report as the window received it: seconds since Run, progress.
struct PaceSample {
  double seconds = 0;
  float progress = 0;
};

// Seconds the rest of a run should take at the pace of its last few
// seconds (the walk speeds up as the hole fills, so the pace since the start
// would overstate it); negative when no pace has been measured yet.
// `samples` are the reports so far, oldest first, the current one last.
double secondsLeft(const std::vector<PaceSample>& samples);

class VTSmartFill : public QWidget {
  Q_OBJECT

 public:
  // The one window of the editor, made on first use.
  static VTSmartFill& sharedSmartFill();
  VTSmartFill();
  ~VTSmartFill() override;  // stops a worker and waits for it

  // Shows the window in the Ready state, beside the canvas's window when it
  // was hidden, and remembers the canvas and its buffer and mask (not
  // copied; they tell whether the image is still the one handed over). It
  // does not start the fill.
  void runWithBitmapRep(Bitmap* bitmap, uint8_t* selectionMaskData, VTCanvas* canvas,
                        const RectF& selectionRect);

  // The buttons. run() fills the selection as it is when pressed: the window
  // stays open while the user works on, so the mask is made from the
  // canvas's outline now, into memory of the job's own. It beeps, changing
  // nothing, while a worker is still winding down or when the canvas no
  // longer holds the image it was given, and explains a missing selection.
  void run();
  void cancel();
  void closeMe();
  // Fills the last fill's selection again with another seed, in place of
  // that fill: its undo step is taken back first, so the history keeps one
  // step for the fill. Only while the picture is as that fill left it.
  void tryAgain();
  bool canTryAgain() const;

  // Observer of "SmartFillProgressNotif": the elapsed time and the bar.
  void progressNotif(float progress);

  // A worker is alive (from Run until its result has landed).
  bool isRunning() const { return mCalcThread.joinable(); }
  // Cancels a run and waits for its worker; its result is dropped.
  void stopWorker();

  QSlider* mRadiusSlider = nullptr;
  QSpinBox* mRadiusField = nullptr;
  QProgressBar* mProgressBar = nullptr;
  QPushButton* mCancelButton = nullptr;
  QPushButton* mRunButton = nullptr;
  QPushButton* mCloseButton = nullptr;
  QPushButton* mTryAgainButton = nullptr;
  QLabel* mTimeField = nullptr;
  QLabel* mTimeLeftField = nullptr;  // "about 12 sec left" while a run goes, "Cancelled" after one
  QCheckBox* mFasterCheckbox = nullptr;

 protected:
  // Coming back to the window after working on the picture: Try Again is
  // offered only while the picture is still as the last fill left it.
  bool event(QEvent* e) override;

 private:
  void buildWindow();
  void setReady(bool ready);
  void calcThread(SmartFillJob* job, int runNumber);
  // On the main thread: one progress report of run runNumber, queued by the
  // worker by name so that Qt copies its arguments across.
  Q_INVOKABLE void reportProgress(int runNumber, float progress);
  void finishRun(int runNumber, SynthesisResult result);
  void tellWhyNothingWasFilled(SynthesisResult result);
  void startRun(std::vector<uint8_t> fillMask, const RectF& bounds, const SmartFillSettings& settings);

  // What the last fill that landed was made from, so that it can be made
  // again with another seed.
  struct LastFill {
    std::vector<uint8_t> mask;
    RectF bounds;
    SmartFillSettings settings;
    int undoPosition = 0;  // the snapshot the fill recorded
    const Bitmap* bitmap = nullptr;
  };

  Bitmap* mBitmapRep = nullptr;
  uint8_t* mSelectionMaskData = nullptr;
  QPointer<VTCanvas> mCanvas;
  RectF mSelRect;
  std::thread mCalcThread;
  std::unique_ptr<SmartFillJob> mJob;  // the worker's while it runs
  std::vector<uint8_t> mRunMask;       // the fill mask of the run going on
  RectF mRunBounds;
  SmartFillSettings mRunSettings;
  bool mRunReplacesLastFill = false;   // a Try Again: the last fill was taken back
  std::optional<LastFill> mLastFill;
  std::vector<PaceSample> mPace;
  int mRunNumber = 0;  // tells a stopped run's late messages from the current run's
  std::atomic<bool> mCancelRequested{false};
  std::chrono::steady_clock::time_point mTimeNULL;
};

}  // namespace vt
