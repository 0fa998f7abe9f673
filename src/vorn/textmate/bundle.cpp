#include "vorn/textmate/bundle.h"

#include <cstdint>
#include <cstring>

namespace vorn::textmate {

namespace detail {
// Defined by the source generated in the build directory (cmake/grammars.cmake).
std::string_view embedded_bundle();
}  // namespace detail

namespace {

std::uint32_t read_u32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// The next field of a header line: up to `sep` or the end of `line`.
std::string_view take(std::string_view& line, char sep) {
  const std::size_t at = line.find(sep);
  std::string_view field = line.substr(0, at);
  line = at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
  return field;
}

std::vector<std::string> list_of(std::string_view field) {
  std::vector<std::string> out;
  while (!field.empty()) out.emplace_back(take(field, '\x1f'));
  return out;
}

bool number_of(std::string_view field, std::size_t& out) {
  if (field.empty() || field.size() > 12) return false;
  out = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

// The payload range named by the last two fields of `line`.
bool slice(std::string_view payload, std::string_view& line, std::string_view& out) {
  std::size_t off = 0, len = 0;
  if (!number_of(take(line, '\t'), off) || !number_of(take(line, '\t'), len) || !line.empty()) return false;
  if (off > payload.size() || len > payload.size() - off) return false;
  out = payload.substr(off, len);
  return true;
}

}  // namespace

Result<Bundle, std::string> read_bundle(std::string_view bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "VTMB", 4) != 0)
    return err(std::string("grammar bundle: bad header"));
  if (read_u32(bytes.data() + 4) != 3) return err(std::string("grammar bundle: unknown version"));
  std::uint32_t head_len = read_u32(bytes.data() + 8);
  if (head_len > bytes.size() - 12) return err(std::string("grammar bundle: truncated"));
  std::string_view head = bytes.substr(12, head_len);
  std::string_view payload = bytes.substr(12 + head_len);

  Bundle out;
  while (!head.empty()) {
    std::string_view line = take(head, '\n');
    const std::string_view kind = take(line, '\t');
    if (kind == "G") {
      BundleGrammar bg;
      bg.name = take(line, '\t');
      bg.scope = take(line, '\t');
      bg.display = take(line, '\t');
      bg.aliases = list_of(take(line, '\t'));
      bg.extensions = list_of(take(line, '\t'));
      if (bg.name.empty() || bg.scope.empty() || !slice(payload, line, bg.payload))
        return err(std::string("grammar bundle: bad grammar entry"));
      out.grammars.push_back(std::move(bg));
    } else if (kind == "T") {
      BundleTheme bt;
      bt.name = take(line, '\t');
      if (bt.name.empty() || !slice(payload, line, bt.payload))
        return err(std::string("grammar bundle: bad theme entry"));
      out.themes.push_back(std::move(bt));
    } else {
      return err(std::string("grammar bundle: bad entry"));
    }
  }
  return out;
}

const Bundle& embedded_bundle() {
  static const Bundle bundle = [] {
    auto r = read_bundle(detail::embedded_bundle());
    return r.ok() ? std::move(r.value()) : Bundle{};
  }();
  return bundle;
}

bool in_embedded_bundle(std::string_view bytes) {
  const std::string_view all = detail::embedded_bundle();
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto begin = reinterpret_cast<std::uintptr_t>(all.data());
  return !all.empty() && at >= begin && at - begin <= all.size() && bytes.size() <= all.size() - (at - begin);
}

}  // namespace vorn::textmate
