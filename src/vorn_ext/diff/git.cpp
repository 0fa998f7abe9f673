#include "vorn_ext/diff/git.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "vorn/lines.h"
#include "vorn/protocol.h"
#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::diff {

namespace {

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An unsigned 64-bit decimal with an optional leading "+".
std::optional<uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = uint64_t(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<std::pair<uint64_t, uint64_t>> parse_range(std::string_view s) {
  const std::size_t comma = s.find(',');
  std::optional<uint64_t> start = parse_u64(s.substr(0, comma));
  if (!start) return std::nullopt;
  if (comma == std::string_view::npos) return std::pair<uint64_t, uint64_t>(*start, 1);
  std::optional<uint64_t> count = parse_u64(s.substr(comma + 1));
  if (!count) return std::nullopt;
  return std::pair(*start, *count);
}

// Whether `line` is a context diff's range line: "*** ", a range as a hunk
// header writes one, then " ****".
bool context_range(std::string_view line) {
  return line.size() >= 10 && line.starts_with("*** ") && line.ends_with(" ****") &&
         parse_range(line.substr(4, line.size() - 9)).has_value();
}

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n' ||
                        s.front() == '\v' || s.front() == '\f'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                        s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

std::string_view trim_end_ws(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                        s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t c = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = vorn::utf8::scan(bytes, i, c);
    if (n == 0) {
      vorn::utf8::append(out, vorn::utf8::REPLACEMENT);
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::pair<std::optional<std::string>, std::optional<std::string>> git_header_paths(std::string_view rest) {
  using Paths = std::pair<std::optional<std::string>, std::optional<std::string>>;
  if (!rest.empty() && rest.front() == '"') {
    if (rest.size() < 2) return {};
    std::size_t close = std::string_view::npos;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] == '\\') {
        ++i;
        continue;
      }
      if (rest[i] == '"') {
        close = i;
        break;
      }
    }
    if (close == std::string_view::npos) return {};
    std::string_view remainder = rest.substr(close + 1);
    while (!remainder.empty() && (remainder.front() == ' ' || remainder.front() == '\t')) remainder.remove_prefix(1);
    return Paths(header_path(rest.substr(0, close + 1), "a/"), header_path(remainder, "b/"));
  }
  std::vector<std::size_t> positions;
  for (std::size_t at = rest.find(" b/"); at != std::string_view::npos; at = rest.find(" b/", at + 1)) {
    positions.push_back(at);
  }
  if (positions.empty()) {
    // Without prefixes (--no-prefix) git names the file twice: a name with
    // blanks is split where its two halves agree, else at the first blank.
    const std::size_t half = rest.size() / 2;
    if (rest.size() % 2 == 1 && rest[half] == ' ' && rest.substr(0, half) == rest.substr(half + 1))
      return Paths(std::string(rest.substr(0, half)), std::string(rest.substr(half + 1)));
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return {};
    return Paths(std::string(rest.substr(0, blank)), std::string(rest.substr(blank + 1)));
  }
  std::size_t chosen = positions.front();
  for (std::size_t at : positions) {
    const std::string_view left = rest.substr(0, at), right = rest.substr(at + 1);
    if (starts(left, "a/") && left.size() == right.size() && left.substr(2) == right.substr(2)) {
      chosen = at;
      break;
    }
  }
  return Paths(header_path(rest.substr(0, chosen), "a/"), header_path(rest.substr(chosen + 1), "b/"));
}

// The two paths of a "Binary files A and B differ" line, from the text
// between "Binary files " and " differ": split at the " and " whose sides
// agree after their first directory (d1/x and d2/x), else at the first.
std::pair<std::optional<std::string>, std::optional<std::string>> binary_line_paths(std::string_view both) {
  using Paths = std::pair<std::optional<std::string>, std::optional<std::string>>;
  auto after_top = [](std::string_view p) {
    const std::size_t slash = p.find('/');
    return slash == std::string_view::npos ? std::string_view() : p.substr(slash);
  };
  std::size_t chosen = both.find(" and ");
  if (chosen == std::string_view::npos) return {};
  for (std::size_t at = chosen; at != std::string_view::npos; at = both.find(" and ", at + 1)) {
    const std::string_view left = both.substr(0, at), right = both.substr(at + 5);
    if (!after_top(left).empty() && after_top(left) == after_top(right)) {
      chosen = at;
      break;
    }
  }
  return Paths(header_path(both.substr(0, chosen), "a/"), header_path(both.substr(chosen + 5), "b/"));
}

struct OpenHunk {
  PatchHunk hunk;
  uint64_t old_left = 0, new_left = 0;
  uint64_t next_old = 1, next_new = 1;
  bool old_taken = false, new_taken = false;  // whether a line took an old or a new number
  bool expects() const { return old_left > 0 || new_left > 0; }
};

// One pass over a patch. By default it gathers the whole patch; with
// `sections` set it keeps each file's header fields and the bytes of its
// section there instead, its lines checked and counted but not kept; with
// `take_hunk` set each hunk goes there when it ends instead of into its file.
class Reader {
 public:
  std::deque<PatchSection>* sections = nullptr;
  const std::function<void(PatchHunk&)>* take_hunk = nullptr;

  vorn::Result<Patch, UnifiedParseError> read(std::string_view text) {
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      line_start_ = start;
      const std::string_view line = vorn::next_line(text, start);
      ++number;
      if (std::optional<std::string> e = line_(line)) return vorn::err(UnifiedParseError{std::move(*e), number});
    }
    if (hunk_ && hunk_->expects()) {
      return vorn::err(UnifiedParseError{
          fmt::format("hunk {} ended early: expected {} more old and {} more new lines",
                      sanitize::sanitize_single_line(hunk_->hunk.header()), hunk_->old_left, hunk_->new_left),
          number});
    }
    close_hunk();
    line_start_ = text.size();
    finish_file();
    return std::move(patch_);
  }

 private:
  void close_hunk() {
    if (!hunk_) return;
    if (take_hunk) {
      (*take_hunk)(hunk_->hunk);
    } else if (file_) {
      ++hunks_;
      if (sections) {
        // The numbers of the hunk's last old and new lines, when it has them.
        largest_ = std::max({largest_, hunk_->old_taken ? hunk_->next_old - 1 : 0,
                             hunk_->new_taken ? hunk_->next_new - 1 : 0});
      } else {
        file_->hunks.push_back(std::move(hunk_->hunk));
      }
    }
    hunk_.reset();
  }
  void finish_file() {
    if (!file_) return;
    if (file_->binary && file_->status == FileStatus::Modified) file_->status = FileStatus::Binary;
    if (sections) {
      sections->push_back(PatchSection{std::move(*file_), begin_, line_start_, hunks_, largest_});
    } else {
      patch_.files.push_back(std::move(*file_));
    }
    file_.reset();
    hunks_ = largest_ = 0;
  }
  void start_file() {
    finish_file();
    file_.emplace();
    begin_ = line_start_;
  }
  // Whether the open file has a hunk yet.
  bool file_has_hunks() const { return hunks_ > 0; }

  // Nothing, or the error message for this line.
  std::optional<std::string> line_(std::string_view line) {
    if (hunk_) {
      OpenHunk& h = *hunk_;
      if (h.expects()) return body_line(line);
      if (!line.empty() && line.front() == '\\') {
        if (!h.hunk.lines.empty()) h.hunk.lines.back().no_newline = true;
        return std::nullopt;
      }
      close_hunk();
    }
    return header_line(line);
  }

  std::optional<std::string> body_line(std::string_view line) {
    OpenHunk& h = *hunk_;
    const char first = line.empty() ? '\0' : line.front();
    PatchLine pl;
    if (!sections && !line.empty()) pl.text = std::string(line.substr(1));
    if (first == ' ' || (line.empty() && h.old_left > 0 && h.new_left > 0)) {
      if (h.old_left == 0 || h.new_left == 0) return "context line past the end of the hunk";
      pl.kind = PatchLineKind::Context;
      pl.old_line = h.next_old++;
      pl.new_line = h.next_new++;
      --h.old_left;
      --h.new_left;
    } else if (first == '+') {
      if (h.new_left == 0) return "added line past the end of the hunk";
      pl.kind = PatchLineKind::Added;
      pl.new_line = h.next_new++;
      --h.new_left;
      ++file_->additions;
    } else if (first == '-') {
      if (h.old_left == 0) return "removed line past the end of the hunk";
      pl.kind = PatchLineKind::Removed;
      pl.old_line = h.next_old++;
      --h.old_left;
      ++file_->deletions;
    } else if (first == '\\') {
      if (!h.hunk.lines.empty()) h.hunk.lines.back().no_newline = true;
      return std::nullopt;
    } else {
      return fmt::format("hunk ended early: expected {} more old and {} more new lines", h.old_left, h.new_left);
    }
    if (sections) {
      h.old_taken = h.old_taken || pl.old_line;
      h.new_taken = h.new_taken || pl.new_line;
    } else {
      h.hunk.lines.push_back(std::move(pl));
    }
    return std::nullopt;
  }

  std::optional<std::string> hunk_header_line(std::string_view line) {
    if (!file_) return "hunk outside a file";
    const std::string malformed = "malformed hunk header " + vorn::protocol::quote_literal(line);
    if (!starts(line, "@@ -")) return malformed;
    const std::string_view rest = line.substr(4);
    const std::size_t close = rest.find(" @@");
    if (close == std::string_view::npos) return malformed;
    const std::string_view ranges = rest.substr(0, close);
    const std::size_t plus = ranges.find(" +");
    if (plus == std::string_view::npos) return malformed;
    auto o = parse_range(ranges.substr(0, plus));
    auto n = parse_range(ranges.substr(plus + 2));
    auto bad = [](const std::optional<std::pair<uint64_t, uint64_t>>& r) {
      return !r || r->first > std::numeric_limits<uint64_t>::max() - r->second || (r->first == 0 && r->second != 0);
    };
    if (bad(o) || bad(n)) return malformed;
    OpenHunk h;
    h.hunk.old_start = o->first;
    h.hunk.old_count = o->second;
    h.hunk.new_start = n->first;
    h.hunk.new_count = n->second;
    h.hunk.section = std::string(trim_ws(rest.substr(close + 3)));
    h.old_left = o->second;
    h.new_left = n->second;
    h.next_old = o->first == 0 ? 1 : o->first;
    h.next_new = n->first == 0 ? 1 : n->first;
    hunk_ = std::move(h);
    return std::nullopt;
  }

  std::optional<std::string> header_line(std::string_view line) {
    if (binary_skip_) {
      if (!starts(line, "diff --git ")) return std::nullopt;
    }
    if (starts(line, "diff --git ")) {
      start_file();
      auto [old_path, new_path] = git_header_paths(line.substr(11));
      file_->old_path = std::move(old_path);
      file_->new_path = std::move(new_path);
      binary_skip_ = false;
      return std::nullopt;
    }
    if (starts(line, "@@ ")) return hunk_header_line(line);
    // A merge's combined diff ("diff --cc", as git show and a conflicted git
    // diff write it) marks each line against every parent, under a header
    // of three or more "@": passed over as other lines are, its hunks would
    // vanish and its files read as unchanged.
    if (starts(line, "@@@")) return "combined diff hunk " + vorn::protocol::quote_literal(line) +
                                     " (of a merge) is not read: diff against one parent";
    // A context diff (diff -c) opens each hunk with a line of 15 "*" and the
    // old range as "*** 1,3 ****": read as other lines are, its "--- 1,3 ----"
    // lines would name files.
    const bool after_separator = context_separator_;
    context_separator_ = starts(line, "***************");
    if (after_separator && context_range(line))
      return "context diff hunk " + vorn::protocol::quote_literal(line) +
             " (diff -c) is not read: make a unified diff (diff -u)";
    if (line.size() < 4) return std::nullopt;
    if (starts(line, "--- ")) {
      // A binary file has no "---" of its own: one after it starts the next.
      if (!file_ || file_has_hunks() || file_->binary) start_file();
      file_->old_path = header_path(line.substr(4), "a/");
      if (!file_->old_path) file_->status = FileStatus::Added;
      return std::nullopt;
    }
    // "Binary files A and B differ" names its own file where diff -r writes
    // it: among other files, with no header of its own, so after a file
    // with hunks or before any file. Taken as the current file's mark
    // there, it made that text file binary and lost the binary one. In git's
    // output it follows its file's "diff --git" line, before any hunk.
    if (starts(line, "Binary files ") && line.ends_with(" differ") && (!file_ || file_has_hunks())) {
      start_file();
      auto [old_path, new_path] = binary_line_paths(line.substr(13, line.size() - 13 - 7));
      file_->old_path = std::move(old_path);
      file_->new_path = std::move(new_path);
      if (!file_->old_path) file_->status = FileStatus::Added;
      if (!file_->new_path) file_->status = FileStatus::Deleted;
      file_->binary = true;
      return std::nullopt;
    }
    if (!file_) return std::nullopt;
    FilePatch& f = *file_;
    auto rest_of = [&](std::string_view prefix) { return std::string(line.substr(prefix.size())); };
    if (starts(line, "+++ ")) {
      f.new_path = header_path(line.substr(4), "b/");
      if (!f.new_path) f.status = FileStatus::Deleted;
    } else if (starts(line, "new file mode ")) {
      f.status = FileStatus::Added;
      f.new_mode = rest_of("new file mode ");
      f.old_path.reset();
    } else if (starts(line, "deleted file mode ")) {
      f.status = FileStatus::Deleted;
      f.old_mode = rest_of("deleted file mode ");
      f.new_path.reset();
    } else if (starts(line, "old mode ")) {
      f.old_mode = rest_of("old mode ");
    } else if (starts(line, "new mode ")) {
      f.new_mode = rest_of("new mode ");
    } else if (starts(line, "rename from ")) {
      f.status = FileStatus::Renamed;
      f.old_path = unquote(line.substr(12));
    } else if (starts(line, "rename to ")) {
      f.status = FileStatus::Renamed;
      f.new_path = unquote(line.substr(10));
    } else if (starts(line, "copy from ")) {
      f.status = FileStatus::Copied;
      f.old_path = unquote(line.substr(10));
    } else if (starts(line, "copy to ")) {
      f.status = FileStatus::Copied;
      f.new_path = unquote(line.substr(8));
    } else if (starts(line, "similarity index ")) {
      std::string_view v = line.substr(17);
      while (!v.empty() && v.back() == '%') v.remove_suffix(1);
      std::optional<uint64_t> n = parse_u64(v);
      f.similarity = n && *n <= 255 ? std::optional<uint8_t>(uint8_t(*n)) : std::nullopt;
    } else if (starts(line, "index ")) {
      const std::string_view v = line.substr(6);
      const std::size_t blank = v.find(' ');
      if (blank != std::string_view::npos) {
        const std::string mode(v.substr(blank + 1));
        if (!f.old_mode) f.old_mode = mode;
        if (!f.new_mode) f.new_mode = mode;
      }
    } else if (starts(line, "Binary files ") && line.ends_with(" differ")) {
      f.binary = true;
    } else if (line == "GIT binary patch") {
      f.binary = true;
      binary_skip_ = true;
    }
    return std::nullopt;
  }

  Patch patch_;
  std::optional<FilePatch> file_;
  std::optional<OpenHunk> hunk_;
  bool binary_skip_ = false;
  bool context_separator_ = false;  // the last header line opens a context diff's hunk
  std::size_t line_start_ = 0;  // of the line being read
  std::size_t begin_ = 0;       // of the open file's section
  std::size_t hunks_ = 0;       // the open file's hunks so far
  uint64_t largest_ = 0;        // with `sections`, the largest line number they give
};

}  // namespace

std::string_view status_name(FileStatus status) {
  switch (status) {
    case FileStatus::Added:
      return "added";
    case FileStatus::Deleted:
      return "deleted";
    case FileStatus::Modified:
      return "modified";
    case FileStatus::Renamed:
      return "renamed";
    case FileStatus::Copied:
      return "copied";
    case FileStatus::Binary:
      return "binary";
  }
  return "modified";
}

std::string_view line_kind_name(PatchLineKind kind) {
  switch (kind) {
    case PatchLineKind::Context:
      return "context";
    case PatchLineKind::Added:
      return "added";
    case PatchLineKind::Removed:
      return "removed";
  }
  return "context";
}

std::string PatchHunk::header() const {
  auto range = [](uint64_t start, uint64_t count) {
    return count == 1 ? fmt::format("{}", start) : fmt::format("{},{}", start, count);
  };
  std::string out = "@@ -" + range(old_start, old_count) + " +" + range(new_start, new_count) + " @@";
  if (!section.empty()) out.append(" ").append(section);
  return out;
}

const std::string& FilePatch::display_path() const {
  static const std::string empty;
  if (new_path) return *new_path;
  if (old_path) return *old_path;
  return empty;
}

std::pair<uint64_t, uint64_t> Patch::stats() const {
  uint64_t a = 0, d = 0;
  for (const FilePatch& f : files) {
    a += f.additions;
    d += f.deletions;
  }
  return {a, d};
}

std::string unquote(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  const std::string_view inner = text.substr(1, text.size() - 2);
  std::string bytes;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c != '\\' || i + 1 == inner.size()) {
      bytes.push_back(c);
      continue;
    }
    const char e = inner[++i];
    switch (e) {
      case 'a': bytes.push_back('\a'); continue;
      case 'b': bytes.push_back('\b'); continue;
      case 'f': bytes.push_back('\f'); continue;
      case 'n': bytes.push_back('\n'); continue;
      case 'r': bytes.push_back('\r'); continue;
      case 't': bytes.push_back('\t'); continue;
      case 'v': bytes.push_back('\v'); continue;
      default: break;
    }
    if (e >= '0' && e <= '7') {
      unsigned v = unsigned(e - '0');
      for (int k = 0; k < 2 && i + 1 < inner.size() && inner[i + 1] >= '0' && inner[i + 1] <= '7'; ++k) {
        v = v * 8 + unsigned(inner[++i] - '0');
      }
      bytes.push_back(char(v % 256));
      continue;
    }
    bytes.push_back(e);
  }
  return valid_utf8(bytes);
}

std::optional<std::string> header_path(std::string_view text, std::string_view prefix) {
  const std::size_t tab = text.find('\t');
  if (tab != std::string_view::npos) text = text.substr(0, tab);
  text = trim_end_ws(text);
  std::string path = unquote(text);
  if (path == "/dev/null") return std::nullopt;
  if (starts(path, prefix)) path.erase(0, prefix.size());
  return path;
}

vorn::Result<Patch, UnifiedParseError> parse_unified(std::string_view text) { return Reader().read(text); }

vorn::Result<std::deque<PatchSection>, UnifiedParseError> index_unified(std::string_view text) {
  std::deque<PatchSection> sections;
  Reader reader;
  reader.sections = &sections;
  if (auto read = reader.read(text); !read) return vorn::err(std::move(read).error());
  return sections;
}

void section_hunks(std::string_view section, const std::function<void(PatchHunk&)>& take) {
  Reader reader;
  reader.take_hunk = &take;
  (void)reader.read(section);
}

}  // namespace vorn_ext::diff
