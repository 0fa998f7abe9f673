#pragma once
// vorn_interact::components::file: browsing the file system to pick a path.
//
// FilePicker is a selection list over the entries of one directory at a
// time: typing filters them, Right (or Enter on a directory when only files
// may be picked) enters a directory, Left (or Backspace with an empty filter)
// goes up, Ctrl+T shows or hides hidden entries, and picking an entry
// finishes with its path. Directories come first, then names by their lower
// case. The focused entry's preview (file_preview.h) is read on a worker
// thread. With a jail, listing, entering and previewing stay beneath the
// start directory, and the root has no ".." entry.
//
// Paths are bytes as the system gives them: entries and picked paths keep
// their exact bytes, and every shown name or path goes through display_name
// or display_path. Paths are joined, never normalised: going up from "/srv"
// gives "/srv/..". The picker has no line-based prompt; without a terminal
// it answers its default path.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_interact/components/file_preview.h"
#include "vorn_interact/components/select.h"

namespace vorn_interact::components::file {

// What may be picked: files only, directories only, or either ("file",
// "directory", "both").
enum class FileMode : std::uint8_t { File = 0, Directory = 1, Both = 2 };

// One listed entry: its name as the system gives it (none for ".."), and
// whether it is a directory or a link to one.
struct Entry {
  std::optional<std::string> name;
  bool dir = false;
  bool operator==(const Entry&) const = default;
};

// Valid UTF-8 unchanged; otherwise "\" written as "\x5C" and each malformed
// byte as "\x" with two upper-case hexadecimal digits.
std::string display_name(std::string_view bytes);
// display_name over the bytes of a whole path.
std::string display_path(std::string_view path);

class FilePicker final : public component::Component<std::string> {
 public:
  // Browses from `start` ("." when empty) and loads it.
  FilePicker(std::string_view start, std::string_view prompt);

  // Builders; each of mode, show-hidden, extensions and jail reloads.
  FilePicker& with_mode(FileMode m) &;
  FilePicker&& with_mode(FileMode m) && { return std::move(with_mode(m)); }
  FilePicker& with_show_hidden(bool on) &;
  FilePicker&& with_show_hidden(bool on) && { return std::move(with_show_hidden(on)); }
  // Each text without its leading dots, lower-cased; empty ones dropped.
  FilePicker& with_extensions(const std::vector<std::string>& list) &;
  FilePicker&& with_extensions(const std::vector<std::string>& list) && {
    return std::move(with_extensions(list));
  }
  FilePicker& with_jail(bool on) &;
  FilePicker&& with_jail(bool on) && { return std::move(with_jail(on)); }
  FilePicker& with_height(std::size_t rows) &;
  FilePicker&& with_height(std::size_t rows) && { return std::move(with_height(rows)); }
  FilePicker& actions(item::Actions shared) &;
  FilePicker&& actions(item::Actions shared) && { return std::move(actions(std::move(shared))); }
  FilePicker& with_default_path(std::string path) &;
  FilePicker&& with_default_path(std::string path) && { return std::move(with_default_path(std::move(path))); }

  // Rereads the current directory and rebuilds the list.
  void load();
  // The path shown for an entry of the current directory, or with no name for
  // the current directory itself.
  std::string path_of(const std::optional<std::string_view>& name) const;
  // Whether `path` may be listed, entered or previewed under the jail.
  bool allowed(std::string_view path) const;
  // Enters the subdirectory `name` when allowed.
  void open(std::string_view name);
  // One component back (one ".." further above the root when not jailed);
  // nothing at the jail root. The directory left stays focused.
  void up();
  component::Flow<std::string> finish(const std::string& path);
  // Context "file": open "right", up "left", hidden "ctrl+t", with the local
  // overrides of `keymap_`.
  keymap::Keymap file_keymap() const;
  // The current directory: root joined with relative.
  std::string current() const;

  component::Flow<std::string> handle(const event::Event& e, const component::Context& context) override;
  component::View render(const component::Context& context) override;
  std::optional<component::Duration> tick() override;
  bool mouse() const override { return select.mouse_; }
  keymap::Keymap keymap() const override;
  std::optional<std::string> default_value() const override { return default_path; }

  select::Select<Entry> select;
  std::string root;
  std::vector<std::string> relative;
  std::vector<std::string> extensions;
  Theme theme = Theme::default_theme();
  keymap::Keymap keymap_{"file"};
  std::optional<std::string> jail;
  std::shared_ptr<const Jail> jail_root;
  std::optional<std::string> default_path;
  std::optional<std::string> error;
  std::shared_ptr<PreviewWake> wake = std::make_shared<PreviewWake>();
  Reader reader = &read;
  bool show_hidden = false;
  FileMode mode = FileMode::File;

 private:
  std::optional<Entry> focused_entry() const;
  void focus_name(const std::string& name);
};

}  // namespace vorn_interact::components::file
