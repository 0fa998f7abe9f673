"""Times C++ highlighting beside bat on three large real headers of the C++
standard library (bits/stl_algo.h, stl_vector.h, basic_string.h), and on a
one-line file (the fixed cost: loading the grammar and the patterns a line
needs); then a minified stylesheet of long lines (rustdoc's rustdoc-*.css from
a Rust toolchain's documentation, 70 KB in 85 lines of up to 20,000 bytes, or,
without one, a generated stylesheet of that shape), highlighted as CSS.

Run by hand: PYTHONPATH=python /usr/bin/python3 bench/highlight_cpp_compare.py [rounds] [--no-instructions]

Ours is `vorn -x --lexer cpp --force-terminal FILE` (truecolor forced), the peer
`batcat --color=always --paging=never --style=plain -l cpp FILE` (`css` for the
stylesheet); both write to a
file. The two are run one after the other, alternating which goes first, and each
figure is the median over the rounds of the child's CPU time (user + system) and
wall time, with the largest peak resident size. Unless --no-instructions is
given, each is then run once under `valgrind --tool=callgrind` for its
instruction count, the steadier figure on a busy machine. Each row is
  cpp NAME: ours X s CPU (Y s wall, Z MB, N M instr), batcat ..., ratio R (instructions R2)
(`css NAME:` for the stylesheet)
where the ratios are the peer's over ours (above 1: ours is faster).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_peer_compare import VORN, alternating  # noqa: E402

HEADERS = ["stl_algo.h", "stl_vector.h", "basic_string.h"]
INCLUDE = "/usr/include/c++/12/bits"
STYLESHEETS = "/root/.rustup/toolchains/*/share/doc/rust/html/static.files/rustdoc-*.css"


def long_line_stylesheet(folder):
    """A real minified stylesheet of long lines, or one of the same shape
    written to FOLDER: lines of rules, custom properties and selectors, the
    longest just under 20,000 bytes."""
    found = sorted(glob.glob(STYLESHEETS), key=lambda path: ("/stable-" not in path, path))
    if found:
        return found[0]
    rule = (".item-table>li{--row-gap:8px;display:flex;margin:0 auto;color:var(--main-color);"
            'font:500 14px/1.4 "Fira Sans",Arial,sans-serif}#main-content a:hover,.docblock>p{border-bottom:1px solid}')
    path = os.path.join(folder, "long-lines.css")
    with open(path, "w") as f:
        for n in [1, 2, 5, 10, 20, 50, 100, 100] * 10:
            f.write(rule * n + "\n")
    return path


def instructions(args):
    """Instructions of one run under callgrind (its whole process), or None."""
    if shutil.which("valgrind") is None:
        return None
    with tempfile.NamedTemporaryFile(suffix=".cg") as out:
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}", *args],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected\s*:\s*(\d+)", done.stderr)
    return int(found.group(1)) if found else None


def main():
    args = sys.argv[1:]
    count = "--no-instructions" not in args
    args = [a for a in args if a != "--no-instructions"]
    rounds = int(args[0]) if args else 3
    os.environ.setdefault("COLORTERM", "truecolor")
    if shutil.which("batcat") is None:
        print("cpp: peer missing (batcat)")
        return
    with tempfile.TemporaryDirectory() as folder:
        one_line = os.path.join(folder, "one-line.cpp")
        with open(one_line, "w") as f:
            f.write("int x = 1;\n")
        stylesheet = long_line_stylesheet(folder)
        rows = [("cpp", name, os.path.join(INCLUDE, name)) for name in HEADERS]
        rows += [("cpp", "one-line.cpp", one_line), ("css", os.path.basename(stylesheet), stylesheet)]
        for lexer, name, path in rows:
            if not os.path.exists(path):
                print(f"{lexer} {name}: no {path}")
                continue
            ours = VORN + ["-x", "--lexer", lexer, "--force-terminal", path]
            peer = ["batcat", "--color=always", "--paging=never", "--style=plain", "-l", lexer, path]
            o, p = alternating(name, ours, peer, rounds, folder)
            oi = pi = None
            if count:
                oi, pi = instructions(ours), instructions(peer)

            def instr(n):
                return f", {n / 1e6:.0f} M instr" if n else ""

            line = (f"{lexer} {name}: ours {o[0]:.3f} s CPU ({o[1]:.3f} s wall, {o[2]:.0f} MB{instr(oi)}), "
                    f"batcat {p[0]:.3f} s CPU ({p[1]:.3f} s wall, {p[2]:.0f} MB{instr(pi)}), "
                    + (f"ratio {p[0] / o[0]:.2f}" if o[0] > 0 else "ratio - (ours under the clock's resolution)"))
            if oi and pi:
                line += f" (instructions {pi / oi:.2f})"
            print(line, flush=True)


if __name__ == "__main__":
    main()
