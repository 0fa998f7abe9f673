"""What the distributions carry: the licence file and metadata in the sdist
and in the wheel's metadata, one version number for the package, and the
type information (py.typed and the extension's stub)."""
import email
import os
import pathlib
import subprocess
import sys
import tarfile
import tomllib

from pyvorn import _native

ROOT = pathlib.Path(__file__).resolve().parents[2]


def project():
    return tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]


def setup_py(tmp_path, *args):
    # The build folder is the test's own, so that nothing is written in the tree.
    env = dict(os.environ, PYVORN_BUILD_DIR=str(tmp_path / "build"))
    run = subprocess.run([sys.executable, str(ROOT / "setup.py"), "-q", *args], cwd=ROOT, env=env,
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    return run


def check_metadata(text):
    meta = email.message_from_string(text)
    assert meta["License"] == "MIT"
    assert "License :: OSI Approved :: MIT License" in meta.get_all("Classifier")
    assert meta["Version"] == _native.__version__


def test_the_package_has_one_version():
    assert project()["version"] == _native.__version__


def test_every_package_of_the_tree_is_listed():
    """A package folder missing from the list is left out of the wheel."""
    tool = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["tool"]["setuptools"]
    base = ROOT / tool["package-dir"][""]
    found = sorted(".".join(p.parent.relative_to(base).parts) for p in base.rglob("__init__.py")
                   if "__pycache__" not in p.parts)
    assert found == sorted(tool["packages"])
    assert "pyvorn.ext" in found


def test_the_wheel_metadata_names_and_ships_the_licence(tmp_path):
    # The metadata folder a wheel carries, made by the same commands.
    setup_py(tmp_path, "dist_info", "--output-dir", str(tmp_path))
    (info,) = tmp_path.glob("pyvorn-*.dist-info")
    check_metadata((info / "METADATA").read_text(encoding="utf-8"))
    assert (info / "LICENSE").read_text(encoding="utf-8") == (ROOT / "LICENSE").read_text(encoding="utf-8")


def test_the_sdist_carries_the_licence_and_the_type_information(tmp_path):
    setup_py(tmp_path, "sdist", "--dist-dir", str(tmp_path / "dist"))
    (archive,) = (tmp_path / "dist").glob("pyvorn-*.tar.gz")
    with tarfile.open(archive) as tar:
        names = {name.split("/", 1)[1] for name in tar.getnames() if "/" in name}
        base = tar.getnames()[0].split("/", 1)[0]
        check_metadata(tar.extractfile(f"{base}/PKG-INFO").read().decode())
        licence = tar.extractfile(f"{base}/LICENSE").read().decode()
    assert licence.startswith("MIT License")
    assert {"python/pyvorn/py.typed", "python/pyvorn/_native.pyi", "LICENSE"} <= names
