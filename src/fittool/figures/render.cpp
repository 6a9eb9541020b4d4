/*
 * Turns SVG markup into PNG or PDF bytes through librsvg and cairo, which are called by function
 * pointers looked up at run time. renderer() fills one shared table of pointers on first use and
 * notes the first library or function it cannot find; after that the table is only read.
 * render_png and render_pdf both begin with parse, which checks the table before it uses it, then
 * call render on a cairo surface of their own kind, whose bytes reach the caller's string through
 * append_to_string. When figures are rendered on several threads, prepare_rendering comes first.
 */
#include "fittool/figures/render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <type_traits>

namespace quillmere::fittool {

namespace {

// The functions used here, found in the libraries the first time a figure is rendered, so that a run
// without PNG or PDF loads none of them (librsvg and cairo bring some fifty libraries, most of a small
// run's start-up). The headers give the types only.
struct Renderer {
  // decltype reads the type from the header's declaration without using the function, so nothing
  // here has to be linked against the library. Each member has the name of the function it points
  // to.
  decltype(&::rsvg_handle_new_from_data) rsvg_handle_new_from_data = nullptr;
  decltype(&::rsvg_handle_set_dpi) rsvg_handle_set_dpi = nullptr;
  decltype(&::rsvg_handle_get_intrinsic_size_in_pixels) rsvg_handle_get_intrinsic_size_in_pixels = nullptr;
  decltype(&::rsvg_handle_render_document) rsvg_handle_render_document = nullptr;
  decltype(&::g_object_unref) g_object_unref = nullptr;
  decltype(&::g_error_free) g_error_free = nullptr;
  decltype(&::cairo_create) cairo_create = nullptr;
  decltype(&::cairo_destroy) cairo_destroy = nullptr;
  decltype(&::cairo_set_source_rgb) cairo_set_source_rgb = nullptr;
  decltype(&::cairo_paint) cairo_paint = nullptr;
  decltype(&::cairo_status) cairo_status = nullptr;
  decltype(&::cairo_status_to_string) cairo_status_to_string = nullptr;
  decltype(&::cairo_image_surface_create) cairo_image_surface_create = nullptr;
  decltype(&::cairo_surface_write_to_png_stream) cairo_surface_write_to_png_stream = nullptr;
  decltype(&::cairo_pdf_surface_create_for_stream) cairo_pdf_surface_create_for_stream = nullptr;
  decltype(&::cairo_pdf_surface_set_metadata) cairo_pdf_surface_set_metadata = nullptr;
  decltype(&::cairo_surface_finish) cairo_surface_finish = nullptr;
  decltype(&::cairo_surface_status) cairo_surface_status = nullptr;
  decltype(&::cairo_surface_destroy) cairo_surface_destroy = nullptr;
  // While this is not empty, some pointers above may still be null, so it is checked before any of
  // them is called.
  std::string missing;  // what could not be loaded, empty when every function was found
};

// A library by its run-time name, and the Debian package that installs it (the version that has
// every function used here).
struct Library {
  const char* soname;
  const char* package;
};
constexpr Library librsvg{"librsvg-2.so.2", "librsvg2-2, 2.52 or later"};
constexpr Library libcairo{"libcairo.so.2", "libcairo2"};
constexpr Library libgobject{"libgobject-2.0.so.0", "libglib2.0-0"};
constexpr Library libglib{"libglib-2.0.so.0", "libglib2.0-0"};

// Loads the libraries and finds the functions, once for the process, on whichever thread comes first.
// The libraries stay loaded to the end: fontconfig, under librsvg, keeps its font sets for good.
const Renderer& renderer() {
  // The table is filled in a local and moved here as the last step. call_once makes other threads
  // wait until then, so none sees it half filled, and later calls return it unchanged.
  static Renderer loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    Renderer found;
    // Once something is missing, later libraries are not tried, so the message names the first
    // fault and not one that follows from it.
    const auto open = [&](const Library& library) -> void* {
      if (!found.missing.empty()) return nullptr;
      void* handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        // dlerror describes the latest failure and is cleared by reading it, so it is read once,
        // straight after dlopen.
        const char* why = dlerror();
        found.missing = (why != nullptr ? std::string(why) : std::string(library.soname) + " cannot be loaded") +
                        " (Debian package " + library.package + ")";
      }
      return handle;
    };
    const auto find = [&](void* handle, const Library& library, const char* name, auto& function) {
      if (handle == nullptr || !found.missing.empty()) return;
      // The pointer's type is taken from the member passed in, so the name in the string and the
      // member must be the same function; the compiler cannot check that they match.
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      if (function == nullptr)
        found.missing = std::string(library.soname) + " has no function " + name + " (Debian package " +
                        library.package + ")";
    };
    void* const rsvg = open(librsvg);
    find(rsvg, librsvg, "rsvg_handle_new_from_data", found.rsvg_handle_new_from_data);
    find(rsvg, librsvg, "rsvg_handle_set_dpi", found.rsvg_handle_set_dpi);
    find(rsvg, librsvg, "rsvg_handle_get_intrinsic_size_in_pixels", found.rsvg_handle_get_intrinsic_size_in_pixels);
    find(rsvg, librsvg, "rsvg_handle_render_document", found.rsvg_handle_render_document);
    void* const gobject = open(libgobject);
    find(gobject, libgobject, "g_object_unref", found.g_object_unref);
    void* const glib = open(libglib);
    find(glib, libglib, "g_error_free", found.g_error_free);
    void* const cairo = open(libcairo);
    find(cairo, libcairo, "cairo_create", found.cairo_create);
    find(cairo, libcairo, "cairo_destroy", found.cairo_destroy);
    find(cairo, libcairo, "cairo_set_source_rgb", found.cairo_set_source_rgb);
    find(cairo, libcairo, "cairo_paint", found.cairo_paint);
    find(cairo, libcairo, "cairo_status", found.cairo_status);
    find(cairo, libcairo, "cairo_status_to_string", found.cairo_status_to_string);
    find(cairo, libcairo, "cairo_image_surface_create", found.cairo_image_surface_create);
    find(cairo, libcairo, "cairo_surface_write_to_png_stream", found.cairo_surface_write_to_png_stream);
    find(cairo, libcairo, "cairo_pdf_surface_create_for_stream", found.cairo_pdf_surface_create_for_stream);
    find(cairo, libcairo, "cairo_pdf_surface_set_metadata", found.cairo_pdf_surface_set_metadata);
    find(cairo, libcairo, "cairo_surface_finish", found.cairo_surface_finish);
    find(cairo, libcairo, "cairo_surface_status", found.cairo_surface_status);
    find(cairo, libcairo, "cairo_surface_destroy", found.cairo_surface_destroy);
    loaded = std::move(found);
  });
  return loaded;
}

// An RsvgHandle is a GObject and is released by dropping its reference. The pointer called here is
// set whenever a handle exists, because parse makes one only after the table is found complete.
struct HandleDeleter {
  void operator()(RsvgHandle* handle) const { renderer().g_object_unref(handle); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { renderer().cairo_surface_destroy(surface); }
};
// render keeps its context in a local, so the context is gone before render_pdf finishes the
// surface it drew on.
struct ContextDeleter {
  void operator()(cairo_t* context) const { renderer().cairo_destroy(context); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// cairo hands over its output in pieces. They are binary and may hold zero bytes, so each is
// appended by its length; closure is the string given when the stream was set up.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The markup parsed, and its size in pixels at dots_per_inch.
Handle parse(std::string_view svg, double dots_per_inch, double& width, double& height, std::string& error) {
  const Renderer& r = renderer();
  if (!r.missing.empty()) {
    error = "the figure cannot be rendered: " + r.missing;
    return nullptr;
  }
  GError* failure = nullptr;
  // The size is passed along with the data, so the view need not end in a zero byte.
  Handle handle(r.rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &failure));
  if (!handle) {
    error = std::string("the figure cannot be rendered: ") + (failure != nullptr ? failure->message : "unknown error");
    if (failure != nullptr) r.g_error_free(failure);
    return nullptr;
  }
  // The resolution must be set before the size is asked for, since lengths in mm become pixels
  // through it: 180 mm at 300 dpi is 180 / 25.4 * 300, about 2125.98 pixels.
  r.rsvg_handle_set_dpi(handle.get(), dots_per_inch);
  // Written as not above 0, the tests turn away NaN as well as 0 and negative sizes.
  if (!r.rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || !(width > 0.0) || !(height > 0.0)) {
    error = "the figure cannot be rendered: it has no width and height";
    return nullptr;
  }
  return handle;
}

// white_first paints the surface white before the figure: a PNG's whole pixels do not match the
// figure's size exactly, and the fraction of a pixel at its edges would be left transparent.
bool render(RsvgHandle* handle, cairo_surface_t* surface, double width, double height, bool white_first,
            std::string& error) {
  const Renderer& r = renderer();
  // cairo_create does not return null on failure; it gives a context in an error state, which the
  // status check after the drawing finds.
  Context context(r.cairo_create(surface));
  if (white_first) {
    r.cairo_set_source_rgb(context.get(), 1.0, 1.0, 1.0);
    r.cairo_paint(context.get());
  }
  // The figure is scaled to fill this rectangle, which starts at the surface's corner.
  const RsvgRectangle viewport{0.0, 0.0, width, height};
  GError* failure = nullptr;
  const bool drawn = r.rsvg_handle_render_document(handle, context.get(), &viewport, &failure) != FALSE;
  if (!drawn) {
    error = std::string("the figure cannot be rendered: ") + (failure != nullptr ? failure->message : "unknown error");
    if (failure != nullptr) r.g_error_free(failure);
    return false;
  }
  // librsvg can report success while cairo has met an error, so the context's own status is asked
  // too.
  if (r.cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
    error = std::string("the figure cannot be rendered: ") + r.cairo_status_to_string(r.cairo_status(context.get()));
    return false;
  }
  return true;
}

}  // namespace

// error is overwritten in either case and is empty on success.
bool rendering_available(std::string& error) {
  error = renderer().missing;
  return error.empty();
}

// The outcome is dropped on purpose: if a library is missing, the table remembers it and each
// later rendering reports it.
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
  const Renderer& r = renderer();
  // A surface has whole pixels, so the size is rounded, 2125.98 to 2126, and the figure is then
  // drawn to the rounded size.
  const int columns = static_cast<int>(std::lround(width));
  const int rows = static_cast<int>(std::lround(height));
  if (columns < 1 || rows < 1 || columns > 30000 || rows > 30000) {
    error = "the figure cannot be rendered: " + std::to_string(columns) + " x " + std::to_string(rows) + " pixels";
    return false;
  }
  const Surface surface(r.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns, rows));
  if (!render(handle.get(), surface.get(), columns, rows, true, error)) return false;
  // png is cleared only here, so a failure before this point leaves the caller's string as it was.
  png.clear();
  if (r.cairo_surface_write_to_png_stream(surface.get(), append_to_string, &png) != CAIRO_STATUS_SUCCESS) {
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
  const Renderer& r = renderer();
  pdf.clear();
  {
    // The surface writes into pdf while it lives, and may still do so when it is destroyed; this
    // block ends it before the function reports success.
    const Surface surface(r.cairo_pdf_surface_create_for_stream(append_to_string, &pdf, width, height));
    // With an empty date the creation date is left to cairo.
    if (!date.empty()) r.cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
    r.cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "quillmere-fit");
    if (!render(handle.get(), surface.get(), width, height, false, error)) return false;
    // Finishing writes the rest of the document, so pdf is complete only after this call, and the
    // status is read after it to take in errors of that last writing.
    r.cairo_surface_finish(surface.get());
    if (r.cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      error = std::string("the figure cannot be written as PDF: ") +
              r.cairo_status_to_string(r.cairo_surface_status(surface.get()));
      return false;
    }
  }
  return true;
}

}  // namespace quillmere::fittool
