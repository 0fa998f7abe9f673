"""How the vorn command line picks what to show and what it says when a word
is wrong: files known by their whole name are code, JSON without an
extension is JSON, and an unknown lexer, option or command gets the nearest
names; each render command's help lists its own options."""
import pytest

from test_cli import vorn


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
