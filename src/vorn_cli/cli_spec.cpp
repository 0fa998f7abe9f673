#include "vorn_cli/cli_spec.h"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/text_render.h"
#include "vorn_cli/output.h"

namespace vorn_cli::cli_spec {

namespace {

std::string derived_value_name(std::string_view id) {
  std::string out(id);
  for (char& c : out) c = c == '-' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

// Row builder: settings applied in order, as the table reads.
struct Row {
  ArgSpec spec;
  Row&& value(std::string_view name) && {
    spec.value_name = std::string(name);
    if (spec.value_hint == ValueHint::None) spec.value_hint = ValueHint::Any;
    if (spec.kind == ArgKind::Flag) spec.kind = ArgKind::Option;
    return std::move(*this);
  }
  Row&& hint(ValueHint h) && {
    spec.value_hint = h;
    if (spec.value_name.empty()) spec.value_name = derived_value_name(spec.id);
    return std::move(*this);
  }
  Row&& choices(std::initializer_list<std::string_view> values) && {
    for (std::string_view v : values) spec.choices.emplace_back(v);
    return std::move(*this);
  }
  Row&& def(std::string_view d) && {
    spec.default_value = std::string(d);
    return std::move(*this);
  }
  Row&& key(std::string_view k) && {
    spec.config_key = std::string(k);
    return std::move(*this);
  }
  Row&& env(std::string_view e) && {
    spec.env = std::string(e);
    return std::move(*this);
  }
  Row&& short_(char c) && {
    if (spec.short_name) spec.short_aliases.push_back(c);
    else spec.short_name = c;
    return std::move(*this);
  }
  Row&& alias(std::string_view a) && {
    spec.long_aliases.emplace_back(a);
    return std::move(*this);
  }
  Row&& multiple() && {
    spec.multiple = true;
    return std::move(*this);
  }
  Row&& heading(std::string_view h) && {
    spec.heading = std::string(h);
    return std::move(*this);
  }
  Row&& help(std::string_view h) && {
    spec.help = std::string(h);
    return std::move(*this);
  }
  operator ArgSpec() && { return std::move(spec); }
};

Row flag(std::string_view id) {
  Row r;
  r.spec.kind = ArgKind::Flag;
  r.spec.id = std::string(id);
  return r;
}

Row option(std::string_view id) {
  Row r;
  r.spec.kind = ArgKind::Option;
  r.spec.id = std::string(id);
  r.spec.value_name = derived_value_name(id);
  r.spec.value_hint = ValueHint::Any;
  return r;
}

Row positional(std::string_view id) {
  Row r = option(id);
  r.spec.kind = ArgKind::Positional;
  return r;
}

// The rows of the extension list that the table takes over.
ArgSpec encoding_row() {
  return option("encoding").value("E").choices({"utf-8", "utf-16", "utf-16le", "utf-16be"})
      .heading("Input")
      .help("Explicit text encoding: utf-8, utf-16 (BOM required), utf-16le or utf-16be. Strict; files, stdin and URLs only.");
}

ArgSpec gif_mode_row() {
  return option("gif-mode").value("M").choices({"ascii", "blocks"}).def("ascii").heading("Mode options")
      .help("With --gif: ascii or blocks (half-block pixels). Blocks fall back to ASCII without color or when piped.");
}

}  // namespace

std::string ArgSpec::long_name() const { return kind == ArgKind::Positional ? std::string() : "--" + id; }

ArgSpec switch_(std::string_view id, std::string_view key, std::string_view heading, std::string_view help) {
  return flag(id).heading(heading).help(help).alias(fmt::format("no-{}", id)).key(key);
}

std::vector<ArgSpec> root_args() {
  std::vector<ArgSpec> rows;
  rows.reserve(148);
  auto add = [&](ArgSpec spec) { rows.push_back(std::move(spec)); };
  constexpr std::string_view MODE = "Render mode", LAYOUT = "Layout", SOURCE = "Source", OPTS = "Mode options",
                             IMAGE = "Image", INSPECT = "Inspect", DIFF = "Diff & ANSI", VIEW = "Viewers",
                             WATCH = "Watch", BATCH = "Batch", CONFIG = "Config & theme", OUT = "Output & reports";

  add(positional("resource").value("RESOURCE").hint(ValueHint::Path).multiple().heading("Arguments")
          .help("A file path, an http(s) URL, or `-` for stdin (several with --batch, --watch or --gif)"));

  add(flag("print").short_('p').heading(MODE).help("Treat RESOURCE as literal markup TEXT, not a file path"));
  add(flag("markdown").short_('m').heading(MODE).help("Render RESOURCE as Markdown"));
  add(flag("rst").heading(MODE).help("Render RESOURCE as reStructuredText"));
  add(flag("json").short_('j').short_('J').heading(MODE).help("Render RESOURCE as highlighted JSON"));
  add(flag("syntax").short_('x').heading(MODE).help("Render RESOURCE as highlighted source code"));
  add(flag("csv").heading(MODE).help("Render RESOURCE as a table of comma- or tab-separated values"));
  add(flag("ipynb").heading(MODE).help("Render RESOURCE as a Jupyter notebook"));
  add(flag("jsonl").alias("ndjson").heading(MODE).help("Stream JSON Lines / NDJSON records"));
  add(flag("log").heading(MODE).help("Stream common structured-log JSONL records"));
  add(flag("gif").heading(MODE).help("Animate GIFs side by side; pipes receive the first frame"));
  add(flag("rule").short_('u').heading(MODE).help("Draw a horizontal rule (RESOURCE is its title)"));
  add(flag("diff").heading(MODE).help(
      "Compare two images perceptually, two text files as a diff (syntax-aware; ANSI captures by visible text and "
      "style), or render one patch such as `git diff` output"));
  add(flag("image").heading(MODE).help("Render RESOURCE as an image in the terminal"));
  add(flag("inspect").heading(MODE).help("Explore RESOURCE as a data document (JSON, YAML, TOML, XML, INI, env)"));
  add(flag("ansi-explain").heading(MODE).help("Explain the ANSI escape sequences in RESOURCE"));

  add(option("format").value("F").choices({"auto", "json", "yaml", "toml", "xml", "ini", "env"}).def("auto")
          .key("format").heading("Input")
          .help("Input format. With --inspect, the parser (default auto-detect); otherwise `auto` detects piped or "
                "extensionless input and routes it (JSON to --json, other formats to highlighting, anything else to "
                "plain text), and a named format overrides the extension"));
  add(encoding_row());

  add(option("width").short_('w').value("N").key("width").heading(LAYOUT).help(
      "Render the output N columns wide (the console keeps its own width, so --left/--center/--right still use it)"));
  add(option("max-width").short_('W').value("SIZE").heading(LAYOUT)
          .help("Print the output at most SIZE columns wide (the width handed to the console's print)"));
  add(flag("left").short_('l').heading(LAYOUT).help("Align the output to the left"));
  add(flag("center").short_('c').heading(LAYOUT).help("Center the output"));
  add(flag("right").short_('r').heading(LAYOUT).help("Align the output to the right"));
  add(flag("text-left").short_('L').heading(LAYOUT).help("Justify --print and --rule text to the left"));
  add(flag("text-center").short_('C').heading(LAYOUT).help("Justify --print and --rule text to the center"));
  add(flag("text-right").short_('R').heading(LAYOUT).help("Justify --print and --rule text to the right"));
  add(flag("text-full").short_('F').heading(LAYOUT).help("Justify --print text to both edges (a rule centres its title)"));
  add(flag("soft").heading(LAYOUT).help("Soft wrap: no line is wrapped or cut, so the terminal wraps it"));
  add(flag("emoji").heading(LAYOUT).help("Replace emoji codes such as :sparkles: with emoji (off unless given)"));
  {
    Row panel = option("panel").short_('a').value("BOX");
    for (std::string_view name : {"ascii", "ascii2", "square", "rounded", "heavy", "double", "ascii_double_head",
                                  "square_double_head", "minimal", "minimal_heavy_head", "minimal_double_head",
                                  "simple", "simple_head", "simple_heavy", "horizontals", "heavy_edge", "heavy_head",
                                  "double_edge", "markdown", "none"})
      panel.spec.choices.emplace_back(name);
    add(std::move(panel).key("panel").heading(LAYOUT)
            .help("Wrap output in a panel, shrunk to fit its content (none = no panel)"));
  }
  add(option("padding").short_('d').value("P").key("padding").heading(LAYOUT)
          .help("Wrap output in padding (1, 2, or 4 comma-separated ints)"));
  add(flag("expand").short_('e').heading(LAYOUT)
          .help("Make --panel/--padding fill the width instead of fitting (implied by --width)"));
  add(option("title").value("T").heading(LAYOUT).help("Panel title (console markup); also the title of a CSV table"));
  add(option("caption").value("T").heading(LAYOUT).help("Panel subtitle (console markup); also the caption of a CSV table"));
  add(option("style").short_('s').value("S").heading(LAYOUT)
          .help("Style laid under the whole output, e.g. \"bold red\""));
  add(option("panel-style").short_('S').value("S").heading(LAYOUT).help("Style of the panel border, e.g. \"dim\""));
  add(flag("hyperlinks").short_('y').heading(LAYOUT).help(
      "Render a Markdown link as a clickable OSC 8 hyperlink. Off by default, which shows the URL as `text (url)`"));

  add(option("head").short_('h').value("LINES").heading(SOURCE)
          .help("Show the first LINES of a source file or CSV (so --help has no short form)"));
  add(option("tail").short_('t').value("LINES").heading(SOURCE).help("Show the last LINES of a source file or CSV"));
  add(flag("line-numbers").short_('n').heading(SOURCE).help("Number the lines of source"));
  add(flag("guides").short_('g').heading(SOURCE).help("Draw indentation guides in source"));
  add(option("lexer").value("LEXER").heading(SOURCE).help(
      "Highlight source as LEXER instead of guessing from the file name; with --rst, highlight code blocks that name "
      "no language as LEXER"));
  add(flag("no-wrap").heading(SOURCE)
          .help("Crop long lines of source instead of wrapping them; with --print, don't wrap text"));

  add(option("rule-style").value("STYLE").def("bright_green").heading(OPTS).help("With --rule, the style of the line"));
  add(option("rule-char").value("CHARACTER").def("\u2500").heading(OPTS).help("With --rule, the character(s) of the line"));
  add(option("log-presentation").value("MODE").choices({"plain", "vorn"}).def("plain").key("log_presentation")
          .heading(OPTS).help("With --log, present records as plain lines or as vorn log rows"));
  add(option("mermaid-backend").value("BACKEND").choices({"text", "mmdc", "off"}).key("mermaid_backend").heading(OPTS)
          .help("How Mermaid diagrams and mermaid fences are drawn: text draws flowcharts as text; mmdc uses "
                "Mermaid's own tool in a build that includes it; off leaves fences as code"));
  add(option("dot-backend").value("BACKEND").choices({"text", "graphviz", "off"}).key("dot_backend").heading(OPTS)
          .help("How DOT graphs and dot fences are drawn: text draws them natively; graphviz also makes "
                "--export-svg write the SVG of the installed dot program; off leaves fences as code"));

  add(option("metadata").value("FILE").heading("Diagram sources").help(
      "With `vorn deps`, read `cargo metadata --format-version 1` JSON from FILE (`-` for stdin) instead of running "
      "cargo"));
  add(option("why").value("CRATE").heading("Diagram sources").help(
      "With `vorn deps`, show what pulls CRATE (`name` or `name@version`) in: every path from the workspace to it"));
  add(flag("graph").heading("Diagram sources").help("With `vorn deps`, draw the dependencies as a graph"));
  add(option("depth").value("N").heading("Diagram sources").help("With `vorn deps`, show at most N levels"));
  add(flag("duplicates").heading("Diagram sources").help(
      "With `vorn deps`, keep only the branches that lead to a crate resolved at more than one version"));
  add(flag("no-dev").heading("Diagram sources").help("With `vorn deps`, leave development dependencies out"));

  add(option("kind").value("KIND").choices({"spark", "bar", "line", "scatter", "heatmap"}).heading("Chart").help(
      "With `vorn chart`, what to draw: spark (a sparkline per series), bar (a bar per row, labelled by --x), line "
      "(the default) and scatter (each series against --x, or the row number), or heatmap (rows by series, each "
      "value a shade)"));
  add(option("x").value("COLUMN").heading("Chart").help(
      "With `vorn chart`, the column of x positions (line, scatter) or labels (bar, heatmap), by header or 1-based "
      "number (default: the row number; for labels, the first column that is not all numbers)"));
  add(option("y").value("COLUMN").multiple().heading("Chart").help(
      "With `vorn chart`, a column to draw, by header or 1-based number; repeatable, one series each (default: "
      "every numeric column but --x)"));

  add(option("highlighter").value("NAME").key("highlighter").heading(OPTS).help(
      "The code highlighter for source, Markdown code, the view command and diff: the built-in `grammars` (the "
      "default)"));
  add(option("code-theme").value("NAME").key("code_theme").heading(OPTS).help(
      "A theme of the chosen code highlighter, e.g. ansi_dark (`vorn doctor --report json` lists them)"));
  add(option("loop").value("N").heading(OPTS).help("With --gif, repeat N times (default 1; 0 = forever)"));
  add(gif_mode_row());

  add(option("image-mode").value("M").choices({"auto", "sixel", "blocks", "quadrants", "braille", "ascii", "none"})
          .def("auto").heading(IMAGE)
          .help("With --diff/--image, how to draw the picture: sixel draws real pixels; blocks, quadrants, braille "
                "and ascii draw characters (--image rejects none: there would be nothing to draw)"));
  add(option("height").value("N").key("height").heading(IMAGE)
          .help("With --image, render this many rows instead of the backend's default"));
  add(option("image-fit").value("M").choices({"contain", "cover", "stretch", "native"}).key("image_fit").heading(IMAGE)
          .help("With --image and --height: contain letterboxes, cover crops at --image-anchor, stretch fills "
                "ignoring aspect. native needs no --height: it renders the image at its own pixel size (never "
                "enlarged), capped by --width, the terminal and --image-max-width/--image-max-height"));
  add(option("image-anchor").value("A")
          .choices({"center", "top", "bottom", "left", "right", "top-left", "top-right", "bottom-left", "bottom-right"})
          .def("center").key("image_anchor").heading(IMAGE).help("With --image-fit cover, where the crop is anchored"));
  add(option("image-max-width").value("N").key("image_max_width").heading(IMAGE)
          .help("With --image, never exceed N columns (aspect kept)"));
  add(option("image-max-height").value("N").key("image_max_height").heading(IMAGE)
          .help("With --image, never exceed N rows (aspect kept)"));
  add(option("image-background").value("BG").key("image_background").heading(IMAGE)
          .help("With --image: flatten transparency onto #RRGGBB (also colours contain padding; quote the # in your "
                "shell), leave it to the terminal's background (default), or show it on a gray checkerboard "
                "(checkerboard)"));
  add(option("image-color").value("M").choices({"truecolor", "ansi256", "ansi16", "grayscale"}).def("truecolor")
          .key("image_color").heading(IMAGE)
          .help("Colour depth for --image (not Braille, which is monochrome) and --gif frames"));
  add(option("image-dither").value("M").choices({"none", "floyd-steinberg", "bayer4x4", "atkinson"}).def("none")
          .key("image_dither").heading(IMAGE).help("Dithering (needs a non-truecolor --image-color)"));
  add(option("image-color-distance").value("M").choices({"rgb", "oklab"}).def("rgb").key("image_color_distance")
          .heading(IMAGE)
          .help("How the nearest palette colour is measured: encoded RGB, or perceptual OKLab (needs a non-truecolor "
                "--image-color)"));
  add(option("image-brightness").value("F").def("1.0").key("image_brightness").heading(IMAGE)
          .help("Tone adjustment (1.0 = unchanged). Brightness, contrast and gamma apply in that order, after "
                "rotation/flips and before grayscale and colour"));
  add(option("image-contrast").value("F").def("1.0").key("image_contrast").heading(IMAGE)
          .help("Contrast adjustment (1.0 = unchanged)"));
  add(option("image-gamma").value("F").def("1.0").key("image_gamma").heading(IMAGE)
          .help("Gamma adjustment (1.0 = unchanged)"));
  add(option("image-rotate").value("N").choices({"0", "90", "180", "270"}).def("0").key("image_rotate").heading(IMAGE)
          .help("With --image, rotate still images clockwise"));
  add(switch_("image-flip-horizontal", "image_flip_horizontal", IMAGE, "Flip still images horizontally, after rotation"));
  add(switch_("image-flip-vertical", "image_flip_vertical", IMAGE, "Flip still images vertically, after rotation"));
  add(switch_("image-grayscale", "image_grayscale", IMAGE, "Draw still images in grey"));
  add(option("threshold").value("PCT").heading(IMAGE)
          .help("With --diff, exit non-zero above PCT% changed (pixels for images, lines for text). Also sets the "
                "exit code: 0 within, 5 over."));

  add(option("select").value("EXPR").heading(INSPECT)
          .help("Show only what a JSONPath expression selects, e.g. `$.servers[*].name`"));
  add(option("filter").value("PATTERN").heading(INSPECT)
          .help("Keep only what matches: with --inspect, the values a JSONPath selects and the containers above them; "
                "for text, --print and --syntax, the lines a regular expression matches"));
  add(option("highlight").value("PATTERN").heading(INSPECT)
          .help("Highlight what matches, in reverse video: with --inspect, the tree lines a JSONPath selects; for "
                "text, --print and --syntax, the matches of a regular expression"));
  add(option("transform").value("NAME").multiple().heading(INSPECT)
          .help("Apply a registered text transform, such as one a --plugin adds, to text, --print and --syntax; "
                "repeatable, applied in the order given, after --filter and before --highlight. `vorn plugins list` "
                "shows the names"));
  add(option("find").value("TEXT").heading(INSPECT).help("With --inspect, search keys, paths and values for TEXT"));
  add(flag("flatten").heading(INSPECT).help("With --inspect, list every leaf as a path and its value"));
  add(flag("table").heading(INSPECT).help("With --inspect, show a list of records as a table"));
  add(option("max-depth").value("N").heading(INSPECT).help("With --inspect, show at most N levels"));
  add(option("max-length").value("N").heading(INSPECT).help("With --inspect, cut strings to N characters"));
  add(flag("show-paths").heading(INSPECT).help("With --inspect, show each node's path"));
  add(flag("redact").heading(INSPECT)
          .help("Mask the values of secret-looking keys such as password, token and api_key; with `vorn capture`, "
                "mask secrets in the output (experimental, best effort: check the output before sharing it)"));
  add(option("compare").value("PATH").hint(ValueHint::File).heading(INSPECT)
          .help("With --inspect, compare RESOURCE with the document at PATH"));

  add(flag("side-by-side").heading(DIFF).help("With --diff, show the two texts side by side"));
  add(option("context").value("N").def("3").heading(DIFF)
          .help("With --diff, the unchanged lines shown around each change of a text diff"));
  add(option("language").value("NAME").heading(DIFF).help("With --diff, highlight both texts as NAME"));
  add(flag("ansi-inline").heading(DIFF).help("With --ansi-explain, explain each sequence where it stands"));
  add(flag("escapes-only").heading(DIFF).help("With --ansi-explain, list only the escape sequences"));

  add(option("search").value("TEXT").heading(VIEW)
          .help("With `vorn view`, highlight every case-insensitive match and mark its line; with `vorn hex`, "
                "highlight a byte string given as hex (such as `de ad` or `0xDEAD`) or as quoted text"));
  add(flag("no-line-numbers").heading(VIEW).help("With `vorn view`, leave line numbers out"));
  add(option("offset").value("N").heading(VIEW).help("With `vorn hex`, start N bytes in (decimal or 0x hex)"));
  add(option("length").value("N").heading(VIEW).help("With `vorn hex`, show at most N bytes (decimal or 0x hex)"));
  add(option("bytes-per-line").value("N").heading(VIEW)
          .help("With `vorn hex`, bytes on each line (default: fit the width, up to 16)"));
  add(option("group").value("N").def("8").heading(VIEW).help("With `vorn hex`, bytes in each group"));
  add(option("limit").value("N").heading(VIEW).help("With `vorn unicode`, show at most N code points"));
  add(flag("show-secrets").heading(VIEW)
          .help("With `vorn env`, show values whose names look secret instead of masking them"));
  add(option("cast").value("FILE").heading(VIEW)
          .help("With `vorn capture`, also write an asciicast v2 recording (`asciinema play FILE`)"));
  add(option("redact-pattern").value("REGEX").multiple().heading(VIEW)
          .help("With `vorn capture`, also mask matches of REGEX (only its `secret` group when it has one); "
                "repeatable. Experimental: check the output before sharing it"));

  add(option("export-html").short_('o').value("PATH").hint(ValueHint::File).key("export_html").heading("Export")
          .help("Also write a self-contained HTML document to PATH"));
  add(option("export-svg").value("PATH").hint(ValueHint::File).key("export_svg").heading("Export")
          .help("Also write an SVG document to PATH. Unlike the HTML, it references its font from a CDN, so it is "
                "not self-contained offline."));

  add(flag("pager").key("pager").heading("Paging").help("Page terminal output via MANPAGER, PAGER, then less/more.com"));
  add(flag("no-pager").heading("Paging").help("Disable explicit and automatic paging"));
  add(flag("auto-pager").key("auto_pager").heading("Paging").help("Page only terminal output taller than the viewport"));
  add(flag("no-auto-pager").heading("Paging").help("Turn the automatic pager off"));

  add(switch_("watch", "watch", WATCH,
              "Re-render changing files (several allowed) or one URL while stdout is a terminal; each file gets its "
              "own live region"));
  add(option("watch-interval").alias("interval").value("SEC").def("1").key("watch_interval").heading(WATCH)
          .help("With --watch, seconds between polls"));
  add(option("watch-debounce").value("SEC").def("0.1").key("watch_debounce").heading(WATCH)
          .help("With --watch, the quiet period that collapses a burst of file events"));
  add(switch_("watch-poll", "watch_poll", WATCH, "Poll local files at --watch-interval instead of file events"));
  add(switch_("watch-exit-on-error", "watch_exit_on_error", WATCH, "End the watch with a non-zero exit when a render fails"));
  add(switch_("watch-cache", "watch_cache", WATCH, "With URLs, render only when the response body changes"));

  add(switch_("batch", "batch", BATCH, "Convert explicit files, directories, or globs deterministically"));
  add(option("batch-input-root").value("PATH").hint(ValueHint::Dir).key("batch_input_root").heading(BATCH)
          .help("The directory --batch-preserve-dirs keeps paths relative to"));
  add(switch_("batch-preserve-dirs", "batch_preserve_dirs", BATCH,
              "With --batch, keep each input's directories below --batch-input-root"));
  add(option("batch-name-template").value("TEMPLATE").key("batch_name_template").heading(BATCH)
          .help("Name export leaves; export paths become directories"));
  add(option("jobs").value("N").def("1").key("jobs").heading(BATCH)
          .help("Parallel file-export workers; requires --batch. Terminal output stays in input order; active jobs "
                "finish on error."));
  {
    ArgSpec progress = switch_("progress", "progress", BATCH,
                               "Enable/disable batch counts on terminal stderr; hidden for redirected stderr, JSON "
                               "reports and dry runs");
    progress.default_value = "true";
    add(std::move(progress));
  }
  add(flag("dry-run").heading(BATCH).help("Validate and show the batch plan without writing files"));
  add(switch_("continue-on-error", "continue_on_error", BATCH, "Process all planned inputs and aggregate failures"));
  add(switch_("overwrite", "overwrite", BATCH, "With --batch, replace existing destinations (--collision overwrite)"));
  add(option("collision").value("P").choices({"error", "overwrite", "suffix"}).def("error").key("collision")
          .heading(BATCH).help("With --batch, what to do when a destination exists"));

  add(option("config").value("PATH").hint(ValueHint::File).heading(CONFIG).help("Read versioned TOML defaults from PATH"));
  add(option("profile").value("NAME").def("default").heading(CONFIG).help("Use the configuration profile NAME"));
  add(flag("no-config").heading(CONFIG).help("Read no configuration file"));
  add(option("theme").value("NAME").key("theme").heading(CONFIG).help("Use the configured theme NAME"));
  add(option("theme-style").value("NAME=STYLE").multiple().heading(CONFIG)
          .help("Override a theme binding; repeatable and worker-safe"));
  add(option("theme-file").value("PATH").key("theme_file").heading(CONFIG)
          .help("Load styles from the [styles] section of a theme file; --theme and --theme-style override it"));
  add(option("plugin").value("PATH").hint(ValueHint::File).multiple().key("plugins").heading(CONFIG)
          .help("Load a runtime plug-in in a build that includes plug-in loading; repeatable; `vorn plugins list` "
                "shows what is loaded"));
  add(switch_("micro-project", "micro_project", CONFIG,
              "Load micro assets from the project's .vorn/micro/ (off by default: a project's assets load only when "
              "you trust it; ./vorn.toml cannot turn this on)"));

  add(flag("no-color").env("NO_COLOR").key("no_color").heading(OUT)
          .help("Disable colored output (as does a non-empty NO_COLOR)"));
  add(flag("color").heading(OUT).help("Override a config no_color setting (pipes remain plain)"));
  add(switch_("sanitize", "sanitize", OUT,
              "Replace input terminal controls, JSON/notebook strings, titles and captions with visible inert text. "
              "On by default for every text mode; --no-sanitize turns the replacement off (the output still shows "
              "no raw control characters)"));
  add(option("report").value("F").choices({"human", "json"}).def("human").heading(OUT)
          .help("Emit a result/error envelope on stderr"));
  add(flag("machine-json").heading(OUT).help("Alias for --report json"));

  add(flag("demo").heading("Demo").help("Guided suite tour; pauses 3 seconds between sections on a TTY"));
  add(flag("demo-list").heading("Demo").help("List stable tour sections: core, workflows, art"));
  add(option("demo-section").value("NAME").choices({"core", "workflows", "art"}).heading("Demo")
          .help("Run one section of the tour"));
  add(option("demo-delay").value("SECONDS").def("3").heading("Demo")
          .help("Tour pause (0–60); no pauses when redirected; Ctrl+C stops"));

  add(flag("help").heading("General").help("Show this help (after a COMMAND, the command's help)"));
  add(flag("version").short_('V').short_('v').heading("General").help("Show the pyvorn-cli package version"));
  add(flag("force-terminal").heading("General").help("Write colour and styles even when output is not a terminal"));
  return rows;
}

std::vector<ArgSpec> command_options(std::string_view word) {
  struct Entry {
    std::string_view word;
    std::initializer_list<std::string_view> names;
  };
  static const Entry TABLE[] = {
      {"hex", {"--search", "--offset", "--length", "--bytes-per-line", "--group", "--width"}},
      {"dot", {"--dot-backend", "--export-svg", "--width"}},
      {"env", {"--show-secrets", "--width"}},
      {"view", {"--search", "--no-line-numbers", "--sanitize", "--pager", "--highlighter", "--code-theme", "--width"}},
      {"deps", {"--metadata", "--why", "--graph", "--depth", "--duplicates", "--no-dev", "--width"}},
      {"ansi", {"--ansi-inline", "--escapes-only"}},
      {"diff", {"--side-by-side", "--context", "--language", "--threshold", "--sanitize"}},
      {"chart", {"--kind", "--x", "--y", "--width"}},
      {"schema", {"--width"}},
      {"unicode", {"--limit", "--width"}},
      {"mermaid", {"--mermaid-backend", "--width"}},
      {"capture", {"--cast", "--redact", "--redact-pattern", "--sanitize", "--width"}},
      {"inspect",
       {"--format", "--select", "--filter", "--highlight", "--transform", "--find", "--flatten", "--table",
        "--max-depth", "--max-length", "--show-paths", "--redact", "--compare"}},
  };
  std::vector<ArgSpec> out;
  for (const Entry& e : TABLE) {
    if (e.word != word) continue;
    const std::vector<ArgSpec> root = root_args();
    out.reserve(e.names.size());
    for (std::string_view name : e.names)
      for (const ArgSpec& row : root)
        if (row.long_name() == name) {
          out.push_back(row);
          break;
        }
  }
  return out;
}

bool no_color_requested(std::span<const std::string> words) {
  const char* env = std::getenv("NO_COLOR");
  if (env && *env) return true;
  bool no_color = false;
  for (const std::string& w : words) {
    if (w == "--no-color") no_color = true;
    else if (w == "--color") no_color = false;
  }
  return no_color;
}

namespace {

// "-s, --style S" and the like.
std::string names_of(const ArgSpec& row) {
  if (row.kind == ArgKind::Positional)
    return fmt::format("[{}]{}", row.value_name, row.multiple ? "..." : "");
  std::string out;
  if (row.short_name) out += fmt::format("-{}, ", *row.short_name);
  for (char c : row.short_aliases) out += fmt::format("-{}, ", c);
  out += row.long_name();
  for (const std::string& alias : row.long_aliases) out += fmt::format(", --{}", alias);
  if (row.kind == ArgKind::Option) out += fmt::format(" <{}>", row.value_name);
  if (row.multiple) out += "...";
  return out;
}

std::string details_of(const ArgSpec& row) {
  std::string out = row.help;
  if (!row.choices.empty() && row.kind != ArgKind::Positional) {
    std::string list;
    for (const std::string& c : row.choices) list += (list.empty() ? "" : ", ") + c;
    out += fmt::format(" [possible values: {}]", list);
  }
  if (row.default_value) out += fmt::format(" [default: {}]", *row.default_value);
  if (row.env) out += fmt::format(" [env: {}]", *row.env);
  return out;
}

// The rows grouped by heading, in order of each heading's first row.
std::string render_groups(const std::vector<ArgSpec>& rows) {
  std::vector<std::string> headings;
  for (const ArgSpec& r : rows) {
    bool seen = false;
    for (const std::string& h : headings) seen = seen || h == r.heading;
    if (!seen) headings.push_back(r.heading);
  }
  std::string out;
  for (const std::string& h : headings) {
    out += fmt::format("\n[bold underline]{}:[/]\n", vorn::markup::escape(h));
    for (const ArgSpec& r : rows) {
      if (r.heading != h) continue;
      out += fmt::format("  [bold cyan]{}[/]\n          {}\n", vorn::markup::escape(names_of(r)),
                         vorn::markup::escape(details_of(r)));
    }
  }
  return out;
}

std::string render(std::string_view markup, bool no_color) {
  vorn::ConsoleBuilder builder;
  builder.no_color = no_color;
  if (no_color) builder.color_system = std::optional<vorn::ColorSystem>();
  builder.highlight = false;
  builder.emoji = false;
  const vorn::Console console = builder.build();
  std::string out;
  std::size_t start = 0;
  while (start < markup.size()) {
    std::size_t end = markup.find('\n', start);
    if (end == std::string_view::npos) end = markup.size();
    const vorn::TextRenderable line(console.build_text(markup.substr(start, end - start)));
    out += console.render_to_string(line);
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string help_text(bool no_color) {
  std::string markup =
      "Render a file, URL or standard input in the terminal\n\n"
      "[bold underline]Usage:[/] [bold]vorn[/] \\[OPTIONS] \\[RESOURCE]\n"
      "       [bold]vorn[/] \\[OPTIONS] <COMMAND> \\[RESOURCE]\n"
      "       [bold]vorn[/] --batch \\[OPTIONS] RESOURCE...\n"
      "       [bold]vorn[/] --watch \\[OPTIONS] FILE...\n\n"
      "[bold underline]Commands:[/] print, markdown (md), json, syntax (code), csv (tsv), ipynb (notebook), rst, "
      "gif, diff, image, rule, jsonl (ndjson), log (logs), inspect, ansi (ansi-explain), view, hex (hexdump), "
      "unicode, env, capture, mermaid (mmd), dot (graphviz), deps, schema, chart\n";
  markup += render_groups(root_args());
  return render(markup, no_color);
}

void print_help(bool no_color) { out(help_text(no_color)); }

std::optional<std::string> subcommand_help(std::string_view word, bool no_color) {
  const std::vector<ArgSpec> rows = command_options(word);
  if (rows.empty()) return std::nullopt;
  std::string markup = fmt::format("[bold underline]Usage:[/] [bold]vorn {}[/] \\[OPTIONS] \\[RESOURCE]\n",
                                   vorn::markup::escape(word));
  markup += render_groups(rows);
  std::string text = render(markup, no_color);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace vorn_cli::cli_spec
