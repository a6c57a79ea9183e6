// The AGG pipeline behind DrawContext: path -> curve, dash and stroke converters ->
// transform -> rasterizer -> scanline -> a compositing surface over the target pixels.
#include "platform/DrawContext.h"

#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_gamma_functions.h>
#include <agg_image_accessors.h>
#include <agg_image_filters.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>

#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {

// Clip coverage for the device pixels of `box`, one byte each, rows of box.width().
struct ClipMask {
  // In device pixels, with right and bottom exclusive. For the box 10,5 to 14,8 the pixel (12, 6)
  // is row(6)[2], four bytes per row.
  RectI box;
  std::vector<uint8_t> coverage;

  // Coverage starts at 0, so a pixel that nobody writes stays fully clipped. An empty box gets no
  // bytes, which also keeps a negative width out of the size.
  explicit ClipMask(const RectI& b)
      : box(b), coverage(b.isEmpty() ? 0 : static_cast<size_t>(b.width()) * b.height(), 0) {}
  uint8_t* row(int y) { return coverage.data() + static_cast<size_t>(y - box.top) * box.width(); }
  const uint8_t* row(int y) const {
    return coverage.data() + static_cast<size_t>(y - box.top) * box.width();
  }
};

namespace {

// Clipping in doubles before the conversion to AGG's fixed point keeps far-away
// coordinates from overflowing it.
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

// A premultiplied pixel as one native word, bytes in memory order A, R, G, B.
// The arithmetic below works on all four bytes at once, two per 16-bit lane.
using Word = uint32_t;

// a * b / 255, rounded to nearest, exact for all bytes.
inline unsigned mul255(unsigned a, unsigned b) {
  // Replaces the division by 255 with shifts. For 128 and 128, t is 16512, t >> 8 is 64, and
  // (16512 + 64) >> 8 is 64, the rounded value of 64.25.
  const unsigned t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline Word load(const uint8_t* p) {
  Word w;
  // memcpy reads the four bytes without alignment or aliasing trouble.
  std::memcpy(&w, p, 4);
  return w;
}
inline void store(uint8_t* p, Word w) { std::memcpy(p, &w, 4); }
inline Word pack(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t bytes[4] = {a, r, g, b};
  return load(bytes);
}
inline unsigned alphaOf(Word w) {
  // Alpha is the first byte in memory, which is the low byte of a little-endian word and the high
  // byte of a big-endian one.
  return std::endian::native == std::endian::little ? (w & 0xFF) : (w >> 24);
}

// Every byte of w times k / 255, rounded exactly as mul255.
inline Word scaled(Word w, unsigned k) {
  if (k >= 255) return w;
  // Bytes 0 and 2 are worked on here, bytes 1 and 3 below, each in a 16-bit lane. The largest lane
  // value is 255 * 255 + 128 = 65153, and adding its own high byte gives 65407, so nothing carries
  // into the neighbouring lane.
  Word even = (w & 0x00FF00FF) * k + 0x00800080;
  even = ((even + ((even >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
  Word odd = ((w >> 8) & 0x00FF00FF) * k + 0x00800080;
  // The odd result is left in the upper byte of each lane, which is where those bytes belong in
  // the word, so it needs no shift back.
  odd = (odd + ((odd >> 8) & 0x00FF00FF)) & 0xFF00FF00;
  return even | odd;
}

// Bytewise a + b, saturating at 255; only a source whose colour exceeds its
// alpha can get there, and it must not spill into the next byte.
inline Word addSaturated(Word a, Word b) {
  Word even = (a & 0x00FF00FF) + (b & 0x00FF00FF);
  Word odd = ((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF);
  // A lane sum reaches at most 510, so bit 8 marks an overflow; multiplied by 0xFF it fills the
  // low byte. 200 + 100 = 300 has bit 8 set and becomes 255.
  even = (even | ((even >> 8) & 0x00010001) * 0xFF) & 0x00FF00FF;
  odd = (odd | ((odd >> 8) & 0x00010001) * 0xFF) & 0x00FF00FF;
  return even | (odd << 8);
}

// One destination pixel under rule Op, the source already at the context's opacity.
template <CompositeOp Op>
inline void compose(uint8_t* p, Word s, unsigned cover) {
  if (cover == 0) return;
  if constexpr (Op == CompositeOp::SourceOver) {
    // Coverage is folded into the source first, so a half-covered edge pixel acts like a source of
    // half the alpha, and the destination keeps what that alpha leaves over.
    const Word t = scaled(s, cover);
    if (t == 0) return;
    const unsigned ta = alphaOf(t);
    store(p, ta == 255 ? t : addSaturated(t, scaled(load(p), 255 - ta)));
  } else if constexpr (Op == CompositeOp::Clear) {
    // The source is not used here, so neither colour nor opacity weakens a clear: at cover 255 the
    // pixel becomes 0, at cover 64 it keeps 191/255 of each byte.
    store(p, scaled(load(p), 255 - cover));
  } else {
    const Word d = load(p);
    // SourceIn limits the source by the alpha already in the destination, while Copy takes it
    // whole. Either result is then mixed with the old pixel by coverage, so partly covered edges
    // stay smooth.
    const Word result = Op == CompositeOp::SourceIn ? scaled(s, alphaOf(d)) : s;
    // s c + d (1 - c) stays within a byte, so the lanes cannot carry.
    store(p, cover == 255 ? result : scaled(result, cover) + scaled(d, 255 - cover));
  }
}

// Source-over of n pixels of s (faded by opacity) onto d, the brush stamp's inner
// loop; the same numbers as compose<SourceOver> with full cover, four pixels at a time.
void sourceOverRow(uint8_t* d, const uint8_t* s, int n, unsigned opacity) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
  const __m128i fade = _mm_set1_epi16(static_cast<short>(opacity));
  // Works as mul255 does and fits the unsigned 16-bit lanes for the same reason: no intermediate
  // value exceeds 65407.
  auto mul = [&](__m128i a, __m128i b) {  // mul255 in each 16-bit lane
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  auto blendTwo = [&](__m128i src, __m128i dst) {  // two pixels, one byte per lane
    if (opacity < 255) src = mul(src, fade);
    // Alpha is the first of a pixel's four lanes. The two shuffles spread it over all four lanes
    // of the low and the high pixel, so each channel is multiplied by the same 255 - alpha.
    __m128i alpha = _mm_shufflelo_epi16(src, _MM_SHUFFLE(0, 0, 0, 0));
    alpha = _mm_shufflehi_epi16(alpha, _MM_SHUFFLE(0, 0, 0, 0));
    // The sum can pass 255 here without loss because each lane is 16 bits wide; the clamp comes
    // when the lanes are packed back into bytes.
    return _mm_add_epi16(src, mul(dst, _mm_sub_epi16(full, alpha)));
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    const __m128i low = blendTwo(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
    const __m128i high = blendTwo(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
    // packus saturates at 255 as addSaturated does.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(low, high));
  }
#endif
  // Finishes the up to three pixels left over, or the whole row where SSE2 is not available.
  for (; i < n; ++i) compose<CompositeOp::SourceOver>(d + 4 * i, scaled(load(s + 4 * i), opacity), 255);
}

// Source-over of one colour onto n pixels at full cover: the inside of a large fill.
void sourceOverSolidRow(uint8_t* d, Word s, int n) {
  // The share of the destination that survives, the same for the whole row because the colour is
  // constant: alpha 64 keeps 191/255. At 0 the colour is opaque, so the old pixels need not be
  // read.
  const unsigned keep = 255 - alphaOf(s);
  if (keep == 0) {
    for (int i = 0; i < n; ++i) store(d + 4 * i, s);
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i factor = _mm_set1_epi16(static_cast<short>(keep));
  // The colour is widened once outside the loop. It already includes the context's opacity, so
  // unlike sourceOverRow this one takes no fade.
  const __m128i src = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(s)), zero);
  auto blendTwo = [&](__m128i dst) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(dst, factor), half);
    return _mm_add_epi16(src, _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8));
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    const __m128i low = blendTwo(_mm_unpacklo_epi8(dst, zero)), high = blendTwo(_mm_unpackhi_epi8(dst, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < n; ++i) compose<CompositeOp::SourceOver>(d + 4 * i, s, 255);
}

inline unsigned clipped(unsigned cover, const uint8_t* clipRow, int i) {
  // A null clip row means that no mask is set, so the coverage passes unchanged. Otherwise the two
  // multiply: 128 under a mask value of 128 gives 64.
  return clipRow ? mul255(cover, clipRow[i]) : cover;
}

// The pixel-format face AGG's renderer_base expects, over canvas-layout pixels,
// compositing by rule Op with the clip mask's coverage and the opacity.
template <CompositeOp Op>
class ArgbSurface {
 public:
  using color_type = agg::rgba8;  // holds premultiplied values
  using row_data = agg::const_row_info<agg::int8u>;

  ArgbSurface(const BitmapView& target, unsigned opacity, const ClipMask* mask)
      : mTarget(target), mOpacity(opacity), mMask(mask) {}

  static color_type toColor(const Color& c) {
    // premultipliedARGB() delivers A, R, G, B while the AGG colour takes r, g, b, a, hence the
    // changed order. Premultiplying here lets the blend functions use the values as they are.
    uint8_t argb[4];
    c.premultipliedARGB(argb);
    return color_type(argb[1], argb[2], argb[3], argb[0]);
  }

  unsigned width() const { return static_cast<unsigned>(mTarget.width); }
  unsigned height() const { return static_cast<unsigned>(mTarget.height); }

  void blend_hline(int x, int y, unsigned len, const color_type& c, agg::cover_type cover) {
    // Colour and opacity are combined once per span, so the loop applies coverage alone.
    const Word s = source(c);
    uint8_t* d = mTarget.pixel(x, y);
    const uint8_t* clip = clipRow(x, y);
    for (unsigned i = 0; i < len; ++i, d += 4) compose<Op>(d, s, clipped(cover, clip, i));
  }

  void blend_solid_hspan(int x, int y, unsigned len, const color_type& c, const agg::cover_type* covers) {
    const Word s = source(c);
    uint8_t* d = mTarget.pixel(x, y);
    const uint8_t* clip = clipRow(x, y);
    for (unsigned i = 0; i < len;) {
      if constexpr (Op == CompositeOp::SourceOver) {
        // Inside a shape the covers run at 255 for long stretches.
        unsigned end = i;
        while (!clip && end < len && covers[end] == 255) ++end;
        // Runs shorter than 8 pixels go through compose one by one. With covers 90, then twenty
        // times 255, then 40, the first pixel is composed, the twenty go to the row function, and
        // the last is composed again. A clip mask keeps end at i, so the fast row is not taken.
        if (end - i >= 8) {
          sourceOverSolidRow(d + 4 * i, s, static_cast<int>(end - i));
          i = end;
          continue;
        }
      }
      compose<Op>(d + 4 * i, s, clipped(covers[i], clip, i));
      ++i;
    }
  }

  void blend_color_hspan(int x, int y, unsigned len, const color_type* colors,
                         const agg::cover_type* covers, agg::cover_type cover) {
    uint8_t* d = mTarget.pixel(x, y);
    const uint8_t* clip = clipRow(x, y);
    // AGG passes a null covers array when one cover value holds for the whole span.
    for (unsigned i = 0; i < len; ++i, d += 4)
      compose<Op>(d, source(colors[i]), clipped(covers ? covers[i] : cover, clip, i));
  }

 private:
  Word source(const color_type& c) const { return scaled(pack(c.a, c.r, c.g, c.b), mOpacity); }
  // Points at the mask byte of pixel x. This stays in bounds because the clip box lies inside the
  // mask's box: intersectClip() makes them equal, and clipToRect() just narrows the clip box.
  const uint8_t* clipRow(int x, int y) const { return mMask ? mMask->row(y) + (x - mMask->box.left) : nullptr; }

  BitmapView mTarget;
  unsigned mOpacity;
  const ClipMask* mMask;
};

// The same face over gray bytes without alpha (see CompositeOp for the rules).
class GraySurface {
 public:
  using color_type = agg::gray8;  // level and alpha, not premultiplied
  using row_data = agg::const_row_info<agg::int8u>;

  GraySurface(uint8_t* data, int width, int height, bool clear, unsigned opacity, const ClipMask* mask)
      : mData(data), mWidth(width), mHeight(height), mClear(clear), mOpacity(opacity), mMask(mask) {}

  static color_type toColor(const Color& c) {
    // Colour becomes one weighted brightness: pure red gives 0.299 * 255, rounded to 76. Alpha
    // stays separate, because gray pixels have none to hold it and blend() needs it as a weight.
    return color_type(Color::toByte(0.299 * c.r + 0.587 * c.g + 0.114 * c.b), Color::toByte(c.a));
  }

  unsigned width() const { return static_cast<unsigned>(mWidth); }
  unsigned height() const { return static_cast<unsigned>(mHeight); }

  void blend_hline(int x, int y, unsigned len, const color_type& c, agg::cover_type cover) {
    uint8_t* d = pixel(x, y);
    const uint8_t* clip = clipRow(x, y);
    for (unsigned i = 0; i < len; ++i) blend(d[i], c, clipped(cover, clip, i));
  }

  void blend_solid_hspan(int x, int y, unsigned len, const color_type& c, const agg::cover_type* covers) {
    uint8_t* d = pixel(x, y);
    const uint8_t* clip = clipRow(x, y);
    for (unsigned i = 0; i < len; ++i) blend(d[i], c, clipped(covers[i], clip, i));
  }

 private:
  void blend(uint8_t& d, const color_type& c, unsigned cover) const {
    // Clearing fades the level towards 0 by coverage alone; colour and opacity play no part.
    if (mClear) {
      d = static_cast<uint8_t>(mul255(d, 255 - cover));
      return;
    }
    // Alpha, opacity and coverage multiply into one weight. Drawing black over a level of 200 at
    // opacity 128 with full alpha and cover gives amount 128, so the pixel keeps 200 * 127/255,
    // which rounds to 100.
    const unsigned amount = mul255(mul255(c.a, mOpacity), cover);
    d = static_cast<uint8_t>(mul255(c.v, amount) + mul255(d, 255 - amount));
  }
  // Gray rows are packed, mWidth bytes apart with no padding, unlike the canvas rows.
  uint8_t* pixel(int x, int y) const { return mData + static_cast<ptrdiff_t>(y) * mWidth + x; }
  const uint8_t* clipRow(int x, int y) const { return mMask ? mMask->row(y) + (x - mMask->box.left) : nullptr; }

  uint8_t* mData;
  int mWidth, mHeight;
  bool mClear;
  unsigned mOpacity;
  const ClipMask* mMask;
};

bool isFinite(double v) { return std::isfinite(v); }

bool isFinite(const agg::trans_affine& m) {
  return isFinite(m.sx) && isFinite(m.shy) && isFinite(m.shx) && isFinite(m.sy) && isFinite(m.tx) &&
         isFinite(m.ty);
}

bool isFinite(const RectF& r) {
  return isFinite(r.x) && isFinite(r.y) && isFinite(r.width) && isFinite(r.height);
}

// A transform that has collapsed (a scale of 0) or blown up draws nothing.
bool isUsable(const agg::trans_affine& m) {
  // The determinant also matters because several callers invert the transform, which divides by
  // it.
  return isFinite(m) && std::fabs(m.determinant()) > 1e-12;
}

bool isFinite(const Path& path) {
  for (const auto& e : path.elements())
    for (const auto& p : e.pts)
      if (!isFinite(p.x) || !isFinite(p.y)) return false;
  return true;
}

RectI intersect(const RectI& a, const RectI& b) {
  RectI r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
  // Disjoint inputs give inverted edges, such as left 20 and right 10; replacing them by a default
  // RectI keeps negative widths away from later size and loop arithmetic.
  return r.isEmpty() ? RectI{} : r;
}

// The whole pixels touched by the rectangle r after transform m, within `limit`.
RectI deviceBounds(const agg::trans_affine& m, const RectF& r, const RectI& limit) {
  // All four corners are transformed, because under a rotation two opposite corners alone would
  // not give the extent.
  double xs[4] = {r.x, r.maxX(), r.maxX(), r.x}, ys[4] = {r.y, r.y, r.maxY(), r.maxY()};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    m.transform(&xs[i], &ys[i]);
    x0 = std::min(x0, xs[i]), y0 = std::min(y0, ys[i]);
    x1 = std::max(x1, xs[i]), y1 = std::max(y1, ys[i]);
  }
  // Clamp in doubles before converting, so far-away corners cannot overflow an int.
  auto clampX = [&](double v) { return static_cast<int>(std::clamp(v, double(limit.left), double(limit.right))); };
  auto clampY = [&](double v) { return static_cast<int>(std::clamp(v, double(limit.top), double(limit.bottom))); };
  // Rounds outwards so that partly touched pixels count: 2.3 to 7.1 becomes 2 to 8, with the right
  // edge exclusive.
  return intersect(limit, {clampX(std::floor(x0)), clampY(std::floor(y0)), clampX(std::ceil(x1)), clampY(std::ceil(y1))});
}

// Maps source pixel coordinates of srcRect onto dstRect; with rowsUp, source row 0
// goes to dstRect's maxY.
agg::trans_affine placement(const RectF& src, const RectF& dst, bool rowsUp) {
  // Needs a source with non-zero sides, which the callers check. Mapping {0, 0, 10, 20} to {100,
  // 50, 20, 40} with rowsUp scales by 2 and -2 and then moves by 100 and 90, so source row 0 lands
  // at y 90 and row 20 at y 50.
  const double kx = dst.width / src.width, ky = dst.height / src.height;
  agg::trans_affine m = agg::trans_affine_translation(-src.x, -src.y);
  m *= agg::trans_affine_scaling(kx, rowsUp ? -ky : ky);
  m *= agg::trans_affine_translation(dst.x, rowsUp ? dst.maxY() : dst.y);
  return m;
}

// Curves and round joins are split finely enough for the size they end up on the target.
double approximationScale(const agg::trans_affine& m) { return std::clamp(m.scale(), 1e-3, 1e6); }

// The dash lengths as on/off pairs, or empty for a solid line: an odd-length pattern
// repeats once more, and a pattern with a negative, infinite or no total length is solid.
std::vector<double> dashPairs(const std::vector<double>& pattern) {
  constexpr size_t kMaxDashes = 32;  // what AGG's dash generator holds
  std::vector<double> dashes = pattern;
  // {5, 3, 2} becomes 5 on, 3 off, 2 on, 5 off, 3 on, 2 off, so the count is even and the caller
  // can take the entries in pairs.
  if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), pattern.begin(), pattern.end());
  // The limit is even, so cutting a longer pattern still leaves whole pairs.
  if (dashes.size() > kMaxDashes) dashes.resize(kMaxDashes);
  double total = 0;
  for (double d : dashes) {
    // Written as a negated comparison so that NaN is rejected as well.
    if (!(d >= 0) || !isFinite(d)) return {};
    total += d;
  }
  if (!(total > 0) || !isFinite(total)) return {};
  return dashes;
}

agg::line_join_e aggJoin(LineJoin j) {
  switch (j) {
    case LineJoin::Round: return agg::round_join;
    case LineJoin::Bevel: return agg::bevel_join;
    case LineJoin::Miter: break;
  }
  return agg::miter_join_revert;  // a miter beyond the limit becomes a bevel
}

agg::line_cap_e aggCap(LineCap c) {
  switch (c) {
    case LineCap::Round: return agg::round_cap;
    case LineCap::Square: return agg::square_cap;
    case LineCap::Butt: break;
  }
  return agg::butt_cap;
}

template <class VertexSource>
void addStroke(Rasterizer& ras, VertexSource& source, const Path& style, const agg::trans_affine& mtx) {
  // The outline is built in user space and transformed afterwards, so the line width follows the
  // transform, and an uneven scale makes the line thicker in one direction. The converters refer
  // to one another and produce vertices on demand, so they must all live until add_path() has run.
  agg::conv_stroke<VertexSource> stroke(source);
  stroke.width(style.lineWidth());
  stroke.line_join(aggJoin(style.lineJoin()));
  stroke.line_cap(aggCap(style.lineCap()));
  stroke.miter_limit(style.miterLimit());
  stroke.approximation_scale(approximationScale(mtx));
  agg::conv_transform<agg::conv_stroke<VertexSource>, const agg::trans_affine> device(stroke, mtx);
  ras.add_path(device);
}

void addFillGeometry(Rasterizer& ras, const Path& path, const agg::trans_affine& mtx) {
  agg::path_storage storage;
  path.addTo(storage);
  // Curves are flattened before the transform is applied, so the converter has to be told the
  // final scale; otherwise a small path drawn large would show its straight pieces.
  agg::conv_curve<agg::path_storage> curves(storage);
  curves.approximation_scale(approximationScale(mtx));
  agg::conv_transform<agg::conv_curve<agg::path_storage>, const agg::trans_affine> device(curves, mtx);
  ras.add_path(device);
}

void addStrokeGeometry(Rasterizer& ras, const Path& path, const agg::trans_affine& mtx) {
  agg::path_storage storage;
  path.addTo(storage);
  agg::conv_curve<agg::path_storage> curves(storage);
  curves.approximation_scale(approximationScale(mtx));
  const std::vector<double> dashes = dashPairs(path.dashPattern());
  if (dashes.empty()) return addStroke(ras, curves, path, mtx);

  // Dashing comes before stroking, so each dash gets its own caps, and the dash lengths are
  // measured in user units like the line width.
  agg::conv_dash<agg::conv_curve<agg::path_storage>> dashed(curves);
  double total = 0;
  for (size_t i = 0; i + 1 < dashes.size(); i += 2) {
    dashed.add_dash(dashes[i], dashes[i + 1]);
    total += dashes[i] + dashes[i + 1];
  }
  // AGG walks the phase dash by dash, so bring it into one period first; a
  // negative phase shifts the pattern the other way.
  double phase = isFinite(path.dashPhase()) ? std::fmod(path.dashPhase(), total) : 0.0;
  // fmod keeps the sign of its first argument: with a period of 8, a phase of -3 stays -3 and
  // becomes 5 here, the same place in the pattern.
  if (phase < 0) phase += total;
  dashed.dash_start(phase);
  addStroke(ras, dashed, path, mtx);
}

void addRectangle(Rasterizer& ras, const RectF& r, const agg::trans_affine& mtx) {
  double xs[4] = {r.x, r.maxX(), r.maxX(), r.x}, ys[4] = {r.y, r.y, r.maxY(), r.maxY()};
  // The corners go straight to the rasterizer as a polygon, so rotated and skewed rectangles come
  // out right without building a path.
  for (int i = 0; i < 4; ++i) mtx.transform(&xs[i], &ys[i]);
  ras.move_to_d(xs[0], ys[0]);
  for (int i = 1; i < 4; ++i) ras.line_to_d(xs[i], ys[i]);
  ras.close_polygon();
}

bool nearInteger(double v, int* out) {
  const double r = std::nearbyint(v);
  // NaN fails the first test. The limit of 1e9 keeps the cast valid and also lets blitTranslated()
  // add two such values without overflowing an int.
  if (!(std::fabs(v - r) < 1e-9) || std::fabs(r) > 1e9) return false;
  *out = static_cast<int>(r);
  return true;
}

bool overlaps(const BitmapView& a, const uint8_t* b, size_t bBytes) {
  if (!a.data || !b) return false;
  // Compares whole memory blocks, row padding included, so two views of separate columns in one
  // buffer count as overlapping too.
  const uint8_t* aEnd = a.data + static_cast<size_t>(a.rowBytes) * a.height;
  return a.data < b + bBytes && b < aEnd;
}

}  // namespace

DrawContext::DrawContext(const BitmapView& target, YAxis axis) : mArgb(target) {
  if (target.data && !target.empty()) {
    mWidth = target.width;
    mHeight = target.height;
  }
  // Must follow the size assignment, because the flip maps y to mHeight - y: at height 100, user y
  // 0 goes to the bottom edge at 100 and y 100 goes to 0.
  mBase = axis == YAxis::UpFlipped ? agg::trans_affine(1, 0, 0, -1, 0, mHeight) : agg::trans_affine();
  // A null or empty target ends up with an empty clip box, and the drawing methods return early on
  // that instead of touching the pixels.
  mState.clipBox = intersect({0, 0, mWidth, mHeight}, {0, 0, mWidth, mHeight});
}

DrawContext::DrawContext(Bitmap& target, YAxis axis) : DrawContext(target.view(), axis) {}

DrawContext::DrawContext(uint8_t* gray, int width, int height, YAxis axis) : mGray(gray) {
  // mArgb is left alone here; a non-null mGray is what later steers withSurface() to the gray
  // surface.
  if (gray && width > 0 && height > 0) {
    mWidth = width;
    mHeight = height;
  }
  mBase = axis == YAxis::UpFlipped ? agg::trans_affine(1, 0, 0, -1, 0, mHeight) : agg::trans_affine();
  mState.clipBox = intersect({0, 0, mWidth, mHeight}, {0, 0, mWidth, mHeight});
}

DrawContext::~DrawContext() = default;

// The copy shares the clip mask with the current state. That works because an installed mask is
// not written again: intersectClip() writes into the new mask and just reads the old one.
void DrawContext::save() { mSaved.push_back(mState); }

void DrawContext::restore() {
  // A restore without a matching save leaves the state unchanged.
  if (mSaved.empty()) return;
  mState = std::move(mSaved.back());
  mSaved.pop_back();
}

// The new transform acts on points before the existing one. After translate(10, 0) and then
// scale(2, 2), the point (1, 1) is scaled to (2, 2) and then moved to (12, 2).
void DrawContext::concat(const agg::trans_affine& m) { mState.ctm = m * mState.ctm; }
void DrawContext::translate(double tx, double ty) { concat(agg::trans_affine_translation(tx, ty)); }
void DrawContext::rotate(double radians) { concat(agg::trans_affine_rotation(radians)); }
void DrawContext::scale(double sx, double sy) { concat(agg::trans_affine_scaling(sx, sy)); }

void DrawContext::setOpacity(double opacity) {
  // NaN is handled apart because std::clamp would hand it back unchanged.
  mState.opacity = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
}

// The user's transform comes first and the base transform, with its possible y flip, last, so
// callers work in the axis chosen at construction.
agg::trans_affine DrawContext::userToDevice() const { return mState.ctm * mBase; }

// ---- surfaces and painting ----

template <class Paint>
void DrawContext::withArgbSurface(Paint&& paint) {
  const unsigned opacity = Color::toByte(mState.opacity);
  const ClipMask* mask = mState.mask.get();
  // The rule is a template argument of the surface, so the choice is made once per drawing call
  // and the per-pixel loops do not test it. The surface lives just for the duration of paint.
  switch (mState.op) {
    case CompositeOp::SourceOver: {
      ArgbSurface<CompositeOp::SourceOver> s(mArgb, opacity, mask);
      return paint(s);
    }
    case CompositeOp::Copy: {
      ArgbSurface<CompositeOp::Copy> s(mArgb, opacity, mask);
      return paint(s);
    }
    case CompositeOp::SourceIn: {
      ArgbSurface<CompositeOp::SourceIn> s(mArgb, opacity, mask);
      return paint(s);
    }
    case CompositeOp::Clear: {
      ArgbSurface<CompositeOp::Clear> s(mArgb, opacity, mask);
      return paint(s);
    }
  }
}

template <class Paint>
void DrawContext::withSurface(Paint&& paint) {
  if (!mGray) return withArgbSurface(paint);
  // On a gray target Clear is the one rule treated differently; the other rules blend alike,
  // weighted by alpha, opacity and coverage.
  GraySurface s(mGray, mWidth, mHeight, mState.op == CompositeOp::Clear, Color::toByte(mState.opacity),
                mState.mask.get());
  paint(s);
}

template <class Ras>
void DrawContext::prepare(Ras& ras, bool evenOdd) const {
  const RectI& box = mState.clipBox;
  // Has to run before geometry is added: setting the clip box resets the rasterizer, and lines are
  // clipped as they arrive.
  ras.clip_box(box.left, box.top, box.right, box.bottom);
  ras.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  // Without antialiasing the threshold turns coverage of at least one half into full coverage and
  // anything less into none.
  if (!mState.antialias) ras.gamma(agg::gamma_threshold(0.5));
}

template <class Surface>
static agg::renderer_base<Surface> clippedRenderer(Surface& surface, const RectI& box) {
  agg::renderer_base<Surface> base(surface);
  // AGG's renderer takes inclusive edges while the clip box excludes right and bottom: a box from
  // 0 to 100 ends at column 99. The returned renderer refers to surface, which must outlive it.
  base.clip_box(box.left, box.top, box.right - 1, box.bottom - 1);
  return base;
}

template <class Ras>
void DrawContext::paintSolid(Ras& ras, const Color& color) {
  withSurface([&](auto& surface) {
    using Surface = std::remove_reference_t<decltype(surface)>;
    auto base = clippedRenderer(surface, mState.clipBox);
    agg::scanline_u8 sl;
    // The colour is converted by the surface in use, since the ARGB one needs premultiplied
    // channels and the gray one a brightness and an alpha.
    agg::render_scanlines_aa_solid(ras, sl, base, Surface::toColor(color));
  });
}

template <class Ras, class SpanGenerator>
void DrawContext::paintSpans(Ras& ras, SpanGenerator& spans) {
  // Image spans carry RGBA colours, which the gray surface does not accept; drawImage() has
  // already returned for gray targets.
  withArgbSurface([&](auto& surface) {
    auto base = clippedRenderer(surface, mState.clipBox);
    agg::scanline_u8 sl;
    agg::span_allocator<agg::rgba8> allocator;
    agg::render_scanlines_aa(ras, sl, base, allocator, spans);
  });
}

// ---- clipping ----

void DrawContext::intersectClip(std::shared_ptr<ClipMask> mask) {
  // An empty result closes the clip, and the mask is dropped because no pixel is left to look up
  // in it.
  if (mask->box.isEmpty()) {
    mState.clipBox = {};
    mState.mask.reset();
    return;
  }
  if (mState.mask) {
    // The new box must lie inside the current clip box, as both callers ensure, and that lies
    // inside the old mask's box; this keeps the old row's offset and length in bounds. Coverages
    // multiply, so two soft edges of 128 leave 64.
    const ClipMask& old = *mState.mask;
    const int w = mask->box.width();
    for (int y = mask->box.top; y < mask->box.bottom; ++y) {
      uint8_t* row = mask->row(y);
      const uint8_t* oldRow = old.row(y) + (mask->box.left - old.box.left);
      for (int i = 0; i < w; ++i) row[i] = static_cast<uint8_t>(mul255(row[i], oldRow[i]));
    }
  }
  mState.clipBox = mask->box;
  mState.mask = std::move(mask);
}

template <class Ras>
void DrawContext::clipToCoverage(Ras& ras) {
  RectI box;
  // Returns false when the shape produced no cells, for instance for an empty path. The box then
  // stays empty and intersectClip() closes the clip. The rasterizer's maxima are inclusive, hence
  // the + 1.
  if (ras.rewind_scanlines())
    box = intersect(mState.clipBox, {ras.min_x(), ras.min_y(), ras.max_x() + 1, ras.max_y() + 1});
  auto mask = std::make_shared<ClipMask>(box);
  agg::scanline_u8 sl;
  // The scanline is sized for the rasterizer's full x range and not for the box, because the sweep
  // writes every cell of a row before the columns are filtered below.
  if (!box.isEmpty()) sl.reset(ras.min_x(), ras.max_x());
  while (!box.isEmpty() && ras.sweep_scanline(sl)) {
    const int y = sl.y();
    if (y < box.top || y >= box.bottom) continue;
    uint8_t* row = mask->row(y);
    auto span = sl.begin();
    for (unsigned n = sl.num_spans(); n > 0; --n, ++span)
      for (int i = 0; i < span->len; ++i) {
        const int x = span->x + i;
        if (x >= box.left && x < box.right) row[x - box.left] = span->covers[i];
      }
  }
  intersectClip(std::move(mask));
}

void DrawContext::clipAll() {
  // An empty box is what the drawing methods test. Clips just get narrower, so a restore() to an
  // earlier state is the way to open it again.
  mState.clipBox = {};
  mState.mask.reset();
}

void DrawContext::clipToPath(const Path& path) {
  const agg::trans_affine mtx = userToDevice();
  // A path or transform that cannot be used closes the clip instead of being ignored, so later
  // drawing does not spill over a wider area than asked for.
  if (!isFinite(path) || !isUsable(mtx)) return clipAll();
  Rasterizer ras;
  prepare(ras, path.windingRule() == WindingRule::EvenOdd);
  addFillGeometry(ras, path, mtx);
  clipToCoverage(ras);
}

void DrawContext::clipToRect(const RectF& rect) {
  const agg::trans_affine mtx = userToDevice();
  if (!isFinite(rect) || rect.isEmpty() || !isUsable(mtx)) return clipAll();
  // A rectangle that lands on whole target pixels only narrows the clip box.
  if (std::fabs(mtx.shx) < 1e-12 && std::fabs(mtx.shy) < 1e-12) {
    // Without rotation or skew, two opposite corners are enough; min and max below sort them after
    // a flip. On a y-up target of height 100, {10, 20, 30, 40} gives y 80 and 40, hence the box
    // 10,40 to 40,80.
    double x0 = rect.x, y0 = rect.y, x1 = rect.maxX(), y1 = rect.maxY();
    mtx.transform(&x0, &y0);
    mtx.transform(&x1, &y1);
    int l, t, r, b;
    if (nearInteger(std::min(x0, x1), &l) && nearInteger(std::min(y0, y1), &t) &&
        nearInteger(std::max(x0, x1), &r) && nearInteger(std::max(y0, y1), &b)) {
      // An existing mask stays in place and still lines up, because it is addressed through its
      // own box.
      mState.clipBox = intersect(mState.clipBox, {l, t, r, b});
      if (mState.clipBox.isEmpty()) clipAll();
      return;
    }
  }
  clipToPath(Path::rect(rect));
}

void DrawContext::clipToMask(const uint8_t* mask, int width, int height, int stride, const RectF& rect,
                             MaskSense sense) {
  const agg::trans_affine toDevice = userToDevice();
  if (!mask || width <= 0 || height <= 0 || stride < width || !isFinite(rect) || rect.isEmpty() ||
      !isUsable(toDevice))
    return clipAll();
  const RectF maskRect{0, 0, double(width), double(height)};
  // The mask is first placed in user space and then taken to the device. A negative determinant
  // means the transform mirrors, as the y-up base does, so the rows are reversed to keep mask row
  // 0 at the top.
  const agg::trans_affine maskToDevice = placement(maskRect, rect, toDevice.determinant() < 0) * toDevice;
  if (!isUsable(maskToDevice)) return clipAll();
  agg::trans_affine deviceToMask = maskToDevice;
  deviceToMask.invert();

  auto clip = std::make_shared<ClipMask>(deviceBounds(maskToDevice, maskRect, mState.clipBox));
  const RectI& box = clip->box;
  auto coverage = [sense](uint8_t v) { return sense == MaskSense::Inverted ? uint8_t(255 - v) : v; };
  // Each device pixel takes the mask pixel under its centre; none outside the rectangle.
  if (std::fabs(deviceToMask.shx) < 1e-12 && std::fabs(deviceToMask.shy) < 1e-12) {
    // Upright and unrotated (the usual case): columns and rows map on their own.
    std::vector<int> column(box.width(), -1);
    // For a mask 10 wide spread over 20 pixels from x = 100, sx is 0.5 and tx is -50: pixel 103
    // gives 0.5 * 103.5 - 50 = 1.75 and so column 1. Columns outside the mask keep -1 and stay
    // clipped, even with the inverted sense.
    for (int x = box.left; x < box.right; ++x) {
      const double mx = deviceToMask.sx * (x + 0.5) + deviceToMask.tx;
      if (mx >= 0 && mx < width) column[x - box.left] = static_cast<int>(mx);
    }
    for (int y = box.top; y < box.bottom; ++y) {
      const double my = deviceToMask.sy * (y + 0.5) + deviceToMask.ty;
      if (!(my >= 0 && my < height)) continue;
      const uint8_t* source = mask + static_cast<size_t>(my) * stride;
      uint8_t* row = clip->row(y);
      for (int i = 0; i < box.width(); ++i)
        if (column[i] >= 0) row[i] = coverage(source[column[i]]);
    }
  } else {
    for (int y = box.top; y < box.bottom; ++y) {
      uint8_t* row = clip->row(y);
      for (int x = box.left; x < box.right; ++x) {
        // With rotation or skew both mask coordinates depend on x and y, so the centre of each
        // pixel is mapped back on its own.
        double mx = x + 0.5, my = y + 0.5;
        deviceToMask.transform(&mx, &my);
        if (!(mx >= 0 && mx < width && my >= 0 && my < height)) continue;
        row[x - box.left] = coverage(mask[static_cast<size_t>(my) * stride + static_cast<size_t>(mx)]);
      }
    }
  }
  intersectClip(std::move(clip));
}

// ---- fills and strokes ----

void DrawContext::fillPath(const Path& path, const Color& color) {
  const agg::trans_affine mtx = userToDevice();
  if (mState.clipBox.isEmpty() || path.isEmpty() || !isFinite(path) || !isUsable(mtx)) return;
  Rasterizer ras;
  prepare(ras, path.windingRule() == WindingRule::EvenOdd);
  addFillGeometry(ras, path, mtx);
  paintSolid(ras, color);
}

void DrawContext::strokePath(const Path& path, const Color& color) {
  const agg::trans_affine mtx = userToDevice();
  if (mState.clipBox.isEmpty() || path.isEmpty() || !isFinite(path) || !isUsable(mtx)) return;
  // The width and miter limit enter the outline arithmetic, so a non-finite one would spoil the
  // vertices although the path itself passed the check.
  if (!isFinite(path.lineWidth()) || !isFinite(path.miterLimit())) return;
  Rasterizer ras;
  prepare(ras, false);  // the outlines of a stroke overlap where it turns: fill them non-zero
  addStrokeGeometry(ras, path, mtx);
  paintSolid(ras, color);
}

void DrawContext::fillRect(const RectF& rect, const Color& color) {
  const agg::trans_affine mtx = userToDevice();
  if (mState.clipBox.isEmpty() || !isFinite(rect) || rect.isEmpty() || !isUsable(mtx)) return;
  Rasterizer ras;
  prepare(ras, false);
  addRectangle(ras, rect, mtx);
  paintSolid(ras, color);
}

void DrawContext::clearRect(const RectF& rect) {
  const CompositeOp op = mState.op;
  // Going through fillRect() makes clearing follow the transform, the clip and the antialiasing
  // setting. The colour passed has no effect under Clear, and the caller's rule is put back
  // afterwards.
  mState.op = CompositeOp::Clear;
  fillRect(rect, Color{0, 0, 0, 0});
  mState.op = op;
}

// ---- images ----

// The common brush stamp: an unscaled image at a whole-pixel offset with no clip
// mask blends row by row, giving exactly what the general path would.
bool DrawContext::blitTranslated(const BitmapView& src, const RectF& visible, const agg::trans_affine& m) {
  // False means that nothing was drawn and the general path has to do it; true means the job is
  // done, even if the clipped area was empty.
  if (mState.mask || (mState.op != CompositeOp::SourceOver && mState.op != CompositeOp::Copy)) return false;
  // An upright image on a y-up target can qualify too, since the row reversal in placement() and
  // the flip of the base transform cancel to a scale of +1.
  if (std::fabs(m.sx - 1) > 1e-12 || std::fabs(m.sy - 1) > 1e-12 || std::fabs(m.shx) > 1e-12 ||
      std::fabs(m.shy) > 1e-12)
    return false;
  int dx, dy, x0, y0, x1, y1;
  if (!nearInteger(m.tx, &dx) || !nearInteger(m.ty, &dy) || !nearInteger(visible.x, &x0) ||
      !nearInteger(visible.y, &y0) || !nearInteger(visible.maxX(), &x1) || !nearInteger(visible.maxY(), &y1))
    return false;
  // Blending in place could read pixels this loop has already written, so overlapping memory is
  // left to the general path, which copies the source first.
  if (overlaps(src, mArgb.data, static_cast<size_t>(mArgb.rowBytes) * mArgb.height)) return false;

  // For source columns 0 to 8 at offset 5 and a clip starting at 7, the target runs from 7 to 13
  // and reading starts at source column 2.
  const RectI dst = intersect(mState.clipBox, {x0 + dx, y0 + dy, x1 + dx, y1 + dy});
  const unsigned opacity = Color::toByte(mState.opacity);
  for (int y = dst.top; y < dst.bottom; ++y) {
    const uint8_t* s = src.pixel(dst.left - dx, y - dy);
    uint8_t* d = mArgb.pixel(dst.left, y);
    if (mState.op == CompositeOp::SourceOver) {
      sourceOverRow(d, s, dst.width(), opacity);
    } else {
      // Copy replaces the pixel outright, so a faded source lowers the alpha there instead of
      // letting the old pixel show through.
      for (int x = dst.left; x < dst.right; ++x, s += 4, d += 4) store(d, scaled(load(s), opacity));
    }
  }
  return true;
}

void DrawContext::drawImage(const BitmapView& src, const RectF& srcRect, const RectF& dstRect, ImageRows rows) {
  if (mGray || mState.clipBox.isEmpty() || !src.data || src.empty()) return;
  if (!isFinite(srcRect) || !isFinite(dstRect) || srcRect.isEmpty() || dstRect.isEmpty()) return;
  // Limits drawing to the part of srcRect that exists in the picture. The scale still comes from
  // the full srcRect, so a rectangle reaching past the edge does not stretch the image; the area
  // beyond it is left untouched.
  const RectF visible = srcRect.intersected({0, 0, double(src.width), double(src.height)});
  if (visible.isEmpty()) return;
  const agg::trans_affine toDevice = userToDevice();
  if (!isUsable(toDevice)) return;
  const bool rowsUp = rows == ImageRows::Upright && toDevice.determinant() < 0;
  const agg::trans_affine srcToDevice = placement(srcRect, dstRect, rowsUp) * toDevice;
  if (!isUsable(srcToDevice)) return;
  if (blitTranslated(src, visible, srcToDevice)) return;

  agg::trans_affine deviceToSrc = srcToDevice;
  deviceToSrc.invert();
  // How many source pixels one target pixel spans; above 1.5 the image is averaged
  // down rather than sampled, so that it does not alias.
  const double footprint = std::max(std::fabs(deviceToSrc.sx) + std::fabs(deviceToSrc.shx),
                                    std::fabs(deviceToSrc.shy) + std::fabs(deviceToSrc.sy));
  // A 400-pixel-wide picture drawn 100 pixels wide has a footprint of 4 and is averaged; at the
  // original size it is 1 and is sampled. With interpolation off, the nearest pixel is taken at
  // any scale.
  const bool averageDown = mState.interpolate && footprint > 1.5;

  // Only the source pixels that the clip box can sample are read (and copied first
  // when the source is the target itself), with a margin for the filter's reach.
  const RectI whole{static_cast<int>(std::floor(visible.x)), static_cast<int>(std::floor(visible.y)),
                    static_cast<int>(std::ceil(visible.maxX())), static_cast<int>(std::ceil(visible.maxY()))};
  const RectF clipF{double(mState.clipBox.left), double(mState.clipBox.top), double(mState.clipBox.width()),
                    double(mState.clipBox.height())};
  // The clip box is taken back into source coordinates, giving the part of the picture that can
  // show up inside it.
  RectI reach = deviceBounds(deviceToSrc, clipF, whole);
  if (reach.isEmpty()) return;  // the clip lies beside the picture
  // A footprint of 4 gives a margin of 7 source pixels; the cap at 200 limits it to 203 for
  // extreme reductions.
  const int margin = 3 + static_cast<int>(std::ceil(std::min(footprint, 200.0)));
  reach = intersect(whole, {reach.left - margin, reach.top - margin, reach.right + margin, reach.bottom + margin});

  BitmapView block{src.pixel(reach.left, reach.top), reach.width(), reach.height(), src.rowBytes};
  std::vector<uint8_t> copy;
  // Without the copy, pixels already drawn would be read again as source. The copy is packed at 4
  // bytes per pixel and lives until the function returns, past the painting that reads it.
  if (overlaps(src, mArgb.data, static_cast<size_t>(mArgb.rowBytes) * mArgb.height)) {
    copy.resize(static_cast<size_t>(block.width) * 4 * block.height);
    for (int y = 0; y < block.height; ++y)
      std::memcpy(copy.data() + static_cast<size_t>(y) * block.width * 4, block.row(y), block.width * 4);
    block = {copy.data(), block.width, block.height, block.width * 4};
  }

  Rasterizer ras;
  prepare(ras, false);
  // The polygon covers the visible source rectangle in device space, so image edges that fall
  // between pixels get partial coverage like the edges of a shape.
  addRectangle(ras, visible, srcToDevice);

  agg::rendering_buffer buffer(block.data, block.width, block.height, block.rowBytes);
  // The format matches the canvas layout, premultiplied A, R, G, B. The clone accessor below
  // repeats the border pixels for samples outside the block, so the filter does not mix in
  // transparency at the edges.
  agg::pixfmt_argb32_pre pixels(buffer);
  using Source = agg::image_accessor_clone<agg::pixfmt_argb32_pre>;
  Source source(pixels);
  // Sampling happens inside the block, whose first pixel is (reach.left, reach.top) of the
  // picture, so that offset is taken off after the mapping to source coordinates.
  agg::trans_affine deviceToBlock = deviceToSrc * agg::trans_affine_translation(-reach.left, -reach.top);
  agg::span_interpolator_linear<> interpolator(deviceToBlock);
  if (!mState.interpolate) {
    agg::span_image_filter_rgba_nn<Source, agg::span_interpolator_linear<>> spans(source, interpolator);
    paintSpans(ras, spans);
  } else if (averageDown) {
    // The resampler widens this filter by the reduction in scale, so each target pixel averages
    // the source pixels it spans.
    agg::image_filter_lut filter(agg::image_filter_bilinear(), true);
    agg::span_image_resample_rgba_affine<Source> spans(source, interpolator, filter);
    paintSpans(ras, spans);
  } else {
    agg::span_image_filter_rgba_bilinear<Source, agg::span_interpolator_linear<>> spans(source, interpolator);
    paintSpans(ras, spans);
  }
}

}  // namespace vt
