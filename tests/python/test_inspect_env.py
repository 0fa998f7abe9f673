"""EnvView, PathView and the environment rules."""
import inspect

import pytest

from inspect_helpers import AsciiFile, golden, render, unraisable_reports
from pyvorn._native import (
    OS_PATH_SEPARATOR,
    EnvView,
    PathView,
    is_path_like,
    is_secret_name,
    name_matches,
    redact_value,
)


def test_surface():
    assert EnvView.__module__ == PathView.__module__ == "pyvorn.ext.env_inspect"
    assert str(inspect.signature(EnvView)) == "(vars=None, *, filter=None, redact=True, separator=None)"
    assert str(inspect.signature(PathView)) == "(name, value=None, *, separator=None, case_insensitive=None, probe=None)"
    assert str(inspect.signature(is_path_like)) == "(name, value, separator=None)"
    assert OS_PATH_SEPARATOR == ":"


def test_env_view_pairs_and_filter():
    v = EnvView([("B", 1), ("A", "x")])
    assert v.vars() == [("A", "x"), ("B", "1")]
    assert len(EnvView({"abc": 1, "xa": 2}, filter="a*")) == 1
    assert len(EnvView({"abc": 1, "xa": 2}, filter="A")) == 2
    assert len(EnvView()) > 0


def test_env_view_redaction():
    assert EnvView({}, redact=True).is_redacted("DB_PASSWORD")
    assert not EnvView({}, redact=False).is_redacted("DB_PASSWORD")
    out = render(EnvView({"API_TOKEN": "x" * 12, "K": "y"}))
    assert "•••••• (12 chars)" in out
    one = render(EnvView({"API_TOKEN": "x"}), file=AsciiFile())
    assert "****** (1 char)" in one


@pytest.mark.parametrize(
    "value, shown",
    [
        ("/opt/vault/secrets:/usr/local/bin:/usr/bin", ["/opt/vault/secrets", "/usr/local/bin", "/usr/bin"]),
        ("/usr/bin:/nonexistent:/etc/passwd:/bin", ["/usr/bin", "/nonexistent", "/etc/passwd", "/bin"]),
    ],
)
def test_path_list_entries_shown_whole(value, shown):
    out = render(EnvView({"PATH": value}), width=100)
    assert "********" not in out
    cells = [line.split("│")[2].strip() for line in out.splitlines() if line.count("│") == 3]
    assert [c for c in cells if c != "Value"] == shown


def test_credentials_in_a_path_list_still_masked():
    out = render(EnvView({"PYTHONPATH": "/a:https://me:hunter2@example.com/b"}), width=100)
    assert "hunter2" not in out and "********@example.com/b" in out


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"separator": ""}, ValueError),
        ({"separator": "::"}, ValueError),
        ({"separator": 1}, ValueError),
        ({"filter": 1}, TypeError),
        ({"redact": 1}, TypeError),
    ],
)
def test_env_view_errors(kwargs, error):
    with pytest.raises(error):
        EnvView({}, **kwargs)


def test_separator_checked_after_values():
    class Loud:
        def __str__(self):
            raise ZeroDivisionError

    with pytest.raises(ZeroDivisionError):
        EnvView({"A": Loud()}, separator="")


def test_env_view_golden():
    view = EnvView(
        {"HOME": "/home/u", "PYTHONPATH": "/a:/b", "GITHUB_TOKEN": "ghp_" + "a" * 36, "BELL": "ring\x07"},
    )
    golden("env_view", render(view))
    assert render(EnvView({}, filter="zz")).strip() == "no matching environment variables"


@pytest.mark.parametrize(
    "name, secret",
    [("API_TOKEN", True), ("my_auth", True), ("git-pwd", True), ("MY_SESSION", True), ("db.key", True),
     ("AUTHOR", False), ("PWD", False), ("OLDPWD", False), ("DESKTOP_SESSION", False), ("SESSION_ID", False)],
)
def test_is_secret_name(name, secret):
    assert is_secret_name(name) is secret


def test_other_rules():
    assert redact_value("plain text") == "plain text"
    assert "********" in redact_value("password=hunter2")
    assert name_matches("a?c", "ABC") and not name_matches("a?c", "abcd") and name_matches("b", "ABC")
    assert is_path_like("PYTHONPATH", "")
    assert not is_path_like("X", "a:b")
    assert not is_path_like("X", "http://a/b:/c")
    assert is_path_like("X", "/a;/b", separator=";")


def test_path_view_entries_and_probe():
    calls = []

    def probe(entry):
        calls.append(entry)
        return "directory"

    v = PathView("P", "/a:/a/:", probe=probe)
    assert v.entries() == [(1, "/a", "ok"), (2, "/a/", "duplicate of #1"), (3, "", "empty")]
    assert calls == ["/a"]
    assert v.problems() == [(2, "/a/", "duplicate of #1"), (3, "", "empty")]
    assert v.name == "P"


def test_probe_answers():
    def raises(entry):
        raise OSError("no")

    cases = [(lambda e: "file", "not a directory"), (lambda e: "not_a_directory", "not a directory"),
             (lambda e: "elsewhere", "missing")]
    for probe, status in cases:
        assert PathView("P", "/x", probe=probe).entries() == [(1, "/x", status)]
    with unraisable_reports() as seen:
        assert PathView("P", "/x", probe=raises).entries() == [(1, "/x", "missing")]
        assert PathView("P", "/x", probe=lambda e: 3).entries() == [(1, "/x", "missing")]
    assert [type(s.exc_value) for s in seen] == [OSError, TypeError]
    assert seen[0].object is raises


def test_path_view_cases(tmp_path, monkeypatch):
    assert len(PathView("P", "/Bin:/bin", case_insensitive=True, probe=lambda e: "directory").problems()) == 1
    assert PathView("P", "/Bin:/bin", probe=lambda e: "directory").problems() == []
    assert PathView("P", "").entries() == []
    monkeypatch.delenv("PYVORN_UNSET_VARIABLE", raising=False)
    assert PathView("PYVORN_UNSET_VARIABLE").entries() == []
    monkeypatch.setenv("PYVORN_PATH_TEST", f"{tmp_path};{tmp_path / 'nope'}")
    assert PathView("PYVORN_PATH_TEST", separator=";").entries() == [
        (1, str(tmp_path), "ok"), (2, str(tmp_path / "nope"), "missing")]


def test_path_view_golden():
    value = ":".join(["/usr/bin", "/usr/bin/", "", "/definitely/missing", "/srv/file"])
    kinds = {"/usr/bin": "directory", "/srv/file": "file"}
    view = PathView("PATH", value, probe=lambda e: kinds.get(e, "missing"))
    golden("path_view", render(view))
