#include "vorn/textmate/bundle.h"

#include <cstdint>
#include <cstring>

#include "vorn/textmate/json.h"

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

std::vector<std::string> strings_of(const json::Value* v) {
  std::vector<std::string> out;
  if (!v) return out;
  for (const json::Value& item : v->items())
    if (item.is_string()) out.push_back(item.as_string());
  return out;
}

bool slice(std::string_view payload, const json::Value& entry, std::string_view& out) {
  const json::Value* off = entry.find("off");
  const json::Value* len = entry.find("len");
  if (!off || !len || !off->is_number() || !len->is_number()) return false;
  double o = off->as_number(), l = len->as_number();
  if (o < 0 || l < 0 || o + l > static_cast<double>(payload.size())) return false;
  out = payload.substr(static_cast<std::size_t>(o), static_cast<std::size_t>(l));
  return true;
}

}  // namespace

Result<Bundle, std::string> read_bundle(std::string_view bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "VTMB", 4) != 0)
    return err(std::string("grammar bundle: bad header"));
  if (read_u32(bytes.data() + 4) != 1) return err(std::string("grammar bundle: unknown version"));
  std::uint32_t head_len = read_u32(bytes.data() + 8);
  if (head_len > bytes.size() - 12) return err(std::string("grammar bundle: truncated"));
  auto head = json::parse(bytes.substr(12, head_len));
  if (!head.ok()) return err("grammar bundle: " + head.error());
  std::string_view payload = bytes.substr(12 + head_len);

  Bundle out;
  if (const json::Value* gs = head.value().find("grammars")) {
    for (const json::Value& g : gs->items()) {
      BundleGrammar bg;
      bg.name = g.string_at("name");
      bg.scope = g.string_at("scope");
      bg.display = g.string_at("display");
      bg.aliases = strings_of(g.find("aliases"));
      bg.extensions = strings_of(g.find("exts"));
      if (bg.name.empty() || bg.scope.empty() || !slice(payload, g, bg.payload))
        return err(std::string("grammar bundle: bad grammar entry"));
      out.grammars.push_back(std::move(bg));
    }
  }
  if (const json::Value* ts = head.value().find("themes")) {
    for (const json::Value& t : ts->items()) {
      BundleTheme bt;
      bt.name = t.string_at("name");
      if (bt.name.empty() || !slice(payload, t, bt.payload))
        return err(std::string("grammar bundle: bad theme entry"));
      out.themes.push_back(std::move(bt));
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

}  // namespace vorn::textmate
