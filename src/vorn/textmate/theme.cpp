#include "vorn/textmate/theme.h"

#include <algorithm>

#include "vorn/textmate/json.h"
#include "vorn/hex_digit.h"

namespace vorn::textmate {

std::optional<Rgba> parse_hex_color(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (text.empty() || text[0] != '#') return std::nullopt;
  text.remove_prefix(1);
  int d[8] = {};
  if (text.size() != 3 && text.size() != 4 && text.size() != 6 && text.size() != 8) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    d[i] = vorn::hex_digit(text[i]);
    if (d[i] < 0) return std::nullopt;
  }
  Rgba c;
  if (text.size() <= 4) {
    c.r = static_cast<std::uint8_t>(d[0] * 17);
    c.g = static_cast<std::uint8_t>(d[1] * 17);
    c.b = static_cast<std::uint8_t>(d[2] * 17);
    if (text.size() == 4) c.a = static_cast<std::uint8_t>(d[3] * 17);
  } else {
    c.r = static_cast<std::uint8_t>(d[0] * 16 + d[1]);
    c.g = static_cast<std::uint8_t>(d[2] * 16 + d[3]);
    c.b = static_cast<std::uint8_t>(d[4] * 16 + d[5]);
    if (text.size() == 8) c.a = static_cast<std::uint8_t>(d[6] * 16 + d[7]);
  }
  return c;
}

std::uint8_t parse_font_style(std::string_view text) {
  std::uint8_t flags = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(" \t,", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(pos, end - pos);
    if (word == "bold") flags |= font::BOLD;
    else if (word == "italic") flags |= font::ITALIC;
    else if (word == "underline") flags |= font::UNDERLINE;
    else if (word == "strikethrough") flags |= font::STRIKETHROUGH;
    pos = end + 1;
  }
  return flags;
}

namespace {

// FNV-1a, a byte at a time: the hash of each start of a scope on the way.
constexpr std::uint64_t PART_HASH_START = 0xcbf29ce484222325ull;
std::uint64_t part_hash_step(std::uint64_t h, char c) {
  return (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
}
std::uint64_t part_hash(std::string_view text) {
  std::uint64_t h = PART_HASH_START;
  for (char c : text) h = part_hash_step(h, c);
  return h;
}

}  // namespace

Theme::Theme(std::string name, ThemeSettings settings, std::vector<ThemeItem> items)
    : name_(std::move(name)), settings_(settings), items_(std::move(items)) {
  std::vector<std::string_view> joined;
  for (const ThemeItem& item : items_) item.selector.parts(joined, wild_parts_);
  named_parts_.reserve(joined.size());
  for (std::string_view part : joined) {
    named_parts_.push_back(NamedPart{part_hash(part), static_cast<std::uint32_t>(named_text_.size()),
                                     static_cast<std::uint32_t>(part.size())});
    named_text_ += part;
  }
  std::sort(named_parts_.begin(), named_parts_.end());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::vector<std::string> heads = items_[i].selector.required_heads();
    const auto index = static_cast<std::uint32_t>(i);
    if (heads.empty()) {
      any_head_.push_back(index);
      continue;
    }
    for (const std::string& h : heads) {
      auto it = std::lower_bound(by_head_.begin(), by_head_.end(), h,
                                 [](const auto& entry, const std::string& key) { return entry.first < key; });
      if (it == by_head_.end() || it->first != h) it = by_head_.insert(it, {h, {}});
      // An item naming one head twice is listed once.
      if (it->second.empty() || it->second.back() != index) it->second.push_back(index);
    }
  }
}

Result<Theme, std::string> Theme::from_bundle_json(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc.ok()) return err("theme: " + doc.error());
  const json::Value& v = doc.value();
  if (!v.is_object()) return err(std::string("theme: not an object"));
  ThemeSettings settings;
  settings.foreground = parse_hex_color(v.string_at("fg"));
  settings.background = parse_hex_color(v.string_at("bg"));
  std::vector<ThemeItem> items;
  if (const json::Value* rules = v.find("rules")) {
    for (const json::Value& rule : rules->items()) {
      const auto& f = rule.items();
      if (f.size() != 4) continue;
      auto sel = Selector::parse(f[0].as_string());
      if (!sel.ok() || sel.value().empty()) continue;
      ThemeItem item;
      item.selector = std::move(sel.value());
      item.style.foreground = parse_hex_color(f[1].as_string());
      item.style.background = parse_hex_color(f[2].as_string());
      if (!f[3].as_string().empty()) item.style.font_style = parse_font_style(f[3].as_string());
      if (!item.style.foreground && !item.style.background && !item.style.font_style) continue;
      items.push_back(std::move(item));
    }
  }
  return Theme(std::string(v.string_at("name")), settings, std::move(items));
}

bool Theme::names(std::string_view scope) const {
  // A part without "*" names the scope when it is the scope up to a dot or
  // its end: each such start of the scope is looked up, by its hash, which
  // grows a byte at a time.
  std::uint64_t h = PART_HASH_START;
  for (std::size_t i = 0;; ++i) {
    if (i == scope.size() || scope[i] == '.') {
      for (auto at = std::lower_bound(named_parts_.begin(), named_parts_.end(), NamedPart{h, 0, 0});
           at != named_parts_.end() && at->hash == h; ++at)
        if (std::string_view(named_text_).substr(at->at, at->size) == scope.substr(0, i)) return true;
      if (i == scope.size()) break;
    }
    h = part_hash_step(h, scope[i]);
  }
  for (const std::vector<std::string>& part : wild_parts_)
    if (scope_part_matches(part, scope)) return true;
  return false;
}

TokenStyle Theme::style_for(ScopePath path) const {
  SelectorScore best_fg = 0, best_bg = 0, best_font = 0;
  const StyleModifier* fg = nullptr;
  const StyleModifier* bg = nullptr;
  const StyleModifier* fs = nullptr;
  // Per place, the first place of the run of equal names that holds it: a
  // stack of nested regions of one kind (a macro continued over many lines
  // whose lines each begin another) repeats one name many times over.
  int runs_buf[64];
  std::vector<int> runs_big;
  int* runs = runs_buf;
  if (path.size() > 64) {
    runs_big.resize(path.size());
    runs = runs_big.data();
  }
  for (std::size_t j = 0; j < path.size(); ++j) {
    const bool repeat = j > 0 && path[j].size() == path[j - 1].size() &&
                        (path[j].data() == path[j - 1].data() || path[j] == path[j - 1]);
    runs[j] = repeat ? runs[j - 1] : static_cast<int>(j);
  }
  // The first segment of each scope: an item whose selector needs a scope that
  // begins otherwise cannot match (when more heads than these are found, any
  // item may).
  std::string_view heads_buf[32];
  std::size_t nheads = 0;
  bool filter = true;
  for (std::size_t j = 0; j < path.size(); ++j) {
    if (runs[j] != static_cast<int>(j)) continue;  // the same name as the place before
    std::string_view head = path[j].substr(0, path[j].find('.'));
    if (std::find(heads_buf, heads_buf + nheads, head) != heads_buf + nheads) continue;
    if (nheads < 32) heads_buf[nheads++] = head;
    else filter = false;
  }
  // The items that can match: those of the stack's heads and those that need
  // none, in item order (a later item wins a tie), or every item.
  std::uint32_t picked_buf[256];
  std::vector<std::uint32_t> picked_big;
  const std::uint32_t* picked = nullptr;
  std::size_t npicked = 0;
  std::size_t total = any_head_.size();
  if (filter) {
    const std::vector<std::uint32_t>* lists[33];
    std::size_t nlists = 0;
    for (std::size_t h = 0; h < nheads; ++h) {
      auto it = std::lower_bound(by_head_.begin(), by_head_.end(), heads_buf[h],
                                 [](const auto& entry, std::string_view key) { return entry.first < key; });
      if (it == by_head_.end() || it->first != heads_buf[h]) continue;
      lists[nlists++] = &it->second;
      total += it->second.size();
    }
    if (!any_head_.empty()) lists[nlists++] = &any_head_;
    if (nlists <= 1) {
      // One list is in item order and lists an item once already.
      static constexpr std::uint32_t NONE[1] = {};
      picked = nlists ? lists[0]->data() : NONE;
      npicked = nlists ? lists[0]->size() : 0;
    } else {
      std::uint32_t* out = picked_buf;
      if (total > 256) {
        picked_big.resize(total);
        out = picked_big.data();
      }
      for (std::size_t l = 0; l < nlists; ++l)
        for (std::uint32_t index : *lists[l]) out[npicked++] = index;
      std::sort(out, out + npicked);
      npicked = static_cast<std::size_t>(std::unique(out, out + npicked) - out);
      picked = out;
    }
  } else {
    npicked = items_.size();
  }
  for (std::size_t p = 0; p < npicked; ++p) {
    const ThemeItem& item = items_[picked ? picked[p] : p];
    auto m = item.selector.match(path, runs);
    if (!m) continue;
    // ">=" so that a later item wins a tie.
    if (item.style.foreground && m->score >= best_fg) {
      best_fg = m->score;
      fg = &item.style;
    }
    if (item.style.background && m->score >= best_bg) {
      best_bg = m->score;
      bg = &item.style;
    }
    if (item.style.font_style && m->score >= best_font) {
      best_font = m->score;
      fs = &item.style;
    }
  }
  TokenStyle out;
  if (settings_.foreground) out.foreground = *settings_.foreground;
  if (settings_.background) out.background = *settings_.background;
  if (fg) out.foreground = *fg->foreground;
  if (bg) out.background = *bg->background;
  if (fs) out.font_style = *fs->font_style;
  return out;
}

}  // namespace vorn::textmate
