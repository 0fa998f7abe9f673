/*
 * Orders rows by a list of keys and returns positions, leaving the rows themselves in place.
 * sorted_indices takes pointers to the rows and hands them to sorted_positions, which reads each
 * natural-order cell once into a Prepared and then runs a stable sort over the positions.
 * compare_prepared must give the same answers as compare_values with lexical false, and the sort
 * lambda the same as compare_rows, so a change to one belongs in its counterpart too. Outside
 * lexical keys, texts that spell a number go through numeric_str and rank as numbers; the others
 * reach natural_cmp.
 */
#include "vorn_ext/table/sort.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "vorn/utf8.h"
#include "vorn_ext/data/search.h"
#include "vorn_ext/data/text_scan.h"

namespace vorn_ext::table::sort {

namespace {

Ordering of(int c) { return c < 0 ? Ordering::Less : c > 0 ? Ordering::Greater : Ordering::Equal; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Ordering bytes(std::string_view a, std::string_view b) { return of(a.compare(b)); }

// The IEEE total order as a signed integer key.
std::int64_t total_key(double d) {
  // A negative double has its lower 63 bits flipped, so larger magnitudes give smaller keys; a
  // positive one is unchanged. Thus -0.0 becomes -1 and sorts just before 0.0, which becomes 0,
  // and NaN values get a definite place instead of upsetting the sort.
  std::int64_t k = std::bit_cast<std::int64_t>(d);
  return k ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(k >> 63) >> 1);
}

// The text a value compares by in natural order: a string or a text's plain
// string in place, any other kind's plain text in `scratch`.
std::string_view text_of(const Value& v, std::string& scratch) {
  // The returned view points into v or into scratch, so both must outlive it.
  if (const std::string* s = v.as_str()) return *s;
  if (const vorn::Text* t = v.as_text()) return t->plain();
  scratch = v.plain();
  return scratch;
}

char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

std::optional<double> numeric_view(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Int: return static_cast<double>(*v.as_int());
    case Value::Kind::Float: return *v.as_float();
    case Value::Kind::Str: return numeric_str(*v.as_str());
    case Value::Kind::Text: return numeric_str(v.as_text()->plain());
    case Value::Kind::Empty: break;
  }
  return std::nullopt;
}

// Whether a well-formed decimal number without its sign ("0.000123",
// "12e-5") is below 1 in magnitude: the decimal exponent of its first
// significant digit is negative. Only asked of numbers outside the double
// range, which are then either zero or infinite.
bool below_one(std::string_view number) {
  const std::size_t e = std::min(number.find_first_of("eE"), number.size());
  const std::string_view mantissa = number.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return true;  // all zeros
  // The first significant digit stands at 10^place.
  const std::int64_t place = first < point ? static_cast<std::int64_t>(point - first - 1)
                                           : -static_cast<std::int64_t>(first - point);
  std::int64_t exponent = 0;
  std::size_t k = e + 1;
  bool negative = false;
  if (k < number.size() && (number[k] == '+' || number[k] == '-')) negative = number[k++] == '-';
  for (; k < number.size(); ++k) {
    // The cap stops a long exponent from overflowing the integer: even ten times 2^40 plus a digit
    // fits in 64 bits.
    exponent = std::min<std::int64_t>(exponent * 10 + (number[k] - '0'), std::int64_t{1} << 40);
  }
  return place + (negative ? -exponent : exponent) < 0;
}

}  // namespace

Ordering natural_cmp(std::string_view a, std::string_view b) {
  // Only identical strings are equal, and they always are: the common tie
  // of a sorted column is settled by one comparison of bytes.
  if (a == b) return Ordering::Equal;
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    if (i >= a.size() || j >= b.size()) {
      // Both strings ended together without a difference, yet they are not identical, so the bytes
      // decide: a01 comes before a1, and B before b.
      if (i >= a.size() && j >= b.size()) return bytes(a, b);
      return i >= a.size() ? Ordering::Less : Ordering::Greater;
    }
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t ei = i;
      while (ei < a.size() && is_digit(a[ei])) ++ei;
      std::size_t ej = j;
      while (ej < b.size() && is_digit(b[ej])) ++ej;
      std::string_view ra = a.substr(i, ei - i);
      std::string_view rb = b.substr(j, ej - j);
      while (!ra.empty() && ra.front() == '0') ra.remove_prefix(1);
      while (!rb.empty() && rb.front() == '0') rb.remove_prefix(1);
      // With leading zeros gone, the longer run is the larger number, and runs of equal length
      // compare digit by digit. This puts file2 before file10, and long runs cannot overflow
      // because nothing is converted to an integer.
      if (ra.size() != rb.size()) return ra.size() < rb.size() ? Ordering::Less : Ordering::Greater;
      if (const Ordering o = bytes(ra, rb); o != Ordering::Equal) return o;
      i = ei;
      j = ej;
      continue;
    }
    char32_t ca;
    char32_t cb;
    const std::size_t na = vorn::utf8::decode(a, i, ca);
    const std::size_t nb = vorn::utf8::decode(b, j, cb);
    if (ca != cb && ca < 0x80 && cb < 0x80) {
      if (ascii_lower(ca) != ascii_lower(cb)) return ascii_lower(ca) < ascii_lower(cb) ? Ordering::Less : Ordering::Greater;
    } else if (ca != cb) {
      // Comparing the lowered strings rather than single code points allows for a character that
      // lowers to more than one.
      const std::u32string la = vorn_ext::data::search::lower_full(ca);
      const std::u32string lb = vorn_ext::data::search::lower_full(cb);
      if (const Ordering o = of(la.compare(lb)); o != Ordering::Equal) return o;
    }
    i += na;
    j += nb;
  }
}

std::optional<double> numeric_str(std::string_view text) {
  const std::string_view t = vorn_ext::data::text_scan::trim(text);
  std::size_t k = 0;
  while (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  while (k < t.size() && t[k] == '.') ++k;
  // A cheap look past signs and points turns away words and empty strings before the full scan, so
  // inf and nan are not numbers here. It also guarantees that t[0] exists for the sign test below.
  if (k >= t.size() || !is_digit(t[k])) return std::nullopt;
  // One optional sign, digits with an optional fraction, an optional exponent.
  std::size_t p = 0;
  if (t[p] == '+' || t[p] == '-') ++p;
  const std::size_t body = p;
  std::size_t digits = 0;
  while (p < t.size() && is_digit(t[p])) ++p, ++digits;
  if (p < t.size() && t[p] == '.') {
    ++p;
    while (p < t.size() && is_digit(t[p])) ++p, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
    ++p;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
    std::size_t exp = 0;
    while (p < t.size() && is_digit(t[p])) ++p, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (p != t.size()) return std::nullopt;
  // std::from_chars takes no leading plus, so the sign is cut off here and applied on return.
  const std::string_view number = t.substr(body);
  double d = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // An out-of-range result does not store a value in d, so it is chosen here: 1e400 becomes
    // infinity and 1e-400 zero, and both still rank as numbers.
    d = below_one(number) ? 0.0 : INFINITY;
  } else if (r.ec != std::errc() || r.ptr != number.data() + number.size()) {
    return std::nullopt;
  }
  return t[0] == '-' ? -d : d;
}

Ordering compare_values(const Value& a, const Value& b, bool lexical) {
  const bool ea = a.is_empty();
  const bool eb = b.is_empty();
  // Empty ranks above everything here; callers that reverse the result for descending keys must
  // leave this case alone.
  if (ea || eb) return ea && eb ? Ordering::Equal : ea ? Ordering::Greater : Ordering::Less;
  std::string sa;
  std::string sb;
  if (lexical) return bytes(text_of(a, sa), text_of(b, sb));
  // Two integers are compared as integers, since large ones lose digits as doubles:
  // 9007199254740993 and 9007199254740992 would become equal.
  if (a.as_int() && b.as_int()) return of(*a.as_int() < *b.as_int() ? -1 : *a.as_int() > *b.as_int() ? 1 : 0);
  const std::optional<double> na = numeric_view(a);
  const std::optional<double> nb = numeric_view(b);
  if (na && nb) {
    const std::int64_t ka = total_key(*na);
    const std::int64_t kb = total_key(*nb);
    return of(ka < kb ? -1 : ka > kb ? 1 : 0);
  }
  if (na) return Ordering::Less;
  if (nb) return Ordering::Greater;
  return natural_cmp(text_of(a, sa), text_of(b, sb));
}

Ordering compare_rows(const Row& a, const Row& b, const std::vector<SortKey>& keys) {
  static const Value EMPTY;
  for (const SortKey& key : keys) {
    const Value& x = key.column < a.size() ? a[key.column] : EMPTY;
    const Value& y = key.column < b.size() ? b[key.column] : EMPTY;
    Ordering o = compare_values(x, y, key.lexical);
    // Negating the enum's -1, 0 and 1 swaps Less and Greater and keeps Equal.
    if (!x.is_empty() && !y.is_empty() && key.descending) o = static_cast<Ordering>(-static_cast<int>(o));
    if (o != Ordering::Equal) return o;
  }
  return Ordering::Equal;
}

namespace {

// A cell read for a natural-order key: empty, an exact integer, a number
// (a float, or a text that spells one) or a text compared in natural order.
struct Prepared {
  enum class Kind : std::uint8_t { Empty, Int, Number, Text } kind = Kind::Empty;
  union {
    std::int64_t integer;  // Int
    double number;         // Number
  };
  Prepared() : integer(0) {}
  // Call this only for Int and Number: for the other kinds, number is not the active union member.
  double as_number() const { return kind == Kind::Int ? static_cast<double>(integer) : number; }
};

Prepared prepare(const Value& v) {
  Prepared p;
  if (v.is_empty()) return p;
  if (const std::int64_t* i = v.as_int()) {
    p.kind = Prepared::Kind::Int;
    p.integer = *i;
  } else if (const std::optional<double> n = numeric_view(v)) {
    p.kind = Prepared::Kind::Number;
    p.number = *n;
  } else {
    p.kind = Prepared::Kind::Text;
  }
  return p;
}

// compare_values(a, b, false) for the prepared readings of a and b.
Ordering compare_prepared(const Prepared& pa, const Value& a, const Prepared& pb, const Value& b) {
  using K = Prepared::Kind;
  const bool ea = pa.kind == K::Empty;
  const bool eb = pb.kind == K::Empty;
  if (ea || eb) return ea && eb ? Ordering::Equal : ea ? Ordering::Greater : Ordering::Less;
  if (pa.kind == K::Int && pb.kind == K::Int) return of(pa.integer < pb.integer ? -1 : pa.integer > pb.integer ? 1 : 0);
  const bool na = pa.kind != K::Text;
  const bool nb = pb.kind != K::Text;
  if (na && nb) {
    const std::int64_t ka = total_key(pa.as_number());
    const std::int64_t kb = total_key(pb.as_number());
    return of(ka < kb ? -1 : ka > kb ? 1 : 0);
  }
  if (na) return Ordering::Less;
  if (nb) return Ordering::Greater;
  std::string sa;
  std::string sb;
  return natural_cmp(text_of(a, sa), text_of(b, sb));
}

}  // namespace

std::vector<std::size_t> sorted_positions(const std::vector<const Row*>& rows, const std::vector<SortKey>& keys) {
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (keys.empty()) return order;
  static const Value EMPTY;
  auto cell = [&](std::size_t row, std::size_t k) -> const Value& {
    const Row& r = *rows[row];
    return keys[k].column < r.size() ? r[keys[k].column] : EMPTY;
  };
  // The readings of the natural-order keys, row by row.
  const std::size_t nk = keys.size();
  // There is one slot per row and key, at i * nk + k: with two keys, row 3 and key 1 use slot 7.
  // Slots of lexical keys stay at their default Empty whatever the cell holds, which is why the
  // comparison takes emptiness from the values themselves for those keys.
  std::vector<Prepared> prepared(rows.size() * nk);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t k = 0; k < nk; ++k) {
      if (!keys[k].lexical) prepared[i * nk + k] = prepare(cell(i, k));
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    // Keys are tried in turn until one differs. A tie on all of them returns false both ways, so
    // stable_sort keeps the input order.
    for (std::size_t k = 0; k < nk; ++k) {
      const Value& x = cell(i, k);
      const Value& y = cell(j, k);
      Ordering o;
      bool either_empty;
      if (keys[k].lexical) {
        o = compare_values(x, y, true);
        either_empty = x.is_empty() || y.is_empty();
      } else {
        const Prepared& px = prepared[i * nk + k];
        const Prepared& py = prepared[j * nk + k];
        o = compare_prepared(px, x, py, y);
        either_empty = px.kind == Prepared::Kind::Empty || py.kind == Prepared::Kind::Empty;
      }
      if (!either_empty && keys[k].descending) o = static_cast<Ordering>(-static_cast<int>(o));
      if (o != Ordering::Equal) return o == Ordering::Less;
    }
    return false;
  });
  return order;
}

std::vector<std::size_t> sorted_indices(const std::vector<Row>& rows, const std::vector<SortKey>& keys) {
  if (keys.empty()) {
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    return order;
  }
  // sorted_positions works on pointers, so rows stored elsewhere, such as the streaming table's
  // entries, need no copying.
  std::vector<const Row*> pointers;
  pointers.reserve(rows.size());
  for (const Row& r : rows) pointers.push_back(&r);
  return sorted_positions(pointers, keys);
}

}  // namespace vorn_ext::table::sort
