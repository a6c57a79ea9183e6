// The selection mask: one byte per image pixel, row stride W, 0 = selected,
// 255 = not selected, in between only along anti-aliased outline edges; and
// the rasterisation of a selection outline into it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Path.h"

namespace vt {

// A non-owning view of mask bytes (W x H, stride W).
struct MaskView {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;

  bool empty() const { return !data || width <= 0 || height <= 0; }
  size_t byteCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
  uint8_t& at(int x, int y) const { return data[static_cast<ptrdiff_t>(y) * width + x]; }
};

// Every byte 255 (nothing selected) or 0 (everything selected).
void clearMask(const MaskView& mask);
void clearMaskInvert(const MaskView& mask);

// Owns the mask bytes and the "holds no selection" flag.
class SelectionMask {
 public:
  // Replaces any bytes held by W x H cleared bytes. False, holding nothing,
  // when the size is empty or the memory cannot be had.
  bool create(int width, int height);
  void release();
  bool exists() const { return mData != nullptr; }

  // 255 everywhere (nothing selected); the mask holds no selection.
  void clear();
  // 0 everywhere (everything selected), the start of an inverted mask.
  void clearInvert();

  // True after creation and either clear; a finished wand pass makes it false.
  bool isClear() const { return mClear; }
  void setClear(bool clear) { mClear = clear; }

  uint8_t* data() { return mData.get(); }
  const uint8_t* data() const { return mData.get(); }
  int width() const { return mWidth; }
  int height() const { return mHeight; }
  MaskView view() { return {mData.get(), mWidth, mHeight}; }

 private:
  std::unique_ptr<uint8_t[]> mData;
  int mWidth = 0;
  int mHeight = 0;
  bool mClear = true;
};

// Paints the inside of the outline into the mask as 0 (selectionPathToMask)
// or as 255 (selectionPathToMaskInvert), even-odd and anti-aliased: a pixel the
// outline covers partly moves from its old value toward the fill value in
// proportion to its coverage; pixels outside keep their value. The outline's
// winding rule becomes even-odd. A null outline does nothing.
void selectionPathToMask(const MaskView& mask, Path* outline);
void selectionPathToMaskInvert(const MaskView& mask, Path* outline);

}  // namespace vt
