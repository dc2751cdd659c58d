// Decoding pictures with GdkPixbuf: whether bytes are a whole, readable PNG image,
// and the image itself for drawing.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/gobject_ptr.h"

namespace viri {

// The decoded image, or an empty pointer when the bytes are not a readable PNG or
// its header announces a side above MAX_PICTURE_SIDE.
GObjectPtr<GdkPixbuf> decodePng(const std::string& bytes);
// Its size, for the store's image reader.
std::optional<std::pair<int, int>> pngImageSize(const std::string& bytes);

}  // namespace viri
