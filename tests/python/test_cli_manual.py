"""The command line's own documentation: the man page has one ENVIRONMENT
section, a FILES section and its list items as paragraphs of their own;
--help names the configuration files; the completion scripts offer the code
themes and lexers; the README's completion commands work as written."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from test_cli import vorn
from consoles import tool_env

ROOT = Path(__file__).resolve().parents[2]


def man_page():
    done = vorn("docs", "man")
    assert done.returncode == 0, done.stderr
    return done.stdout.decode()


def test_the_man_page_sections():
    page = man_page()
    titles = re.findall(r'^\.SH "?([^"\n]*)"?$', page, re.M)
    assert titles.count("ENVIRONMENT") == 1, titles
    assert "FILES" in titles and "EXIT CODES" in titles
    files = page.split('.SH "FILES"\n', 1)[1].split(".SH", 1)[0]
    assert "\\fB\\&./vorn.toml\\fR" in files and "\\fB~/.config/vorn/config.toml\\fR" in files
    # Each item is a paragraph of its own: a tagged one.
    codes = page.split('.SH "EXIT CODES"\n', 1)[1].split(".SH", 1)[0]
    assert codes.count(".TP\n") == 7 and ".TP\n\\fB2\\fR\nusage/config error\n" in codes
    environment = page.split(".SH ENVIRONMENT\n", 1)[1].split(".SH", 1)[0]
    assert ".TP\n\\fBCOLUMNS\\fR\n" in environment and ".TP\n\\fBFORCE_COLOR\\fR\n" in environment
    assert "\\-\\-force\\-terminal" in environment


@pytest.mark.skipif(shutil.which("groff") is None, reason="needs groff")
def test_the_man_page_renders_one_item_a_line(tmp_path):
    (tmp_path / "vorn.1").write_text(man_page())
    done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", str(tmp_path / "vorn.1")], capture_output=True,
                          env=tool_env(MANWIDTH="100"), timeout=60)
    assert done.returncode == 0 and done.stderr == b"", done.stderr
    text = re.sub(r".\x08", "", done.stdout.decode())
    lines = [line.strip() for line in text.splitlines()]
    for item in ("usage/config error", "input/read/write error", "console width (default 80 when unavailable)"):
        # The tag on its own line or beside its text, never run into the next item.
        found = [line for line in lines if item in line]
        assert found and all(len(line) < len(item) + 12 for line in found), found


def test_help_names_the_config_files_and_force_terminal():
    text = vorn("--help", NO_COLOR="1", COLUMNS="200").stdout.decode()
    assert "./vorn.toml" in text and "~/.config/vorn/config.toml" in text
    assert "FORCE_COLOR: not supported; redirected stdout stays plain (--force-terminal colours it)" in text
    color = next(line for line in text.splitlines() if "--color " in line or line.strip().startswith("--color"))
    assert "--force-terminal" in color, color


def script(shell):
    done = vorn("completions", shell)
    assert done.returncode == 0, done.stderr
    return done.stdout.decode()


@pytest.mark.skipif(shutil.which("bash") is None, reason="needs bash")
@pytest.mark.parametrize("words, wanted", [
    (["vorn", "--code-theme", "mono"], "monokai"),
    (["vorn", "--lexer", "pyth"], "python"),
    (["vorn", "syntax", "--lexer", "fsh"], "fsharp"),
])
def test_bash_completes_code_themes_and_lexers(tmp_path, words, wanted):
    (tmp_path / "vorn.bash").write_text(script("bash"))
    line = " ".join(words)
    program = (f"source {tmp_path / 'vorn.bash'}; COMP_WORDS=({line}); COMP_CWORD={len(words) - 1}; "
               f"COMP_LINE='{line}'; COMP_POINT={len(line)}; _vorn vorn '{words[-1]}' '{words[-2]}'; "
               "printf '%s\\n' \"${COMPREPLY[@]}\"")
    done = subprocess.run(["bash", "--norc", "--noprofile", "-c", program], capture_output=True, text=True,
                          cwd=tmp_path, timeout=60)
    assert done.returncode == 0, done.stderr
    assert wanted in done.stdout.split(), done.stdout


@pytest.mark.parametrize("shell, check", [("zsh", ["zsh", "-n"]), ("fish", ["fish", "--no-execute"])])
def test_zsh_and_fish_scripts_offer_the_values(tmp_path, shell, check):
    text = script(shell)
    assert "monokai" in text and "fsharp" in text and "python" in text
    if shutil.which(check[0]) is None:
        pytest.skip(f"needs {check[0]}")
    (tmp_path / "script").write_text(text)
    done = subprocess.run([*check, str(tmp_path / "script")], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr


def readme_block(language):
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    start = text.index("writes the completion script of a shell")
    return re.search(rf"```{language}\n(.*?)```", text[start:], re.S).group(1)


@pytest.mark.parametrize("shell, wrote", [
    ("bash", [".local/share/bash-completion/completions/vorn", ".config/fish/completions/vorn.fish"]),
    ("zsh", [".zfunc/_vorn"]),
])
def test_the_readme_completion_commands_work_as_written(tmp_path, shell, wrote):
    if shutil.which(shell) is None:
        pytest.skip(f"needs {shell}")
    bin_dir = tmp_path / ".venv" / "bin"
    bin_dir.mkdir(parents=True)
    (bin_dir / "vorn").write_text(f"#!/bin/sh\nexec {sys.executable} -m pyvorn \"$@\"\n")
    (bin_dir / "vorn").chmod(0o755)
    home = tmp_path / "home"
    home.mkdir()
    env = dict(os.environ, HOME=str(home))
    block = readme_block(shell).replace(".venv/bin/vorn", str(bin_dir / "vorn"))
    flags = ["-f"] if shell == "zsh" else ["--norc", "--noprofile"]
    done = subprocess.run([shell, *flags, "-e", "-c", block], capture_output=True, text=True, env=env, cwd=tmp_path,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    for name in wrote:
        assert (home / name).stat().st_size > 1000, name
