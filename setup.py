"""Builds the native extension with CMake for setuptools.

The extension is one binary on the 3.11 limited API, so the wheel is tagged
cp311-abi3 and serves every later CPython. The C++ libraries it needs (fmt,
ICU, PCRE2, RE2, Oniguruma) come from the system; scripts/setup.sh installs
them on Debian.

Without PYVORN_BUILD_DIR, everything the build writes goes into a temporary
folder removed at the end, so that a read-only checkout installs. With it, the
folder is kept and is the CMake build folder itself, configured as
scripts/build.sh configures it: `pip install`, `pip wheel`, scripts/run.sh and
scripts/test.sh share one build (PYVORN_BUILD_DIR=build is the scripts' own
folder), and each compiles only what the one before left undone. The
extension is then built where the scripts put it (python/pyvorn) and copied
into the package being installed; setuptools' own files go into the folder's
`pip` subfolder. The `vorn` command is the native program the build
makes beside the extension (src/vorn_cli/main.cpp), installed without its
symbol table; the script python/vorn runs the same command line from the
source tree. The man pages, written by the built command line (`vorn docs
man`), are installed beside the command in share/man/man1, where `man vorn`
finds them.

The code highlighter embeds a grammar bundle made from npm data packages
(tools/npm). A checkout that scripts/setup.sh prepared has them in
tools/npm/node_modules; otherwise npm installs them into the build folder. A
source distribution carries the bundle itself (cmake/grammar_bundle.bin), so
installing one needs no npm.
"""
import atexit
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

# setuptools provides distutils (its own copy) once imported.
from distutils.command.build_scripts import build_scripts  # noqa: E402

ROOT = pathlib.Path(__file__).parent.resolve()


def build_base():
    given = os.environ.get("PYVORN_BUILD_DIR")
    if given:
        # Made on first use: the metadata step writes into it before the build.
        folder = pathlib.Path(given).resolve()
        folder.mkdir(parents=True, exist_ok=True)
        return folder
    made = pathlib.Path(tempfile.mkdtemp(prefix="pyvorn-build-"))
    atexit.register(shutil.rmtree, made, ignore_errors=True)
    return made


BUILD_BASE = build_base()
# A kept folder is the CMake build folder shared with scripts/build.sh.
KEPT = bool(os.environ.get("PYVORN_BUILD_DIR"))
SETUPTOOLS_BASE = BUILD_BASE / "pip" if KEPT else BUILD_BASE
SETUPTOOLS_BASE.mkdir(exist_ok=True)
SHIPPED_BUNDLE = pathlib.Path("cmake") / "grammar_bundle.bin"


def grammar_packages():
    """The node_modules folder holding the grammar and theme packages."""
    prepared = ROOT / "tools" / "npm" / "node_modules"
    if (prepared / "tm-grammars" / "grammars").is_dir():
        return prepared
    npm = shutil.which("npm")
    if not npm:
        raise RuntimeError(
            "the grammar packages of tools/npm are missing and npm is not installed: run scripts/setup.sh first")
    folder = SETUPTOOLS_BASE / "npm"
    folder.mkdir(parents=True, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copy2(ROOT / "tools" / "npm" / name, folder / name)
    if not (folder / "node_modules" / "tm-grammars" / "grammars").is_dir():
        subprocess.check_call([npm, "ci", "--no-audit", "--no-fund", "--ignore-scripts", "--loglevel=error"],
                              cwd=folder)
    return folder / "node_modules"


def copy_stripped(source, target, how):
    """Copies a binary without what `strip` removes with `how` (a plain copy
    where there is no strip)."""
    if target.exists():
        target.unlink()
    strip = shutil.which("strip")
    if strip:
        subprocess.check_call([strip, how, "-o", str(target), str(source)])
    else:
        shutil.copy2(source, target)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[], py_limited_api=True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        cmake = shutil.which("cmake") or "cmake"
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 2)
        if KEPT:
            build_dir = BUILD_BASE
            built = self.build_in_kept_folder(cmake, jobs)
            target.parent.mkdir(parents=True, exist_ok=True)
            # The kept build carries line tables for the tests' sake; the
            # installed copy needs none.
            copy_stripped(built, target, "--strip-debug")
        else:
            build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
            configure = [
                cmake,
                "-S", str(ROOT),
                "-B", str(build_dir),
                "-DCMAKE_BUILD_TYPE=Release",
                "-DVORN_BUILD_TESTS=OFF",
                f"-DPython3_EXECUTABLE={sys.executable}",
                f"-DVORN_PYTHON_PACKAGE_DIR={target.parent}",
            ]
            if not (ROOT / SHIPPED_BUNDLE).exists():
                configure.append(f"-DVORN_TM_NODE_MODULES={grammar_packages()}")
            if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
                configure += ["-G", "Ninja"]
            subprocess.check_call(configure)
            subprocess.check_call(
                [cmake, "--build", str(build_dir), "--target", "pyvorn_native", "--target", "vorn_program", "-j", jobs])
        if not target.exists():
            raise RuntimeError(f"the build did not produce {target}")
        program = build_dir / "vorn"
        if not program.exists():
            raise RuntimeError(f"the build did not produce {program}")
        self.distribution.vorn_program = program
        self.write_man_pages(target.parent.parent)

    def build_in_kept_folder(self, cmake, jobs):
        """Builds the extension and the program in the kept folder, configured
        as scripts/build.sh configures it when it is new (without the C++
        tests, which scripts/build.sh adds when it builds everything), and
        returns the path of the extension it made."""
        if not (BUILD_BASE / "CMakeCache.txt").exists():
            # The interpreter behind a virtual environment, which outlives it.
            python = getattr(sys, "_base_executable", "") or sys.executable
            configure = [cmake, "-S", str(ROOT), "-B", str(BUILD_BASE), "-DVORN_BUILD_TESTS=OFF",
                         f"-DPython3_EXECUTABLE={python}"]
            if not (ROOT / SHIPPED_BUNDLE).exists():
                configure.append(f"-DVORN_TM_NODE_MODULES={grammar_packages()}")
            if shutil.which("ninja"):
                configure += ["-G", "Ninja"]
            subprocess.check_call(configure)
        subprocess.check_call(
            [cmake, "--build", str(BUILD_BASE), "--target", "pyvorn_native", "--target", "vorn_program", "-j", jobs])
        package_dir = ROOT / "python" / "pyvorn"
        for line in (BUILD_BASE / "CMakeCache.txt").read_text(encoding="utf-8", errors="replace").splitlines():
            if line.startswith("VORN_PYTHON_PACKAGE_DIR:"):
                package_dir = pathlib.Path(line.split("=", 1)[1])
        built = package_dir / pathlib.Path(self.get_ext_fullpath("pyvorn._native")).name
        if not built.exists():
            raise RuntimeError(f"the build did not produce {built}")
        return built

    def write_man_pages(self, package_root):
        """Writes the man pages with the command line just built, and lists
        them as data files of share/man/man1."""
        folder = SETUPTOOLS_BASE / "man" / "man1"
        shutil.rmtree(folder, ignore_errors=True)
        env = dict(os.environ, PYTHONPATH=str(package_root), NO_COLOR="1")
        subprocess.run([sys.executable, "-m", "pyvorn", "docs", "man", "--output", str(folder)],
                       check=True, env=env, stdout=subprocess.DEVNULL)
        pages = sorted(str(page) for page in folder.glob("*.1"))
        self.distribution.data_files = [("share/man/man1", pages)]


class NativeCommand(build_scripts):
    """Puts the vorn program that build_ext made where the scripts go, as
    `vorn`, without its symbol table (the installed copy needs none)."""

    def run(self):
        program = getattr(self.distribution, "vorn_program", None)
        if program is None:
            raise RuntimeError("the vorn program is made by build_ext, which has not run")
        self.mkpath(self.build_dir)
        out = pathlib.Path(self.build_dir) / "vorn"
        copy_stripped(program, out, "--strip-all")
        out.chmod(0o755)


class SourceDistribution(sdist):
    """Adds the grammar bundle, made now, to the packed tree."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        bundle = pathlib.Path(base_dir) / SHIPPED_BUNDLE
        if (ROOT / SHIPPED_BUNDLE).exists():
            shutil.copy2(ROOT / SHIPPED_BUNDLE, bundle)
            return
        subprocess.check_call([
            sys.executable, str(ROOT / "tools" / "gen_grammar_bundle.py"),
            str(grammar_packages()), str(ROOT / "tools" / "themes"), str(bundle),
        ])


setup(
    ext_modules=[CMakeExtension("pyvorn._native")],
    # The `vorn` command: the native program in place of this script
    # (NativeCommand).
    scripts=["python/vorn"],
    cmdclass={"build_ext": CMakeBuild, "build_scripts": NativeCommand, "sdist": SourceDistribution},
    options={
        "bdist_wheel": {"py_limited_api": "cp311", "bdist_dir": str(SETUPTOOLS_BASE / "wheel")},
        "build": {"build_base": str(SETUPTOOLS_BASE)},
        "egg_info": {"egg_base": str(SETUPTOOLS_BASE)},
    },
)
