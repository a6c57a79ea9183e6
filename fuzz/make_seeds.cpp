// Writes the seed corpora of the fuzz targets into OUT/<target>/: the picture
// fixtures sorted by the kind their bytes announce, a few pictures made by our
// own writers, alpha streams of small planes, clipboard offers and saved
// selections.
//   make_seeds OUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "undo/AlphaRLE.h"
#include "selection/SelectionFile.h"

namespace fs = std::filesystem;
using vt::codecs::FileKind;

namespace {

constexpr uintmax_t kMaxSeedBytes = 64 * 1024;  // small seeds mutate fast

const char* targetFor(FileKind kind) {
  switch (kind) {
    case FileKind::Tiff: return "fuzz_tiff";
    case FileKind::Jpeg: return "fuzz_jpeg";
    case FileKind::Png: return "fuzz_png";
    case FileKind::Psd: return "fuzz_psd";
    case FileKind::Heif:
    case FileKind::Avif: return "fuzz_heif";
    case FileKind::Webp: return "fuzz_webp";
    case FileKind::Jxl: return "fuzz_jxl";
    default: break;  // kinds without a target of their own
  }
  return nullptr;
}

std::vector<uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeSeed(const fs::path& out, const std::string& target, const std::string& name,
               const std::vector<uint8_t>& bytes) {
  fs::create_directories(out / target);
  std::ofstream(out / target / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
}

int copyFixtures(const fs::path& out) {
  int copied = 0;
  for (const auto& entry : fs::recursive_directory_iterator(VT_FIXTURES)) {
    if (!entry.is_regular_file() || entry.file_size() > kMaxSeedBytes) continue;
    const std::vector<uint8_t> bytes = readAll(entry.path());
    const char* target = targetFor(vt::codecs::sniffKind(bytes.data(), bytes.size()));
    if (!target) continue;
    writeSeed(out, target, entry.path().filename().string(), bytes);
    ++copied;
  }
  return copied;
}

// A picture with every corner of premultiplication: alpha 0, 1, 128, 255.
std::unique_ptr<vt::Bitmap> makePicture(int width, int height) {
  auto b = vt::Bitmap::create(width, height);
  static const uint8_t alphas[] = {255, 0, 1, 128, 200, 255};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b->pixel(x, y);
      const uint32_t a = alphas[(x + 3 * y) % 6];
      p[0] = static_cast<uint8_t>(a);
      p[1] = static_cast<uint8_t>((x * 37 + y) * a / 255 % (a + 1));
      p[2] = static_cast<uint8_t>((y * 53) * a / 255 % (a + 1));
      p[3] = static_cast<uint8_t>(((x ^ y) * 11) * a / 255 % (a + 1));
    }
  return b;
}

int writeOwnPictures(const fs::path& out) {
  int written = 0;
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{13, 9}, std::pair{70, 3}}) {
    const auto b = makePicture(w, h);
    const std::string name = "own-" + std::to_string(w) + "x" + std::to_string(h);
    writeSeed(out, "fuzz_tiff", name + ".tif", vt::codecs::encodeTiff(*b));
    writeSeed(out, "fuzz_png", name + ".png", vt::codecs::encodePng(*b));
    writeSeed(out, "fuzz_jpeg", name + ".jpg", vt::codecs::encodeJpeg(*b));
    written += 3;
    // The newer kinds, lossy and lossless, through their libraries' encoders.
    for (const bool lossless : {false, true}) {
      vt::codecs::EncodeRequest request;
      request.lossless = lossless;
      const std::string how = lossless ? "-lossless" : "-lossy";
      writeSeed(out, "fuzz_webp", name + how + ".webp", vt::codecs::encodeWebp(*b, request));
      writeSeed(out, "fuzz_jxl", name + how + ".jxl", vt::codecs::encodeJxl(*b, request));
      request.kind = FileKind::Avif;
      writeSeed(out, "fuzz_heif", name + how + ".avif", vt::codecs::encodeHeif(*b, request));
      written += 3;
    }
    if (vt::codecs::canEncodeHeic()) {
      vt::codecs::EncodeRequest request;
      request.kind = FileKind::Heif;
      writeSeed(out, "fuzz_heif", name + ".heic", vt::codecs::encodeHeif(*b, request));
      ++written;
    }
  }
  return written;
}

// Alpha streams: two size bytes, then the writer's stream of a plane, and the
// format's hand-worked examples.
int writeAlphaStreams(const fs::path& out) {
  int written = 0;
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{4, 2}, std::pair{13, 9}, std::pair{63, 5}}) {
    const auto b = makePicture(std::max(w, 1), std::max(h, 1));
    vt::BitmapView view = b->view();
    view.width = w, view.height = h;
    std::vector<uint8_t> seed = {uint8_t(w), uint8_t(h)};
    const std::vector<uint8_t> stream = vt::encodeAlphaRLE(view);
    seed.insert(seed.end(), stream.begin(), stream.end());
    writeSeed(out, "fuzz_alpharle", "plane-" + std::to_string(w) + "x" + std::to_string(h), seed);
    ++written;
  }
  const std::vector<std::vector<uint8_t>> examples = {
      {8, 1, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x07},
      {4, 1, 0x01, 0x02, 0x02, 0x00, 0x01},
      {59, 5, 0x41, 0x41, 0xFF, 0x41, 0x41, 0x00},
      {3, 3, 0x10, 0x10},  // ends where a count is due
  };
  for (size_t i = 0; i < examples.size(); ++i) writeSeed(out, "fuzz_alpharle", "example-" + std::to_string(i), examples[i]);
  return written + static_cast<int>(examples.size());
}

// Clipboard inputs in the framing of fuzz_clipboard.cpp, whose data provider
// takes numbers from the end and strings from the front: one picture offered
// as a type (a backslash ends the string, so the picture's own are doubled),
// or no offer and a small image of 4 x 4 in Qt's ARGB32.
int writeClipboardSeeds(const fs::path& out) {
  auto offer = [](const std::vector<uint8_t>& picture, uint8_t typeIndex) {
    std::vector<uint8_t> seed;
    for (uint8_t b : picture) {
      seed.push_back(b);
      if (b == '\\') seed.push_back(b);
    }
    seed.insert(seed.end(), {'\\', 'x', typeIndex, 1});  // type, then one offer
    return seed;
  };
  const auto b = makePicture(13, 9);
  writeSeed(out, "fuzz_clipboard", "offer-tiff", offer(vt::codecs::encodeTiff(*b), 0));
  writeSeed(out, "fuzz_clipboard", "offer-png", offer(vt::codecs::encodePng(*b), 1));
  std::vector<uint8_t> image(64);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 37);
  image.insert(image.end(), {4, 4, 3, 1, 0});  // height, width, format ARGB32, an image, no offers
  writeSeed(out, "fuzz_clipboard", "image-argb32", image);
  return 3;
}

// Saved selections: a rectangle, an oval with a hole (even-odd), and a
// lasso-like polygon, as the editor writes them.
int writeSelectionSeeds(const fs::path& out) {
  vt::Path rect = vt::Path::rect({2, 3, 20, 10});
  vt::Path ring = vt::Path::oval({0, 0, 40, 30});
  ring.appendOval({10, 8, 20, 14});
  ring.setWindingRule(vt::WindingRule::EvenOdd);
  vt::Path lasso;
  lasso.moveTo({5, 5});
  for (int i = 1; i < 12; ++i) lasso.lineTo({5.0 + i * 3.5, 5.0 + (i % 3) * 7.25});
  lasso.close();
  int written = 0;
  for (const auto& [name, path] : {std::pair{"rect", &rect}, std::pair{"ring", &ring}, std::pair{"lasso", &lasso}}) {
    const QByteArray bytes = vt::selectionfile::encode(*path);
    writeSeed(out, "fuzz_selection", name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ++written;
  }
  return written;
}

// The lenient JPEG target starts from every JPEG seed, whole and cut short
// at a third and two thirds, the damage it is there to read.
int writeDamagedJpegSeeds(const fs::path& out) {
  int written = 0;
  for (const auto& entry : fs::directory_iterator(out / "fuzz_jpeg")) {
    const std::vector<uint8_t> bytes = readAll(entry.path());
    const std::string name = entry.path().filename().string();
    for (int thirds = 1; thirds <= 3; ++thirds) {
      const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(bytes.size() * thirds / 3));
      writeSeed(out, "fuzz_jpeg_damaged", std::to_string(thirds) + "-thirds-" + name, cut);
      ++written;
    }
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUT\n");
    return 2;
  }
  const fs::path out = argv[1];
  int total = copyFixtures(out) + writeOwnPictures(out) + writeAlphaStreams(out) + writeClipboardSeeds(out) +
                    writeSelectionSeeds(out);
  total += writeDamagedJpegSeeds(out);
  std::printf("make_seeds: %d seeds in %s\n", total, out.c_str());
  return 0;
}
