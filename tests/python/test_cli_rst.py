"""The vorn command line's reStructuredText mode."""
import re
import shutil
import threading

import pytest

from consoles import SANITIZED
from pyvorn import _native
from test_cli import FIXTURES, golden, vorn


@pytest.mark.parametrize("name, args", [
    ("rst_guide.txt", ["guide.rst"]),
    ("rst_guide_color.txt", ["--force-terminal", "guide.rst"]),
])
def test_rst_documents_match_golden_files(name, args):
    done = vorn(*args)
    assert done.returncode == 0, done.stderr
    assert done.stderr == b""
    golden(name, done.stdout)


def test_every_way_of_asking_for_rst_prints_the_same(tmp_path):
    source = (FIXTURES / "guide.rst").read_bytes()
    as_text = tmp_path / "guide.txt"
    shutil.copy(FIXTURES / "guide.rst", as_text)
    by_extension = vorn("guide.rst")
    assert by_extension.returncode == 0
    for args, stdin in ((["rst", "-"], source), (["--rst", str(as_text)], None), (["rst", "guide.rst"], None)):
        done = vorn(*args, stdin=stdin)
        assert (done.returncode, done.stderr) == (0, b""), args
        assert done.stdout == by_extension.stdout, args


def test_lexer_option_names_the_default_language():
    done = vorn("--lexer", "text", "--rst", stdin=b"Run::\n\n    make\n")
    assert done.returncode == 0, done.stderr
    assert b" text " in done.stdout.splitlines()[1]
    assert b" python " in vorn("--rst", stdin=b"Run::\n\n    make\n").stdout.splitlines()[1]


@pytest.mark.skipif(SANITIZED, reason="the address sanitizer's stack frames are several times larger")
def test_deep_nesting_holds_on_a_small_thread_stack(tmp_path, capfd):
    # 250 nested quotes: the parser stops nesting at 200 and shows the rest as
    # plain text, within the half-megabyte stack of a secondary thread.
    path = tmp_path / "deep.rst"
    path.write_text("".join(" " * depth + f"level{depth}\n\n" for depth in range(250)))
    statuses = []
    previous = threading.stack_size(512 * 1024)
    try:
        worker = threading.Thread(target=lambda: statuses.append(_native.cli_main(["vorn"], ["--width", "80", str(path)])))
        worker.start()
        worker.join()
    finally:
        threading.stack_size(previous)
    out = capfd.readouterr().out
    assert statuses == [0]
    assert "level0" in out and "level249" in out


ISSUE_DOCUMENT = b"""\
.. list-table:: Settings
   :header-rows: 1

   * - Name
     - Value
   * - alpha
     - one

.. csv-table:: Pairs
   :header: "Key", "Val"

   k1, v1

.. epigraph::

   Quoted wisdom here.

.. function:: frobnicate(level)

   Frobnicates the widget at the given level.

.. figure:: pic.png

   Figure caption words.

An inline _`target phrase` in a sentence.
Auto-numbered [#]_ and symbol [*]_ footnotes.
The |project| is at version |version|.

.. |project| replace:: Vorntest
.. |version| replace:: 3.1
"""


def output_lines(done):
    assert (done.returncode, done.stderr) == (0, b"")
    return [line.rstrip() for line in done.stdout.decode().splitlines()]


def test_every_word_of_directives_tables_and_substitutions_is_shown():
    lines = output_lines(vorn("--rst", "-w", "100", stdin=ISSUE_DOCUMENT))
    text = "\n".join(lines)
    flat = " ".join(text.split())
    for words in ("Settings", "Pairs", "Quoted wisdom here.", "frobnicate(level)",
                  "Frobnicates the widget at the given level.", "Figure caption words.",
                  "An inline target phrase in a sentence.", "The Vorntest is at version 3.1."):
        assert words in flat, words
    # Each table row on one line, the header rows first.
    for row in (("Name", "Value"), ("alpha", "one"), ("Key", "Val"), ("k1", "v1")):
        assert any(row[0] in line and row[1] in line.split(row[0], 1)[1] for line in lines), row
    assert text.index("Name") < text.index("alpha") and text.index("Key") < text.index("k1")
    # The definitions are not paragraphs of their own.
    assert text.count("Vorntest") == 1
    # References to footnotes that are not there stay as written.
    assert "Auto-numbered [#]_ and symbol [*]_ footnotes." in flat
    with_notes = ISSUE_DOCUMENT + b"\n.. [#] The first.\n.. [*] The starred.\n"
    text = "\n".join(output_lines(vorn("--rst", "-w", "100", stdin=with_notes)))
    assert "Auto-numbered [1] and symbol [*] footnotes." in " ".join(text.split())
    footer = text[text.index("Footer"):]
    assert "1" in footer and "The first." in footer and "*" in footer and "The starred." in footer


def test_an_admonition_fits_a_width_of_one():
    lines = output_lines(vorn("--rst", "-w", "1", stdin=b".. note:: A d\n"))
    assert all(len(line) <= 1 for line in lines), lines
    assert "A" in lines and "d" in lines


@pytest.mark.parametrize("mode, source", [
    ("--rst", b"See `the docs <https://d.org/guide>`_ and python_.\n\n.. _python: https://python.org/\n"),
    ("--markdown", b"See [the docs](https://d.org/guide) and [python](https://python.org/).\n"),
])
def test_hyperlinks_on_output_that_cannot_carry_them_show_addresses(mode, source):
    # Piped output carries no terminal hyperlink: each address follows its
    # text as without -y; on a terminal the text is the link.
    piped = vorn("-y", mode, stdin=source)
    assert piped.returncode == 0, piped.stderr
    assert piped.stdout == vorn(mode, stdin=source).stdout
    text = piped.stdout.decode()
    assert "the docs (https://d.org/guide)" in text and "python (https://python.org/)" in text
    linked = vorn("-y", "--force-terminal", mode, stdin=source).stdout
    assert b"\x1b]8;" in linked and b"(https://d.org/guide)" not in linked


def test_markdown_images_stay_in_their_links_items_and_cells():
    # A badge is its image's text and its link's address; images in a list
    # item, a table cell or mid-paragraph stay there. Piped, -y changes
    # nothing; on a terminal with -y the badge's text is the link.
    source = (b"[![CI](https://x.org/ci.svg)](https://x.org/actions)[![npm](n.svg)](https://npmjs.com/p)\n\n"
              b"- one ![i](i.png) two\n\n| a | b |\n|---|---|\n| ![x](x.png) | y |\n\na ![arrow](a.png) b\n")
    piped = vorn("--markdown", stdin=source)
    assert piped.returncode == 0, piped.stderr
    assert vorn("-y", "--markdown", stdin=source).stdout == piped.stdout
    lines = [line.rstrip() for line in piped.stdout.decode().splitlines()]
    assert "\U0001F306 CI (https://x.org/actions) \U0001F306 npm (https://npmjs.com/p)" in lines
    assert " \u2022 one \U0001F306 i two" in lines
    assert " \U0001F306 x  y" in lines
    assert "a \U0001F306 arrow b" in lines
    linked = vorn("-y", "--force-terminal", "--markdown", stdin=source).stdout
    assert re.search(rb"\x1b]8;[^;]*;https://x.org/actions\x1b\\(?:\x1b\[[0-9;]*m)*\xf0\x9f\x8c\x86 CI", linked)
    assert b"(https://x.org/actions)" not in linked
