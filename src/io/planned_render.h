#pragma once
// Layouts rendered by code made for each of them at compile time, the one road of every report line.
// A write whose values do not outlast the layout's first pass produces records whose lengths do not
// depend on the values (every field fills its width, with its text, blanks, periods or asterisks), so
// where each literal and field goes is worked out once from the layout, and the write becomes a fixed
// sequence: blanks over the whole line, the literals, each field's digits at its place, the line ends.
// Such a write renders exactly what the record engine (render_records in record_render.h, which
// follows the items at run time) renders from the same layout and values; the tests hold the two
// against each other. A write that does not fit its layout does not compile (writable, below).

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
  // Most records of one write.
  static constexpr int record_capacity = 16;
  // Largest write planned, within the report buffer's room; a layout with a longer one cannot be
  // written.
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
  // The kind of field each value goes to.
  std::array<ItemKind, pass_step_capacity> value_kind{};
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
      plan.value_kind[values] = step.kind;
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

// Whether a value of type T fits a field of kind: an I field takes an std::int32_t, an A field an
// std::string_view, an F or G field a double (printed to at most 16 significant digits) or a float
// (single precision, at most 7).
template <ItemKind kind, class T>
inline constexpr bool value_fits_field =
    kind == ItemKind::integer   ? std::is_same_v<T, std::int32_t>
    : kind == ItemKind::text    ? std::is_same_v<T, std::string_view>
                                : std::is_same_v<T, double> || std::is_same_v<T, float>;

namespace planned_detail {
template <const Layout& layout, class... Values>
consteval bool values_fit_fields() {
  constexpr int count = static_cast<int>(sizeof...(Values));
  if constexpr (count > layout.pass_field_count() || !record_plan<layout, count>.usable) {
    return false;
  } else {
    constexpr const RecordPlan& plan = record_plan<layout, count>;
    return []<std::size_t... v>(std::index_sequence<v...>) {
      return (value_fits_field<plan.value_kind[v], Values> && ...);
    }(std::index_sequence_for<Values...>{});
  }
}
}  // namespace planned_detail

// Whether the layout can be written with values of these types: no more values than the fields of
// its first pass (a write never starts the layout over), a first pass that fits a write's plan, and
// each value of the kind its field takes.
template <const Layout& layout, class... Values>
concept writable = planned_detail::values_fit_fields<layout, Values...>();

// Fails to compile, with the reason, a write that does not fit its layout.
template <const Layout& layout, class... Values>
consteval void check_write() {
  constexpr int count = static_cast<int>(sizeof...(Values));
  static_assert(layout.pass_size() > 0, "the layout's first pass has too many steps to be planned");
  static_assert(count <= layout.pass_field_count(), "more values than the fields of the layout's first pass");
  static_assert(record_plan<layout, count>.usable, "the layout's records are too long for one write");
  static_assert(planned_detail::values_fit_fields<layout, Values...>(),
                "a value does not fit its field: I takes std::int32_t, A std::string_view, F and G double or float");
}

namespace planned_detail {

// One data field of kind at field, its width columns blank, from a value that fits it
// (value_fits_field): the text render_records gives the same value.
template <ItemKind kind, int width, int digits, class T>
inline void put_field(char* field, T value) {
  if constexpr (kind == ItemKind::integer) {
    put_integer_field(field, value, width);
  } else if constexpr (kind == ItemKind::text) {
    put_text_field(field, value, width);
  } else {
    // a float widened exactly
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
  requires writable<layout, Values...>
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
