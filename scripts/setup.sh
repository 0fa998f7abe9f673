#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks. Safe to run again: it only
# installs what is missing.
#
#   scripts/setup.sh [--tests] [--fuzz]
#
# Alone, it installs what building and installing the library needs: the
# compiler and build tools, Python's headers and packaging tools, the C++
# libraries and npm with the grammar data that the build embeds.
# `--tests` adds what the test suites need on top (the
# C++ test framework and pytest, tmux, fzf, the shells and roff of the
# documentation checks, Graphviz, headless Chromium and its fonts, mypy and
# clang: some hundreds of MiB more); scripts/test.sh, scripts/run.sh and
# scripts/sanitize.sh pass it.
# `--fuzz` adds what scripts/fuzz.sh builds with: Debian's clang and the
# libFuzzer and sanitizer runtimes (which clang only recommends).
set -euo pipefail
cd "$(dirname "$0")/.."
TESTS=0
FUZZ=0
for arg in "$@"; do
  case "$arg" in
    --tests) TESTS=1 ;;
    --fuzz) FUZZ=1 ;;
    *) echo "usage: scripts/setup.sh [--tests] [--fuzz]" >&2; exit 2 ;;
  esac
done

# Building the library: build tools, libraries, Python's headers and
# packaging tools.
DEBIAN_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache lld
  python3 python3-dev python3-setuptools python3-wheel python3-pip python3-venv
  libfmt-dev
  libicu-dev libpcre2-dev libre2-dev libonig-dev
  libyaml-dev
  libcurl4-openssl-dev openssl
  # Image codecs of terminal art (PNG, JPEG, GIF; zlib for the APNG chunks).
  libpng-dev libjpeg62-turbo-dev libgif-dev zlib1g-dev
  # ZIP archives of picture asset packages (loaded on first use).
  libzip-dev
)

# The tests: the C++ test framework (which the source tree's own build
# configures with) and the Python test runner.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev python3-pytest python3-pytest-xdist
  tmux
  # The peer of the typing benchmark of bench/interact_compare.py.
  fzf
  # Shells and roff for the documentation toolkit's checks: every completion
  # script must parse and complete live, every man page must pass groff.
  bash zsh fish groff-base
  # Graphviz's dot for the SVG export of DOT graphs (run as a child process),
  # and its example graphs, which the DOT reader's tests draw.
  graphviz graphviz-doc
  # Headless Chromium: the charts' SVG export is screenshotted and compared
  # with approved pictures, drawn with the DejaVu fonts alone
  # (tests/fixtures/screens/fonts.conf names their files).
  chromium fonts-dejavu-core
  # The type checker that the shipped stubs are checked with.
  mypy
  # The compiler of the syntax-only pass over the sources.
  clang
)

[ "$TESTS" -eq 0 ] || DEBIAN_PACKAGES+=("${TEST_PACKAGES[@]}")
[ "$FUZZ" -eq 0 ] || DEBIAN_PACKAGES+=(clang libclang-rt-dev)

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# Node's package manager fetches the data packages; some machines ship it with nodejs.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Data packages from npm (grammars, themes, test cases), pinned in tools/npm.
if command -v npm >/dev/null 2>&1; then
  if [ ! -f tools/npm/node_modules/.package-lock.json ] ||
     [ tools/npm/package.json -nt tools/npm/node_modules/.package-lock.json ]; then
    echo "setup: installing npm data packages"
    (cd tools/npm && npm install --no-audit --no-fund --loglevel=error)
  fi
fi
