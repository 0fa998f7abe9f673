#include "vorn_cli/interactive_body.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>
#include <unordered_map>

#include "vorn/ansi.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/text_render.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/args.h"
#include "vorn_cli/command_preview.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/line_feed.h"
#include "vorn_cli/micro/drawing.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/decorate.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/run_theme.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/explorer.h"
#include "vorn_ext/data/format.h"
#include "vorn_ext/data/parse.h"
#include "vorn_ext/sanitize.h"
#include "vorn_interact/components/asset_picker.h"
#include "vorn_interact/components/color_picker.h"
#include "vorn_interact/components/confirm.h"
#include "vorn_interact/components/data_explorer.h"
#include "vorn_interact/components/file_picker.h"
#include "vorn_interact/components/input.h"
#include "vorn_interact/components/pager.h"
#include "vorn_interact/components/select.h"
#include "vorn_interact/components/text_area.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/fuzzy.h"
#include "vorn_interact/kit.h"
#include "vorn_micro/registry.h"
#include "vorn_micro/render.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn_cli::interactive {

namespace {

namespace el = vorn_interact::event_loop;
namespace policy = vorn_interact::policy;
namespace comp = vorn_interact::components;
using Lines = std::vector<std::string>;

enum class Output { Stderr, Pager };

// The run settings every prompt command builds the same way.
el::RunOptions run_options(const Args& a, el::Fallback fallback, Output output = Output::Stderr) {
  el::RunOptions o;
  o.loop = el::LoopOptions::defaults();
  if (a.no_color) o.loop.no_color = true;
  const bool pager = output == Output::Pager;
  o.session.to_stderr = !pager;
  o.session.alternate_screen = pager;
  o.session.mouse = pager;
  o.session.paste = !pager;
  o.tty_keys = true;
  o.interactive = policy::Interactive::Auto;
  o.fallback = fallback;
  // SIGINT from outside ends the session as the Ctrl+C key does, the
  // terminal given back first.
  o.halt = [] { return vorn::interrupt::requested(); };
  return o;
}

// Why a terminal session is refused with these settings; none when allowed.
std::optional<policy::Reason> refused(const el::RunOptions& o) {
  const policy::Policy p{o.tty_keys, o.interactive};
  return p.detect_for(o.session.to_stderr);
}

// An interactive outcome as output and a run result.
template <typename T, typename ToLines>
RunResult finish(vorn::Result<el::Outcome<T>, el::Error> result, ToLines to_lines) {
  if (!result) return RunResult::input(result.error().text());
  el::Outcome<T>& outcome = *result;
  if (outcome.kind == el::Outcome<T>::Kind::Cancelled) return RunResult::status(1);
  if (outcome.kind == el::Outcome<T>::Kind::Interrupted) return RunResult::status(130);
  const Lines lines = to_lines(std::move(*outcome.value));
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  if (text.empty()) return RunResult::status(0);
  if (std::optional<RunResult> failure = write_stdout(text)) return *failure;
  return RunResult::status(0);
}

Lines one(std::string s) { return Lines{std::move(s)}; }

// ---- choose and filter

// The list over standard input read as it arrives: the first screen as soon
// as the first lines are in, more lines taken in as the list runs.
RunResult streamed_list_body(const Args& a, el::RunOptions options) {
  const bool filter = a.name == "filter";
  LineFeed feed(!filter);
  vorn_interact::channel::Receiver<LineFeed::Batch> incoming = feed.start(0);
  // A read failure ends the session as it comes: the list would otherwise
  // go on offering part of the input as if it were all.
  // A failure is reported in place of any answer (nothing is printed).
  options.halt = [&feed] { return vorn::interrupt::requested() || feed.failed(); };
  comp::select::LineStore first;
  for (bool waiting = true; waiting;) {
    if (vorn::interrupt::requested()) return RunResult::status(130);
    auto received = incoming.receive_for(std::chrono::milliseconds(100));
    if (received.index() == 0) {
      first = std::move(std::get<0>(received));
      waiting = false;
    } else if (received.index() == 2) {
      waiting = false;
    }
  }
  // A Ctrl+C that came with the input's end (the producer in the same
  // process group ends with it) wins over the empty input it leaves.
  if (vorn::interrupt::requested()) {
    feed.stop();
    return RunResult::status(130);
  }
  if (first.size() == 0) {
    feed.stop();
    if (std::optional<std::string> failure = feed.failure()) return RunResult::input(*failure);
    return RunResult::usage("no items to choose from");
  }
  const std::string title = a.header ? *a.header : filter ? "Filter" : "Choose";
  auto configure = [&](comp::select::Select<std::size_t>& list) {
    list.incoming_lines = std::move(incoming);
    list.mouse_ = a.mouse;
    if (a.height) list.height = static_cast<std::size_t>(*a.height);
    if (a.value) list.query(*a.value);
  };
  if (a.multi) {
    comp::select::MultiSelect<std::size_t> list(title, std::move(first));
    configure(list.select);
    auto result = el::run_drawing(list, options);
    // Reading ends with the list; a producer still writing sees its pipe closed.
    list.select.incoming_lines.reset();
    feed.stop();
    if (std::optional<std::string> failure = feed.failure()) return RunResult::input(*failure);
    return finish(std::move(result), [&](const std::vector<std::size_t>& picked) {
      Lines out;
      out.reserve(picked.size());
      for (std::size_t i : picked) out.emplace_back(feed.original(i, list.select.label_at(i)));
      return out;
    });
  }
  comp::select::Select<std::size_t> list(title, std::move(first));
  configure(list);
  auto result = el::run_drawing(list, options);
  list.incoming_lines.reset();
  feed.stop();
  if (std::optional<std::string> failure = feed.failure()) return RunResult::input(*failure);
  return finish(std::move(result), [&](std::size_t i) { return one(std::string(feed.original(i, list.label_at(i)))); });
}

constexpr std::size_t READ_CHUNK = std::size_t{4} << 20;

// Reads standard input to its end in lines (LineSplitter's): `line` gets
// each line, and `read` is called after each read. Fails with "could not read
// standard input: {}".
template <typename Line, typename Read>
std::optional<RunResult> read_lines(Line line, Read read) {
  std::vector<char> buffer(READ_CHUNK);
  LineSplitter splitter;
  for (;;) {
    vorn_cli::interrupt::await_input(0);
    const ssize_t got = ::read(0, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return RunResult::input(fmt::format("could not read standard input: {}", os_error(errno)));
    }
    if (got == 0) break;
    splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), line);
    read();
  }
  splitter.finish(line);
  return std::nullopt;
}

// `vorn filter` without a terminal over standard input: the lines ranked as
// they are read and only the matching ones kept (every line for a blank
// query), then printed in rank order once the input has ended, so that a read
// failure prints nothing.
RunResult filter_stdin(std::string_view query) {
  namespace fuzzy = vorn_interact::fuzzy;
  const bool keep_all = fuzzy::blank(query);
  std::size_t lines = 0;
  // The lines kept, in input order, and for a query their rank keys, each
  // key's index the position of its line here.
  comp::select::LineStore kept;
  std::vector<fuzzy::Key> keys;
  // Complete lines read since the last ranking; ranked together.
  comp::select::LineStore batch;
  std::size_t batch_bytes = 0;
  std::vector<std::string_view> views;
  auto take = [&] {
    const std::size_t n = batch.size();
    if (n == 0) return;
    if (keep_all) {
      kept.append(std::move(batch));
    } else {
      views.clear();
      views.reserve(n);
      for (std::size_t i = 0; i < n; ++i) views.push_back(batch[i]);
      std::vector<fuzzy::Key> found = fuzzy::rank_keys(query, views);
      std::sort(found.begin(), found.end(), [](const fuzzy::Key& x, const fuzzy::Key& y) { return x.index < y.index; });
      for (fuzzy::Key key : found) {
        const std::string_view line = views[key.index];
        key.index = kept.size();
        kept.push_back(line);
        keys.push_back(key);
      }
    }
    lines += n;
    batch = comp::select::LineStore();
    batch_bytes = 0;
  };
  std::optional<RunResult> failed = read_lines(
      [&](std::string_view line) {
        batch.push_back(line);
        batch_bytes += line.size();
      },
      // Ranked a few MB at a time, however little one read of a pipe brings.
      [&] {
        if (batch_bytes >= READ_CHUNK) take();
      });
  if (failed) return *failed;
  take();
  if (lines == 0) return RunResult::usage("no items to choose from");
  // The keys of every batch in one order: the ranking of all the lines (a
  // key's index grows with its line's, so ties still go to the earlier).
  if (!keep_all) std::sort(keys.begin(), keys.end(), fuzzy::before);
  // Written in pieces: the answer is never held twice.
  std::string out;
  auto flush = [&]() -> std::optional<RunResult> {
    if (out.empty()) return std::nullopt;
    std::optional<WriteError> failure = write_stdout_checked(out);
    out.clear();
    if (!failure) return std::nullopt;
    if (failure->broken_pipe()) return RunResult::status(0);
    return RunResult::input(fmt::format("could not write the answer: {}", failure->text));
  };
  const std::size_t count = keep_all ? kept.size() : keys.size();
  for (std::size_t k = 0; k < count; ++k) {
    out += kept[keep_all ? k : keys[k].index];
    out += '\n';
    if (out.size() >= READ_CHUNK)
      if (std::optional<RunResult> ended = flush()) return *ended;
  }
  if (std::optional<RunResult> ended = flush()) return *ended;
  return RunResult::status(0);
}

RunResult list_body(const Args& a) {
  const bool filter = a.name == "filter";
  // The items: the arguments, or the lines of standard input, held in their
  // shown form, with the text as read of each line shown otherwise.
  std::vector<std::string_view> texts;
  comp::select::LineStore read;
  std::unordered_map<std::size_t, std::string> originals;
  bool from_stdin = false;
  if (!a.positionals.empty() && !(a.positionals.size() == 1 && a.positionals[0] == "-")) {
    texts.assign(a.positionals.begin(), a.positionals.end());
  } else {
    if (::isatty(0)) return RunResult::usage(fmt::format("`vorn {}` needs ITEMs, or lines on standard input", a.name));
    // Standard input closed: the first file opened here (the reader's wake
    // pipe) would take its number and the read would wait on it for ever.
    if (::fcntl(0, F_GETFD) < 0 && errno == EBADF)
      return RunResult::input(fmt::format("could not read standard input: {}", os_error(EBADF)));
    // On a terminal the list starts with the first lines and takes in the
    // rest as it comes. Without one every line is needed first (to rank them
    // all, or for the answer without a terminal); a preview needs an item
    // each, and a preselected value the whole list to find its line in.
    const el::RunOptions streamed = run_options(a, el::Fallback::Default);
    const bool terminal = !refused(streamed);
    if (!a.preview && a.selected.empty() && terminal) return streamed_list_body(a, streamed);
    if (filter && !terminal) return filter_stdin(a.value.value_or(""));
    // Lines of any number and length, as much as memory holds, kept once.
    std::optional<RunResult> failed = read_lines(
        [&](std::string_view line) {
          const std::size_t index = read.size();
          if (add_item(line, !filter, read) == Added::Shown) originals.emplace(index, std::string(line));
        },
        [] {});
    if (failed) return *failed;
    from_stdin = true;
  }
  const std::size_t count = from_stdin ? read.size() : texts.size();
  // Item `i` as read, whose shown form is `shown`.
  auto as_read = [&](std::size_t i, std::string_view shown) -> std::string_view {
    if (!from_stdin) return texts[i];
    const auto found = originals.find(i);
    return found == originals.end() ? shown : std::string_view(found->second);
  };
  auto text_at = [&](std::size_t i) { return as_read(i, from_stdin ? read[i] : std::string_view()); };
  if (count == 0) return RunResult::usage("no items to choose from");

  const el::RunOptions options = run_options(a, from_stdin ? el::Fallback::Default : el::Fallback::Prompt);
  const std::optional<policy::Reason> reason = refused(options);
  // Items from arguments (standard input was ranked as it was read, above).
  if (filter && reason) {
    const vorn_interact::fuzzy::Ranked ranked =
        vorn_interact::fuzzy::rank(a.value.value_or(""), std::span<const std::string_view>(texts));
    std::size_t size = 0;
    for (const auto& hit : ranked) size += texts[hit.first].size() + 1;
    std::string out;
    out.reserve(size);
    for (const auto& hit : ranked) {
      out += texts[hit.first];
      out += '\n';
    }
    if (out.empty()) return RunResult::status(0);
    if (std::optional<RunResult> failure = write_stdout(out)) return *failure;
    return RunResult::status(0);
  }

  const std::string title = a.header ? *a.header : filter ? "Filter" : "Choose";
  // Each item's value is its line's index: the line itself is printed from
  // the items as read (or from the block, below). Lines without a preview are
  // held in one block of shown labels (no Item per line); a preview needs an
  // Item each.
  comp::select::Select<std::size_t>::Items items;
  comp::select::LineStore lines;
  // Whether every argument is shown as read (found as the block is made).
  bool shown_as_read = true;
  comp::select::Indices marked;
  for (const std::string& s : a.selected)
    for (std::size_t i = 0; i < count; ++i)
      if (text_at(i) == s) {
        marked.push_back(i);
        break;
      }
  if (a.preview) {
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view t = text_at(i);
      vorn_interact::item::Item<std::size_t> item;
      item.value = i;
      item.label = vorn_ext::sanitize::sanitize_terminal_and_bidi_controls(t);
      item.preview = vorn_interact::item::Preview{std::make_shared<CommandPreview>(*a.preview, std::string(t))};
      items.push_back(std::move(item));
    }
  } else if (from_stdin) {
    // The shown lines are the labels: the block itself goes to the list.
    lines = std::move(read);
    read = comp::select::LineStore();
  } else {
    lines.ends.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      if (add_item(texts[i], false, lines) == Added::Shown) shown_as_read = false;
  }
  // Without a preview the block holds the lines to print (those of standard
  // input shown otherwise are kept aside); arguments shown otherwise are
  // printed from the arguments.
  const bool print_from_block = !a.preview && !from_stdin && shown_as_read;
  if (print_from_block) std::vector<std::string_view>().swap(texts);
  // The answer of item `i`, labelled `label` in the list.
  auto answer = [&](std::size_t i, std::string_view label) -> std::string_view {
    if (from_stdin) return a.preview ? text_at(i) : as_read(i, label);
    return print_from_block ? label : texts[i];
  };
  auto configure = [&](comp::select::Select<std::size_t>& list) {
    list.mouse_ = a.mouse;
    if (a.preview) list.tick_every = std::chrono::milliseconds(100);
    if (a.height) list.height = static_cast<std::size_t>(*a.height);
    if (a.value) list.query(*a.value);
  };

  if (a.multi) {
    if (marked.empty() && from_stdin && reason) return RunResult::input(policy::NotInteractive::no_default(*reason).text());
    auto list = a.preview ? comp::select::MultiSelect<std::size_t>(title, std::move(items))
                          : comp::select::MultiSelect<std::size_t>(title, std::move(lines));
    list.marked(marked);
    configure(list.select);
    return finish(el::run_drawing(list, options), [&](const std::vector<std::size_t>& picked) {
      Lines out;
      out.reserve(picked.size());
      for (std::size_t i : picked) out.emplace_back(answer(i, list.select.label_at(i)));
      return out;
    });
  }
  auto list = a.preview ? comp::select::Select<std::size_t>(title, std::move(items))
                        : comp::select::Select<std::size_t>(title, std::move(lines));
  if (!marked.empty()) list.with_default(marked.front());
  configure(list);
  return finish(el::run_drawing(list, options), [&](std::size_t i) {
    return one(std::string(answer(i, list.label_at(i))));
  });
}

// ---- input, write, confirm

RunResult input_body(const Args& a) {
  comp::input::Input input(a.prompt ? *a.prompt : "Input");
  if (a.value) input.value(*a.value);
  if (a.placeholder) input.with_placeholder(*a.placeholder);
  if (a.default_) input.with_default(*a.default_);
  if (a.password) input.with_mask(U'\u2022');
  if (a.required)
    input.validate([](const std::string& answer) -> std::optional<std::string> {
      if (!blank(answer)) return std::nullopt;
      return std::string("an answer is required");
    });
  return finish(el::run_drawing(input, run_options(a, el::Fallback::Prompt)), one);
}

RunResult write_body(const Args& a) {
  const el::RunOptions options = run_options(a, el::Fallback::Prompt);
  std::optional<std::string> initial = a.value;
  if (!::isatty(0)) {
    auto read = read_stdin();
    if (!read) return std::move(read).error();
    std::string text = std::move(*read);
    const bool empty_input = text.empty();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
      text.resize(text.size() - 2);
    } else if (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    if (refused(options)) {
      std::string answer = empty_input && a.value ? *a.value : std::move(text);
      if (a.char_limit) answer = comp::textarea::truncate(answer, static_cast<std::size_t>(*a.char_limit));
      answer += '\n';
      if (std::optional<RunResult> failure = write_stdout(answer)) return *failure;
      return RunResult::status(0);
    }
    if (!a.value) initial = std::move(text);
  }
  comp::textarea::TextArea area(a.header ? *a.header : "Write");
  if (a.char_limit) area.with_char_limit(static_cast<std::size_t>(*a.char_limit));
  area.with_height(a.height ? static_cast<std::size_t>(*a.height) : 5);
  if (a.placeholder) area.with_placeholder(*a.placeholder);
  area.with_line_numbers(a.show_line_numbers);
  if (initial) area.value(*initial);
  return finish(el::run_drawing(area, options), one);
}

RunResult confirm_body(const Args& a) {
  comp::confirm::Confirm dialog(a.positionals.empty() ? std::string("Are you sure?") : a.positionals.front());
  dialog.with_choices({comp::confirm::Choice{"yes", a.affirmative.value_or("Yes"), U'y'},
                       comp::confirm::Choice{"no", a.negative.value_or("No"), U'n'}});
  dialog.mouse_ = a.mouse;
  if (a.default_) dialog.with_default(*a.default_);
  auto result = el::run_drawing(dialog, run_options(a, el::Fallback::Prompt));
  if (!result) return RunResult::input(result.error().text());
  switch (result->kind) {
    case el::Outcome<std::string>::Kind::Done: return RunResult::status(*result->value == "yes" ? 0 : 1);
    case el::Outcome<std::string>::Kind::Cancelled: return RunResult::status(1);
    case el::Outcome<std::string>::Kind::Interrupted: return RunResult::status(130);
  }
  return RunResult::status(1);
}

// ---- file, color, asset

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

RunResult file_body(const Args& a) {
  std::string root = ".";
  if (!a.positionals.empty()) {
    root = fs_path(a.positionals.front());
    if (!is_directory(root))
      return RunResult::input(fmt::format("{} is not a directory", controls::shown(text_arg(a.positionals.front()))));
  }
  const vorn_ext::registry::ExtensionRegistry registry = plugin_registry(MermaidBackend::Off);
  comp::file::FilePicker picker(root, a.header ? *a.header : "File");
  picker.with_mode(a.directory ? (a.file ? comp::file::FileMode::Both : comp::file::FileMode::Directory)
                               : comp::file::FileMode::File);
  picker.with_show_hidden(a.all);
  picker.with_extensions(a.extensions);
  picker.load();
  picker.actions(vorn_interact::item::Actions::from_registry(registry));
  picker.select.mouse_ = a.mouse;
  if (!a.selected.empty()) picker.with_default_path(fs_path(a.selected.front()));
  if (a.height) picker.with_height(static_cast<std::size_t>(*a.height));
  if (a.value) picker.select.query(*a.value);

  auto result = el::run_drawing(picker, run_options(a, el::Fallback::Default));
  if (!result) return RunResult::input(result.error().text());
  if (result->kind == el::Outcome<std::string>::Kind::Cancelled) return RunResult::status(1);
  if (result->kind == el::Outcome<std::string>::Kind::Interrupted) return RunResult::status(130);
  const std::string& path = *result->value;
  std::string text = path + "\n";
  if (const std::optional<std::string>& action = picker.select.chosen_action) {
    const std::string shown = comp::file::display_path(path);
    for (const vorn_ext::registry::ActionEntry& entry : registry.actions()) {
      if (entry.name != *action) continue;
      vorn::Result<vorn::Unit, std::string> ran = entry.action->run("file", shown);
      if (!ran) return RunResult::input(std::move(ran).error());
      break;
    }
    text = fmt::format("{}\t{}\n", *action, shown);
  }
  if (std::optional<RunResult> failure = write_stdout(text)) return *failure;
  return RunResult::status(0);
}

RunResult color_body(const Args& a) {
  comp::color::ColorPicker picker(a.header ? *a.header : "Colour");
  picker.with_format(comp::color::format_named(a.format.value_or("hex")).value_or(comp::color::Format::Hex));
  picker.with_mouse(a.mouse);
  if (a.default_) picker.with_default(*a.default_);
  if (a.value) picker.value(*a.value);
  if (a.height) picker.with_height(static_cast<std::size_t>(*a.height));
  return finish(el::run_drawing(picker, run_options(a, el::Fallback::Prompt)), one);
}

RunResult asset_body(const Args& a) {
  const std::string kind_word = a.kind.value_or("emoji");
  using Kind = comp::asset::AssetPickerKind;
  const Kind kind = kind_word == "box" ? Kind::Box : kind_word == "spinner" ? Kind::Spinner
                    : kind_word == "micro" ? Kind::Micro : Kind::Emoji;
  const char* titles[] = {"Emoji", "Box style", "Spinner", "Micro asset"};
  const std::string title = a.header ? *a.header : titles[static_cast<int>(kind)];
  // Micro assets come from the layered registry (the project's only with
  // --micro-project) and are drawn while the picker runs.
  micro::SharedRegistry registry;
  std::optional<comp::asset::AssetPicker> made;
  if (kind == Kind::Micro) {
    registry = micro::registry(a.micro_project);
    made.emplace(comp::asset::AssetPicker::micro(title, *registry));
  } else {
    made.emplace(comp::asset::AssetPicker::create(title, kind));
  }
  comp::asset::AssetPicker& picker = *made;
  picker.select.mouse_ = a.mouse;
  if (!a.selected.empty()) {
    std::string_view bare = a.selected.front();
    while (!bare.empty() && bare.front() == ':') bare.remove_prefix(1);
    while (!bare.empty() && bare.back() == ':') bare.remove_suffix(1);
    bool found = false;
    for (const auto& item : picker.select.items) found = found || item.label == bare;
    if (!found)
      return RunResult::usage(fmt::format("--selected: {} is not a{} {} name", interactive::quoted(a.selected.front()),
                                          kind_word == "emoji" ? "n" : "", kind_word));
    picker.with_default(a.selected.front());
  }
  if (a.height) picker.with_height(static_cast<std::size_t>(*a.height));
  if (a.value) picker.query(*a.value);
  const el::RunOptions options = run_options(a, el::Fallback::Prompt);
  // The drawer is made once the words are checked: it may ask the terminal
  // for its cell size.
  if (registry) return finish(micro::run_drawn(std::move(picker), options, micro::picker_graphics(registry)), one);
  return finish(el::run_drawing(picker, options), one);
}

// ---- pager and explore

// Opens a FILE word read-only; the input failure "could not read {}: {}".
vorn::Result<int, RunResult> open_word(const std::string& word) {
  const std::string path = fs_path(word);
  const int fd = open_for_reading(path);
  if (fd < 0)
    return vorn::err(RunResult::input(fmt::format("could not read {}: {}", controls::name(text_arg(word)), os_error(errno))));
  return fd;
}

// Copies `fd` to standard output unchanged.
std::optional<RunResult> copy_out(int fd) {
  char buffer[65536];
  for (;;) {
    vorn_cli::interrupt::await_input(fd);
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return RunResult::input(fmt::format("could not copy the content: {}", os_error(errno)));
    }
    if (n == 0) return std::nullopt;
    if (std::optional<WriteError> failure = write_stdout_checked(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      if (failure->broken_pipe()) return std::nullopt;
      return RunResult::input(fmt::format("could not copy the content: {}", failure->text));
    }
  }
}

RunResult pager_body(const Args& a) {
  const bool from_stdin = a.positionals.empty() || a.positionals.front() == "-";
  if (from_stdin && ::isatty(0)) return RunResult::usage("`vorn pager` needs a FILE, or text on standard input");
  const el::RunOptions options = run_options(a, el::Fallback::Prompt, Output::Pager);
  if (refused(options)) {
    if (from_stdin) {
      if (std::optional<RunResult> failure = copy_out(0)) return *failure;
      return RunResult::status(0);
    }
    auto fd = open_word(a.positionals.front());
    if (!fd) return std::move(fd).error();
    std::optional<RunResult> failure = copy_out(*fd);
    ::close(*fd);
    return failure ? *failure : RunResult::status(0);
  }
  // Read as it is paged, from a file or a stream of any size. Escapes are
  // read as from_ansi reads them (colours and links kept, other sequences
  // dropped), and overstrikes as bold and underline (a manual page); any
  // other control is shown inert.
  comp::pager::AnsiLines::Shown shown = [](std::string_view line) {
    return controls::keep_escapes(controls::overstrikes_as_styles(line));
  };
  std::shared_ptr<comp::pager::AnsiLines> lines;
  if (from_stdin) {
    lines = std::make_shared<comp::pager::AnsiLines>(comp::pager::AnsiLines::stream(0, std::move(shown)));
  } else {
    auto fd = open_word(a.positionals.front());
    if (!fd) return std::move(fd).error();
    struct stat info {};
    const bool regular = ::fstat(*fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular && S_ISDIR(info.st_mode)) {
      ::close(*fd);
      return RunResult::input(fmt::format("could not read {}: {}", controls::name(text_arg(a.positionals.front())),
                                          os_error(EISDIR)));
    }
    lines = std::make_shared<comp::pager::AnsiLines>(regular ? comp::pager::AnsiLines::file(*fd, std::move(shown))
                                                             : comp::pager::AnsiLines::stream(*fd, std::move(shown)));
  }
  comp::pager::Pager pager(std::move(lines));
  if (a.search) {
    pager.with_query(*a.search);
    pager.find();
  }
  auto result = el::run_drawing(pager, options);
  if (!result) return RunResult::input(result.error().text());
  return RunResult::status(result->kind == el::Outcome<vorn::Unit>::Kind::Interrupted ? 130 : 0);
}

// Every value of the document counted, stopping once past `limit`.
bool more_nodes_than(const vorn_ext::data::Node& root, std::size_t limit) {
  std::vector<const vorn_ext::data::Node*> stack{&root};
  std::size_t count = 0;
  while (!stack.empty()) {
    const vorn_ext::data::Node* node = stack.back();
    stack.pop_back();
    if (++count > limit) return true;
    if (const auto* seq = node->value.as_seq())
      for (const auto& child : *seq) stack.push_back(&child);
    else if (const auto* map = node->value.as_map())
      for (const auto& entry : *map) stack.push_back(&entry.second);
  }
  return false;
}

constexpr std::size_t NODE_LIMIT = 1'000'000;

// The status asset of a node: "status/info" for null, "status/success" for
// true, "status/error" for false; none for any other node.
std::optional<std::string_view> status_icon(vorn_ext::data::Value::Kind kind, std::optional<bool> boolean) {
  if (boolean) return *boolean ? "status/success" : "status/error";
  if (kind == vorn_ext::data::Value::Kind::Null) return "status/info";
  return std::nullopt;
}

// Every boolean and null row of the explorer led by its status asset's
// placeholder. The explorer's icon texts carry the fallback; the rows then
// take the placeholders themselves, whose metadata lets a drawer paint the
// pictures.
void mark_with_icons(comp::explore::DataExplorer& explorer, const vorn_micro::registry::MicroRegistry& registry) {
  std::vector<vorn_micro::SharedAsset> assets;
  explorer.icons([&](const std::vector<vorn_ext::data::PathSegment>&, vorn_ext::data::Value::Kind kind,
                     std::optional<bool> boolean) -> std::optional<std::string> {
    vorn_micro::SharedAsset asset;
    if (std::optional<std::string_view> name = status_icon(kind, boolean)) asset = registry.resolve(*name);
    assets.push_back(asset);
    if (!asset) return std::nullopt;
    return vorn_micro::render::placeholder(*asset, vorn_micro::render::Preference::Emoji).plain();
  });
  std::vector<std::optional<vorn::Line>>& icons = explorer.tree.select.icons;
  for (std::size_t i = 0; i < assets.size() && i < icons.size(); ++i)
    if (assets[i] && icons[i])
      icons[i] = vorn_interact::kit::icon(vorn_micro::render::placeholder(*assets[i], vorn_micro::render::Preference::Emoji));
}

RunResult explore_body(const Args& a) {
  const bool from_stdin = a.positionals.empty() || a.positionals.front() == "-";
  std::string text, label;
  std::optional<std::string> file_name;
  if (from_stdin) {
    if (::isatty(0)) return RunResult::usage("`vorn explore` needs a FILE, or a document on standard input");
    auto read = read_stdin();
    if (!read) return std::move(read).error();
    text = std::move(*read);
    label = "stdin";
  } else {
    const std::string& word = a.positionals.front();
    auto fd = open_word(word);
    if (!fd) return std::move(fd).error();
    auto read = read_bounded(*fd, controls::name(text_arg(word)));
    if (!read) return std::move(read).error();
    text = vorn::utf8::lossy(*read);
    label = controls::shown(text_arg(word));
    file_name = text_arg(word);
  }
  std::optional<vorn_ext::data::Format> format;
  if (a.data_format) format = vorn_ext::data::Format::from_name(*a.data_format);
  if (!format) format = vorn_ext::data::Format::detect(text, file_name);
  if (!format)
    return RunResult::input(
        fmt::format("cannot detect the format of {}; pass --format json, yaml, toml, xml, ini or env", label));
  vorn_ext::data::DataResult<vorn_ext::data::Node> parsed = vorn_ext::data::parse(*format, text);
  if (!parsed) return RunResult::input(parsed.error().fmt());
  vorn_ext::data::Node document = std::move(*parsed);

  const el::RunOptions options = run_options(a, el::Fallback::Default);
  if (refused(options)) {
    vorn::ConsoleBuilder builder;
    if (a.no_color) builder.no_color = true;
    const vorn::Console console = builder.build();
    vorn_ext::data::explorer::Explorer tree(&document);
    tree.root_label = label;
    // A tree that could not be written is no tree shown; a reader that went
    // away has what it wanted.
    if (std::optional<WriteError> failure = write_rendered_stdout(console, tree); failure && !failure->broken_pipe())
      return RunResult::input(fmt::format("could not write output: {}", failure->text));
    return RunResult::status(0);
  }
  if (more_nodes_than(document, NODE_LIMIT))
    return RunResult::input(fmt::format(
        "{} has more than {} nodes, too many to explore; narrow it first with `vorn --inspect --select PATH`", label,
        NODE_LIMIT));
  comp::explore::DataExplorer explorer(a.header ? *a.header : label, std::move(document));
  explorer.tree.select.mouse_ = a.mouse;
  if (a.height) explorer.with_height(static_cast<std::size_t>(*a.height));
  if (a.value) explorer.query(*a.value);
  // With --icons, booleans and nulls are marked by the built-in status assets,
  // drawn as pictures while the explorer runs.
  std::optional<vorn::Result<el::Outcome<vorn_ext::data::Path>, el::Error>> ran;
  if (a.icons) {
    auto registry = std::make_shared<const vorn_micro::registry::MicroRegistry>(vorn_micro::registry::MicroRegistry::builtin());
    mark_with_icons(explorer, *registry);
    ran.emplace(micro::run_drawn(explorer, options, micro::picker_graphics(std::move(registry))));
  } else {
    ran.emplace(el::run_drawing(explorer, options));
  }
  auto result = std::move(*ran);
  return finish(std::move(result), [&](const vorn_ext::data::Path& path) {
    if (!a.print_value) return one(comp::explore::json_path(path));
    const vorn_ext::data::Node* node = explorer.shape->root->at(path);
    return one(node ? vorn_ext::data::copy_text(*node) : std::string());
  });
}

}  // namespace

RunResult run_body(const Args& a) {
  if (a.name == "choose" || a.name == "filter") return list_body(a);
  if (a.name == "input") return input_body(a);
  if (a.name == "write") return write_body(a);
  if (a.name == "confirm") return confirm_body(a);
  if (a.name == "file") return file_body(a);
  if (a.name == "color") return color_body(a);
  if (a.name == "asset") return asset_body(a);
  if (a.name == "pager") return pager_body(a);
  return explore_body(a);
}

}  // namespace vorn_cli::interactive
