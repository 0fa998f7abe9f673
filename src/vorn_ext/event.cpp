/*
 * Turns event values into text and joins rendered lines into one segment list. Formatting is
 * recursive: the visitor in Value::format writes scalars directly, while for lists and maps it
 * formats the children one level deeper and passes the finished strings to collection, which adds
 * brackets, separators and indentation. The expanded flag goes down unchanged, so a whole tree is
 * laid out one way. Nothing is shared between calls.
 */
#include "vorn_ext/event.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vorn_ext::event {

namespace {

// Digits are taken lowest first and reversed at the end, so one routine serves both 64-bit and
// 128-bit magnitudes.
template <typename U>
std::string unsigned_text(U v) {
  // The loop below would give an empty string for zero.
  if (v == 0) return "0";
  std::string digits;
  while (v != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return std::string(digits.rbegin(), digits.rend());
}

std::string signed_text(__int128 v) {
  if (v >= 0) return unsigned_text(static_cast<unsigned __int128>(v));
  // The magnitude of the most negative value does not fit the signed type.
  return "-" + unsigned_text(static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v));
}

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // The shortest fixed-notation text that reads back as d (at most 309
  // integral digits and 1074 fractional ones, plus sign and point).
  std::array<char, 1100> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
  if (r.ec != std::errc()) return "NaN";
  return std::string(buf.data(), r.ptr);
}

}  // namespace

std::string collection(std::string_view open, std::string_view close, const std::vector<std::string>& items,
                       bool expanded, std::size_t indent) {
  std::string out(open);
  if (expanded && !items.empty()) {
    // At indent 1 the items stand behind four spaces and the closing bracket behind two.
    const std::string outer(2 * indent, ' ');
    const std::string inner(2 * (indent + 1), ' ');
    for (std::size_t i = 0; i < items.size(); ++i) {
      out += i == 0 ? "\n" : ",\n";
      out += inner;
      // Items go in as they are. A nested item that spans lines already carries its full
      // indentation, because it was formatted at indent + 1.
      out += items[i];
    }
    out += '\n';
    out += outer;
  } else {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i != 0) out += ", ";
      out += items[i];
    }
  }
  out += close;
  return out;
}

std::string Value::format(bool expanded, std::size_t indent) const {
  struct Visit {
    bool expanded;
    std::size_t indent;
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t v) const { return signed_text(v); }
    std::string operator()(std::uint64_t v) const { return unsigned_text(v); }
    std::string operator()(__int128 v) const { return signed_text(v); }
    std::string operator()(unsigned __int128 v) const { return unsigned_text(v); }
    std::string operator()(double d) const { return float_text(d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const List& list) const {
      std::vector<std::string> items;
      items.reserve(list.size());
      // The child's depth is one more than this list's, so its closing bracket lines up with the
      // items here.
      for (const Value& v : list) items.push_back(v.format(expanded, indent + 1));
      return collection("[", "]", items, expanded, indent);
    }
    std::string operator()(const Map& map) const {
      std::vector<std::string> items;
      items.reserve(map.size());
      // Entries keep their stored order, and a repeated key is written again each time.
      for (const auto& [name, v] : map) items.push_back(name + ": " + v.format(expanded, indent + 1));
      return collection("{", "}", items, expanded, indent);
    }
  };
  return std::visit(Visit{expanded, indent}, value);
}

std::vector<vorn::Segment> flatten(std::vector<std::vector<vorn::Segment>> lines) {
  // A single line needs no separator, so its segments are handed over whole.
  if (lines.size() == 1) return std::move(lines.front());
  std::vector<vorn::Segment> out;
  // The separators number one less than the lines. The empty case is split off because size() - 1
  // would wrap around; lines of 2, 0 and 1 segments reserve 2 + 3 = 5.
  std::size_t total = lines.empty() ? 0 : lines.size() - 1;
  for (const auto& line : lines) total += line.size();
  out.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out.push_back(vorn::Segment::line());
    for (vorn::Segment& s : lines[i]) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vorn_ext::event
