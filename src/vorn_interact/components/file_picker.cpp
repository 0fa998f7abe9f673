/*
 * Keeps one directory's entries in a selection list and turns keys into moves through the tree.
 * The current place is `root` plus the components in `relative`; a change to either that, the
 * mode, the filters or the jail is followed by load(), which rereads the directory and replaces
 * the list's items, paths, header and note together. handle() tries the picker's own keys first
 * and passes the rest to the list, whose answer it maps to entering, going up or finishing.
 * Previews run on worker threads and report through the shared `wake`, which render() and tick()
 * use to redraw.
 */
#include "vorn_interact/components/file_picker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_interact/components/select_impl.h"
#include "vorn_interact/tty.h"

namespace vorn_interact::components::select {
// Explicit instantiation: the list's members for file entries are compiled in this translation
// unit.
template class Select<file::Entry>;
}  // namespace vorn_interact::components::select

namespace vorn_interact::components::file {

namespace {

constexpr std::size_t LISTING_LIMIT = 50000;
constexpr const char* PICKER_NOTE = "\u2192 open \u00b7 \u2190 up \u00b7 ctrl+t hidden";

// `base` joined with `name` by one "/" (none added after a trailing one).
std::string join_path(std::string_view base, std::string_view name) {
  // An empty side adds no slash, so joining onto an empty path stays relative: "" and "a" give
  // "a", "/" and "etc" give "/etc".
  if (base.empty()) return std::string(name);
  if (name.empty()) return std::string(base);
  std::string out(base);
  if (out.back() != '/') out += '/';
  out.append(name);
  return out;
}

std::string joined_relative(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out = join_path(out, part);
  return out;
}

// Whether `root` is the current directory as a path: "." with any trailing
// slashes.
bool is_dot_root(std::string_view root) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  return root == ".";
}

struct ListedEntry {
  Entry entry;
  std::string shown;
  std::string lowered;
};

}  // namespace

// Inside a malformed name the backslash itself is escaped, so a real backslash cannot be read as
// the start of an escaped byte. The bytes "caf" followed by 0xE9 come out as the text caf\xE9: the
// high half picks E, the low half 9. The result is for showing; opening a file needs the original
// bytes.
std::string display_name(std::string_view bytes) {
  if (vorn::utf8::is_valid(bytes)) return std::string(bytes);
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(bytes, i, c);
    if (n == 0) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      out += "\\x";
      out += HEX[b >> 4];
      out += HEX[b & 0xF];
      ++i;
      continue;
    }
    if (c == '\\') {
      out += "\\x5C";
    } else {
      out.append(bytes.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string display_path(std::string_view path) { return display_name(path); }

FilePicker::FilePicker(std::string_view start, std::string_view prompt)
    : select(prompt, {}), root(start.empty() ? std::string(".") : std::string(start)) {
  select.target_kind = item::TargetKind::File;
  select.fixed_height = true;
  // load() reads the mode, filters, jail and reader, which have their default values by the time
  // the constructor body runs. Builders that change one of them load again.
  load();
}

FilePicker& FilePicker::with_mode(FileMode m) & {
  mode = m;
  load();
  return *this;
}

FilePicker& FilePicker::with_show_hidden(bool on) & {
  show_hidden = on;
  load();
  return *this;
}

FilePicker& FilePicker::with_extensions(const std::vector<std::string>& list) & {
  // An empty list after this loop means no extension filter in load().
  extensions.clear();
  for (const std::string& text : list) {
    const std::size_t start = text.find_first_not_of('.');
    if (start == std::string::npos) continue;
    std::string lowered = lower_case(std::string_view(text).substr(start));
    if (!lowered.empty()) extensions.push_back(std::move(lowered));
  }
  load();
  return *this;
}

FilePicker& FilePicker::with_jail(bool on) & {
  if (on) {
    // The jail is bound to `root` as it resolves now. If that fails, open() still returns a jail,
    // one that refuses every path, so the list shows "outside the root" and does not fall back to
    // unjailed browsing.
    jail_root = Jail::open(root);
    jail = jail_root->root();
  } else {
    jail_root.reset();
    jail.reset();
  }
  load();
  return *this;
}

FilePicker& FilePicker::with_height(std::size_t rows) & {
  select.height = std::max<std::size_t>(rows, 1);
  return *this;
}

FilePicker& FilePicker::actions(item::Actions shared) & {
  select.shared_actions = std::move(shared);
  return *this;
}

FilePicker& FilePicker::with_default_path(std::string path) & {
  default_path = std::move(path);
  return *this;
}

// This is the path given to the system calls. It keeps the "./" of a dot root, which path_of()
// leaves out.
std::string FilePicker::current() const { return join_path(root, joined_relative(relative)); }

std::string FilePicker::path_of(const std::optional<std::string_view>& name) const {
  // With root "." and relative {"src"}, the name "a.c" gives "src/a.c"; with root "/srv" it gives
  // "/srv/src/a.c". Without a name, an empty relative part yields "." or the root itself.
  std::string p = joined_relative(relative);
  if (name) p = join_path(p, *name);
  if (is_dot_root(root)) return p.empty() ? std::string(".") : p;
  return join_path(root, p);
}

bool FilePicker::allowed(std::string_view path) const {
  // Without a jail there is no limit. With one, each call resolves the path on the file system
  // again, so the answer holds for that moment.
  if (!jail_root) return true;
  return jail_root->contains(path);
}

void FilePicker::load() {
  error.reset();
  const std::string dir = current();
  std::vector<ListedEntry> kept;
  int fd = -1;
  if (!jail_root) {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) error = "cannot read: " + tty::IoError::from_errno(errno).message;
  } else {
    std::string resolved;
    // The resolved path is kept because open_beneath() follows no links and so needs a path with
    // the links already worked out.
    if (!jail_root->contains(dir, &resolved)) {
      error = "outside the root";
    } else {
      fd = jail_root->open_beneath(resolved, O_RDONLY | O_DIRECTORY);
      if (fd < 0) {
        // These two codes mean that the walk met a link or left the root after the check above, so
        // they are reported as a boundary and not as a read error.
        error = (fd == -ELOOP || fd == -EXDEV) ? std::string("outside the root")
                                               : "cannot read: " + tty::IoError::from_errno(-fd).message;
        fd = -1;
      }
    }
  }
  if (fd >= 0) {
    // From here the stream owns the descriptor and closedir() closes it; `fd` is closed by hand
    // only when fdopendir() fails.
    DIR* handle = ::fdopendir(fd);
    if (handle == nullptr) {
      error = "cannot read: " + tty::IoError::from_errno(errno).message;
      ::close(fd);
    } else {
      // Lookups go through the open directory, so they concern the directory being listed even if
      // its path is renamed meanwhile.
      const int at = ::dirfd(handle);
      for (;;) {
        // readdir() returns null both at the end and on failure; a cleared errno tells the two
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(handle);
        if (entry == nullptr) {
          // A failed read of the directory would fail again at the same
          // place: keep what was read and say why the rest is missing.
          if (errno != 0) error = "cannot read: " + tty::IoError::from_errno(errno).message;
          break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        // Counts kept entries, so hidden or filtered ones do not use up the limit. Exactly 50000
        // kept entries with nothing after them show no note.
        if (kept.size() >= LISTING_LIMIT) {
          error = "first " + std::to_string(LISTING_LIMIT) + " entries";
          break;
        }
        if (!show_hidden && !name.empty() && name.front() == '.') continue;
        unsigned char type = entry->d_type;
        // Some file systems report no type. The entry is then examined without following links,
        // and whatever is neither directory nor link counts as a file.
        if (type == DT_UNKNOWN) {
          struct stat info {};
          if (::fstatat(at, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
        bool is_dir = type == DT_DIR;
        if (type == DT_LNK) {
          // Under a jail, a link that resolves outside the root, or does not resolve, is left out.
          // Without a jail a broken link stays and is listed as a file.
          if (!allowed(join_path(dir, name))) continue;
          struct stat info {};
          is_dir = ::fstatat(at, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        // Directories skip the mode and extension filters, so they can still be entered on the way
        // to a match.
        if (!is_dir) {
          if (mode == FileMode::Directory) continue;
          if (!extensions.empty()) {
            const std::string lowered = lower_case(name);
            bool match = false;
            for (const std::string& e : extensions) {
              // The name must end in a dot plus the extension and have something before that dot.
              // "report.pdf" has 10 characters, so for "pdf" the dot is expected at 10 - 3 - 1 = 6
              // and found; ".pdf" has 4, which is not more than 3 + 1, and fails.
              if (lowered.size() > e.size() + 1 && lowered.compare(lowered.size() - e.size(), e.size(), e) == 0 &&
                  lowered[lowered.size() - e.size() - 1] == '.') {
                match = true;
                break;
              }
            }
            if (!match) continue;
          }
        }
        ListedEntry listed;
        listed.entry = Entry{std::string(name), is_dir};
        listed.shown = display_name(name);
        // Worked out once per entry so that the sort does not fold names again at each comparison.
        listed.lowered = lower_case(listed.shown);
        kept.push_back(std::move(listed));
      }
      ::closedir(handle);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const ListedEntry& a, const ListedEntry& b) {
    if (a.entry.dir != b.entry.dir) return a.entry.dir;
    if (a.lowered != b.lowered) return a.lowered < b.lowered;
    return a.shown < b.shown;
  });

  select::Select<Entry>::Items items;
  std::vector<std::string> paths;
  items.reserve(kept.size() + 1);
  paths.reserve(kept.size() + 1);
  // At the jail root there is no ".." row; elsewhere it is row 0 and shifts the entries by one.
  const bool parent = !jail || !relative.empty();
  if (parent) {
    item::Item<Entry> up_item;
    up_item.value = Entry{std::nullopt, true};
    up_item.label = "..";
    items.push_back(std::move(up_item));
    paths.push_back(display_path(path_of(std::string_view(".."))));
  }
  for (ListedEntry& listed : kept) {
    const std::string& name = *listed.entry.name;
    paths.push_back(display_path(path_of(std::string_view(name))));
    item::Item<Entry> entry;
    entry.label = listed.entry.dir ? listed.shown + "/" : listed.shown;
    entry.preview = item::Preview{std::shared_ptr<const vorn::Renderable>(
        std::make_shared<FilePreview>(join_path(dir, name), jail_root, reader, wake))};
    // Moved last, because `name` refers to the string inside this entry and the path and preview
    // above still need it.
    entry.value = std::move(listed.entry);
    items.push_back(std::move(entry));
  }
  const std::size_t count = items.size();
  select.replace_items(std::move(items));
  // `paths` runs parallel to the items, one per row and in the same order, ".." included.
  select.paths = std::move(paths);
  // Starts on the first real entry, so that Enter does not go straight back up.
  if (parent && count >= 2) select.focus_item(1);
  select.header = vorn::Line{vorn::Segment(display_path(path_of(std::nullopt)), theme.muted_style)};
  std::string note = PICKER_NOTE;
  if (error) note += " \u00b7 " + *error;
  select.footer_note = std::move(note);
}

void FilePicker::open(std::string_view name) {
  // Checked before `relative` changes, so a refused directory leaves the picker where it was.
  if (!allowed(join_path(current(), name))) return;
  relative.emplace_back(name);
  load();
}

void FilePicker::up() {
  if (jail && relative.empty()) return;
  std::optional<std::string> left;
  // A named component can be removed, and its row is focused afterwards. With nothing left to
  // remove, ".." is added: above "/srv" the relative part grows from {} to {".."} to {"..", ".."}.
  if (!relative.empty() && relative.back() != ".." && relative.back() != ".") {
    left = relative.back();
    relative.pop_back();
  } else {
    relative.emplace_back("..");
  }
  load();
  if (left) focus_name(*left);
}

void FilePicker::focus_name(const std::string& name) {
  for (std::size_t i = 0; i < select.items.size(); ++i) {
    // The ".." row has no name and so does not match. If the name is gone, the focus set by load()
    // stays.
    if (select.items[i].value.name == name) {
      select.focus_item(i);
      return;
    }
  }
}

component::Flow<std::string> FilePicker::finish(const std::string& path) {
  // The answer shown is escaped for display, while the returned path keeps its exact bytes.
  select.answer = Answered{display_path(path)};
  return component::Done<std::string>{path};
}

keymap::Keymap FilePicker::file_keymap() const {
  using keymap::keys;
  keymap::Keymap map("file");
  map.bind("open", keys("right"), "open the directory")
      .bind("up", keys("left"), "go up (Backspace with no filter)")
      .bind("hidden", keys("ctrl+t"), "show or hide hidden files");
  map.extend(keymap_);
  return map;
}

keymap::Keymap FilePicker::keymap() const {
  keymap::Keymap map = file_keymap();
  map.extend(select.visible_keymap());
  return map;
}

std::optional<Entry> FilePicker::focused_entry() const {
  const auto index = select.focused();
  if (!index || *index >= select.items.size()) return std::nullopt;
  // Returns a copy, since load() replaces the items while handle() still uses the entry.
  return select.items[*index].value;
}

component::Flow<std::string> FilePicker::handle(const event::Event& e, const component::Context& context) {
  // While the list's menu is open, keys skip the picker's bindings and go to the list.
  if (const auto* key = std::get_if<event::Key>(&e); key != nullptr && !select.menu) {
    const std::optional<Entry> focused = focused_entry();
    const keymap::Keymap files = file_keymap();
    std::optional<std::string> action;
    if (const auto found = files.find(*key)) {
      // The picker's bindings win over the list's. The list's "delete" key means up only while the
      // filter is empty; otherwise it still edits the filter.
      action = files.declared()[*found].action;
    } else if (select.filter.query.empty() && select.keymap_.action(*key) == std::optional<std::string>("delete")) {
      action = "up";
    }
    if (action == "open") {
      if (focused && focused->name && focused->dir) {
        open(*focused->name);
      } else if (focused && !focused->name) {
        up();
      }
      // The key is consumed even on a file, where it does nothing, so it does not reach the list.
      return component::Continue{};
    }
    if (action == "up") {
      up();
      return component::Continue{};
    }
    if (action == "hidden") {
      show_hidden = !show_hidden;
      load();
      // Reloading resets the focus. It returns to the same name, unless that entry has just become
      // hidden.
      if (focused && focused->name) focus_name(*focused->name);
      return component::Continue{};
    }
  }
  select::Picked picked = select.event(e, context.width, context.height);
  if (!picked) return component::Continue{};
  if (auto* done = std::get_if<component::Done<select::Indices>>(&*picked)) {
    if (done->value.empty() || done->value.front() >= select.items.size()) return component::Continue{};
    // A copy, because open() and up() below rebuild the items this came from.
    const Entry entry = select.items[done->value.front()].value;
    const std::optional<std::string_view> name =
        entry.name ? std::optional<std::string_view>(*entry.name) : std::optional<std::string_view>("..");
    // An action chosen for the entry finishes with its path whatever the mode, and for ".." too,
    // which would otherwise go up.
    if (select.chosen_action) return finish(path_of(name));
    // Several branches below keep browsing, so the answer goes back to pending; finish() sets it
    // again.
    select.answer = Pending{};
    if (!entry.name) {
      up();
      return component::Continue{};
    }
    if (entry.dir) {
      if (mode == FileMode::File) {
        open(*entry.name);
        return component::Continue{};
      }
      return finish(path_of(name));
    }
    if (mode == FileMode::Directory) return component::Continue{};
    return finish(path_of(name));
  }
  if (std::holds_alternative<component::Cancel>(*picked)) return component::Cancel{};
  if (std::holds_alternative<component::Ignored>(*picked)) return component::Ignored{};
  return component::Continue{};
}

component::View FilePicker::render(const component::Context& context) {
  // Cleared before drawing, so a worker that finishes during the draw sets it again and gets
  // another one.
  wake->ready.exchange(false);
  return select.render_view(context);
}

std::optional<component::Duration> FilePicker::tick() {
  // Asks for a tick every 250 ms while a read is running or its result has not been drawn. The
  // worker sets `ready` before it lowers `pending`, so checking in this order leaves no gap
  // between the two.
  if (wake->pending.load() > 0 || wake->ready.load()) return std::chrono::milliseconds(250);
  return std::nullopt;
}

}  // namespace vorn_interact::components::file
