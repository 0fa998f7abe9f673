"""How the vorn command line picks what to show and what it says when a word
is wrong: files known by their whole name are code, JSON without an
extension is JSON, and an unknown lexer, option or command gets the nearest
names; each render command's help lists its own options. Piped input is
read, a script's "#!" line names its language, a binary file is refused with
a pointer to `vorn hex`."""
import subprocess
import sys

import pytest

from pyvorn.syntax import Syntax
from consoles import child_env
from test_cli import FIXTURES, vorn


# File names that a code grammar lists, each with the language it names.
NAMED_FILES = [
    ("Makefile", "all:\n\tcc -o app main.c\n", "make"),
    ("GNUmakefile", "CFLAGS = -O2\n", "make"),
    ("Dockerfile", "FROM debian:12\nRUN apt-get update\n", "docker"),
    ("Containerfile", "FROM debian:12\n", "docker"),
    ("Jenkinsfile", "// build\ndef name = 'app'\n", "groovy"),
    ("Vagrantfile", "Vagrant.configure('2') do |config|\nend\n", "ruby"),
    ("Gemfile", "source 'https://rubygems.org'\ngem 'rake'\n", "ruby"),
    ("Rakefile", "task :default do\n  puts 'hi'\nend\n", "ruby"),
    ("CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\nproject(x)\n", "cmake"),
    (".bashrc", "export PATH=\"$HOME/bin:$PATH\"\nalias ll='ls -l'\n", "shellscript"),
    (".zshrc", "autoload -U compinit\n", "shellscript"),
    (".gitignore", "# build output\n/build/\n*.o\n!keep.o\n", "gitignore"),
    (".dockerignore", "# not in the image\n.git\n**/*.pyc\n", "gitignore"),
    (".gitattributes", "*.sh text eol=lf\n*.png -diff\n", "gitattributes"),
    (".editorconfig", "root = true\n[*.py]\nindent_size = 4\n", "ini"),
    (".npmrc", "registry=https://registry.npmjs.org/\n", "ini"),
    (".env", "# settings\nPORT=8080\n", "dotenv"),
    ("CODEOWNERS", "*.py @python-team\n", "codeowners"),
    # Families of names: variants of one kind of file.
    ("Dockerfile.alpine", "FROM alpine:3\nRUN apk add git\n", "docker"),
    ("Dockerfile.dev", "FROM debian:12\nCOPY . /src\n", "docker"),
    ("app.Dockerfile", "FROM debian:12\nCMD [\"app\"]\n", "docker"),
    (".env.prod", "# production\nPORT=80\n", "dotenv"),
    (".envrc", "export FOO=1\nPATH_add bin\n", "shellscript"),
    ("Makefile.am", "bin_PROGRAMS = app\napp_SOURCES = main.c\n", "make"),
    (".bash_aliases", "alias ll='ls -l'\n", "shellscript"),
    ("BUILD.bazel", 'cc_library(\n    name = "x",\n    srcs = ["x.cc"],\n)\n', "python"),
    ("defs.bzl", "def my_rule(name):\n    native.genrule(name = name)\n", "python"),
    # Extensions: F# owns .fs; grammars known by their name.
    ("page.j2", "{% for x in items %}{{ x }}{% endfor %}\n", "jinja"),
    ("page.jinja2", "{% if x %}{{ y }}{% endif %}\n", "jinja"),
    ("prog.fs", "let square x = x * x\nprintfn \"%d\" (square 3)\n", "fsharp"),
    ("x.scss", "$c: red;\n.a { color: $c; }\n", "scss"),
    ("style.less", "@c: red;\n.a { color: @c; }\n", "less"),
    ("main.tex", "\\documentclass{article}\n\\begin{document}\nHi\n\\end{document}\n", "latex"),
    ("go.mod", "module example.com/app\n\ngo 1.22\n\nrequire golang.org/x/text v0.14.0\n", "go-mod"),
    # Scripts whose name says nothing: the "#!" line.
    ("deploy", "#!/bin/bash\nset -e\necho \"hi $USER\"\n", "shellscript"),
    ("start", "#!/bin/sh\nexec \"$@\"\n", "shellscript"),
    ("run", "#!/usr/bin/env python3\nimport sys\nprint(sys.argv)\n", "python"),
    ("zz", "#!/usr/bin/env zsh\nsetopt extendedglob\nprint -l *(.)\n", "shellscript"),
    ("tool", "#!/usr/bin/env -S node --no-warnings\nconsole.log('x' + 1)\n", "javascript"),
    ("check", "#!/usr/bin/perl -w\nmy $x = 1;\nprint \"hi\\n\";\n", "perl"),
    ("job", "#!/usr/bin/env ruby\nputs 'hi' if true\n", "ruby"),
    # Digits after the last dot are a version, not an extension; an
    # interpreter may carry one, and its build's name, too.
    ("pydoc3.11", "#!/usr/bin/python3.11\nimport pydoc\npydoc.cli()\n", "python"),
    ("fpc-depends-3.2.2", "#!/usr/bin/perl\nmy $x = 1;\nprint \"hi\\n\";\n", "perl"),
    ("python3.11-config", "#!/bin/sh\necho \"$prefix\"\n", "shellscript"),
    ("cpan5.36-x86_64-linux-gnu", "#!/usr/bin/perl5.36-x86_64-linux-gnu\nuse strict;\nmy $x = 1;\n", "perl"),
    ("debug", "#!/usr/bin/python3.11-dbg\nimport sys\nprint(sys.argv)\n", "python"),
    # An extension of a language no script is written in gives way to the
    # "#!" line; one of a script language stands, and so does any without it.
    ("update-rc.d", "#! /usr/bin/perl\nuse strict;\nmy $x = 1;\n", "perl"),
    ("invoke-rc.d", "#!/bin/sh\nset -e\necho \"hi $1\"\n", "shellscript"),
    ("prog.d", "import std.stdio;\nvoid main() { writeln(\"hi\"); }\n", "d"),
    ("tool.ts", "#!/usr/bin/env node\nconst n: number = 1;\nconsole.log(n);\n", "typescript"),
    # Whole names spelt in small letters, as /etc/vim/vimrc is.
    ("vimrc", "\" settings\nset number\nlet g:width = 80\n", "viml"),
    # An extension that no grammar knows leaves the file to its line.
    ("gitweb.cgi", "#!/usr/bin/perl\nuse strict;\nmy $x = 1;\n", "perl"),
    ("dbus.postinst", "#!/bin/sh\nset -e\necho \"hi $1\"\n", "shellscript"),
    ("pyenv.bats", "#!/usr/bin/env bats\nload test_helper\necho \"hi $1\"\n", "shellscript"),
]


@pytest.mark.parametrize("name, text, language", NAMED_FILES, ids=[n for n, _, _ in NAMED_FILES])
def test_a_file_known_by_its_name_is_highlighted_as_its_language(tmp_path, name, text, language):
    (tmp_path / name).write_text(text)
    path = str(tmp_path / name)
    shown = vorn("--force-terminal", path)
    assert shown.returncode == 0, shown.stderr
    assert shown.stdout == vorn("--force-terminal", "--lexer", language, path).stdout
    # Highlighted, not written as plain text.
    assert shown.stdout != vorn("--force-terminal", "--syntax", "--lexer", "text", path).stdout


@pytest.mark.parametrize("name, text, language", NAMED_FILES, ids=[n for n, _, _ in NAMED_FILES])
def test_the_library_guesses_the_same_language_from_the_same_table(tmp_path, name, text, language):
    assert Syntax.guess_lexer(name, text) == language
    (tmp_path / name).write_text(text)
    assert Syntax.from_path(tmp_path / name).lexer == language


@pytest.mark.parametrize("name, text", [
    ("notes", "#!not a path at all\n"),
    ("words", "# a heading, not a script\n"),
    # Two letters before a version name no interpreter.
    ("shell", "#!/usr/bin/v8-shell\nprint(1)\n"),
    # An extension of plain text says what a file is, whatever its first line.
    ("data.txt", "#!/bin/sh\necho hi\n"),
    ("run.log", "#!/bin/sh\necho hi\n"),
    ("x.zzqq", "echo hi\nfor x in a; do :; done\n"),
    # A groff font called R is no R source, PostScript no PowerShell.
    ("R", "name R\nspacewidth 24\ncharset\n"),
    ("PDFA_def.ps", "%!\n% for a PDF/A document\n/ICCProfile (srgb.icc) def\n"),
])
def test_names_and_lines_that_name_no_language(tmp_path, name, text):
    assert Syntax.guess_lexer(name, text) == "default"
    path = str(tmp_path / name)
    (tmp_path / name).write_text(text)
    shown = vorn("--force-terminal", path)
    assert shown.returncode == 0, shown.stderr
    if "." in name:
        assert shown.stdout == vorn("--force-terminal", "--lexer", "text", path).stdout
    else:
        # Plain text, not code.
        assert b"\x1b[" not in shown.stdout


def test_a_script_saved_with_a_byte_order_mark_is_read_by_its_hash_bang_line(tmp_path):
    # read_text keeps the mark that the command line's reading takes off.
    path = tmp_path / "boot"
    path.write_bytes("\ufeff#!/bin/sh\necho \"hi $1\"\n".encode())
    assert Syntax.from_path(path).lexer == "shellscript"
    shown = vorn("--force-terminal", str(path))
    assert shown.returncode == 0 and shown.stdout == vorn("--force-terminal", "--lexer", "shellscript", str(path)).stdout


def test_a_plain_word_file_without_an_extension_stays_plain_text(tmp_path):
    # "go" and "t" are extensions of code files, not names of them.
    for name in ("go", "t", "notes"):
        (tmp_path / name).write_text("go to the shop\n")
        assert vorn(str(tmp_path / name)).stdout.rstrip(b"\n") == b"go to the shop"


COMPACT = b'{"name":"vorn","tags":["a","b"],"n":1}'


def test_piped_json_is_shown_as_json(tmp_path):
    as_json = vorn("--json", "-", stdin=COMPACT)
    assert as_json.returncode == 0 and as_json.stdout.count(b"\n") > 3
    assert vorn("-", stdin=COMPACT).stdout == as_json.stdout
    (tmp_path / "record").write_bytes(COMPACT)
    assert vorn(str(tmp_path / "record")).stdout == as_json.stdout


@pytest.mark.parametrize("text", [b"{not json at all\n", b"[1, 2\n", b"plain words\n"])
def test_text_that_is_not_json_stays_as_it_is(text):
    shown = vorn("-", stdin=text)
    assert shown.returncode == 0 and shown.stdout.rstrip(b"\n") == text.rstrip(b"\n")


def piped(*args, stdin):
    """`python -m pyvorn ARGS` with `stdin` on a pipe and no resource named."""
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color")
    for name in ("NO_COLOR", "PYVORN_BATCH_TERMINAL", "VORN_CONFIG"):
        env.pop(name, None)
    return subprocess.run([sys.executable, "-m", "pyvorn", *args], input=stdin, capture_output=True, env=env,
                          cwd=FIXTURES, timeout=60)


@pytest.mark.parametrize("args, stdin", [
    ([], COMPACT),
    (["--lexer", "python"], b"def f(x):\n    return x + 1\n"),
    (["--force-terminal", "--lexer", "python"], b"def f(x):\n    return x + 1\n"),
    (["--line-numbers"], b"alpha\nbeta\n"),
    ([], b"plain words\n"),
])
def test_piped_input_with_no_resource_is_read_as_standard_input(args, stdin):
    shown = piped(*args, stdin=stdin)
    assert shown.returncode == 0, shown.stderr
    assert shown.stdout == piped(*args, "-", stdin=stdin).stdout
    assert b"export_text" not in shown.stdout and len(shown.stdout.splitlines()) < 20


def test_the_demo_stays_for_standard_input_with_no_data():
    env = child_env(COLUMNS="80", LINES="25", TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    shown = subprocess.run([sys.executable, "-m", "pyvorn"], stdin=subprocess.DEVNULL, capture_output=True,
                           env=env, cwd=FIXTURES, timeout=60)
    assert shown.returncode == 0, shown.stderr
    assert b"export_text" in shown.stdout


BINARY = b"\x7fELF\x02\x01\x01\x00" + bytes(range(256)) * 4


def test_a_binary_file_is_refused_with_a_pointer_to_hex(tmp_path):
    path = tmp_path / "prog"
    path.write_bytes(BINARY)
    (tmp_path / "lib.so").write_bytes(BINARY)
    # Standard input that is not UTF-8 is refused as it is read; bytes that
    # are UTF-8 but hold NULs are binary too.
    piped_zip = b"PK\x03\x04\x14\x00\x00\x00\x08\x00" + b"\x00" * 64
    for args, name in (([str(path)], str(path)), (["-"], "<stdin>"), ([str(tmp_path / "lib.so")], str(tmp_path / "lib.so"))):
        shown = vorn(*args, stdin=piped_zip)
        assert shown.returncode == 4, shown.stderr
        assert shown.stdout == b""
        word = args[0]
        assert shown.stderr.decode() == (f"vorn: {name} is a binary file: `vorn hex {word}` shows its bytes "
                                         "(--syntax shows it as text)\n")
    # A name holding a line feed or an escape is shown inert in the hint too:
    # the message stays one line.
    odd = tmp_path / "two\nlines\x1b[2J"
    odd.write_bytes(BINARY)
    shown = vorn(str(odd))
    assert shown.returncode == 4 and shown.stderr.decode().count("\n") == 1, shown.stderr
    assert b"\x1b" not in shown.stderr and "`vorn hex " in shown.stderr.decode()
    # The named hex view works as the line says.
    assert vorn("hex", str(path)).returncode == 0
    # --syntax and --lexer still show it as text.
    for args in (["--syntax", str(path)], ["--lexer", "text", str(path)]):
        shown = vorn(*args)
        assert shown.returncode == 0, shown.stderr
        assert shown.stdout and b"\x00" not in shown.stdout


def test_a_source_view_option_keeps_piped_json_as_code():
    numbered = vorn("--line-numbers", "-", stdin=COMPACT)
    assert numbered.returncode == 0
    assert numbered.stdout.lstrip().startswith(b"1 ")


@pytest.mark.parametrize("args, message", [
    (["--lexer", "pythn", "code.py"], b'unknown lexer "pythn"; did you mean python'),
    (["--lexer", "nosuch", "code.py"], b'unknown lexer "nosuch"'),
    (["--line-number", "code.py"], b'unknown option "--line-number"; did you mean --line-numbers'),
    (["--demo-section", "core"], b"--demo-section requires --demo"),
    (["markdwn", "README.md"], b'unknown command "markdwn"; did you mean `vorn markdown`'),
    (["demo"], b'unknown command "demo"; did you mean `vorn --demo`'),
    (["help"], b'unknown command "help"; did you mean `vorn --help`'),
    (["version"], b'unknown command "version"; did you mean `vorn --version`'),
])
def test_a_wrong_word_is_a_usage_error_with_the_nearest_names(args, message):
    run = vorn(*args)
    assert run.returncode == 2, run.stderr
    assert message in run.stderr, run.stderr


@pytest.mark.parametrize("args", [["--lexer", "py", "code.py"], ["--lexer", "Python", "code.py"],
                                  ["--syntax", "--lexer", "text", "code.py"]])
def test_known_lexer_names_and_aliases_are_accepted(args):
    run = vorn(*args)
    assert run.returncode == 0, run.stderr


@pytest.mark.parametrize("command, options", [
    ("markdown", ["--code-theme", "--hyperlinks", "--width"]),
    ("md", ["--code-theme", "--hyperlinks"]),
    ("rst", ["--lexer", "--code-theme"]),
    ("json", ["--sanitize", "--width"]),
    ("csv", ["--head", "--tail", "--title", "--caption"]),
    ("syntax", ["--lexer", "--line-numbers", "--guides", "--no-wrap", "--head", "--tail", "--code-theme"]),
])
def test_a_render_commands_help_lists_its_options(command, options):
    run = vorn(command, "--help", NO_COLOR="1")
    assert run.returncode == 0, run.stderr
    text = run.stdout.decode()
    for option in options:
        assert option in text, (option, text)
    # More than the few lines that only point at the root help.
    assert len(text.splitlines()) > 7 + len(options)


@pytest.mark.parametrize("text, message", [
    ('[defaults]\ncode_theme = "monokia"\n', 'unknown code theme "monokia"; did you mean monokai?'),
    ('[defaults]\ntheme = "drak"\n[themes.dark]\n"repr.str" = "red"\n', 'unknown theme "drak"; did you mean dark?'),
    ('[defaults]\ncode_them = "monokai"\n', 'defaults.unknown key "code_them"; did you mean code_theme?'),
    ('defualts = 1\n', 'unknown key "defualts"; did you mean defaults?'),
])
def test_a_typo_in_the_user_config_names_the_file_and_the_nearest_name(tmp_path, text, message):
    config = tmp_path / "home" / ".config" / "vorn" / "config.toml"
    config.parent.mkdir(parents=True)
    config.write_text(text)
    env = child_env(COLUMNS="80", HOME=str(tmp_path / "home"))
    env.pop("VORN_CONFIG", None)
    (tmp_path / "work").mkdir()
    (tmp_path / "work" / "a.py").write_text("x = 1\n")
    done = subprocess.run([sys.executable, "-m", "pyvorn", "a.py"], capture_output=True, env=env,
                          cwd=tmp_path / "work", timeout=60)
    assert done.returncode == 2
    assert done.stderr.decode().startswith(f"vorn: config {config}: "), done.stderr
    assert message in done.stderr.decode(), done.stderr
