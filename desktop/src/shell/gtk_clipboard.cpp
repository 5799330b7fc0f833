/*
 * Reads an image from the desktop clipboard and hands it to a callback as tightly packed RGBA. A
 * read is a chain of main-loop steps: the offered targets are asked for first, and the image
 * itself only if one of them is an image type. The callback travels along the chain as one heap
 * pointer in the user data, and the step that ends the chain takes it over, calls it and frees it.
 */
#include <gtk/gtk.h>

#include <cstring>

#include "shell/clipboard.h"

namespace zandrel::shell {

namespace {

using Done = std::function<void(ClipboardImage)>;

// Any pixbuf layout (with or without alpha, padded rows) as tight 8-bit RGBA.
ClipboardImage to_rgba(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return std::unexpected(std::string("the clipboard image has an unsupported pixel format"));
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  RgbaImage image{static_cast<std::size_t>(width), static_cast<std::size_t>(height), {}};
  image.rgba.resize(image.width * image.height * 4);
  std::uint8_t* out = image.rgba.data();
  for (int y = 0; y < height; ++y) {
    // Rows may end in padding, so the stride locates them: 3 pixels of 3 channels fill 9 bytes,
    // yet the next row may start at byte 12.
    const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x, out += 4) {
      const guchar* p = row + static_cast<std::size_t>(x) * channels;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      out[3] = alpha ? p[3] : 255;
    }
  }
  return std::optional<RgbaImage>(std::move(image));
}

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  if (!pixbuf) return (*done)(std::unexpected(std::string("the image data could not be decoded")));
  (*done)(to_rgba(pixbuf));
}

void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
  if (!targets || !gtk_targets_include_image(targets, count, FALSE)) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    // An empty optional is a success that means "no image"; errors are kept for images that cannot
    // be decoded or converted.
    return (*done)(std::optional<RgbaImage>());
  }
  // Ownership of `data` moves on to on_image, so it must not be freed here.
  gtk_clipboard_request_image(clipboard, on_image, data);
}

gboolean start_read(gpointer data) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_targets(clipboard, on_targets, data);
  return G_SOURCE_REMOVE;
}

class GtkClipboardReader final : public Clipboard {
 public:
  void read_image(Done done) override {
    // GTK's clipboard belongs to the main loop's thread.
    g_main_context_invoke(nullptr, start_read, new Done(std::move(done)));
  }
};

}  // namespace

std::unique_ptr<Clipboard> gtk_clipboard() { return std::make_unique<GtkClipboardReader>(); }

}  // namespace zandrel::shell
