"""Large files in a real terminal (tmux): `vorn pager` over 100,000 lines shows
its first screen and status, and `vorn view` paged shows the notes that
standard error carries (only part of the file shown, the matches of --search)
at the top of the pager, where they are seen while paging."""
import time

import pytest

from test_cli_mends import VORN, needs_tmux, tmux_factory  # noqa: F401  (the fixture)


def wait_for(tmux, wanted, seconds=60):
    end = time.monotonic() + seconds
    screen = ""
    while time.monotonic() < end:
        screen = tmux.screen()
        if all(w in screen for w in wanted):
            return screen
        time.sleep(0.1)
    raise AssertionError(f"{wanted!r} never showed:\n{screen}")


@needs_tmux
def test_the_pager_opens_a_large_file_on_its_first_screen(tmux_factory, tmp_path):
    (tmp_path / "big.txt").write_text("".join(f"row {i}\n" for i in range(1, 100_001)))
    tmux = tmux_factory(60, 12)
    tmux.start(f"{VORN} pager big.txt", tmp_path)
    screen = wait_for(tmux, ["lines 1\u201311 of 100000"])
    assert screen.splitlines()[0] == "row 1"
    tmux.run("send-keys", "-t", "t", "G")
    screen = wait_for(tmux, ["lines 99990\u2013100000 of 100000"])
    assert "row 100000" in screen
    tmux.run("send-keys", "-t", "t", "q")
    assert "EXIT=0" in tmux.finished()


@needs_tmux
@pytest.mark.parametrize("args, header", [
    ([], ["vorn: showing the first 20000 lines of long.c; use a pager or vorn --syntax for the whole file"]),
    (["--search", "needle"], ["vorn: showing the first 20000 lines of long.c; use a pager or vorn --syntax "
                              "for the whole file", '2 matches for "needle" on lines 3, 19999']),
])
def test_view_notes_head_the_paged_output(tmux_factory, tmp_path, args, header):
    lines = [f"int value_{i} = {i};" for i in range(1, 20_101)]
    lines[2] = "int needle = 3;"
    lines[19_998] = "int needle_too = 19999;"
    lines[20_050] = "int needle_unseen = 20051;"
    (tmp_path / "long.c").write_text("\n".join(lines) + "\n")
    tmux = tmux_factory(200, 20)
    tmux.start(f"PAGER='less -R' {VORN} view --pager {' '.join(args)} long.c", tmp_path)
    screen = wait_for(tmux, ["int value_1 = 1;"])
    rows = screen.splitlines()
    assert rows[:len(header)] == header, screen
    assert "int value_1 = 1;" in rows[len(header)]
    tmux.run("send-keys", "-t", "t", "q")
    assert "EXIT=0" in tmux.finished()
