#include "fittool/figures/render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace quillmere::fittool {

namespace {

struct HandleDeleter {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The markup parsed, and its size in pixels at dots_per_inch.
Handle parse(std::string_view svg, double dots_per_inch, double& width, double& height, std::string& error) {
  GError* failure = nullptr;
  Handle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &failure));
  if (!handle) {
    error = std::string("the figure cannot be rendered: ") + (failure != nullptr ? failure->message : "unknown error");
    if (failure != nullptr) g_error_free(failure);
    return nullptr;
  }
  rsvg_handle_set_dpi(handle.get(), dots_per_inch);
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || !(width > 0.0) || !(height > 0.0)) {
    error = "the figure cannot be rendered: it has no width and height";
    return nullptr;
  }
  return handle;
}

// white_first paints the surface white before the figure: a PNG's whole pixels do not match the
// figure's size exactly, and the fraction of a pixel at its edges would be left transparent.
bool render(RsvgHandle* handle, cairo_surface_t* surface, double width, double height, bool white_first,
            std::string& error) {
  Context context(cairo_create(surface));
  if (white_first) {
    cairo_set_source_rgb(context.get(), 1.0, 1.0, 1.0);
    cairo_paint(context.get());
  }
  const RsvgRectangle viewport{0.0, 0.0, width, height};
  GError* failure = nullptr;
  const bool drawn = rsvg_handle_render_document(handle, context.get(), &viewport, &failure) != FALSE;
  if (!drawn) {
    error = std::string("the figure cannot be rendered: ") + (failure != nullptr ? failure->message : "unknown error");
    if (failure != nullptr) g_error_free(failure);
    return false;
  }
  if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
    error = std::string("the figure cannot be rendered: ") + cairo_status_to_string(cairo_status(context.get()));
    return false;
  }
  return true;
}

}  // namespace

void prepare_rendering() {
  static std::once_flag once;
  std::call_once(once, [] {
    // a first rendering with text loads fontconfig's configuration and the font map on this thread
    std::string png;
    std::string error;
    render_png("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><text y=\"8\" "
               "font-family=\"sans-serif\">x</text></svg>",
               96.0, png, error);
  });
}

bool render_png(std::string_view svg, double dots_per_inch, std::string& png, std::string& error) {
  double width = 0.0;
  double height = 0.0;
  const Handle handle = parse(svg, dots_per_inch, width, height, error);
  if (!handle) return false;
  const int columns = static_cast<int>(std::lround(width));
  const int rows = static_cast<int>(std::lround(height));
  if (columns < 1 || rows < 1 || columns > 30000 || rows > 30000) {
    error = "the figure cannot be rendered: " + std::to_string(columns) + " x " + std::to_string(rows) + " pixels";
    return false;
  }
  const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns, rows));
  if (!render(handle.get(), surface.get(), columns, rows, true, error)) return false;
  png.clear();
  if (cairo_surface_write_to_png_stream(surface.get(), append_to_string, &png) != CAIRO_STATUS_SUCCESS) {
    error = "the figure cannot be written as PNG";
    return false;
  }
  return true;
}

bool render_pdf(std::string_view svg, const std::string& date, std::string& pdf, std::string& error) {
  // at 72 dots to the inch a pixel is a point, PDF's unit
  double width = 0.0;
  double height = 0.0;
  const Handle handle = parse(svg, 72.0, width, height, error);
  if (!handle) return false;
  pdf.clear();
  {
    const Surface surface(cairo_pdf_surface_create_for_stream(append_to_string, &pdf, width, height));
    if (!date.empty()) cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "quillmere-fit");
    if (!render(handle.get(), surface.get(), width, height, false, error)) return false;
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      error = std::string("the figure cannot be written as PDF: ") +
              cairo_status_to_string(cairo_surface_status(surface.get()));
      return false;
    }
  }
  return true;
}

}  // namespace quillmere::fittool
