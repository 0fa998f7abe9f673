"""What a fenced code block costs `vorn --force-terminal FILE.md` apart from the
matching of its lines.

Run by hand: /usr/bin/python3 bench/markdown_fence_cost.py [rounds] [--no-instructions]

Documents (written to a temporary folder):
  copies-N   N copies of one small JavaScript block (six lines)
  lines-N    one block of the same six lines N times over
  for N = 20, 200 and 2000 (the block of 12,000 lines is highlighted in
  parallel parts, as any code that long is). The difference between the two,
  over N - 1, is what a block costs beyond its lines (its lines are the same
  and mostly answered by the highlighter's memo of lines).
  blocks     every fenced block of bench/markdown_cmark_compare.py's 1x
             document, in its order, each a block of its own (about 580)
  joined     the same code, the blocks of each language one after another in
             blocks of at most 1,500 lines
  The difference is what the real blocks cost beyond their lines, each block
  starting again where the one before left off aside.

Each row: ours X s CPU (median of the rounds, Y s lowest), and with valgrind
the instructions of the whole process (callgrind). BUILD_DIR picks the build.
"""
import os
import re
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_peer_compare import instructions, run_once  # noqa: E402
from markdown_cmark_compare import documents  # noqa: E402
from vorn_command import vorn_command  # noqa: E402

VORN, VORN_KIND = vorn_command()
SMALL = """const { readFile } = require('node:fs/promises');
async function main(name) {
  const text = await readFile(name, 'utf8'); // read it
  console.log(`got ${text.length} bytes`);
}
main(process.argv[2]).catch((err) => { throw err; });"""
FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})[ \t]*([^\s`]*)[^\n]*\n(.*?)^ {0,3}\2[`~]*[ \t]*$", re.M | re.S)
LONGEST = 1500


def fences(markdown):
    """The fenced blocks of a document: (language, code) in order."""
    return [(m.group(3), m.group(4)) for m in FENCE.finditer(markdown)]


def block(language, code):
    return f"```{language}\n{code}{'' if code.endswith(chr(10)) or not code else chr(10)}```\n\n"


def write(folder, name, text):
    path = os.path.join(folder, f"{name}.md")
    with open(path, "w") as f:
        f.write(text)
    return path


def main():
    args = sys.argv[1:]
    if "-h" in args or "--help" in args:
        print(__doc__)
        return
    count = "--no-instructions" not in args and shutil.which("valgrind") is not None
    args = [a for a in args if a != "--no-instructions"]
    rounds = int(args[0]) if args and args[0].isdigit() else 5
    os.environ.setdefault("COLORTERM", "truecolor")
    print(f"ours: {' '.join(VORN)} ({VORN_KIND})")
    with tempfile.TemporaryDirectory() as folder:
        docs = {}
        for n in (20, 200, 2000):
            docs[f"copies-{n}"] = (write(folder, f"copies-{n}", block("js", SMALL) * n), n)
            docs[f"lines-{n}"] = (write(folder, f"lines-{n}", block("js", "\n".join([SMALL] * n))), 1)
        with open(documents(folder)["1x"], encoding="utf-8", errors="replace") as f:
            real = fences(f.read())
        docs["blocks"] = (write(folder, "blocks", "".join(block(lang, code) for lang, code in real)), len(real))
        by_language = {}
        for lang, code in real:
            by_language.setdefault(lang, []).extend(code.splitlines())
        joined = []
        for lang, lines in by_language.items():
            for at in range(0, len(lines), LONGEST):
                joined.append(block(lang, "\n".join(lines[at:at + LONGEST])))
        docs["joined"] = (write(folder, "joined", "".join(joined)), len(joined))
        figures = {}
        for name, (path, blocks) in docs.items():
            times = [run_once(VORN + ["--force-terminal", path], os.path.join(folder, "out"), peak=False)[0]
                     for _ in range(rounds)]
            figures[name] = instructions(VORN + ["--force-terminal", path]) if count else None
            line = (f"{name} ({blocks} blocks, {os.path.getsize(path) / 1e3:.0f} KB): ours "
                    f"{statistics.median(times):.3f} s CPU ({min(times):.3f} s lowest)")
            if figures[name]:
                line += f", instructions {figures[name] / 1e6:.1f} M"
            print(line, flush=True)
        if not count:
            return
        for n in (20, 200, 2000):
            extra = figures[f"copies-{n}"] - figures[f"lines-{n}"]
            print(f"a block beyond its lines, {n} copies: {extra / (n - 1) / 1e3:.1f} k instructions")
        extra = figures["blocks"] - figures["joined"]
        print(f"a real block beyond its lines: {extra / (docs['blocks'][1] - docs['joined'][1]) / 1e3:.1f} k "
              f"instructions ({docs['blocks'][1]} blocks against {docs['joined'][1]})")


if __name__ == "__main__":
    main()
