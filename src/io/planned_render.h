#pragma once
// Layouts rendered by code made for each of them at compile time. A write whose values do not
// outlast the layout's first pass produces records whose lengths do not depend on the values (every
// field fills its width, with its text, blanks, periods or asterisks), so where each literal and field
// goes is worked out once from the layout, and the write becomes a fixed sequence: blanks over the
// whole line, the literals, each field's digits at its place, the line ends. Such a write renders
// exactly what render_records renders from the same layout and values.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "io/record_layout.h"
#include "io/record_render.h"

namespace quillmere {

// Where the records and steps of a layout's first pass lie in the bytes of one write: records one
// after the other, each followed by CR LF.
struct RecordPlan {
  static constexpr int record_capacity = 16;
  // Largest write planned; a longer one is left to the record engine.
  static constexpr int byte_capacity = 4096;

  // Whether the layout has a first pass that fits the plan.
  bool usable = false;
  int record_count = 0;
  // Bytes of every record with its CR LF.
  int size = 0;
  std::array<int, record_capacity> record_start{};
  std::array<int, record_capacity> record_length{};
  // A record's first column (its carriage control) when it comes from a literal or from blanks;
  // false when a field's text starts the record or the record is empty.
  std::array<bool, record_capacity> control_known{};
  std::array<char, record_capacity> control{};
  // Steps of the first pass the write runs: up to the field that finds no value.
  int step_count = 0;
  // Byte of each step's text, after its blanks, and the value of each field step.
  std::array<int, pass_step_capacity> step_at{};
  std::array<int, pass_step_capacity> step_value{};
};

// The plan of a write of value_count values: the first pass up to the field that finds no value.
constexpr RecordPlan plan_records(const Layout& layout, int value_count) {
  RecordPlan plan;
  if (layout.pass_size() == 0) return plan;
  int record = 0;
  int column = 0;
  int values = 0;
  const auto place = [&](int blanks, char first) {
    if (column == 0) {
      plan.control_known[record] = blanks > 0 || first != '\0';
      plan.control[record] = blanks > 0 ? ' ' : first;
    }
    column += blanks;
  };
  int i = 0;
  for (; i < layout.pass_size(); ++i) {
    const PassStep& step = layout.pass_step(i);
    if (step.kind == ItemKind::slash) {
      plan.record_length[record] = column;
      if (++record == RecordPlan::record_capacity) return RecordPlan{};
      plan.record_start[record] = plan.record_start[record - 1] + column + 2;
      column = 0;
      continue;
    }
    if (step.kind == ItemKind::literal) {
      if (step.text.empty() && step.blanks == 0) continue;
      place(step.blanks, step.text.empty() ? '\0' : step.text.front());
      plan.step_at[i] = plan.record_start[record] + column;
      column += static_cast<int>(step.text.size()) * step.repeat;
    } else {
      // values run out: processing stops at this field, without its blanks
      if (values == value_count) break;
      place(step.blanks, '\0');
      plan.step_at[i] = plan.record_start[record] + column;
      plan.step_value[i] = values++;
      column += step.width;
    }
  }
  plan.record_length[record] = column;
  plan.step_count = i;
  plan.record_count = record + 1;
  plan.size = plan.record_start[record] + column + 2;
  plan.usable = plan.size <= RecordPlan::byte_capacity;
  return plan;
}

template <const Layout& layout, int value_count>
inline constexpr RecordPlan record_plan = plan_records(layout, value_count);

// Whether a write of the layout with values of these types is rendered from its plan: no more values
// than the fields of the first pass, each an integer, a double, a float or a text, as Value takes them.
template <const Layout& layout, class... Values>
inline constexpr bool planned_write =
    static_cast<int>(sizeof...(Values)) <= layout.pass_field_count() &&
    record_plan<layout, static_cast<int>(sizeof...(Values))>.usable &&
    ((std::is_same_v<Values, std::int32_t> || std::is_same_v<Values, double> || std::is_same_v<Values, float> ||
      std::is_same_v<Values, std::string_view>) && ...);

namespace planned_detail {

// One data field of kind at field, its width columns blank: the text Value's kind gives in
// render_records, chosen here from the value's type.
template <ItemKind kind, int width, int digits, class T>
inline void put_field(char* field, T value) {
  if constexpr (kind == ItemKind::integer) {
    if constexpr (std::is_same_v<T, std::int32_t>) put_integer_field(field, value, width);
    else put_asterisks(field, width);
  } else if constexpr (kind == ItemKind::text) {
    if constexpr (std::is_same_v<T, std::string_view>) put_text_field(field, value, width);
    else put_asterisks(field, width);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    put_asterisks(field, width);
  } else {
    // a float widened exactly, an integer converted as real_of converts it
    const auto real = static_cast<double>(value);
    constexpr int precision = std::is_same_v<T, float> ? 7 : 16;
    if constexpr (kind == ItemKind::fixed) {
      std::uint32_t rounded = 0;
      if (std::isfinite(real) && fixed_rounds_directly(real, precision, digits, rounded)) {
        put_rounded_fixed_field(field, rounded, real < 0.0, width, digits);
      } else {
        put_fixed_field(field, real, precision, width, digits);
      }
    } else {
      put_general_field(field, real, precision, width, digits);
    }
  }
}

template <const Layout& layout, const RecordPlan& plan, std::size_t step, class Values>
inline void put_step(char* out, const Values& values) {
  constexpr PassStep s = layout.pass_step(static_cast<int>(step));
  constexpr int at = plan.step_at[step];
  if constexpr (s.kind == ItemKind::literal) {
    constexpr std::size_t size = s.text.size();
    if constexpr (size == 1) {
      std::memset(out + at, s.text.front(), static_cast<std::size_t>(s.repeat));
    } else if constexpr (size > 1) {
      for (std::size_t r = 0; r < static_cast<std::size_t>(s.repeat); ++r) {
        std::memcpy(out + at + r * size, s.text.data(), size);
      }
    }
  } else if constexpr (s.kind != ItemKind::slash) {
    put_field<s.kind, s.width, s.digits>(out + at, std::get<plan.step_value[step]>(values));
  }
}

}  // namespace planned_detail

// Renders the layout with values that do not outlast its first pass into out (record_plan's size
// bytes): its records, each followed by CR LF, as render_records renders them.
template <const Layout& layout, class... Values>
  requires planned_write<layout, Values...>
[[gnu::noinline]] void render_records(char* out, Values... values) {
  constexpr const RecordPlan& plan = record_plan<layout, static_cast<int>(sizeof...(Values))>;
  std::memset(out, ' ', static_cast<std::size_t>(plan.size));
  const std::tuple<Values...> given{values...};
  [&]<std::size_t... step>(std::index_sequence<step...>) {
    (planned_detail::put_step<layout, plan, step>(out, given), ...);
  }(std::make_index_sequence<static_cast<std::size_t>(plan.step_count)>{});
  [&]<std::size_t... record>(std::index_sequence<record...>) {
    ((std::memcpy(out + plan.record_start[record] + plan.record_length[record], "\r\n", 2)), ...);
  }(std::make_index_sequence<static_cast<std::size_t>(plan.record_count)>{});
}

}  // namespace quillmere
