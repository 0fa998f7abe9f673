#!/usr/bin/env python3
"""How much of each Markdown document reaches `vorn --markdown -w 100`,
against cmark-gfm's HTML of it as a text browser shows it
(`cmark-gfm --unsafe -e table -e strikethrough -e autolink | w3m -dump`):

- words: the words w3m prints, each found at most as often as vorn prints it;
- links: the http(s) and mailto addresses of the HTML's `<a href>` links
  found in vorn's output piped (as text, folded over lines or not), piped
  with `-y`, and drawn for a terminal with `-y` (as OSC 8 or as text);
- badges: linked images (`[![alt](src)](url)`, reference forms too), and
  those the piped output shows as their alt text and then the link's
  address in parentheses.

    PYTHONPATH=python python3 bench/markdown_words.py [--worst N] FILE...

cmark-gfm and w3m (Debian packages) are the peers and are only needed here.
The command line runs in this process (`_native.cli_main`).
"""
import collections
import html
import os
import re
import subprocess
import sys
import tempfile

from pyvorn import _native

WORD = re.compile(r"\w+")
HREF = re.compile(r"<a\s[^>]*?href=\"([^\"]*)\"", re.I)
OSC8 = re.compile(r"\x1b\]8;[^;\x1b\x07]*;([^\x1b\x07]*)(?:\x1b\\|\x07)")
ESCAPE = re.compile(r"\x1b\][^\x07\x1b]*(?:\x1b\\|\x07)|\x1b\[[0-9;]*[A-Za-z]")
BADGE = re.compile(r"\[!\[([^\]]*)\](?:\([^)]*\)|\[[^\]]*\])\](?:\(([^)\s]+)[^)]*\)|\[([^\]]*)\])")
REF_DEF = re.compile(r"^ {0,3}\[([^\]]+)\]:\s*<?([^\s>]+)>?", re.M)
BORDERS = "\u2502\u2503\u2551 "


def peer(path):
    page = subprocess.run(["cmark-gfm", "--unsafe", "-e", "table", "-e", "strikethrough", "-e", "autolink", path],
                          capture_output=True, text=True, check=True).stdout
    shown = subprocess.run(["w3m", "-dump", "-T", "text/html", "-cols", "100", "-O", "UTF-8"], input=page,
                           capture_output=True, text=True, check=True).stdout
    urls = [html.unescape(u) for u in HREF.findall(page)]
    return shown, [u for u in urls if re.match(r"(https?|mailto):", u)]


def vorn_output(path, out_path, *options):
    saved = os.dup(1)
    with open(out_path, "wb") as out:
        os.dup2(out.fileno(), 1)
        try:
            status = _native.cli_main(["vorn"], ["--markdown", "-w", "100", *options, path])
        finally:
            os.dup2(saved, 1)
            os.close(saved)
    with open(out_path, encoding="utf-8", errors="replace") as f:
        return status, f.read()


def urls_found(urls, output):
    shown = collections.Counter(OSC8.findall(output))
    plain = re.sub(r"[\s" + BORDERS + "]+", "", ESCAPE.sub("", output))
    found = 0
    for url, n in collections.Counter(urls).items():
        written = url[7:] if url.startswith("mailto:") else url
        found += min(n, shown[url] + plain.count(re.sub(r"\s+", "", written)))
    return found


def badges(text, output):
    """Linked images (`[![alt](src)](url)`, reference forms too), and those
    shown whole: the alt text followed by the link's address in parentheses
    (line breaks and white space aside)."""
    refs = {label.strip().lower(): url for label, url in REF_DEF.findall(text)}
    plain = re.sub(r"\s+", "", ESCAPE.sub("", output))
    found = whole = 0
    for alt, inline, label in BADGE.findall(text):
        url = inline or refs.get(label.strip().lower())
        if url is None:
            continue
        found += 1
        whole += re.sub(r"\s+", "", f"{alt}({url})") in plain
    return found, whole


def main():
    args = sys.argv[1:]
    worst = 10
    if args[:1] == ["--worst"]:
        worst = int(args[1])
        args = args[2:]
    total = found = 0
    counts = collections.Counter()
    losses = []
    with tempfile.TemporaryDirectory() as scratch:
        out_path = os.path.join(scratch, "out.txt")
        for path in args:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            shown, urls = peer(path)
            theirs = collections.Counter(WORD.findall(shown))
            _, piped = vorn_output(path, out_path)
            _, piped_y = vorn_output(path, out_path, "-y")
            _, drawn_y = vorn_output(path, out_path, "-y", "--force-terminal")
            ours = collections.Counter(WORD.findall(piped))
            here = sum(min(n, ours[w]) for w, n in theirs.items())
            total += sum(theirs.values())
            found += here
            counts["urls"] += len(urls)
            counts["piped"] += urls_found(urls, piped)
            counts["piped_y"] += urls_found(urls, piped_y)
            counts["drawn_y"] += urls_found(urls, drawn_y)
            found_badges, whole = badges(text, piped)
            counts["badges"] += found_badges
            counts["badges_whole"] += whole
            missing = {w: n - ours[w] for w, n in theirs.items() if ours[w] < n}
            losses.append((sum(theirs.values()) - here, path, missing))
    print(f"{len(args)} files: words lost {total - found} of {total}")
    u = counts["urls"]
    print(f"  URLs lost: piped {u - counts['piped']}/{u}, piped -y {u - counts['piped_y']}/{u}, "
          f"terminal -y {u - counts['drawn_y']}/{u}")
    print(f"  badges shown as alt text and address: {counts['badges_whole']} of {counts['badges']}")
    for lost, path, missing in sorted(losses, reverse=True)[:worst]:
        if lost:
            print(f"  {lost:5d} {path}: {sorted(missing.items(), key=lambda kv: -kv[1])[:8]}")


if __name__ == "__main__":
    main()
