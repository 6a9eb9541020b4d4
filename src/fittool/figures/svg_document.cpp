/*
 * Builds SVG markup by appending to one string, with text cleaned and escaped and coordinates
 * rounded on the way. SvgDocument's constructor writes the root's start tag, the element methods
 * append in call order, and finish writes the end tag and hands the string over. Nothing tracks
 * nesting, so the caller must close groups and links in reverse order before finish. The text
 * helpers share one UTF-8 decoder, which is why validation, width estimates and shortening agree
 * on where a character ends.
 */
#include "fittool/figures/svg_document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace quillmere::fittool {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence that starts text[at], or 0 when it is not one (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF). code gets its code point.
std::size_t sequence_length(std::string_view text, std::size_t at, std::uint32_t& code) {
  // char may be signed; without the cast, bytes from 0x80 up could be negative and miss every
  // range below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only code points beyond
  // U+10FFFF, so they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text is
  // rejected without reading past it.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 0x03 and ends as 0xE9.
    code = (code << 6) | (next & 0x3Fu);
  }
  // The lead byte alone does not rule out every bad form: E0 80 AF decodes to 0x2F, below the
  // minimum of 0x800, and ED A0 80 to the surrogate 0xD800.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Characters XML 1.0 does not allow, even escaped.
bool allowed_in_xml(std::uint32_t code) {
  if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
  return code != 0xFFFE && code != 0xFFFF;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::uint32_t code = 0;
    const std::size_t length = sequence_length(text, at, code);
    // Only one byte is skipped, so a valid character right after a broken one survives: E2 82
    // followed by x gives two replacement characters, then x. A well-formed but disallowed
    // character is skipped whole below and gives just one.
    if (length == 0) {
      out += replacement_character;
      ++at;  // resynchronise on the next byte
    } else if (!allowed_in_xml(code)) {
      out += replacement_character;
      at += length;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

void append_escaped(std::string& out, std::string_view text) {
  // Going byte by byte cannot split a character, since every byte of a multi-byte sequence is 0x80
  // or above and matches no case. Text must pass through here once only: a second pass would turn
  // &amp; into &amp;amp;.
  for (const char c : valid_utf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

void append_coordinate(std::string& out, double value) {
  // Has to come before the clamp, which passes NaN through, and llround has no defined result for
  // NaN. The clamp in turn keeps the product within long long.
  if (!std::isfinite(value)) value = 0.0;
  value = std::clamp(value, -1e6, 1e6);
  // tenths as an integer, so that the digits never depend on the locale or on printf
  const long long tenths = std::llround(value * 10.0);
  const long long whole = tenths / 10;
  const long long tenth = tenths % 10;
  // Integer division drops the sign when the whole part is 0: -0.4 gives tenths -4, whole 0 and
  // tenth -4, so the minus is written here. For -12.3 the whole part, -12, carries it. A value
  // such as -0.04 rounds to 0 tenths and gets no sign.
  if (tenths < 0 && whole == 0) out += '-';
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
  out.append(digits, end);
  if (tenth != 0) {
    out += '.';
    out += static_cast<char>('0' + (tenth < 0 ? -tenth : tenth));
  }
}

std::string isolated(std::string_view text) {
  // The text is neither validated nor escaped here. Both marks are valid UTF-8 that append_escaped
  // leaves as they are, so the result can be passed to it afterwards.
  std::string out = "\xE2\x81\xA8";
  out += text;
  out += "\xE2\x81\xA9";
  return out;
}

double text_width(std::string_view utf8, double font_size) {
  // Advance widths in em of a typical sans-serif face (DejaVu Sans, Liberation Sans, Arial), rounded up.
  double em = 0.0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::uint32_t code = 0;
    std::size_t length = sequence_length(utf8, at, code);
    // A malformed byte counts as one replacement character, which is what valid_utf8 would put in
    // its place.
    if (length == 0) length = 1, code = 0xFFFD;
    at += length;
    if (code >= 0x80) {
      em += 1.0;  // wide enough for CJK and for accented capitals
    } else if (code == 'W' || code == 'M' || code == 'm' || code == 'w' || code == '@') {
      em += 1.0;
    } else if (code == 'i' || code == 'j' || code == 'l' || code == '\'' || code == '|' || code == '.' ||
               code == ',' || code == ':' || code == ';' || code == '!') {
      em += 0.32;
    } else if (code == ' ' || code == 'f' || code == 't' || code == 'r' || code == 'I' || code == '(' ||
               code == ')' || code == '[' || code == ']' || code == '-') {
      em += 0.42;
    } else if (code >= 'A' && code <= 'Z') {
      em += 0.75;
    } else {
      // Digits and the remaining lower-case letters and signs. "Will" at size 10 adds up to 1.0 +
      // 3 times 0.32 em, a width of 19.6.
      em += 0.62;
    }
  }
  return em * font_size;
}

std::string fit_text(std::string_view utf8, double max_width, double font_size) {
  // The loop below relies on this: on malformed input sequence_length would return 0 and the
  // position would never advance.
  const std::string text = valid_utf8(utf8);
  if (text_width(text, font_size) <= max_width) return text;
  constexpr std::string_view ellipsis = "\xE2\x80\xA6";
  // The ellipsis takes its share first. "field 12" at size 10 is 39.6 wide; with a maximum of 38
  // the room is 28, which holds "field " at 27.2. The trailing space is then trimmed, giving
  // "field" and the ellipsis. If not even one character fits, the ellipsis stands alone.
  const double room = max_width - text_width(ellipsis, font_size);
  std::size_t keep = 0;
  std::size_t at = 0;
  double width = 0.0;
  while (at < text.size()) {
    std::uint32_t code = 0;
    const std::size_t length = sequence_length(text, at, code);
    width += text_width(std::string_view(text).substr(at, length), font_size);
    if (width > room) break;
    at += length;
    keep = at;
  }
  while (keep > 0 && text[keep - 1] == ' ') --keep;
  return text.substr(0, keep) + std::string(ellipsis);
}

SvgDocument::SvgDocument(double width, double height, std::string_view css_class, std::string_view data_attributes,
                         bool standalone, std::string_view shown_width, std::string_view shown_height,
                         std::string_view role) {
  out_.reserve(8192);
  if (standalone) out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // inline in HTML the parser gives the namespace, so the page carries no URL at all
  out_ += standalone ? "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"" : "<svg class=\"";
  // css_class, role, the shown sizes and data_attributes are written as they are, so they must
  // already be valid inside markup.
  out_ += css_class;
  out_ += "\" role=\"";
  out_ += role;
  out_ += "\" width=\"";
  if (shown_width.empty()) append_coordinate(out_, width);
  else out_ += shown_width;
  out_ += "\" height=\"";
  if (shown_height.empty()) append_coordinate(out_, height);
  else out_ += shown_height;
  out_ += "\" viewBox=\"0 0 ";
  // The viewBox keeps the drawing's own units whatever size is shown, so a shown width of "85mm"
  // scales the figure without changing a coordinate.
  append_coordinate(out_, width);
  out_ += ' ';
  append_coordinate(out_, height);
  out_ += "\" font-family=\"sans-serif\" font-size=\"12\"";
  if (!data_attributes.empty()) {
    out_ += ' ';
    out_ += data_attributes;
  }
  out_ += ">\n";
}

// Applies to whichever element is open at the time: the root, a group or a link. Shapes and text
// close their own tags, so they cannot take one.
void SvgDocument::title(std::string_view text) {
  out_ += "<title>";
  append_escaped(out_, text);
  out_ += "</title>\n";
}

void SvgDocument::description(std::string_view text) {
  out_ += "<desc>";
  append_escaped(out_, text);
  out_ += "</desc>\n";
}

void SvgDocument::open_link(std::string_view href, std::string_view label) {
  out_ += "<a href=\"";
  append_escaped(out_, href);
  out_ += '"';
  if (!label.empty()) {
    out_ += " aria-label=\"";
    append_escaped(out_, label);
    out_ += '"';
  }
  out_ += '>';
}

void SvgDocument::close_link() { out_ += "</a>\n"; }

void SvgDocument::open_group(std::string_view attributes) {
  out_ += "<g";
  // this-> is needed because the parameter hides the method of the same name.
  this->attributes(attributes);
  out_ += ">\n";
}

void SvgDocument::close_group() { out_ += "</g>\n"; }

// Supplies the separating space itself, so callers pass the list without one, and an empty list
// leaves no trace in the tag.
void SvgDocument::attributes(std::string_view attributes) {
  if (attributes.empty()) return;
  out_ += ' ';
  out_ += attributes;
}

void SvgDocument::rect(double x, double y, double width, double height, std::string_view attributes) {
  out_ += "<rect x=\"";
  append_coordinate(out_, x);
  out_ += "\" y=\"";
  append_coordinate(out_, y);
  out_ += "\" width=\"";
  // SVG does not allow negative sizes, so they become 0 while x and y stay put. NaN passes through
  // std::max here and is written as 0 by append_coordinate.
  append_coordinate(out_, std::max(width, 0.0));
  out_ += "\" height=\"";
  append_coordinate(out_, std::max(height, 0.0));
  out_ += '"';
  this->attributes(attributes);
  out_ += "/>\n";
}

void SvgDocument::line(double x1, double y1, double x2, double y2, std::string_view attributes) {
  out_ += "<line x1=\"";
  append_coordinate(out_, x1);
  out_ += "\" y1=\"";
  append_coordinate(out_, y1);
  out_ += "\" x2=\"";
  append_coordinate(out_, x2);
  out_ += "\" y2=\"";
  append_coordinate(out_, y2);
  out_ += '"';
  this->attributes(attributes);
  out_ += "/>\n";
}

// Writes the attribute with its leading space, straight after the tag name, as in points="1,2
// 3.5,4"; no points give an empty list.
void SvgDocument::points(const std::vector<Point>& points) {
  out_ += " points=\"";
  bool first = true;
  for (const Point& point : points) {
    if (!first) out_ += ' ';
    first = false;
    append_coordinate(out_, point.x);
    out_ += ',';
    append_coordinate(out_, point.y);
  }
  out_ += '"';
}

void SvgDocument::polyline(const std::vector<Point>& points, std::string_view attributes) {
  out_ += "<polyline";
  this->points(points);
  this->attributes(attributes);
  out_ += "/>\n";
}

void SvgDocument::polygon(const std::vector<Point>& points, std::string_view attributes) {
  out_ += "<polygon";
  this->points(points);
  this->attributes(attributes);
  out_ += "/>\n";
}

void SvgDocument::circle(double cx, double cy, double r, std::string_view attributes) {
  out_ += "<circle cx=\"";
  append_coordinate(out_, cx);
  out_ += "\" cy=\"";
  append_coordinate(out_, cy);
  out_ += "\" r=\"";
  append_coordinate(out_, r);
  out_ += '"';
  this->attributes(attributes);
  out_ += "/>\n";
}

void SvgDocument::cubic_path(const std::vector<Point>& points, const std::vector<Point>& controls,
                             std::string_view attributes) {
  if (points.empty()) return;
  const auto pair = [this](const Point& point) {
    append_coordinate(out_, point.x);
    out_ += ',';
    append_coordinate(out_, point.y);
  };
  out_ += "<path d=\"M";
  pair(points[0]);
  // Stops at the first segment that lacks its second control point, so a short list shortens the
  // path instead of reading past its end. Three points with three controls draw only the segment
  // to points[1]; a single point leaves just the move.
  for (std::size_t i = 1; i < points.size() && 2 * i - 1 < controls.size(); ++i) {
    out_ += " C";
    pair(controls[2 * i - 2]);
    out_ += ' ';
    pair(controls[2 * i - 1]);
    out_ += ' ';
    pair(points[i]);
  }
  out_ += '"';
  this->attributes(attributes);
  out_ += "/>\n";
}

void SvgDocument::text(double x, double y, std::string_view content, Anchor anchor, std::string_view attributes) {
  out_ += "<text x=\"";
  append_coordinate(out_, x);
  out_ += "\" y=\"";
  append_coordinate(out_, y);
  out_ += '"';
  // Anchor::start writes nothing, as it is SVG's initial value; a text-anchor set on an enclosing
  // group would therefore still apply.
  if (anchor == Anchor::middle) out_ += " text-anchor=\"middle\"";
  if (anchor == Anchor::end) out_ += " text-anchor=\"end\"";
  this->attributes(attributes);
  out_ += '>';
  append_escaped(out_, content);
  out_ += "</text>\n";
}

std::string SvgDocument::finish() {
  out_ += "</svg>\n";
  // A member is not moved implicitly on return, so std::move avoids copying the whole markup. It
  // leaves out_ unspecified, so finish is called once and last.
  return std::move(out_);
}

}  // namespace quillmere::fittool
