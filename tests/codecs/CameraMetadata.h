// The metadata the codec tests give their pictures to carry.
#pragma once
#include "platform/codecs/Metadata.h"

namespace vt::codecs {
// A photo's story as a camera and a cataloguing program leave it: EXIF with
// an orientation, a date and a position, XMP subjects and IPTC keywords.
PictureMetadata cameraMetadata();
}  // namespace vt::codecs
