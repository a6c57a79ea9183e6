// Writing and strictly reading the saved-selection file (layout in the header).
#include "selection/SelectionFile.h"

#include <QFile>

#include "platform/AtomicFileWriter.h"
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vt::selectionfile {
namespace {

// A selection of a whole 65535 x 65535 wand result stays far below this.
constexpr qint64 kMaxFileSize = qint64(1) << 30;

int pointCount(PathOp op) {
  switch (op) {
    case PathOp::MoveTo:
    case PathOp::LineTo: return 1;
    case PathOp::CurveTo: return 3;
    case PathOp::Close: return 0;
  }
  return 0;
}

void putLE(QByteArray& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

void putDouble(QByteArray& out, double d) { putLE(out, std::bit_cast<uint64_t>(d), 8); }

// Reads little-endian fields from the front of the bytes; every read checks
// what is left, and the first failure sticks.
class Reader {
 public:
  explicit Reader(const QByteArray& bytes) : mData(bytes.constData()), mLeft(size_t(bytes.size())) {}
  bool ok() const { return mOk; }
  size_t left() const { return mLeft; }
  uint64_t take(int bytes) {
    if (!mOk || mLeft < size_t(bytes)) {
      mOk = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(uint8_t(mData[i])) << (8 * i);
    mData += bytes;
    mLeft -= size_t(bytes);
    return v;
  }
  double takeDouble() { return std::bit_cast<double>(take(8)); }
  bool takeMagic() {
    if (mLeft < sizeof kMagic || std::memcmp(mData, kMagic, sizeof kMagic) != 0) return mOk = false;
    mData += sizeof kMagic;
    mLeft -= sizeof kMagic;
    return true;
  }

 private:
  const char* mData;
  size_t mLeft;
  bool mOk = true;
};

std::optional<Path> fail(QString* error, const QString& reason) {
  if (error) *error = reason;
  return std::nullopt;
}

}  // namespace

QByteArray encode(const Path& outline) {
  QByteArray out;
  const auto& elements = outline.elements();
  out.reserve(qsizetype(11 + elements.size() * 17));
  out.append(kMagic, sizeof kMagic);
  putLE(out, kVersion, 2);
  putLE(out, outline.windingRule() == WindingRule::EvenOdd ? 1 : 0, 1);
  putLE(out, elements.size(), 4);
  for (const PathElement& e : elements) {
    putLE(out, uint64_t(e.op), 1);
    for (int i = 0; i < pointCount(e.op); ++i) {
      putDouble(out, e.pts[size_t(i)].x);
      putDouble(out, e.pts[size_t(i)].y);
    }
  }
  return out;
}

std::optional<Path> decode(const QByteArray& bytes, QString* error) {
  Reader in(bytes);
  if (!in.takeMagic()) return fail(error, "it is not a saved selection");
  const uint64_t version = in.take(2);
  if (!in.ok()) return fail(error, "the file is cut short");
  if (version != kVersion) return fail(error, QString("it was saved in an unknown version (%1)").arg(version));
  const uint64_t winding = in.take(1);
  const uint64_t count = in.take(4);
  if (!in.ok()) return fail(error, "the file is cut short");
  if (winding > 1) return fail(error, "its winding rule is damaged");
  // Every element takes at least one byte: a larger count is a damaged file,
  // and checking it first keeps the reservation honest.
  if (count > in.left()) return fail(error, "its element count is damaged");

  Path outline;
  outline.setWindingRule(winding == 1 ? WindingRule::EvenOdd : WindingRule::NonZero);
  outline.reserve(size_t(count));
  for (uint64_t k = 0; k < count; ++k) {
    const uint64_t op = in.take(1);
    if (!in.ok()) return fail(error, "the file is cut short");
    if (op > uint64_t(PathOp::Close)) return fail(error, QString("element %1 is of an unknown kind").arg(k));
    if (k == 0 && PathOp(op) != PathOp::MoveTo) return fail(error, "the outline does not start with a move");
    // Our writer never closes twice in a row, and the outline would drop the
    // second close: such a file is not one we wrote.
    if (PathOp(op) == PathOp::Close && outline.elements().back().op == PathOp::Close)
      return fail(error, QString("element %1 closes the outline a second time").arg(k));
    std::array<PointF, 3> pts{};
    for (int i = 0; i < pointCount(PathOp(op)); ++i) {
      pts[size_t(i)] = {in.takeDouble(), in.takeDouble()};
      if (!in.ok()) return fail(error, "the file is cut short");
      for (double v : {pts[size_t(i)].x, pts[size_t(i)].y})
        if (!std::isfinite(v) || std::fabs(v) > kCoordinateLimit)
          return fail(error, QString("element %1 has a point out of range").arg(k));
    }
    switch (PathOp(op)) {
      case PathOp::MoveTo: outline.moveTo(pts[0]); break;
      case PathOp::LineTo: outline.lineTo(pts[0]); break;
      case PathOp::CurveTo: outline.curveTo(pts[0], pts[1], pts[2]); break;
      case PathOp::Close: outline.close(); break;
    }
  }
  if (in.left() != 0) return fail(error, "unknown data follows the outline");
  return outline;
}

bool write(const Path& outline, const QString& filePath, QString* error) {
  const QByteArray bytes = encode(outline);
  const FileWriteResult written =
      writeFileAtomically(QFile::encodeName(filePath).toStdString(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                          static_cast<size_t>(bytes.size()));
  if (!written.ok && error) *error = QString::fromStdString(written.error);
  return written.ok;
}

std::optional<Path> read(const QString& filePath, QString* error) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) return fail(error, file.errorString());
  // Devices and pipes report no size; a saved selection is a plain file.
  if (file.isSequential()) return fail(error, "it is not a plain file");
  if (file.size() > kMaxFileSize) return fail(error, "it is too large to be a saved selection");
  const QByteArray bytes = file.read(kMaxFileSize + 1);
  if (bytes.size() > kMaxFileSize) return fail(error, "it is too large to be a saved selection");
  return decode(bytes, error);
}

}  // namespace vt::selectionfile

namespace vt {

int fuzzSelectionFile(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto outline = selectionfile::decode(bytes)) {
    // Whatever the reader accepts, the writer gives back byte for byte.
    if (selectionfile::encode(*outline) != bytes) std::abort();
  }
  return 0;
}

}  // namespace vt
