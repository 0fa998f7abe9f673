"""The line prompts, answering from piped input."""
import io
import subprocess
import sys

import pytest

import pyvorn._native as native
from consoles import child_env, string_console
from pyvorn.console import Console
from pyvorn.prompt import Confirm, FloatPrompt, IntPrompt, InvalidResponse, Prompt, PromptBase, PromptError


def make(**kw):
    kw.setdefault("width", 80)
    return string_console(**kw)


def ask(cls, answers, **kw):
    c, f = make()
    result = cls.ask(kw.pop("prompt", "Q"), console=c, stream=io.StringIO(answers), **kw)
    return result, f.getvalue()


@pytest.mark.parametrize(
    "cls, answers, kw, result, shown",
    [
        (IntPrompt, "abc\n 42 \n", {}, 42, "Q: Please enter a valid integer number\nQ: "),
        (FloatPrompt, "1e3\n", {}, 1000.0, "Q: "),
        (FloatPrompt, "x\n2\n", {}, 2.0, "Q: Please enter a number\nQ: "),
        (Confirm, "Y\n", {}, True, "Q [y/n]: "),
        (Confirm, "n\n", {}, False, "Q [y/n]: "),
        (Confirm, "yes\ny\n", {}, True, "Q [y/n]: Please enter Y or N\nQ [y/n]: "),
        (Confirm, "\n", {"default": True}, True, "Q [y/n] (y): "),
        (Prompt, "\n", {"default": "zz", "choices": ["a", "b"]}, "zz", "Q [a/b] (zz): "),
        (Prompt, "\n", {"default": None}, None, "Q: "),
        (Prompt, "\n", {}, "", "Q: "),
        (IntPrompt, "\n7\n", {}, 7, "Q: Please enter a valid integer number\nQ: "),
        (Prompt, "apple\n", {"choices": ["Apple", "Banana"], "case_sensitive": False}, "Apple", "Q [Apple/Banana]: "),
        (
            Prompt,
            "apple\nApple\n",
            {"choices": ["Apple", "Banana"]},
            "Apple",
            "Q [Apple/Banana]: Please select one of the available options\nQ [Apple/Banana]: ",
        ),
        (Prompt, "b\n", {"choices": ["a", "b"], "show_choices": False}, "b", "Q: "),
        (IntPrompt, "\n", {"default": 1.5}, 1.5, "Q: "),
        (Prompt, "x\r\n", {}, "x", "Q: "),
        (Confirm, "y\n", {"choices": ["Y", "N"]}, True, "Q [Y/N]: "),
        (Confirm, " N \n", {"choices": ["Y", "N"]}, False, "Q [Y/N]: "),
        (Confirm, "Да\n", {"choices": ["да", "нет"]}, True, "Q [да/нет]: "),
    ],
)
def test_answers(cls, answers, kw, result, shown):
    got, out = ask(cls, answers, **kw)
    assert got == result and type(got) is type(result)
    assert out == shown


def test_an_ended_stream_raises_instead_of_asking_for_ever():
    with pytest.raises(EOFError):
        ask(IntPrompt, "abc\n")
    with pytest.raises(EOFError):
        ask(Prompt, "", choices=[])


def test_error_message_is_styled():
    c, f = make(force_terminal=True, color_system="standard")
    IntPrompt.ask("Q", console=c, stream=io.StringIO("x\n1\n"))
    assert "\x1b[31mPlease enter a valid integer number\x1b[0m" in f.getvalue()


def test_prompt_text_parts_and_styles():
    c, _ = make()
    p = Prompt("Name", console=c, choices=["a", "b"])
    t = p.make_prompt("a")
    assert t.plain == "Name [a/b] (a): "
    styles = {t.plain[s.start : s.end]: s.style for s in t.spans}
    assert styles["[a/b]"] == "prompt.choices" and styles["(a)"] == "prompt.default"
    assert t.style == "prompt"
    assert Prompt(console=c).prompt.plain == "" and Prompt(console=c).prompt.style == "prompt"


def test_classes_and_attributes():
    for cls in (Prompt, IntPrompt, FloatPrompt, Confirm):
        assert cls.__mro__[1] is PromptBase and cls.__module__ == "pyvorn.prompt"
    assert (PromptBase.response_type, IntPrompt.response_type, FloatPrompt.response_type) == (str, int, float)
    assert Confirm.choices == ["y", "n"] and PromptBase.prompt_suffix == ": "
    c, _ = make()
    assert Confirm("x", console=c, choices=None).choices == ["y", "n"]
    p = Prompt("x", console=c)
    assert set(p.__dict__) == {"console", "prompt", "password", "case_sensitive", "show_default", "show_choices"}
    with pytest.raises(TypeError):
        Prompt("x", console=c, password=1)
    assert issubclass(InvalidResponse, PromptError)


def test_subclass_steps_take_effect():
    class Even(IntPrompt):
        def process_response(self, value):
            n = int(value)
            if n % 2:
                raise InvalidResponse("[prompt.invalid]odd")
            return n

    got, out = ask(Even, "3\n4\n")
    assert got == 4 and out == "Q: odd\nQ: "


def test_other_errors_propagate():
    class Broken(Prompt):
        response_type = staticmethod(lambda v: (_ for _ in ()).throw(TypeError("no")))

    with pytest.raises(TypeError, match="no"):
        ask(Broken, "x\n")


def test_check_choice():
    c, _ = make()
    p = Prompt("x", console=c, choices=["Apple"], case_sensitive=False)
    assert p.check_choice("  APPLE ") is True
    assert p.check_choice("pear") is False
    with pytest.raises(TypeError):
        p.check_choice(1)


def test_password_reads_through_getpass(monkeypatch):
    import getpass

    seen = {}

    def fake(prompt="", stream=None):
        seen["stream"] = stream
        return "secret"

    monkeypatch.setattr(getpass, "getpass", fake)
    c, f = make()
    assert Prompt.ask("Pass", console=c, password=True) == "secret"
    assert f.getvalue() == "Pass: "


class Keyboard(io.StringIO):
    """A stream that says it is a terminal."""

    def isatty(self):
        return True


class Lines:
    """Any object with readline, and nothing else."""

    def __init__(self, text):
        self.lines = io.StringIO(text)

    def readline(self):
        return self.lines.readline()


@pytest.mark.parametrize(
    "stream, typed, kw, result",
    [
        # A stream that is no terminal gives the answer; the keyboard is not read.
        (io.StringIO("secret\n"), None, {}, "secret"),
        (io.StringIO("\n"), None, {"default": "d"}, "d"),
        (Lines("abc\nok\n"), None, {"choices": ["ok"]}, "ok"),
        # A terminal stream is read without echo; an empty line takes the default.
        (Keyboard(), "", {"default": "d"}, "d"),
        (Keyboard(), "hid", {}, "hid"),
    ],
)
def test_password_read_for_a_stream(monkeypatch, stream, typed, kw, result):
    import getpass

    calls = []

    def fake(prompt="", stream=None):
        calls.append(stream)
        if typed is None:
            raise AssertionError("the keyboard was read")
        return typed

    monkeypatch.setattr(getpass, "getpass", fake)
    c, f = make()
    assert Prompt.ask("Pass", console=c, password=True, stream=stream, **kw) == result
    # getpass writes to its stream: it is never given the input stream.
    assert calls == ([None] if typed is not None else [])


def test_password_read_for_an_ended_stream_raises():
    with pytest.raises(EOFError):
        ask(Prompt, "", password=True, choices=["a"])


def test_prompts_answer_from_piped_standard_input():
    script = (
        "from pyvorn.prompt import Confirm, IntPrompt, Prompt\n"
        "name = Prompt.ask('Name')\n"
        "age = IntPrompt.ask('Age')\n"
        "ok = Confirm.ask('OK', default=False)\n"
        "print(repr((name, age, ok)))\n"
        "try:\n"
        "    Prompt.ask('More')\n"
        "except EOFError:\n"
        "    print('end of input')\n"
    )
    env = child_env(TERM="xterm", NO_COLOR="1")
    run = subprocess.run(
        [sys.executable, "-c", script],
        input="Ada\nold\n36\n\n",
        capture_output=True,
        text=True,
        env=env,
        timeout=60,
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout == (
        "Name: Age: Please enter a valid integer number\n"
        "Age: OK [y/n] (n): ('Ada', 36, False)\n"
        "More: end of input\n"
    )
