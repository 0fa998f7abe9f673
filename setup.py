"""Builds the native extension with CMake for setuptools.

The extension is one binary on the 3.11 limited API, so the wheel is tagged
cp311-abi3 and serves every later CPython. The C++ libraries it needs (fmt,
ICU, PCRE2, RE2, Oniguruma) come from the system; scripts/setup.sh installs
them on Debian.

Everything the build writes goes outside the source tree, so that a read-only
checkout installs: into PYVORN_BUILD_DIR when it is set (kept, so that a second
install reuses the build), otherwise into a temporary folder removed at the end.
The `vorn` command is the script python/vorn.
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

ROOT = pathlib.Path(__file__).parent.resolve()


def build_base():
    given = os.environ.get("PYVORN_BUILD_DIR")
    if given:
        return pathlib.Path(given).resolve()
    made = pathlib.Path(tempfile.mkdtemp(prefix="pyvorn-build-"))
    atexit.register(shutil.rmtree, made, ignore_errors=True)
    return made


BUILD_BASE = build_base()


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[], py_limited_api=True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        cmake = shutil.which("cmake") or "cmake"
        configure = [
            cmake,
            "-S", str(ROOT),
            "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVORN_BUILD_TESTS=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DVORN_PYTHON_PACKAGE_DIR={target.parent}",
        ]
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.check_call(configure)
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 2)
        subprocess.check_call([cmake, "--build", str(build_dir), "--target", "pyvorn_native", "-j", jobs])
        if not target.exists():
            raise RuntimeError(f"the build did not produce {target}")


setup(
    ext_modules=[CMakeExtension("pyvorn._native")],
    # The `vorn` command is a small script of our own rather than a generated
    # entry-point wrapper, which imports more before starting the command.
    scripts=["python/vorn"],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "bdist_wheel": {"py_limited_api": "cp311", "bdist_dir": str(BUILD_BASE / "wheel")},
        "build": {"build_base": str(BUILD_BASE)},
        "egg_info": {"egg_base": str(BUILD_BASE)},
    },
)
