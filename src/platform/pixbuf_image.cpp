#include "platform/pixbuf_image.h"

#include "mascot/dot_appearance.h"

namespace viri {

// The header is read first: the pictures come from pages, and a few bytes can
// announce an image whose pixels would take gigabytes once decoded.
GObjectPtr<GdkPixbuf> decodePng(const std::string& bytes) {
  const auto announced = pngHeaderSize(bytes);
  if (!announced) return {};
  GError* error = nullptr;
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", &error));
  if (!loader) {
    g_clear_error(&error);
    return {};
  }
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                               bytes.size(), &error) != FALSE;
  g_clear_error(&error);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &error) != FALSE;
  g_clear_error(&error);
  if (!written || !closed) return {};
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf || gdk_pixbuf_get_width(pixbuf) != announced->first ||
      gdk_pixbuf_get_height(pixbuf) != announced->second) {
    return {};
  }
  return GObjectPtr<GdkPixbuf>::retain(pixbuf);
}

std::optional<std::pair<int, int>> pngImageSize(const std::string& bytes) {
  auto pixbuf = decodePng(bytes);
  if (!pixbuf) return std::nullopt;
  return std::pair<int, int>{gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get())};
}

}  // namespace viri
