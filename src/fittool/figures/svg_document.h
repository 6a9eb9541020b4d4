#pragma once
// Markup for figures: escaping of text, well-formed UTF-8, numbers that are always finite, and a small
// writer of SVG elements into a string. Nothing here knows what a figure shows.

#include <string>
#include <string_view>
#include <vector>

namespace quillmere::fittool {

// The text as well-formed UTF-8 that XML accepts: invalid or overlong sequences, surrogates and control
// characters other than tab, line feed and carriage return each become U+FFFD.
std::string valid_utf8(std::string_view text);

// Appends text to out as markup character data that is also safe inside a quoted attribute: valid_utf8,
// then & < > " ' escaped.
void append_escaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

// Appends a coordinate with at most one decimal and no trailing zeros; a value that is not finite is
// written as 0 and values are held within +-1e6, so markup never carries nan or inf.
void append_coordinate(std::string& out, double value);

// The text between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE, so that a
// right-to-left override inside it ends with it and reverses nothing around it.
std::string isolated(std::string_view text);

// An estimate of the width of text in a sans-serif font of the given size (in the same units): a width
// per character class, generous for wide letters and for characters beyond ASCII.
double text_width(std::string_view utf8, double font_size);

// The text shortened at a character boundary, with an ellipsis, so that text_width is at most max_width.
std::string fit_text(std::string_view utf8, double max_width, double font_size);

struct Point {
  double x = 0.0;
  double y = 0.0;
};

enum class Anchor : unsigned char { start, middle, end };

// Writes SVG elements to a string. Attributes given as raw strings are the caller's constants; every
// text from outside (titles, labels) goes through append_escaped.
class SvgDocument {
 public:
  // Opens the root element with a viewBox of width x height; standalone files get the XML declaration.
  // css_class goes on the root (a word chosen by the caller); data_attributes is a raw attribute list.
  // The root is an image to assistive technology (role="img", named by its title). shown_width and
  // shown_height are its width and height attributes with their unit ("85mm"); empty: width and
  // height in pixels.
  // role is the root's ARIA role: an image, or a group for a figure whose parts are links (an image's
  // parts are hidden from assistive technology, links included).
  SvgDocument(double width, double height, std::string_view css_class, std::string_view data_attributes,
              bool standalone, std::string_view shown_width = {}, std::string_view shown_height = {},
              std::string_view role = "img");

  // A tooltip and accessible name for the enclosing element.
  void title(std::string_view text);
  // A link around the elements that follow until close_link, named label for assistive technology
  // (empty: named by the text inside); both are escaped.
  void open_link(std::string_view href, std::string_view label);
  void close_link();
  // A longer description of the enclosing element, for screen readers.
  void description(std::string_view text);
  // A group with raw presentation attributes (fill, stroke, class) that its children inherit.
  void open_group(std::string_view attributes);
  void close_group();
  void rect(double x, double y, double width, double height, std::string_view attributes = {});
  void line(double x1, double y1, double x2, double y2, std::string_view attributes = {});
  void polyline(const std::vector<Point>& points, std::string_view attributes = {});
  // A closed polygon (a band between two curves).
  void polygon(const std::vector<Point>& points, std::string_view attributes = {});
  void circle(double cx, double cy, double r, std::string_view attributes = {});
  // A path of cubic Bezier segments: from points[0], each segment to points[i] with the control points
  // controls[2i - 2] and controls[2i - 1] (so controls has 2 (points - 1) entries).
  void cubic_path(const std::vector<Point>& points, const std::vector<Point>& controls, std::string_view attributes = {});
  void text(double x, double y, std::string_view content, Anchor anchor, std::string_view attributes = {});

  // Closes the root and gives the markup.
  std::string finish();

 private:
  void points(const std::vector<Point>& points);
  void attributes(std::string_view attributes);

  std::string out_;
};

}  // namespace quillmere::fittool
