#pragma once
// Record layouts in the report notation, parsed at compile time:
//   "text"   a literal          nX   n columns to the right      /   end of record
//   Iw       integer            Fw.d fixed point                 Gw.d fixed or exponent form
//   Aw       text               r( items )  the items repeated r times
// A layout is declared once per report line, for example
//   constexpr Layout chi_square_lines{R"L(/, 5X, " ChiSquare =  ", F10.3, 5X, " df= ", I4)L"};
// (the L delimiter keeps a literal such as "),", from ending the raw string). Items may run over lines.
// and rendered with its values by render_records (record_render.h).

#include <array>
#include <cstdint>
#include <string_view>

namespace quillmere {

enum class ItemKind : std::uint8_t { literal, skip, slash, integer, fixed, general, text, group_open, group_close };

// One item of a layout. width is the field width, the skip count or the repeat count; digits is d of
// Fw.d and Gw.d; partner links a group's opening and closing items.
struct LayoutItem {
  ItemKind kind = ItemKind::literal;
  std::int16_t width = 0;
  std::int16_t digits = 0;
  std::int16_t partner = -1;
  std::string_view text{};
};

constexpr int layout_item_capacity = 48;

class Layout {
 public:
  // Parses the notation; a malformed notation is a compile-time error when the layout is constexpr.
  consteval explicit Layout(std::string_view notation) { parse(notation); }

  constexpr int size() const { return count_; }
  constexpr const LayoutItem& operator[](int index) const { return items_[index]; }
  // Index of the opening item of the last top-level group, or -1 when the layout has none.
  constexpr int last_top_level_group() const { return last_group_; }

 private:
  consteval void parse(std::string_view s);
  consteval void add(LayoutItem item) {
    if (count_ >= layout_item_capacity) throw "layout has too many items";
    items_[count_++] = item;
  }

  std::array<LayoutItem, layout_item_capacity> items_{};
  int count_ = 0;
  int last_group_ = -1;
};

namespace layout_detail {
consteval bool is_digit(char c) { return c >= '0' && c <= '9'; }
consteval int read_number(std::string_view s, std::size_t& at) {
  if (at >= s.size() || !is_digit(s[at])) throw "layout: number expected";
  int value = 0;
  while (at < s.size() && is_digit(s[at])) value = value * 10 + (s[at++] - '0');
  return value;
}
}  // namespace layout_detail

consteval void Layout::parse(std::string_view s) {
  using layout_detail::is_digit;
  using layout_detail::read_number;
  std::array<int, 8> open_groups{};
  int depth = 0;
  std::size_t at = 0;
  bool expect_item = true;
  while (true) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == ',')) {
      if (s[at] == ',') expect_item = true;
      ++at;
    }
    if (at >= s.size()) break;
    const char c = s[at];
    if (c == ')') {
      if (depth == 0) throw "layout: unbalanced )";
      const int open = open_groups[--depth];
      add(LayoutItem{ItemKind::group_close, 0, 0, static_cast<std::int16_t>(open), {}});
      items_[open].partner = static_cast<std::int16_t>(count_ - 1);
      ++at;
      expect_item = false;
      continue;
    }
    if (!expect_item && c != '/') throw "layout: comma expected between items";
    if (c == '"') {
      const std::size_t end = s.find('"', at + 1);
      if (end == std::string_view::npos) throw "layout: unterminated literal";
      add(LayoutItem{ItemKind::literal, 0, 0, -1, s.substr(at + 1, end - at - 1)});
      at = end + 1;
    } else if (c == '/') {
      add(LayoutItem{ItemKind::slash, 0, 0, -1, {}});
      ++at;
    } else if (is_digit(c)) {
      const int n = read_number(s, at);
      while (at < s.size() && (s[at] == ' ' || s[at] == '\n')) ++at;
      if (at < s.size() && s[at] == 'X') {
        add(LayoutItem{ItemKind::skip, static_cast<std::int16_t>(n), 0, -1, {}});
        ++at;
      } else if (at < s.size() && s[at] == '(') {
        if (depth == 0) last_group_ = count_;
        if (depth >= static_cast<int>(open_groups.size())) throw "layout: groups nested too deeply";
        open_groups[depth++] = count_;
        add(LayoutItem{ItemKind::group_open, static_cast<std::int16_t>(n), 0, -1, {}});
        ++at;
        expect_item = true;
        continue;
      } else {
        throw "layout: X or ( expected after a count";
      }
    } else if (c == 'I' || c == 'A' || c == 'F' || c == 'G') {
      ++at;
      const int w = read_number(s, at);
      int d = 0;
      if (c == 'F' || c == 'G') {
        if (at >= s.size() || s[at] != '.') throw "layout: . expected in a real field";
        ++at;
        d = read_number(s, at);
      }
      const ItemKind kind = c == 'I' ? ItemKind::integer
                            : c == 'A' ? ItemKind::text
                            : c == 'F' ? ItemKind::fixed
                                       : ItemKind::general;
      if (w < 1) throw "layout: field width must be positive";
      add(LayoutItem{kind, static_cast<std::int16_t>(w), static_cast<std::int16_t>(d), -1, {}});
    } else {
      throw "layout: unknown item";
    }
    expect_item = false;
  }
  if (depth != 0) throw "layout: unbalanced (";
}

}  // namespace quillmere
