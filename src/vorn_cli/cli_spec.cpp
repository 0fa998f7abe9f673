/*
 * Describes the vorn command line as data and derives everything else that talks about options
 * from it. root_args builds one ArgSpec row per root argument through a small fluent builder, and
 * root_table keeps a single shared copy for the process. command_options picks the rows a command
 * word documents, doc_arg translates rows into the documentation toolkit's model, and spec
 * assembles root, commands and reference sections into one tree. Help text, shell completion and
 * the configuration reference start from that tree, while the list of config keys and the default
 * layer read the rows directly. A change to a row therefore shows up in all of them.
 */
#include "vorn_cli/cli_spec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "vorn/console.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn/textmate/grammar.h"
#include "vorn_cli/interactive.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/output.h"
#include "vorn_cli/parser.h"
#include "vorn_cli/words.h"
#include "vorn_ext/cli_doc/config.h"
#include "vorn_ext/cli_doc/help.h"
#include "vorn_ext/cli_doc/precedence.h"
#include "vorn_ext/cli_doc/spec.h"

namespace vorn_cli::cli_spec {

namespace {

// Makes the placeholder shown for an option's value from its id: "gif-mode" becomes "GIF_MODE".
std::string derived_value_name(std::string_view id) {
  std::string out(id);
  // Plain ASCII arithmetic, so the result doesn't depend on the locale: 'g' is 103, minus 97 plus
  // 65 gives 71, which is 'G'. Digits and other characters pass through. The subtraction yields an
  // int, hence the cast back to char.
  for (char& c : out) c = c == '-' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

// Row builder: settings applied in order, as the table reads.
struct Row {
  // The row under construction. The setters are callable on rvalues and return a reference into
  // the same Row, so a chain must end in a conversion to ArgSpec or a new Row within the full
  // expression; a reference kept from a chain on a temporary would dangle.
  ArgSpec spec;
  // Names the value and makes sure the row takes one: a Flag turns into an Option, while a
  // Positional keeps its kind. A hint that was set earlier survives, because Any is filled in only
  // over None.
  Row&& value(std::string_view name) && {
    spec.value_name = std::string(name);
    if (spec.value_hint == ValueHint::None) spec.value_hint = ValueHint::Any;
    if (spec.kind == ArgKind::Flag) spec.kind = ArgKind::Option;
    return std::move(*this);
  }
  // Replaces the hint without condition, so hint(File) after value("PATH") ends as File with the
  // name PATH kept. The derived name steps in only when no name is set yet. The kind is left
  // alone, so on a flag this would not turn it into an option.
  Row&& hint(ValueHint h) && {
    spec.value_hint = h;
    if (spec.value_name.empty()) spec.value_name = derived_value_name(spec.id);
    return std::move(*this);
  }
  // Appends, so two calls add up instead of the second replacing the first. The strings are
  // copied, which lets the braced list go away after the call.
  Row&& choices(std::initializer_list<std::string_view> values) && {
    for (std::string_view v : values) spec.choices.emplace_back(v);
    return std::move(*this);
  }
  // Defaults are held as text whatever the value's type, for example "1.0" or "true".
  // default_layer passes the text on unchanged.
  Row&& def(std::string_view d) && {
    spec.default_value = std::string(d);
    return std::move(*this);
  }
  // The name of the setting in the configuration. Having a key is what brings a row into
  // config_keys and default_layer; a row without one can still have a default, which then shows in
  // the documentation model but not in the default layer.
  Row&& key(std::string_view k) && {
    spec.config_key = std::string(k);
    return std::move(*this);
  }
  Row&& env(std::string_view e) && {
    spec.env = std::string(e);
    return std::move(*this);
  }
  // The first call sets the main short name and later calls add aliases, so the order of calls
  // matters: short_('j').short_('J') gives j as the name and J as an alias. Nothing here checks
  // for a letter used by another row, so a new one must be compared with the whole table by hand.
  Row&& short_(char c) && {
    if (spec.short_name) spec.short_aliases.push_back(c);
    else spec.short_name = c;
    return std::move(*this);
  }
  // Takes the long spelling without its dashes, in the same form as the id: "ndjson" stands for
  // --ndjson.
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
  // Lets a finished chain be passed or returned where an ArgSpec is expected. It moves the content
  // out, so a named Row must not be used afterwards.
  operator ArgSpec() && { return std::move(spec); }
};

// A flag starts with no value name and whatever hint a fresh ArgSpec has; calling value() later
// would turn it into an option.
Row flag(std::string_view id) {
  Row r;
  r.spec.kind = ArgKind::Flag;
  r.spec.id = std::string(id);
  return r;
}

// Starts complete enough to use as it is: the placeholder comes from the id and the hint is Any. A
// later value() swaps the placeholder and leaves the hint.
Row option(std::string_view id) {
  Row r;
  r.spec.kind = ArgKind::Option;
  r.spec.id = std::string(id);
  r.spec.value_name = derived_value_name(id);
  r.spec.value_hint = ValueHint::Any;
  return r;
}

// Reuses option so that the value name and hint are filled in, then changes the kind. The id is
// then a name for the documentation model only, since long_name and doc_arg give a positional no
// dashed spelling.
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

// "gif-mode" gives "--gif-mode"; a positional gives an empty string because it has no spelling to
// type.
std::string ArgSpec::long_name() const { return kind == ArgKind::Positional ? std::string() : "--" + id; }

// A setting that can be turned on or off from the command line: "watch" gets the alias "no-watch"
// and a config key. Use plain flag() where the negative form has a row of its own, as with
// no-pager, no-color and no-line-numbers; the alias added here would otherwise equal that row's
// id. The result is a finished ArgSpec, so no further setters can be chained to it.
ArgSpec switch_(std::string_view id, std::string_view key, std::string_view heading, std::string_view help) {
  return flag(id).heading(heading).help(help).alias(fmt::format("no-{}", id)).key(key);
}

// Row order carries through: spec adds the arguments in this order, and config_keys and
// default_layer list their entries in it. Ids must be unique, since command_options takes the
// first row that matches a name and would not see a second one.
std::vector<ArgSpec> root_args() {
  std::vector<ArgSpec> rows;
  // A capacity, not a limit. The vector still grows if the table gets longer, at the cost of a
  // reallocation.
  rows.reserve(148);
  // Taking an ArgSpec by value makes Row chains convert at the call, before their temporary dies,
  // and accepts the ready-made rows from switch_ just as well.
  auto add = [&](ArgSpec spec) { rows.push_back(std::move(spec)); };
  // Headings that are repeated through the table. Rows belong together by having equal heading
  // text, so the headings written out as literals below, such as "Chart" or "Paging", have to be
  // spelled the same on each of their rows.
  constexpr std::string_view MODE = "Render mode", LAYOUT = "Layout", SOURCE = "Source", OPTS = "Mode options",
                             IMAGE = "Image", INSPECT = "Inspect", DIFF = "Diff & ANSI", VIEW = "Viewers",
                             WATCH = "Watch", BATCH = "Batch", CONFIG = "Config & theme", OUT = "Output & reports";

  // The one positional of the root table. hint comes after value here because option() has already
  // put Any in place, and only hint() overwrites it.
  add(positional("resource").value("RESOURCE").hint(ValueHint::Path).multiple().heading("Arguments")
          .help("A file path, an http(s) URL, or `-` for stdin (several with --batch, --watch or --gif)"));

  // The mode flags carry no config key; the setting is the single key "mode", which config_keys,
  // default_layer and config_reference add by hand. A new mode therefore needs its flag here, its
  // name among the choices in config_reference and, if it is also a command word, an entry in the
  // command table of spec.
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

  // Has both a key and a default, so default_layer holds format = auto. The row is used twice: at
  // the root, and under the inspect command through command_options.
  add(option("format").value("F").choices({"auto", "json", "yaml", "toml", "xml", "ini", "env"}).def("auto")
          .key("format").heading("Input")
          .help("Input format. With --inspect, the parser (default auto-detect); otherwise `auto` detects piped or "
                "extensionless input and routes it (JSON to --json, other formats to highlighting, anything else to "
                "plain text), and a named format overrides the extension"));
  add(encoding_row());

  // A key without a default: the setting can be configured and is listed by config_keys, but
  // default_layer has no entry for it, which keeps "not set" distinct from any number.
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
    // Kept in a named Row because the box names are pushed straight into the spec. The setters
    // need an rvalue, which is why the chain resumes with std::move(panel), and panel is spent
    // after that.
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

  // This row owns the letter h, which is why the help row near the end of the table has no short
  // name.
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
  // The default is U+2500, one character that takes three bytes in UTF-8. It has to be treated as
  // a string, and its byte length says nothing about the cells it fills.
  add(option("rule-char").value("CHARACTER").def("\u2500").heading(OPTS).help("With --rule, the character(s) of the line"));
  add(option("log-presentation").value("MODE").choices({"plain", "vorn"}).def("plain").key("log_presentation")
          .heading(OPTS).help("With --log, present records as plain lines or as vorn log rows"));
  // No default is declared, although there is a key and a fixed set of choices, so default_layer
  // stays silent about this setting. The same holds for dot-backend.
  add(option("mermaid-backend").value("BACKEND").choices({"text", "mmdc", "off"}).key("mermaid_backend").heading(OPTS)
          .help("How Mermaid diagrams and mermaid fences are drawn: text draws flowcharts as text; mmdc uses "
                "Mermaid's own tool in a build that includes it; off leaves fences as code"));
  add(option("dot-backend").value("BACKEND").choices({"text", "graphviz", "off"}).key("dot_backend").heading(OPTS)
          .help("How DOT graphs and dot fences are drawn: text draws them natively; graphviz also makes "
                "--export-svg write the SVG of the installed dot program; off leaves fences as code"));

  // The reverse case of the rows above: a default but no key, so it appears in the option
  // documentation and never in config_keys or default_layer.
  add(option("cell-widths").value("TERMINAL")
          .choices({"auto", "standard", "xterm", "kitty", "alacritty", "mlterm", "vte"}).def("auto").heading(OPTS)
          .help("Measure emoji sequences and spacing marks as this terminal draws them (auto: VORN_CELL_WIDTHS, "
                "else the terminal the environment names; exports keep the standard widths)"));
  // From here to the chart rows the options belong to particular commands, as their help says.
  // They sit in the root table all the same, because command_options can only hand out rows it
  // finds there.
  add(option("label-width").value("CELLS").heading("Diagram sources").help(
      "With `vorn dot` and `vorn mermaid`, and the dot and mermaid fences of a document, wrap node and edge labels "
      "at CELLS cells, words kept whole; 0 never wraps (default 30)"));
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

  // Shown under several commands through command_options. Its value stays free text, whereas for
  // --code-theme completion_spec replaces the hint with a list of names.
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
  // Brightness, contrast and gamma default to "1.0" as text. config_reference names their kind
  // "number" by key, so a renamed key has to be changed there too.
  add(option("image-brightness").value("F").def("1.0").key("image_brightness").heading(IMAGE)
          .help("Tone adjustment (1.0 = unchanged). Brightness, contrast and gamma apply in that order, after "
                "rotation/flips and before grayscale and colour"));
  add(option("image-contrast").value("F").def("1.0").key("image_contrast").heading(IMAGE)
          .help("Contrast adjustment (1.0 = unchanged)"));
  add(option("image-gamma").value("F").def("1.0").key("image_gamma").heading(IMAGE)
          .help("Gamma adjustment (1.0 = unchanged)"));
  add(option("image-rotate").value("N").choices({"0", "90", "180", "270"}).def("0").key("image_rotate").heading(IMAGE)
          .help("With --image, rotate still images clockwise"));
  // Expands to the id image-flip-horizontal, the alias no-image-flip-horizontal and the key
  // image_flip_horizontal. As a keyed flag without a declared default it enters default_layer as
  // "false".
  add(switch_("image-flip-horizontal", "image_flip_horizontal", IMAGE, "Flip still images horizontally, after rotation"));
  add(switch_("image-flip-vertical", "image_flip_vertical", IMAGE, "Flip still images vertically, after rotation"));
  add(switch_("image-grayscale", "image_grayscale", IMAGE, "Draw still images in grey"));
  // No default here, so an absent threshold can be told from a given one. The bench compare
  // command declares a separate option of the same name with a default of its own.
  add(option("threshold").value("PCT").heading(IMAGE)
          .help("With --diff, exit non-zero above PCT% changed (pixels for images, lines for text). Also sets the "
                "exit code: 0 within, 5 over."));

  // The inspect command lists its options by name in command_options, so a row added to this group
  // appears under that command only after its name is added there as well.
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
  add(option("find").value("TEXT").heading(INSPECT).help("With --inspect, search keys and values for TEXT, ignoring case"));
  add(flag("flatten").heading(INSPECT).help("With --inspect, list every leaf as a path and its value"));
  add(flag("table").heading(INSPECT).help("With --inspect, show a list of records as a table"));
  add(option("max-depth").value("N").heading(INSPECT).help("With --inspect, show at most N levels"));
  add(option("max-length").value("N").heading(INSPECT).help("With --inspect, show at most N items of each list or map"));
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

  // value() supplies the placeholder PATH and hint() then narrows Any to File. Without the first
  // call the placeholder would still be the EXPORT_HTML derived from the id.
  add(option("export-html").short_('o').value("PATH").hint(ValueHint::File).key("export_html").heading("Export")
          .help("Also write a self-contained HTML document to PATH"));
  add(option("export-svg").value("PATH").hint(ValueHint::File).key("export_svg").heading("Export")
          .help("Also write an SVG document to PATH. Unlike the HTML, it references its font from a CDN, so it is "
                "not self-contained offline."));

  // Two plain flags instead of one switch_: the negative form is a row with its own help, and a
  // "no-pager" alias here would clash with its id. Only the positive row has a key, so the
  // configuration knows one boolean, pager, that defaults to "false". auto-pager follows the same
  // pattern.
  add(flag("pager").key("pager").heading("Paging").help("Page terminal output via MANPAGER, PAGER, then less/more.com"));
  add(flag("no-pager").heading("Paging").help("Disable explicit and automatic paging"));
  add(flag("auto-pager").key("auto_pager").heading("Paging").help("Page only terminal output taller than the viewport"));
  add(flag("no-auto-pager").heading("Paging").help("Turn the automatic pager off"));

  add(switch_("watch", "watch", WATCH,
              "Re-render changing files (several allowed) or one URL while stdout is a terminal; each file gets its "
              "own live region"));
  // Can be typed as --watch-interval or --interval. command_options compares ids alone, so a
  // command's list of names would have to use the full one.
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
  // The default is the text "1"; config_reference describes this key as a positive integer.
  add(option("jobs").value("N").def("1").key("jobs").heading(BATCH)
          .help("Parallel file-export workers; requires --batch. Terminal output stays in input order; active jobs "
                "finish on error."));
  {
    // Held in a local because switch_ returns an ArgSpec, which has no def() setter; the default
    // is assigned to the field before the row is moved into the table.
    ArgSpec progress = switch_("progress", "progress", BATCH,
                               "Enable/disable batch counts on terminal stderr; hidden for redirected stderr, JSON "
                               "reports and dry runs");
    // Needed because default_layer gives "false" to a keyed flag without a default, which would
    // report the progress display as off.
    progress.default_value = "true";
    add(std::move(progress));
  }
  add(flag("dry-run").heading(BATCH).help("Validate and show the batch plan without writing files"));
  add(switch_("continue-on-error", "continue_on_error", BATCH, "Process all planned inputs and aggregate failures"));
  add(switch_("overwrite", "overwrite", BATCH, "With --batch, replace existing destinations (--collision overwrite)"));
  add(option("collision").value("P").choices({"error", "overwrite", "suffix"}).def("error").key("collision")
          .heading(BATCH).help("With --batch, what to do when a destination exists"));

  // These rows decide which file and profile are read, and they have no key, so they are not
  // settings a configuration file is documented to hold.
  add(option("config").value("PATH").hint(ValueHint::File).heading(CONFIG).help("Read versioned TOML defaults from PATH"));
  add(option("profile").value("NAME").def("default").heading(CONFIG).help("Use the configuration profile NAME"));
  add(flag("no-config").heading(CONFIG).help("Read no configuration file"));
  add(option("theme").value("NAME").key("theme").heading(CONFIG).help("Use the configured theme NAME"));
  add(option("theme-style").value("NAME=STYLE").multiple().heading(CONFIG)
          .help("Override a theme binding; repeatable and worker-safe"));
  add(option("theme-file").value("PATH").key("theme_file").heading(CONFIG)
          .help("Load styles from the [styles] section of a theme file; --theme and --theme-style override it"));
  // The key is the plural "plugins" while the option is singular, as one occurrence names one file
  // and the setting holds a list. config_reference looks for the plural when it sets the kind to a
  // list of paths.
  add(option("plugin").value("PATH").hint(ValueHint::File).multiple().key("plugins").heading(CONFIG)
          .help("Load a runtime plug-in in a build that includes plug-in loading; repeatable; `vorn plugins list` "
                "shows what is loaded"));
  add(switch_("micro-project", "micro_project", CONFIG,
              "Load micro assets from the project's .vorn/micro/ (off by default: a project's assets load only when "
              "you trust it; ./vorn.toml cannot turn this on)"));

  // The only row that names an environment variable; doc_arg passes it on to the documentation
  // model. Its key is negative, so the default layer holds no_color = false, meaning colour is
  // allowed.
  add(flag("no-color").env("NO_COLOR").key("no_color").heading(OUT)
          .help("Disable colored output (as does a non-empty NO_COLOR)"));
  // A plain flag without a key. Made with switch_, it would gain the alias "no-color", which is
  // already the id of the row above, and a second config key for the same choice.
  add(flag("color").heading(OUT).help("Override a config no_color setting (pipes remain plain; --force-terminal colours them)"));
  {
    // On unless turned off: the defaults layer and the references say so.
    ArgSpec sanitize = switch_("sanitize", "sanitize", OUT,
                               "Replace input terminal controls, JSON/notebook strings, titles and captions with "
                               "visible inert text. On by default for every text mode; --no-sanitize turns the "
                               "replacement off (the output still shows no raw control characters)");
    // Same reason as for progress: left out, this keyed flag would enter the default layer as
    // "false".
    sanitize.default_value = "true";
    add(std::move(sanitize));
  }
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
  // The capital letter comes first and becomes the main short name; the small one is stored as an
  // alias.
  add(flag("version").short_('V').short_('v').heading("General").help("Show the pyvorn-cli package version"));
  add(flag("force-terminal").heading("General").help("Write colour and styles even when output is not a terminal"));
  return rows;
}

namespace {

// The root table, made once for the process and never taken apart: the help
// and the documents look up the rows of every command they describe in it.
const std::vector<ArgSpec>& root_table() {
  // The vector is allocated and deliberately not freed, so the reference stays valid even for code
  // that runs while statics are being destroyed. The language runs this initialisation once, also
  // when several threads arrive together. Callers share the rows and must copy what they want to
  // change.
  static const std::vector<ArgSpec>& rows = *new std::vector<ArgSpec>(root_args());
  return rows;
}

// row.long_name() == name, without making the name.
bool has_long_name(const ArgSpec& row, std::string_view name) {
  // The length test comes first and rejects most rows cheaply: "--width" has 7 characters, which
  // fits the 5 of "width" plus 2. It also guarantees that substr(2) is in range. Aliases are not
  // looked at, so "--ndjson" matches no row.
  return row.kind != ArgKind::Positional && name.size() == row.id.size() + 2 && name.starts_with("--") &&
         name.substr(2) == row.id;
}

}  // namespace

// Returns copies of the root rows that a command documents, in the order its entry lists them and
// not in table order. A word without an entry gives an empty vector, which is the normal case for
// commands such as print or gif. Command aliases are not resolved: "md" finds nothing, "markdown"
// does.
std::vector<ArgSpec> command_options(std::string_view word) {
  struct Entry {
    std::string_view word;
    std::initializer_list<std::string_view> names;
  };
  // Keyed by the main command name, with options in their full dashed spelling. The array is
  // static, and the storage behind its braced lists lives as long as it does. A name that matches
  // no root row is skipped without a message, so renaming an option in root_args means changing it
  // here too.
  static const Entry TABLE[] = {
      {"markdown",
       {"--code-theme", "--highlighter", "--hyperlinks", "--label-width", "--width", "--pager", "--export-html",
        "--export-svg"}},
      {"rst",
       {"--lexer", "--code-theme", "--highlighter", "--hyperlinks", "--width", "--pager", "--export-html",
        "--export-svg"}},
      {"syntax",
       {"--lexer", "--line-numbers", "--guides", "--no-wrap", "--head", "--tail", "--code-theme", "--highlighter",
        "--encoding", "--width", "--pager", "--export-html", "--export-svg"}},
      {"json", {"--sanitize", "--width", "--pager", "--export-html", "--export-svg"}},
      {"csv", {"--head", "--tail", "--title", "--caption", "--encoding", "--width", "--pager", "--export-html",
               "--export-svg"}},
      {"hex", {"--search", "--offset", "--length", "--bytes-per-line", "--group", "--width"}},
      {"dot", {"--dot-backend", "--label-width", "--export-svg", "--width"}},
      {"env", {"--show-secrets", "--width"}},
      {"view", {"--search", "--no-line-numbers", "--sanitize", "--pager", "--highlighter", "--code-theme", "--width"}},
      {"deps", {"--metadata", "--why", "--graph", "--depth", "--duplicates", "--no-dev", "--width"}},
      {"ansi", {"--ansi-inline", "--escapes-only"}},
      {"diff", {"--side-by-side", "--context", "--language", "--threshold", "--sanitize"}},
      {"chart", {"--kind", "--x", "--y", "--width"}},
      {"schema", {"--width"}},
      {"unicode", {"--limit", "--width"}},
      {"mermaid", {"--mermaid-backend", "--label-width", "--width"}},
      {"capture", {"--cast", "--redact", "--redact-pattern", "--sanitize", "--width"}},
      {"inspect",
       {"--format", "--select", "--filter", "--highlight", "--transform", "--find", "--flatten", "--table",
        "--max-depth", "--max-length", "--show-paths", "--redact", "--compare"}},
  };
  std::vector<ArgSpec> out;
  for (const Entry& e : TABLE) {
    if (e.word != word) continue;
    const std::vector<ArgSpec>& root = root_table();
    // Exact when each listed name is found, since a name adds at most one row.
    out.reserve(e.names.size());
    for (std::string_view name : e.names)
      for (const ArgSpec& row : root)
        if (has_long_name(row, name)) {
          // A copy, because the table is shared and constant. Stopping at the first match is
          // enough as ids are unique.
          out.push_back(row);
          break;
        }
  }
  return out;
}

bool no_color_requested(std::span<const std::string> words) { return CommandWords(words).no_color(); }

namespace {

namespace doc = vorn_ext::cli_doc;

// Chooses what a value is described as. Choices win over the stored hint: gif-mode carries the
// hint Any from option(), yet comes out as the list of ascii and blocks.
doc::ValueHint doc_hint(const ArgSpec& row) {
  if (!row.choices.empty()) {
    std::vector<doc::Choice> choices(row.choices.begin(), row.choices.end());
    return doc::ValueHint::of_choices(std::move(choices));
  }
  // One case per enumerator and no default label, so a compiler that warns about unhandled
  // enumerators can point here when one is added.
  switch (row.value_hint) {
    case ValueHint::None: return doc::ValueHint::none();
    case ValueHint::Any: return doc::ValueHint::any();
    case ValueHint::File: return doc::ValueHint::file();
    case ValueHint::Dir: return doc::ValueHint::dir();
    case ValueHint::Path: return doc::ValueHint::path();
  }
  // Reached only by a value outside the enumerators above; it also gives the function a return on
  // each path.
  return doc::ValueHint::any();
}

// A row of the root table in the toolkit's model.
doc::ArgSpec doc_arg(const ArgSpec& row) {
  // Copies field by field, so a new ArgSpec field stays invisible to help, completion and the
  // references until it is carried over here.
  doc::ArgSpec a(row.id);
  if (row.kind == ArgKind::Positional) {
    a.positional_ = true;
  } else {
    // The id without dashes, which is the form offer_values compares with. Spellings are set only
    // in this branch, so a positional gets neither a long nor a short name nor aliases.
    a.long_ = row.id;
    if (row.short_name) a.short_ = static_cast<char32_t>(*row.short_name);
    for (char c : row.short_aliases) a.short_aliases.push_back(static_cast<char32_t>(c));
    a.aliases = row.long_aliases;
  }
  // A flag keeps the toolkit's own initial value description. For options and positionals the
  // choices or the hint are translated by doc_hint.
  if (row.kind != ArgKind::Flag) {
    a.value_name_ = row.value_name;
    a.value_ = doc_hint(row);
  }
  a.help = row.help;
  // Copied for flags as well, which is how sanitize and progress are documented as "true".
  a.default_ = row.default_value;
  a.env_ = row.env;
  a.config_key_ = row.config_key;
  // An empty heading is left unset, so it is not passed on as a heading with no text.
  if (!row.heading.empty()) a.heading_ = row.heading;
  a.multiple = row.multiple;
  return a;
}

// Shortcut for the command arguments that take a file, URL or directory. These are written
// directly in the toolkit's model because they belong to one command and have no row in the root
// table.
doc::ArgSpec positional_path(std::string_view id, std::string_view value_name, std::string_view help) {
  return doc::ArgSpec::positional(id).value_name(value_name).value(doc::ValueHint::path()).help_text(help);
}

// Appends the documented options after whatever arguments the node already has. The node is taken
// by value and threaded through the rvalue builder, so callers move theirs in and use the returned
// one. A word without listed options returns the node unchanged.
doc::CommandSpec with_options(doc::CommandSpec node, std::string_view word) {
  for (const ArgSpec& row : command_options(word)) node = std::move(node).arg(doc_arg(row));
  return node;
}

// One line of the command table in spec. The views and lists point at literals, so an entry owns
// nothing and must be built from data that lives as long as the table.
struct RenderCommand {
  std::string_view name;
  std::initializer_list<std::string_view> aliases;
  std::string_view about;
};

// Adjacent literals join into one string, so each entry but the last needs its own \n. The last
// entry is split over two literals without one and stays a single line.
constexpr std::string_view ENVIRONMENT =
    "- NO_COLOR: any non-empty value disables colour\n"
    "- COLUMNS: console width (default 80 when unavailable)\n"
    "- MANPAGER, PAGER: pager command; fallback is less (Unix), more.com (Windows)\n"
    "- FORCE_COLOR: not supported; redirected stdout stays plain (--force-terminal colours it)\n"
    "- VORN_GRAPHICS: sixel forces Sixel on; none (or kitty, iterm) rules it out\n"
    "- VORN_SIXEL: 0/1 overrides Sixel detection when VORN_GRAPHICS is unset\n"
    "- VORN_MICRO: kitty, iterm, sixel, blocks or text: how micro assets are drawn on a terminal (never off one)\n"
    "- VORN_CELL_PIXELS: WxH, the cell size in pixels micro assets are fitted to\n"
    "- VORN_CELL_WIDTHS: standard, xterm, kitty, alacritty, mlterm or vte: whose widths of emoji sequences and "
    "spacing marks to lay out with (default: the terminal the environment names)";

// Describes the lookup order in words: ./vorn.toml first, the user's file only when that is
// missing. config_reference states the same rule for its config file source, so the two texts have
// to change together.
constexpr std::string_view FILES =
    "- ./vorn.toml: the project's configuration, read from the working directory\n"
    "- ~/.config/vorn/config.toml: the user's configuration, read when the working directory has no vorn.toml\n"
    "- --config PATH names another file; --no-config reads none; `vorn config show` prints what applies";

// Written by hand. Code 5 is also quoted in the help of --threshold and of bench compare, and the
// commands listed for 1 and 130 are spelled out, so a changed exit code means editing each of
// these texts.
constexpr std::string_view EXIT_CODES =
    "- 0: success\n"
    "- 1: cancelled, or answered no (choose, filter, input, confirm, write, file, color, asset)\n"
    "- 2: usage/config error\n"
    "- 3: input/read/write error\n"
    "- 4: parse/render data error\n"
    "- 5: threshold/gate failure\n"
    "- 130: interrupted with Ctrl+C (choose, filter, input, confirm, pager, write, file, color, asset)";

}  // namespace

// Builds the complete tree anew on each call and returns it by value, so a caller may alter its
// copy, as completion_spec does. The builder methods are called on rvalues, hence the repeated
// root = std::move(root) steps: each takes the tree and gives it back extended.
vorn_ext::cli_doc::CommandSpec spec() {
  doc::CommandSpec root = doc::CommandSpec::new_("vorn").version(VERSION);
  // This text goes through fmt::format for the version, so a literal brace added to it has to be
  // doubled.
  root = std::move(root).about(fmt::format(
      "vorn {} \u2014 a terminal toolbox: render, inspect, export and watch files, data and images\n\n"
      "RESOURCE is a file path, an http(s) URL, or `-` for stdin. Everything after a bare `--` is a RESOURCE, "
      "however much it looks like an option. Input modes with no RESOURCE read stdin until EOF; `-p -` reads markup "
      "from stdin too. Terminal stdin shows an input hint. Repeated scalar options use their last value.\n\n"
      "A `--no-\u2026` spelling (such as --no-watch) disables the corresponding config/default boolean.",
      VERSION));
  root = std::move(root)
             .usage("vorn [OPTIONS] [RESOURCE]")
             .usage("vorn [OPTIONS] <COMMAND> [RESOURCE]")
             .usage("vorn --batch [OPTIONS] RESOURCE...")
             .usage("vorn --watch [OPTIONS] FILE...");
  // The root command documents the whole table, including options that matter to one command only.
  // The commands below get their own copies of selected rows.
  for (const ArgSpec& row : root_table()) root = std::move(root).arg(doc_arg(row));
  // The two headings repeat the text that root_args gives to its rows; renaming one there means
  // renaming it here.
  root = std::move(root)
             .heading_note("Render mode",
                           "Choose at most one; the default auto-detects .md/.rst/.json/.csv/.tsv/.ipynb, .mmd/.mermaid "
                           "and .dot/.gv by extension \u2014 anything else with a file extension is syntax-highlighted.")
             .heading_note("Demo", "Self-contained examples; ignores config; accepts --no-color.");

  // Commands that share one shape: a single optional RESOURCE and the options from
  // command_options. Commands with other positionals or with subcommands are built one by one
  // after the loop.
  static const RenderCommand RENDER[] = {
      {"print", {}, "Treat RESOURCE as literal markup TEXT (`--print`)"},
      {"markdown", {"md"}, "Render Markdown (`--markdown`)"},
      {"rst", {}, "Render reStructuredText (`--rst`)"},
      {"syntax", {"code"}, "Syntax-highlight source (`--syntax`)"},
      {"json", {}, "Pretty-print JSON (`--json`)"},
      {"csv", {"tsv"}, "Render CSV/TSV as a table (`--csv`)"},
      {"ipynb", {"notebook"}, "Render a Jupyter notebook (`--ipynb`)"},
      {"jsonl", {"ndjson"}, "Stream JSON Lines / NDJSON records (`--jsonl`)"},
      {"log", {"logs"}, "Stream common structured-log JSONL records (`--log`)"},
      {"gif", {}, "Animate GIFs (`--gif`)"},
      {"diff", {}, "Compare two images, two text files, or render one patch (`--diff`)"},
      {"image", {}, "Render a still image as ASCII/Braille/blocks/quadrants/Sixel (`--image`)"},
      {"rule", {}, "Draw a horizontal rule (`--rule`)"},
      {"inspect", {}, "Explore structured data (JSON, YAML, TOML, XML, INI, dotenv) as a tree (`--inspect`)"},
      {"ansi", {"ansi-explain"}, "Decode escape sequences: `vorn ansi explain FILE` (`--ansi-explain`)"},
      {"view", {},
       "Show any file: Markdown, CSV, notebooks, images and patches rendered, source and data numbered and "
       "highlighted, binary as hex; paged, searchable with --search"},
      {"hex", {"hexdump"}, "Hex dump with offsets, byte groups and an ASCII panel (--search, --offset, --length)"},
      {"unicode", {}, "Show graphemes, code points, UTF-8 bytes, widths and invalid sequences"},
      {"env", {}, "List environment variables, secrets masked; `vorn env PATH` checks each PATH entry"},
      {"capture", {},
       "Run `vorn capture -- COMMAND ARGS\u2026` and show or export its output (--cast FILE records it, --redact "
       "masks secrets), then exit with the command's status"},
      {"mermaid", {"mmd"},
       "Draw a Mermaid diagram: flowcharts as text, every type through mmdc where built in (.mmd and .mermaid files "
       "are detected)"},
      {"dot", {"graphviz"},
       "Draw a DOT (Graphviz) graph as text (.dot and .gv files are detected); what the native parser does not "
       "support is refused with its line"},
  };
  // The name serves three times: as the command, at the start of its usage line ("hex [OPTIONS]
  // [RESOURCE]") and as the key into command_options. Renaming a command here alone would drop its
  // options from the help without any error.
  for (const RenderCommand& c : RENDER) {
    doc::CommandSpec node = doc::CommandSpec::new_(c.name).about(c.about).usage(
        fmt::format("{} [OPTIONS] [RESOURCE]", c.name));
    node = std::move(node).arg(positional_path("resource", "RESOURCE",
                                               "A file path, an http(s) URL, or `-` for stdin; every `vorn` option applies"));
    // Aliases go on the node and have no nodes of their own, so md and markdown share one
    // description and one option list.
    for (std::string_view a : c.aliases) node.aliases.emplace_back(a);
    root = std::move(root).subcommand(with_options(std::move(node), c.name));
  }

  // Outside the loop because its positional is a MANIFEST with a default directory. The word is
  // passed to with_options separately and must equal the node's name for the options to be found.
  root = std::move(root).subcommand(with_options(
      doc::CommandSpec::new_("deps")
          .about("A Cargo dependency tree from `cargo metadata`, crates resolved at several versions marked; --why "
                 "CRATE for what pulls a crate in, --graph to draw it")
          .usage("deps [OPTIONS] [MANIFEST]")
          .arg(positional_path("manifest", "MANIFEST",
                               "A Cargo.toml, or the directory holding one (default: the working directory)")),
      "deps"));
  // Takes two positionals, and their order is the meaning: the first schema is the old one, the
  // second the new one. Its entry in command_options adds just --width.
  root = std::move(root).subcommand(with_options(
      doc::CommandSpec::new_("schema")
          .about("A JSON Schema as a tree: types, required markers, constraints, $refs resolved; with two schemas, "
                 "what changed between them and which changes break")
          .usage("schema [OPTIONS] SCHEMA [NEW_SCHEMA]")
          .arg(positional_path("schema", "SCHEMA", "A JSON Schema file, an http(s) URL, or `-` for stdin"))
          .arg(positional_path("new_schema", "NEW_SCHEMA", "A second version: show what changed from SCHEMA to it")),
      "schema"));
  root = std::move(root).subcommand(with_options(
      doc::CommandSpec::new_("chart")
          .about("A chart from CSV, JSON or stdin: a sparkline, bars, lines, points or a heatmap; --x and --y pick the "
                 "columns, a missing column or a value that is not a number is refused with its row and column")
          .usage("chart [OPTIONS] [FILE]")
          .arg(positional_path("file", "FILE",
                               "CSV, TSV, JSON, JSON Lines or whitespace-separated numbers, an http(s) URL, or `-` "
                               "for stdin (the default)")),
      "chart"));

  // The choices for config explain come from the table, so a new keyed row is offered there
  // without any change here.
  std::vector<doc::Choice> keys;
  // config_keys returns a fresh vector that lives until the loop ends, so its strings can be moved
  // out.
  for (std::string& k : config_keys()) keys.emplace_back(std::move(k));
  doc::CommandSpec config =
      doc::CommandSpec::new_("config")
          .about("Show, validate, explain or document configuration")
          .long_about("Show, validate, explain or document configuration.\n\nEach subcommand accepts --config PATH, "
                      "--profile NAME, --no-config, --theme NAME and the setting flags (--width, --pager, ...) that "
                      "`vorn` itself accepts, as command-line overrides.")
          .subcommand(doc::CommandSpec::new_("show")
                          .about("Show configured settings with CLI overrides as JSON")
                          .usage("show [OPTIONS]"))
          .subcommand(doc::CommandSpec::new_("validate")
                          .about("Validate TOML, all profiles and explicit setting values")
                          .usage("validate [OPTIONS]"))
          .subcommand(doc::CommandSpec::new_("explain")
                          .about("Show which layer sets each setting \u2014 defaults, environment, config file, "
                                 "profile, command line \u2014 and what it overrides")
                          .usage("explain [OPTIONS] [KEY]")
                          .arg(doc::ArgSpec::positional("key")
                                   .value_name("KEY")
                                   .value(doc::ValueHint::of_choices(std::move(keys)))
                                   .help_text("Explain one setting instead of all of them")))
          .subcommand(doc::CommandSpec::new_("reference")
                          .about("List every configuration source and key")
                          .usage("reference [OPTIONS]"));
  // Set on the local before it is moved into the root; after that move the local must not be
  // touched. It marks that config needs one of its subcommands. docs and bench do the same, while
  // plugins leaves it out because its list is the default.
  config.subcommand_required = true;
  root = std::move(root).subcommand(std::move(config));

  // Four spellings are listed as choices; pwsh appears in the help text alone.
  doc::ArgSpec shell = doc::ArgSpec::positional("shell")
                           .value_name("SHELL")
                           .value(doc::ValueHint::of_choices({"bash", "zsh", "fish", "powershell"}))
                           .help_text("The shell to complete for (pwsh is accepted for powershell)");
  // A plain field and not a chained setter, so it has to be assigned before the argument is moved
  // into the command.
  shell.required = true;
  root = std::move(root).subcommand(
      doc::CommandSpec::new_("completions")
          .about("Print a shell completion script")
          .arg(std::move(shell))
          .example("vorn completions bash > ~/.local/share/bash-completion/completions/vorn", "Bash")
          .example("vorn completions zsh > \"${fpath[1]}/_vorn\"", "Zsh")
          .example("vorn completions fish > ~/.config/fish/completions/vorn.fish", "Fish")
          .example("vorn completions powershell | Out-String | Invoke-Expression", "PowerShell"));

  // Three documents: the command reference, the man page and the configuration reference. Only man
  // takes an option, a directory for writing one page per subcommand.
  doc::CommandSpec docs =
      doc::CommandSpec::new_("docs")
          .about("Print reference documentation generated from this help")
          .subcommand(doc::CommandSpec::new_("markdown").about("Print the command reference as Markdown"))
          .subcommand(doc::CommandSpec::new_("man")
                          .about("Print the vorn(1) man page, or write every page to a directory")
                          .arg(doc::ArgSpec::option("output")
                                   .value_name("DIR")
                                   .value(doc::ValueHint::dir())
                                   .help_text("Write vorn.1 and one page per subcommand into DIR (created if "
                                              "missing) and list them")))
          .subcommand(doc::CommandSpec::new_("config").about("Print the configuration reference as Markdown"));
  docs.subcommand_required = true;
  root = std::move(root).subcommand(std::move(docs));

  // baseline and candidate are built as locals so that required can be set on them. They are added
  // in this order, which is the order they are typed in: the reference run first, the run to judge
  // second.
  doc::ArgSpec baseline = doc::ArgSpec::positional("baseline")
                              .value(doc::ValueHint::path())
                              .help_text("The reference run: a benchmark JSON file of the QA toolkit, or the result "
                                         "directory of a benchmark harness");
  baseline.required = true;
  doc::ArgSpec candidate = doc::ArgSpec::positional("candidate")
                               .value_name("CANDIDATE")
                               .value(doc::ValueHint::path())
                               .help_text("The run to judge, in the same form");
  candidate.required = true;
  // Its --threshold is declared here and not taken from the root table: it has a default of 5 and
  // speaks of percent change between runs, while the root option compares images or texts and has
  // no default.
  doc::CommandSpec bench =
      doc::CommandSpec::new_("bench")
          .about("Compare benchmark runs")
          .subcommand(doc::CommandSpec::new_("compare")
                          .about("Compare a candidate benchmark run with a baseline; exits 5 when any benchmark "
                                 "regressed")
                          .arg(std::move(baseline))
                          .arg(std::move(candidate))
                          .arg(doc::ArgSpec::option("threshold")
                                   .value_name("PCT")
                                   .default_value("5")
                                   .help_text("Changes within \u00b1PCT% (beyond noise) count as unchanged"))
                          .example("vorn bench compare baseline.json candidate.json --threshold 10",
                                   "Gate CI on a 10% slowdown"));
  bench.subcommand_required = true;
  root = std::move(root).subcommand(std::move(bench));

  // The options of record stand only in the usage line, with no argument entries behind them, so
  // an option added to the command has to be written into this text by hand.
  root = std::move(root).subcommand(
      doc::CommandSpec::new_("record")
          .about("Run tapes (scripted terminal sessions: type, press keys, wait for screen text, take screenshots) in "
                 "a real terminal and write PNG, SVG and text screenshots, an asciinema cast, a GIF, an MP4 (with "
                 "FFmpeg) and an HTML page with a player; --check compares screenshots with committed ones instead")
          .usage("record [--check] [--output DIR] [--bin-dir DIR] [--format png,svg,cast,gif,mp4,html] [--no-video] "
                 "[--font FILE] [--window-frame on|off] [--caption TEXT] [--key-overlay on|off] TAPE..."));
  root = std::move(root).subcommand(micro::command());
  // Works without a subcommand, since list is the default, so subcommand_required is not set. The
  // usage line names the root options it honours as text.
  root = std::move(root).subcommand(
      doc::CommandSpec::new_("plugins")
          .about("List the plugins this build has \u2014 built in, linked, and any --plugin PATH loads \u2014 with "
                 "their source, version, ABI and capabilities")
          .usage("plugins [list | info NAME] [--plugin PATH]... [--report json] [--config PATH] [--profile NAME] "
                 "[--no-config] [--no-color]")
          .subcommand(doc::CommandSpec::new_("list")
                          .about("A table of every plugin (the default)")
                          .usage("list [--plugin PATH]... [--report json]"))
          .subcommand(doc::CommandSpec::new_("info")
                          .about("One plugin: its path, ABI, capabilities and description")
                          .usage("info NAME [--plugin PATH]... [--report json]")
                          .arg(doc::ArgSpec::positional("name")
                                   .value_name("NAME")
                                   .value(doc::ValueHint::any())
                                   .help_text("The plugin's id, as `list` shows it"))));
  // The prompt commands are described by the interactive module and come as ready-made nodes; each
  // is moved out of the returned container, which lives until the loop ends.
  for (doc::CommandSpec& prompt : interactive::commands()) root = std::move(root).subcommand(std::move(prompt));
  root = std::move(root).subcommand(
      doc::CommandSpec::new_("doctor")
          .about("Read-only build, terminal, config and pager diagnostics; --report json writes diagnostic data to "
                 "stdout")
          .usage("doctor [--report json] [--config PATH] [--profile NAME] [--no-config] [--no-color]"));

  return std::move(root)
      .section("Environment", ENVIRONMENT)
      .section("", "With no RESOURCE and no mode flag, data piped to standard input is read as `-`; on a terminal "
                   "a capability demo is shown. Layout, style, paging, hyperlinks and export options require a "
                   "resource or render mode.")
      .section("Files", FILES)
      .section("Exit codes", EXIT_CODES);
}

namespace {

// Walks the whole tree, because with_options gave each command its own copy of the row: --lexer
// exists at the root and again under rst and syntax, and patching one would leave the others with
// free text. Names are compared without dashes, as doc_arg stores them.
void offer_values(doc::CommandSpec& command, const std::vector<doc::Choice>& themes,
                  const std::vector<doc::Choice>& lexers) {
  for (doc::ArgSpec& a : command.args_) {
    if (a.long_ == "code-theme") a.value_ = doc::ValueHint::of_choices(themes);
    if (a.long_ == "lexer") a.value_ = doc::ValueHint::of_choices(lexers);
  }
  // Goes on to any depth and ends at commands that have no subcommands.
  for (doc::CommandSpec& sub : command.subcommands) offer_values(sub, themes, lexers);
}

}  // namespace

// The tree from spec with real names filled in for --code-theme and --lexer. The lists are added
// to this copy only, so help_text and config_reference, which call spec themselves, keep
// describing both values as free text.
doc::CommandSpec completion_spec() {
  doc::CommandSpec root = spec();
  std::vector<doc::Choice> themes;
  for (const std::string& t : vorn::syntax::GrammarHighlighter::shared()->themes()) themes.emplace_back(t);
  std::vector<std::string> names;
  for (const vorn::textmate::GrammarInfo& g : vorn::textmate::Registry::builtin().grammars()) {
    // Names and aliases go into one flat list, so either spelling is offered for --lexer.
    names.push_back(g.name);
    names.insert(names.end(), g.aliases.begin(), g.aliases.end());
  }
  // Sorting has to come first, as unique drops only neighbouring duplicates: json, c, json sorts
  // to c, json, json and is cut to c, json. The erase then removes the leftover tail.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<doc::Choice> lexers(names.begin(), names.end());
  offer_values(root, themes, lexers);
  return root;
}

// Sets nothing but the colour choice and leaves the rest to the builder's defaults.
vorn::Console console(bool no_color) {
  vorn::ConsoleBuilder builder;
  builder.no_color = no_color;
  return builder.build();
}

// Makes a console for this one call and returns the text instead of printing it, so the caller
// decides where it goes.
std::string render(const vorn::Renderable& renderable, bool no_color) {
  return console(no_color).render_to_string(renderable);
}

// Rebuilds the tree on each call. The rendered text is returned as it is, unlike subcommand_help,
// which trims the end.
std::string help_text(bool no_color) { return render(doc::help::HelpView::new_(spec()), no_color); }

// Follows a path of command words such as config, show through the tree. A path for which there is
// no view gives nullopt, so the caller can tell an unknown command from empty help.
std::optional<std::string> subcommand_help(const std::vector<std::string>& path, bool no_color) {
  std::optional<doc::help::HelpView> view = doc::help::HelpView::for_path(spec(), path);
  if (!view) return std::nullopt;
  // Trailing newlines are removed below, so a caller that prints this text has to end the last
  // line itself. The test for empty comes first because back() must not be called on an empty
  // string.
  std::string text = render(*view, no_color);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::optional<std::string> subcommand_help(std::string_view word, bool no_color) {
  // The word becomes a path of one element and is not split at spaces. Naming the vector type
  // makes the call go to the overload above.
  return subcommand_help(std::vector<std::string>{std::string(word)}, no_color);
}

// "mode" comes first, then the keys in table order. It must read root_table and not spec, because
// spec calls this function for the choices of config explain and the two would recurse without
// end.
std::vector<std::string> config_keys() {
  std::vector<std::string> keys{"mode"};
  // The test for "mode" keeps that key from appearing twice should a row ever declare it. Other
  // keys are not checked, so two rows sharing a key would list it twice.
  for (const ArgSpec& row : root_table())
    if (row.config_key && *row.config_key != "mode") keys.push_back(*row.config_key);
  return keys;
}

// The bottom layer of the settings: what applies when nothing else speaks. Values are text, as the
// rows hold them.
vorn_ext::cli_doc::precedence::Layer default_layer() {
  doc::precedence::Layer layer("defaults");
  // No row has this key, so its default is given here; config_reference repeats the same "auto"
  // and has to stay in step.
  layer.values.emplace_back("mode", "auto");
  for (const ArgSpec& row : root_table()) {
    // Skips options that are not settings, even those with a default, such as gif-mode.
    if (!row.config_key) continue;
    // Three outcomes: jobs has a default and enters as "1"; pager is a flag without one and enters
    // as "false"; width is an option without one and gets no entry, so it stays unset. A flag that
    // is on by default must say so in its row.
    if (row.default_value) layer.values.emplace_back(*row.config_key, *row.default_value);
    else if (row.kind == ArgKind::Flag) layer.values.emplace_back(*row.config_key, "false");
  }
  return layer;
}

// Starts from the tree, then adds what the rows cannot express: the sources, more exact kinds for
// some keys, and the mode setting.
vorn_ext::cli_doc::config::ConfigReference config_reference() {
  doc::config::ConfigReference ref = doc::config::ConfigReference::from_spec(spec());
  ref.description =
      "Settings are TOML: `version = 1`, a `[defaults]` table, optional `[profile.NAME]` tables and `[themes.NAME]` "
      "style tables. `vorn config explain` shows where each effective value comes from.";
  // Sources are given in the order that config explain names them, ending with the command line,
  // which overrides the others. NO_COLOR is the exception to a simple stack, and its text says
  // which later sources can undo it.
  ref = std::move(ref)
            .source("defaults", "", "Built-in defaults")
            .source("environment", "NO_COLOR",
                    "A non-empty value sets no_color = true. A no_color = false in ./vorn.toml cannot undo it; "
                    "~/.config/vorn/config.toml, --config PATH and --color can")
            .source("config file", "./vorn.toml, else ~/.config/vorn/config.toml",
                    "The [defaults] table. Only the first file found is read; --config PATH reads that file instead "
                    "and --no-config reads none")
            .source("profile", "[profile.NAME]",
                    "The profile selected with --profile (default: default) overrides the [defaults] table")
            .source("command line", "", "Explicit flags override every other source");
  // Refines the kind by key, since a row records no numeric or list type. Keys that are not named
  // keep the kind from_spec gave them, so a new numeric setting has to be added to one of these
  // lists.
  for (doc::config::ConfigEntry& e : ref.entries) {
    const std::string& k = e.key;
    if (k == "jobs" || k == "width" || k == "height" || k == "image_max_width" || k == "image_max_height")
      e.kind = "positive integer";
    else if (k == "plugins")
      e.kind = "list of paths";
    else if (k == "image_gamma" || k == "image_brightness" || k == "image_contrast" || k == "watch_interval" ||
             k == "watch_debounce")
      e.kind = "number";
  }
  // Built by hand because the modes are separate flags and no row carries this key.
  doc::config::ConfigEntry mode;
  mode.key = "mode";
  mode.kind = "enum";
  // Names as the configuration spells them: "ansi" is the command word, while the flag is
  // --ansi-explain. This list has to follow the mode flags in root_args.
  mode.choices = {"print", "markdown", "rst", "json", "syntax", "csv", "ipynb", "jsonl", "log",
                  "rule", "image", "gif", "diff", "inspect", "ansi"};
  mode.default_ = "auto";
  mode.flag = "--print, --markdown, ... or a command word";
  mode.description = "Render mode, as the flag or command of the same name";
  // Placed first, as in config_keys. Inserting shifts the entries and invalidates references into
  // the vector, so it must stay after the loop above.
  ref.entries.insert(ref.entries.begin(), std::move(mode));
  return ref;
}

}  // namespace vorn_cli::cli_spec
