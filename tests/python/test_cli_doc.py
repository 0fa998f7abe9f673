"""The command documentation toolkit's Python classes."""
import io

import pytest

from pyvorn.console import Console
from pyvorn.ext.cli_doc import (
    COMPLETION_SHELLS,
    HELP_STACK_BELOW,
    HELP_STYLES,
    ArgSpec,
    CliError,
    CommandSpec,
    CompletionCatalog,
    ConfigEntry,
    ConfigLayer,
    ConfigReference,
    HelpView,
    MarkdownReference,
    Precedence,
    PrecedenceExplanation,
    suggest,
)


def printed(obj, width=80):
    console = Console(file=io.StringIO(), width=width, color_system=None)
    console.print(obj)
    return console.file.getvalue()


def sample():
    list_cmd = CommandSpec("list", about="List things", aliases=["ls"], usage="list [--layer LAYER]")
    hidden = CommandSpec("debug", aliases="dbg", hidden=True)
    return CommandSpec(
        "tool",
        about="A tool.",
        long_about="The long story.",
        version="1.0",
        args=[
            ArgSpec.flag("verbose", short="v", help="Say more", long_help="Say a great deal more"),
            ArgSpec.option("width", short="w", value_name="SIZE", help="Width", config_key="width", env="W"),
            ArgSpec.option("color", choices=["auto", "never"], default="auto", config_key="color"),
            ArgSpec.positional("path", help="Input"),
        ],
        subcommands=[list_cmd, hidden],
        examples=[("tool list", "List")],
        sections=[("Notes", "Body.")],
        heading_notes={"Options": "Switches first."},
    )


# ---- ArgSpec


@pytest.mark.parametrize(
    "arg, switches, names, metavar, takes_value, group, primary",
    [
        (ArgSpec.flag("verbose", short="v"), ["-v", "--verbose"], "-v, --verbose", None, False, "Options", "--verbose"),
        (ArgSpec.option("width", short="w"), ["-w", "--width"], "-w, --width <WIDTH>", "<WIDTH>", True, "Options",
         "--width"),
        (ArgSpec.option("width", short="w", value_name="SIZE"), ["-w", "--width"], "-w, --width <SIZE>", "<SIZE>",
         True, "Options", "--width"),
        (ArgSpec.positional("path"), [], "[PATH]", "[PATH]", True, "Arguments", "path"),
        (ArgSpec.positional("path", required=True), [], "<PATH>", "<PATH>", True, "Arguments", "path"),
        (ArgSpec.positional("path", heading="Input"), [], "[PATH]", "[PATH]", True, "Input", "path"),
        (ArgSpec("x"), [], "", None, False, "Options", "x"),
        (ArgSpec("x", value="file"), [], " <X>", "<X>", True, "Options", "x"),
        (ArgSpec.option("mode", value="none"), ["--mode"], "--mode <MODE>", "<MODE>", True, "Options", "--mode"),
    ],
)
def test_argspec_spellings(arg, switches, names, metavar, takes_value, group, primary):
    assert arg.switches == switches
    assert arg.names == names
    assert arg.metavar == metavar
    assert arg.takes_value is takes_value
    assert arg.group == group
    assert arg.primary == primary


def test_argspec_keywords():
    assert ArgSpec.option("color", choices=["auto", ("never", "plain output")]).choices == [
        ("auto", ""), ("never", "plain output")]
    assert ArgSpec.flag("v", bogus=None).id == "v"
    with pytest.raises(TypeError, match='ArgSpec got an unexpected keyword argument "bogus"'):
        ArgSpec.flag("v", bogus=1)
    with pytest.raises(ValueError, match=r'invalid value hint "files"; expected none, any, file, dir, path, '
                                         r'command or url \(use choices= for a fixed set\)'):
        ArgSpec("x", value="files")
    with pytest.raises(TypeError):
        ArgSpec("x", short="ab")
    with pytest.raises(TypeError):
        ArgSpec("x", choices=[3])
    assert ArgSpec.option("n", default=3).names == "--n <N>"
    spec = CommandSpec("t", args=[ArgSpec.option("n", default=3, config_key="n"),
                                  ArgSpec.flag("f", default=True, config_key="f")])
    assert "`3`" in spec.config_reference().to_markdown()
    assert "`True`" in spec.config_reference().to_markdown()
    assert ArgSpec.option("width", aliases="w").switches == ["--width", "--w"]
    # Later keywords decide: value_name after value replaces the derived name.
    assert ArgSpec("x", value="file", value_name="F").metavar == "<F>"
    assert ArgSpec("x", value_name="F", value="file").metavar == "<F>"
    assert ArgSpec("x", choices=["a"], value="dir").choices == []
    # global_ and is_global set the same flag: the option reaches subcommands.
    for keyword in ("global_", "is_global"):
        q = ArgSpec.flag("quiet", **{keyword: True})
        tool = CommandSpec("t", args=[q], subcommands=[CommandSpec("s")])
        assert "'n1:" not in tool.completion("bash")
        assert tool.completion("bash").count("'--quiet'") == 2


# ---- CommandSpec


def test_commandspec_copies_and_lookups():
    a = ArgSpec.flag("a")
    spec = CommandSpec("tool", args=[a], subcommands=[CommandSpec("s", aliases=["x"])])
    assert spec.args[0] is not spec.args[0]
    assert spec.args[0].names == a.names
    assert spec.display_name == "tool"
    assert CommandSpec("t", bin_name="vorn").display_name == "vorn"
    root = sample()
    assert root.find_subcommand("nope") is None
    assert root.find_subcommand("dbg").name == "debug"
    assert root.subcommand_names() == ["list", "ls"]
    assert root.switch_names() == ["-v", "--verbose", "-w", "--width", "--color"]
    assert root.usage_lines() == ["tool [OPTIONS] [PATH] [COMMAND]"]
    assert root.find_subcommand("list").usage_lines() == ["list [--layer LAYER]"]
    assert root.version == "1.0" and root.about == "A tool." and root.name == "tool"


@pytest.mark.parametrize(
    "kwargs",
    [
        {"args": [3]},
        {"subcommands": [ArgSpec("x")]},
        {"examples": [("a",)]},
        {"sections": ["ab"]},
        {"heading_notes": {"Options": 3}},
        {"args": 3},
        {"about": None},
        {"hidden": 1},
    ],
)
def test_commandspec_refuses_wrong_types(kwargs):
    with pytest.raises(TypeError):
        CommandSpec("t", **kwargs)


def test_help_view():
    spec = sample()
    assert printed(spec.help()) == printed(HelpView(spec)) == printed(HelpView(spec, path=[]))
    long_form = printed(HelpView(spec, long=True))
    assert "The long story." in long_form and "Say a great deal more" in long_form
    assert "A tool." not in long_form
    listing = printed(spec.help(path=["ls"]))
    assert listing.startswith("Usage: tool list [--layer LAYER]")
    with pytest.raises(TypeError):
        spec.help(path="list")
    with pytest.raises(ValueError, match="^no subcommand list nope$"):
        spec.help(path=["list", "nope"])
    with pytest.raises(TypeError):
        HelpView("spec")
    with pytest.raises(TypeError):
        HelpView(spec, long=1)
    narrow = printed(spec.help(), width=HELP_STACK_BELOW - 1)
    assert "\n  -w, --width <SIZE>\n      Width" in narrow
    wide = printed(spec.help(), width=120)
    assert "\n  -w, --width <SIZE>   Width [env: W] [config: width]\n" in wide


def test_outputs():
    spec = sample()
    assert spec.completion("bash").startswith("# bash completion for tool\n")
    assert spec.completion("PWSH").startswith("# PowerShell completion for tool\n")
    with pytest.raises(ValueError, match=r"^unknown shell 'ksh' \(expected bash, zsh, fish, powershell or pwsh\)$"):
        spec.completion("ksh")
    assert spec.to_markdown().startswith("# tool\n")
    assert isinstance(spec.markdown(), MarkdownReference)
    assert "tool list" in printed(spec.markdown())
    page = spec.to_man(date="2024-01-01")
    assert page.startswith('.TH "TOOL" "1" "2024-01-01" "tool 1.0" "User Commands"\n')
    pages = spec.to_man_pages("8", "")
    assert [name for name, _ in pages] == ["tool.8", "tool-list.8"]
    with pytest.raises(ValueError, match="path separator"):
        CommandSpec("t", subcommands=[CommandSpec("../x")]).to_man_pages()
    catalog = spec.completion_catalog()
    assert isinstance(catalog, CompletionCatalog)
    assert catalog.items()[0] == ([], "-v", "Say more", "Options", "option")
    assert ([], "ls", "List things", "Commands", "subcommand") in catalog.items()
    assert "--verbose" in printed(catalog, width=120)


# ---- CliError and suggest


def test_cli_error():
    e = CliError("unknown-argument", argument="--colr", suggestions=["--color"])
    assert e.kind == "unknown_argument"
    assert e.headline == str(e) == "unexpected argument '--colr'"
    assert e.suggestions == ["--color"]
    assert CliError("UNKNOWN_ARGUMENT").kind == "unknown_argument"
    assert CliError("other").headline == "invalid command line"
    assert CliError("other", "bad input").headline == "bad input"
    assert str(CliError("conflict", argument="--quiet", value="--verbose")) == \
        "the argument '--quiet' cannot be used with '--verbose'"
    assert str(CliError("conflict", argument="--quiet")) == "the argument '--quiet' cannot be used here"
    assert CliError("other", suggestions="--color").suggestions == ["--color"]
    sub = CliError.unknown_subcommand("stauts", ["status", "stats", "start", "stash"])
    assert sub.suggestions == ["status", "stats", "start"]
    missing = CliError.missing_value("--output")
    assert missing.headline == "a value is required for '--output' but none was supplied"
    assert missing.suggestions == []
    assert CliError.missing_required(["<FILE>", "--out"]).argument == "<FILE>, --out"
    assert CliError.invalid_value("--color", "bleu", ["auto", "blue"]).suggestions == ["blue"]
    assert {CliError(k).exit_code for k in ("other", "conflict", "missing_value")} == {2}
    assert str(CliError("unknown_argument", argument="\x1b[2J")) == "unexpected argument '\x1b[2J'"
    with pytest.raises(ValueError) as info:
        CliError("bogus")
    assert str(info.value) == ('invalid error kind "bogus"; expected unknown_argument, missing_value, invalid_value, '
                               'missing_required, unexpected_value, conflict, unknown_subcommand, other')
    with pytest.raises(TypeError):
        CliError(3)
    with pytest.raises(TypeError):
        CliError("other", usage=3)
    with pytest.raises(TypeError):
        CliError.unknown_argument("--x", "--y")
    unknown = sample().unknown("--widht")
    assert unknown.kind == "unknown_argument" and unknown.suggestions == ["--width"]
    assert sample().unknown("lst").kind == "unknown_subcommand"


def test_cli_error_diagnostic():
    e = CliError.invalid_value("--color", "bleu", ["auto", "always", "never", "blue"])
    d = e.to_diagnostic()
    assert (d.level, d.view, d.overflow) == ("error", "expanded", "fold")
    assert d.message == "invalid value 'bleu' for '--color'"
    assert d.notes == ["possible values: auto, always, never, blue"]
    assert d.help == ["a similar value exists: 'blue'"]
    assert printed(e) == (
        "error: invalid value 'bleu' for '--color'\n"
        "note: possible values: auto, always, never, blue\n"
        "help: a similar value exists: 'blue'\n"
    )


@pytest.mark.parametrize(
    "error, notes, help",
    [
        (CliError("other", usage="a\r\nb\n"), ["usage: a", "usage: b"], []),
        (CliError("other", usage=""), [], []),
        (CliError("other", usage="\n"), ["usage: "], []),
        (CliError("unknown_subcommand", suggestions=["a", "b", "c"]), [], ["similar subcommands exist: 'a', 'b', 'c'"]),
        (CliError("unknown_argument", suggestions=["-a", "-b"], help_flag="--help"), [],
         ["similar arguments exist: '-a', '-b'", "for more information, try '--help'"]),
        (CliError("other", suggestions=["x\ny"]), [], ["a similar argument exists: 'x\\ny'"]),
    ],
)
def test_cli_error_diagnostic_lines(error, notes, help):
    d = error.to_diagnostic()
    assert (d.notes, d.help) == (notes, help)


def test_cli_error_diagnostic_escapes_controls():
    e = CliError("unknown_argument", argument="--\x1bx")
    assert e.headline == "unexpected argument '--\x1bx'"
    assert e.to_diagnostic().message == "unexpected argument '--\\u{1b}x'"
    # A pasted bidi override would reorder the rest of the line.
    e = CliError("invalid_value", argument="--name", value="\u202egpj.exe", possible_values=["a\u2066b"])
    assert e.to_diagnostic().message == "invalid value '\\u{202e}gpj.exe' for '--name'"
    assert "\u202e" not in printed(e) and "\u2066" not in printed(e) and "a\\u{2066}b" in printed(e)


def test_suggest():
    assert suggest("--verbos", ["--verbose", "--version", "-v"]) == ["--verbose", "--version"]
    assert suggest("", ["", "a"]) == []
    with pytest.raises(TypeError):
        suggest("x", "xy")


# ---- configuration reference


def test_config_reference():
    entry = ConfigEntry("key", "string")
    spec = sample()
    assert ConfigReference("T").to_markdown() == "# T\n"
    assert printed(ConfigReference("T")) == "T\n"
    assert spec.config_reference().to_markdown() == ConfigReference.from_spec(spec).to_markdown()
    extra = ConfigReference.from_spec(spec, description="About.", sources=[("file", "~/x.toml", "User")],
                                      entries=[ConfigEntry("width", "int", choices="one"), entry])
    md = extra.to_markdown()
    assert md.count("`width`") == 2 and "int: `one`" in md and "1. **file** (`~/x.toml`) — User" in md
    assert "key" in printed(extra, width=120)
    with pytest.raises(TypeError):
        ConfigReference("T", sources=[["a", "b", "c"]])
    with pytest.raises(ValueError):
        ConfigReference("T", sources=[("a", "b")])
    with pytest.raises(TypeError):
        ConfigReference("T", entries=["x"])
    with pytest.raises(TypeError):
        ConfigReference.from_spec("spec")
    with pytest.raises(TypeError):
        ConfigEntry("k", 3)


# ---- precedence


def test_precedence():
    defaults = ConfigLayer("defaults", {"width": 80, "color": True})
    env = ConfigLayer("env", [("color", "never")], origin="VORN_*")
    p = Precedence([defaults, env])
    assert p.resolve() == [("width", "80"), ("color", "never")]
    explained = p.explain("color")
    assert isinstance(explained, PrecedenceExplanation)
    assert (explained.key, explained.value, explained.winner, explained.shadowed) == ("color", "never", 1,
                                                                                      [(0, "True")])
    twice = Precedence([ConfigLayer("env", [("a", "1"), ("a", "2")])])
    assert twice.resolve() == [("a", "2")]
    assert twice.explain("a").shadowed == [(0, "1")]
    assert Precedence([]).resolve() == []
    assert Precedence([]).explain("a") is None
    assert p.explain("Color") is None
    with pytest.raises(TypeError):
        ConfigLayer("x", {1: "a"})
    with pytest.raises(TypeError):
        Precedence(["defaults"])
    with pytest.raises(TypeError):
        Precedence(3)
    with pytest.raises(TypeError):
        ConfigLayer(3)
    table = printed(p)
    assert "✔ never" in table and "✗ True" in table and "env: VORN_*" in table
    assert "overridden by env" in printed(explained)


def test_control_characters_never_reach_the_terminal():
    p = Precedence([ConfigLayer("l\x1b[1m", {"k\x1b[2J": "v\x9b6n"}, origin="o\x07")])
    # A help string's OSC lost its BEL terminator to the text and stayed open.
    spec = CommandSpec(
        "tool\x1b[31m",
        about="See \x1b]8;;https://x.test\x07docs\x1b]8;;\x07 \u202eevil",
        args=[ArgSpec.option("url", help="Fetch\x9b6n", default="\x1b[2J", choices=[("a\x1b[5m", "b\x1b[7m")])],
        examples=[("tool \x1b[2J", "clear")],
    )
    views = (p, p.explain("k\x1b[2J"), spec.help(), spec.markdown())
    for out in (printed(view, 120) for view in views):
        assert "\x1b" not in out and "\x9b" not in out and "\x07" not in out and "\u202e" not in out
        assert "\\u{1b}" in out


# ---- registration


def test_registration():
    assert HELP_STACK_BELOW == 60
    assert len(HELP_STYLES) == 12
    assert HELP_STYLES[0] == ("help.usage", "bold") and HELP_STYLES[-1] == ("config.origin", "dim")
    assert COMPLETION_SHELLS == ["bash", "zsh", "fish", "powershell"]
    for cls in (ArgSpec, CommandSpec, HelpView, MarkdownReference, CompletionCatalog, CliError, ConfigEntry,
                ConfigReference, ConfigLayer, Precedence, PrecedenceExplanation):
        assert cls.__module__ == "pyvorn.ext.cli_doc"
    for cls in (MarkdownReference, CompletionCatalog, PrecedenceExplanation):
        with pytest.raises(TypeError):
            cls()
    for plain in (ArgSpec("x"), CommandSpec("x"), ConfigEntry("k", "t"), ConfigLayer("l")):
        out = printed(plain)
        assert "ArgSpec" in out or "CommandSpec" in out or "ConfigEntry" in out or "ConfigLayer" in out
