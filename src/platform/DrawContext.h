// 2D drawing on AGG: fills, strokes and images into the canvas buffer (premultiplied
// A,R,G,B) or into an 8-bit gray buffer, under a save/restore stack of graphics state.
#pragma once
#include <agg_trans_affine.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/Path.h"

namespace vt {

// How a source pixel s combines with the destination d, both premultiplied, where
// the shape covers a pixel by c (anti-aliased edge times clip coverage):
//   SourceOver  d = s + d (1 - sa)        blended towards that result by c
//   Copy        d = s                      "
//   SourceIn    d = s * da                 "
//   Clear       d = 0                      "
// The opacity multiplies the source before the rule applies.
// A gray target has no alpha: every rule but Clear moves d towards the gray level
// of the colour by (colour alpha x opacity x c); Clear moves it towards 0 by c.
enum class CompositeOp { Copy, SourceOver, SourceIn, Clear };

// The coordinate system a context starts with. Down: canvas coordinates, (x, y) is
// column x, row y from the top. UpFlipped: the y axis points up from the bottom-left
// corner, so a point (x, y) lands on row H - y of an H-row target.
enum class YAxis { Down, UpFlipped };

// How the bytes of a clip mask become coverage. Coverage: the value is the coverage
// (255 paints, 0 blocks). Inverted: 0 paints and 255 blocks, which is how the
// selection mask (0 = selected) and the eraser mask are written.
enum class MaskSense { Coverage, Inverted };

// How an image's rows meet the destination rectangle. Upright: the picture is never
// mirrored on the target; row 0 goes to the edge of the rectangle that ends up on top
// (minY when the user space has y down on the target, maxY when it has y up).
// AlongUserY: row 0 always goes to minY, so a mirroring transform mirrors the picture.
enum class ImageRows { Upright, AlongUserY };

struct ClipMask;  // device-space coverage, defined in the .cpp

class DrawContext {
 public:
  // Draws into a canvas-layout buffer; the view's memory must outlive the context.
  explicit DrawContext(const BitmapView& target, YAxis axis = YAxis::Down);
  explicit DrawContext(Bitmap& target, YAxis axis = YAxis::Down);
  // Draws into width x height gray bytes, rows of exactly `width` bytes.
  DrawContext(uint8_t* gray, int width, int height, YAxis axis = YAxis::Down);
  ~DrawContext();
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;

  int width() const { return mWidth; }
  int height() const { return mHeight; }
  bool isGray() const { return mGray != nullptr; }

  // The graphics state: clip, transform, rule, opacity, interpolation, antialiasing.
  void save();
  void restore();  // without a matching save() it does nothing

  // The current transform maps user space onto the starting coordinate system.
  const agg::trans_affine& transform() const { return mState.ctm; }
  void setTransform(const agg::trans_affine& m) { mState.ctm = m; }
  // Later coordinates go through m first, then through the transform so far.
  void concat(const agg::trans_affine& m);
  void translate(double tx, double ty);
  void rotate(double radians);  // counter-clockwise when y points up
  void scale(double sx, double sy);

  void setCompositeOp(CompositeOp op) { mState.op = op; }
  CompositeOp compositeOp() const { return mState.op; }
  void setOpacity(double opacity);  // clamped to 0..1
  double opacity() const { return mState.opacity; }
  void setInterpolation(bool on) { mState.interpolate = on; }  // bilinear when on, nearest when off
  bool interpolation() const { return mState.interpolate; }
  void setAntialias(bool on) { mState.antialias = on; }
  bool antialias() const { return mState.antialias; }

  // Each clip intersects the clip so far, until restore() drops it.
  void clipToPath(const Path& path);  // by the path's winding rule, through the transform
  void clipToRect(const RectF& rect);
  // A width x height mask of bytes laid over `rect` of user space like an upright
  // image, sampled without interpolation; nothing outside the rectangle is drawn.
  // The bytes are read now: later changes to them do not move the clip.
  void clipToMask(const uint8_t* mask, int width, int height, int stride, const RectF& rect,
                  MaskSense sense);
  // The target pixels that drawing may still change (empty when all is clipped away).
  RectI clipBounds() const { return mState.clipBox; }

  void fillPath(const Path& path, const Color& color);    // by the path's winding rule
  // With the path's width, join, cap, miter limit (beyond it a bevel) and dash: an odd
  // dash pattern runs twice per period, at most 32 lengths count, and a pattern with
  // no positive total draws solid.
  void strokePath(const Path& path, const Color& color);
  void fillRect(const RectF& rect, const Color& color);
  void clearRect(const RectF& rect);  // to transparent (0 on a gray target), whatever the rule

  // Draws the srcRect part of src (pixel coordinates, row 0 on top) into dstRect of user
  // space, through the transform, clip, rule and opacity. Only canvas-layout targets take
  // images; on a gray target this does nothing. src may be the target itself. With
  // interpolation on, reductions beyond 1.5 times average the source instead of sampling it.
  void drawImage(const BitmapView& src, const RectF& srcRect, const RectF& dstRect,
                 ImageRows rows = ImageRows::Upright);
  void drawImage(const Bitmap& src, const RectF& srcRect, const RectF& dstRect,
                 ImageRows rows = ImageRows::Upright) {
    drawImage(src.view(), srcRect, dstRect, rows);
  }

 private:
  struct State {
    agg::trans_affine ctm;
    RectI clipBox;                          // device pixels; always inside the target
    std::shared_ptr<const ClipMask> mask;   // when set, its box holds clipBox
    CompositeOp op = CompositeOp::SourceOver;
    double opacity = 1.0;
    bool interpolate = true;
    bool antialias = true;
  };

  agg::trans_affine userToDevice() const;
  // Rasterizer set up with the clip box, the fill rule and the antialiasing switch.
  template <class Rasterizer>
  void prepare(Rasterizer& ras, bool evenOdd) const;
  // Paint calls back with the surface for the target and the current rule.
  template <class Paint>
  void withSurface(Paint&& paint);
  template <class Paint>
  void withArgbSurface(Paint&& paint);
  template <class Rasterizer>
  void paintSolid(Rasterizer& ras, const Color& color);
  template <class Rasterizer, class SpanGenerator>
  void paintSpans(Rasterizer& ras, SpanGenerator& spans);
  template <class Rasterizer>
  void clipToCoverage(Rasterizer& ras);
  void intersectClip(std::shared_ptr<ClipMask> mask);  // mask->box lies inside the clip box
  void clipAll();
  bool blitTranslated(const BitmapView& src, const RectF& visible, const agg::trans_affine& srcToDevice);

  BitmapView mArgb;
  uint8_t* mGray = nullptr;
  int mWidth = 0;
  int mHeight = 0;
  agg::trans_affine mBase;  // the starting coordinate system onto target pixels
  State mState;
  std::vector<State> mSaved;
};

}  // namespace vt
