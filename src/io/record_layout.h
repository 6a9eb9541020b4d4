#pragma once
// Record layouts in the report notation, parsed at compile time:
//   "text"   a literal          nX   n columns to the right      /   end of record
//   Iw       integer            Fw.d fixed point                 Gw.d fixed or exponent form
//   Aw       text               r( items )  the items repeated r times
// A layout is declared once per report line, for example
//   constexpr Layout chi_square_lines{R"L(/, 5X, " ChiSquare =  ", F10.3, 5X, " df= ", I4)L"};
// (the L delimiter keeps a literal such as "),", from ending the raw string); its items may run over
// several lines of the declaration. It is written with its values by ReportWriter::write<layout>
// (output.h), through the code made for it (planned_render.h).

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
// Steps of a layout's first pass, unrolled (below); a layout whose pass has more cannot be written.
constexpr int pass_step_capacity = 32;

// One step of a layout's first pass with its groups unrolled and its nX folded into the blanks before
// the next literal or data field: kind is a literal, a slash or a data field; blanks are the columns
// skipped before it; width, digits and text as in the item. A literal written repeat times in a row
// (72( "*" )) is one step.
struct PassStep {
  ItemKind kind = ItemKind::literal;
  std::int16_t blanks = 0;
  std::int16_t width = 0;
  std::int16_t digits = 0;
  std::int16_t repeat = 1;
  std::string_view text{};
};

class Layout {
 public:
  // Parses the notation; a malformed notation is a compile-time error when the layout is constexpr.
  consteval explicit Layout(std::string_view notation) { parse(notation); }

  constexpr int size() const { return count_; }
  constexpr const LayoutItem& operator[](int index) const { return items_[index]; }
  // Index of the opening item of the last top-level group, or -1 when the layout has none.
  constexpr int last_top_level_group() const { return last_group_; }

  // The first pass through the items, worked out once here: its steps, and the data fields it
  // takes; the plan of a write (planned_render.h) is made from them. No steps (pass_size 0) when the
  // pass needs more than pass_step_capacity of them.
  constexpr int pass_size() const { return pass_size_; }
  constexpr const PassStep& pass_step(int index) const { return pass_[index]; }
  constexpr int pass_field_count() const { return pass_fields_; }

 private:
  consteval void parse(std::string_view s);
  consteval void unroll_first_pass();
  consteval void add(LayoutItem item) {
    if (count_ >= layout_item_capacity) throw "layout has too many items";
    items_[count_++] = item;
  }

  std::array<LayoutItem, layout_item_capacity> items_{};
  int count_ = 0;
  int last_group_ = -1;
  std::array<PassStep, pass_step_capacity> pass_{};
  int pass_size_ = 0;
  int pass_fields_ = 0;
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
  unroll_first_pass();
}

// Follows the items as rendering does until the end of the layout: groups repeated (a count below 1
// skips the group), nX gathered into the blanks of the next literal or field, / resetting them.
// Blanks left at the end are dropped, as rendering drops them.
consteval void Layout::unroll_first_pass() {
  constexpr int deepest_group = 8;
  std::array<int, deepest_group> open{};
  std::array<int, deepest_group> remaining{};
  int depth = 0;
  int blanks = 0;
  int size = 0;
  int fields = 0;
  for (int item = 0; item < count_;) {
    const LayoutItem& it = items_[item];
    if (it.kind == ItemKind::skip) {
      blanks += it.width;
      ++item;
      continue;
    }
    if (it.kind == ItemKind::group_open) {
      if (it.width <= 0 || depth >= deepest_group) {
        item = it.partner + 1;
      } else {
        open[depth] = item;
        remaining[depth] = it.width;
        ++depth;
        ++item;
      }
      continue;
    }
    if (it.kind == ItemKind::group_close) {
      if (depth > 0 && --remaining[depth - 1] > 0) {
        item = open[depth - 1] + 1;
      } else {
        if (depth > 0) --depth;
        ++item;
      }
      continue;
    }
    if (it.kind == ItemKind::literal && blanks == 0 && size > 0 && pass_[size - 1].kind == ItemKind::literal &&
        pass_[size - 1].text == it.text) {
      ++pass_[size - 1].repeat;
      ++item;
      continue;
    }
    if (size == pass_step_capacity) {
      pass_size_ = 0;
      pass_fields_ = 0;
      return;
    }
    pass_[size++] = PassStep{it.kind, static_cast<std::int16_t>(it.kind == ItemKind::slash ? 0 : blanks), it.width,
                             it.digits, 1, it.text};
    blanks = 0;
    if (it.kind != ItemKind::literal && it.kind != ItemKind::slash) ++fields;
    ++item;
  }
  pass_size_ = size;
  pass_fields_ = fields;
}

}  // namespace quillmere
