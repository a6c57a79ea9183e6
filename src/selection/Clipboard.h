// Pictures on the system clipboard. We offer ours as TIFF (LZW, associated
// alpha) and PNG, which Linux programs exchange more often; we take TIFF when
// it is offered and otherwise any picture the clipboard holds.
#pragma once
#include <QMimeData>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"

namespace vt::clipboard {

inline constexpr const char* kTiffType = "image/tiff";
inline constexpr const char* kPngType = "image/png";

// Clipboard data offering picture as TIFF and as PNG, each carrying the
// colour profile (empty: untagged, sRGB). Each encoding is made when it is
// first asked for, so a large copy costs nothing more until something pastes
// it. Null for a null picture.
std::unique_ptr<QMimeData> makePictureData(std::unique_ptr<Bitmap> picture, std::vector<uint8_t> profile = {});

// Whether data offers a picture in any form (a MIME type image/..., or an
// image Qt converted), without decoding it.
bool holdsPicture(const QMimeData* data);

// The picture data holds: TIFF first, then PNG, then any other image type our
// decoders read, then an image Qt decoded itself. Null when there is none or
// none of them decodes. A picture with a profile of its own is converted
// into `into`, the profile of the document it goes into.
std::unique_ptr<Bitmap> readPicture(const QMimeData* data, const std::vector<uint8_t>& into = {});

// The same on the application's clipboard (QGuiApplication::clipboard()).
// False, the clipboard unchanged, for a null picture (a copy that ran out of memory).
bool putPicture(std::unique_ptr<Bitmap> picture, std::vector<uint8_t> profile = {});
bool clipboardHoldsPicture();
std::unique_ptr<Bitmap> clipboardPicture(const std::vector<uint8_t>& into = {});

}  // namespace vt::clipboard
