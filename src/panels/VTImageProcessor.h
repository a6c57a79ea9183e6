// The batch processor window: source and destination folders, output types,
// the fitting box and the watermark; Run converts the folder on canvases of
// its own, showing each entry's outcome as it comes, and leaves the picture
// in the editor alone.
#pragma once
#include <QDialog>
#include <atomic>

#include "panels/VTBatchJob.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QProgressBar;
class QSpinBox;

namespace vt {

// Makes the watermark folder on first use, with our default watermark in it
// as "CORVANNE.jpg". A folder that exists is left as it is.
void prepareWatermarksFolder();
// The watermark choices: the folder's "tiff" and "jpg" files, in listing order.
QStringList watermarkNames();

class VTImageProcessor : public QDialog {
  Q_OBJECT
 public:
  static VTImageProcessor& sharedImageProcessor();
  ~VTImageProcessor() override;

  // The menu command. Nothing to ask: the batch never touches the editor's picture.
  static void imageProcessor();

  void showWindow();  // modal until Run or Cancel closes it
  void selectSrc();
  void selectDst();
  void resizeToFit(bool on);
  void run();
  // Stops a running batch after the pictures in progress; closes the window otherwise.
  void cancel();
  // The watermark pop-up's "Choose…": any picture file.
  void chooseWatermark();

  // The settings the controls hold.
  BatchSettings settings() const;

  QLineEdit* mSrcFolder = nullptr;
  QLineEdit* mDstFolder = nullptr;
  QCheckBox* mFileTypeTIFF = nullptr;
  QCheckBox* mFileTypeJPEG = nullptr;
  QCheckBox* mFileTypeWebP = nullptr;  // the lossy kinds at the JPEG quality preference
  QCheckBox* mFileTypeAVIF = nullptr;
  QCheckBox* mConvertToSrgb = nullptr;
  QCheckBox* mStripMetadata = nullptr;
  QSpinBox* mImageSizeW = nullptr;
  QSpinBox* mImageSizeH = nullptr;
  QCheckBox* mImageSizeFit = nullptr;
  QComboBox* mWatermark = nullptr;
  QComboBox* mWatermarkPosition = nullptr;
  QSpinBox* mWatermarkPositionX = nullptr;
  QSpinBox* mWatermarkPositionY = nullptr;
  QSpinBox* mWatermarkOpacity = nullptr;
  QProgressBar* mProgressBar = nullptr;
  QLabel* mStatus = nullptr;  // the last entry's outcome while a batch runs, the summary after
  QListWidget* mProblems = nullptr;  // each skipped or failed entry with its reason
  QPushButton* mRunButton = nullptr;
  QPushButton* mCancelButton = nullptr;

 protected:
  void reject() override;  // Escape and the window's close button

 private:
  VTImageProcessor();
  void refillWatermarks();
  void showProgress(int value, int maximum);
  void showEntry(int index, int count, const BatchEntry& entry);
  ExistingOutputs askAboutExisting(const QString& destination, int pictures);
  void setRunning(bool running);
  void finishRun(const BatchSummary& summary);

  bool mRunning = false;
  std::atomic<bool> mCancelRequested{false};
};

}  // namespace vt
