"""pyvorn.interact: the confirm dialog, the pager, the text input and the
form: constructor checks, attributes, headless runs to each answer and the
line fallbacks."""
import gc
import re

import pytest

import pyvorn._native as native
from pyvorn.interact import (
    Choice,
    Confirm,
    Form,
    Input,
    NotInteractive,
    Pager,
    Script,
    degrade,
    headless,
    keymap,
)


# ---- registration

@pytest.mark.parametrize("cls, name", [
    (Choice, "Choice"), (Confirm, "Confirm"), (Pager, "Pager"), (Input, "Input"), (Form, "Form"),
])
def test_names_module_and_registration(cls, name):
    assert cls.__name__ == name and cls.__module__ == "pyvorn.interact"
    assert getattr(native, "Interact" + name) is cls
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_registered_after_the_flow_classes():
    names = native.__all__
    start = names.index("InteractIgnored")
    assert names[start + 1:start + 6] == ["InteractChoice", "InteractConfirm", "InteractPager", "InteractInput",
                                          "InteractForm"]


# ---- Choice and Confirm

def test_confirm_defaults():
    c = Confirm()
    assert (c.title, c.body, c.warnings, c.default, c.body_height) == ("Are you sure?", [], [], None, None)
    first, second = c.choices, c.choices
    assert [(x.id, x.label, x.key) for x in first] == [("yes", "Yes", "y"), ("no", "No", "n")]
    assert first is not second and first[0] is not second[0] and first[0] != second[0]
    assert repr(first[0]) == 'Choice("yes", "Yes", \'y\')'


@pytest.mark.parametrize("make, error, message", [
    (lambda: Choice("a", "A", "ab"), ValueError, 'a choice\'s key must be one character, got "ab"'),
    (lambda: Choice("a", "A", ""), ValueError, 'a choice\'s key must be one character, got ""'),
    (lambda: Choice("a", "A", "e\u0301"), ValueError, 'a choice\'s key must be one character, got "e\\u{301}"'),
    (lambda: Confirm(choices=[("a", "A", "ab")]), ValueError, 'a choice\'s key must be one character, got "ab"'),
    (lambda: Confirm(default="No"), ValueError, 'default "No" is not one of the choices\' ids'),
    (lambda: Confirm(choices=[]), ValueError, "a Confirm needs at least one choice"),
    (lambda: Confirm(choices=[], default="x"), ValueError, "a Confirm needs at least one choice"),
    (lambda: Confirm(choices=[("a", "A", "a")], default="b"), ValueError,
     'default "b" is not one of the choices\' ids'),
    (lambda: Confirm(choices=[("a", "A")]), ValueError, "expected tuple of length 3, but got tuple of length 2"),
    (lambda: Confirm(warnings="careful"), TypeError, "warnings must be an iterable, not a str"),
    (lambda: Confirm(choices=[1]), TypeError, None),
    (lambda: Confirm(choices=5), TypeError, None),
    (lambda: Confirm(None), TypeError, None),
    (lambda: Confirm(warnings=[1]), TypeError, None),
    (lambda: Confirm(body_height=-1), OverflowError, None),
    (lambda: Confirm("q", "body"), TypeError, None),
    (lambda: Pager(), TypeError, None),
    (lambda: Pager("x", search=1), TypeError, None),
])
def test_confirm_and_choice_checks(make, error, message):
    with pytest.raises(error) as info:
        make()
    if message is not None:
        assert str(info.value) == message


def test_confirm_arguments_read_back():
    it = iter(["a"])
    assert Confirm(body="one").body == ["one"]
    assert Confirm(body=("a", "b")).body == ["a", "b"]
    assert Confirm(body=it).body == [it]
    assert Confirm(warnings=("w",)).warnings == ["w"]
    assert Confirm(default="no").default == "no"
    assert Confirm(body_height=0).body_height == 0
    assert Choice("\u00e9", "E", "\u00e9").key == "\u00e9"
    mixed = Confirm(choices=[Choice("a", "A", "a"), ("b", "B", "b")])
    assert [x.id for x in mixed.choices] == ["a", "b"]
    assert repr(Choice("i", 'say "hi"', "\t")) == 'Choice("i", "say \\"hi\\"", \'\\t\')'
    assert repr(Choice("i", "l", "'")) == "Choice(\"i\", \"l\", '\\'')"


@pytest.mark.parametrize("confirm, keys, answer", [
    (Confirm(), "y", "yes"),
    (Confirm(), "n", "no"),
    (Confirm(), "enter", "yes"),
    (Confirm(), "right enter", "no"),
    (Confirm(default="no"), "enter", "no"),
    (Confirm(choices=[("keep", "Keep", "k"), ("drop", "Drop", "d")]), "d", "drop"),
    (Confirm(choices=[("x", "First", "a"), ("x", "Second", "b"), ("z", "Z", "z")], default="x"), "enter", "x"),
])
def test_confirm_headless_answers(confirm, keys, answer):
    rec = confirm.headless(keys)
    assert rec.outcome.kind == "done" and rec.value == answer


def test_confirm_escape_cancels_and_shows_its_parts():
    rec = Confirm("Delete it?", body=["the body line"], warnings=["cannot be undone"]).headless("esc")
    assert rec.outcome.kind == "cancelled"
    frame = rec.frames[0]
    assert "Delete it?" in frame and "the body line" in frame and "cannot be undone" in frame


def test_confirm_body_height_zero_shows_one_row():
    frame = Confirm(body=["row1\nrow2\nrow3"], body_height=0).headless("esc").frames[0]
    assert "row1" in frame and "row3" not in frame


def test_confirm_fallbacks():
    assert degrade(Confirm(), ["y"]).value == "yes"
    assert degrade(Confirm(default="no"), [""]).value == "no"
    assert degrade(Confirm(default="no"), fallback="default").value == "no"
    with pytest.raises(NotInteractive):
        degrade(Confirm(), fallback="default")
    assert "Are you sure?" in degrade(Confirm(), ["n"]).prompts


def test_confirm_body_that_raises_reaches_the_caller():
    class Bad:
        def __vorn_console__(self, console, options):
            raise KeyError("body")

    with pytest.raises(KeyError, match="body"):
        Confirm(body=Bad()).headless("y")


# ---- Pager

def test_pager_attributes_and_answer():
    content = ["not a renderable list"]
    p = Pager(content, search=None)
    assert p.renderable is content and p.search is None
    text = "\n".join(f"line {i}" for i in range(100))
    rec = Pager(text).headless("pagedown q")
    assert rec.outcome.kind == "done" and rec.value is None
    assert "line 0" in rec.frames[0]
    assert Pager(text).headless("esc").outcome.kind == "done"


def test_pager_search_from_the_start():
    text = "\n".join(f"line {i}" for i in range(100)) + "\nneedle here"
    assert Pager(text, search="needle").search == "needle"
    rec = Pager(text, search="needle").headless("q")
    assert "needle here" in rec.frames[0]
    assert "needle here" not in Pager(text, search="").headless("q").frames[0]


def test_pager_fallback_writes_the_content():
    rec = degrade(Pager("hello pager"))
    assert rec.value is None and "hello pager" in rec.prompts


def test_pager_content_that_raises_reaches_the_caller():
    class Bad:
        def __vorn_console__(self, console, options):
            raise KeyError("content")

    with pytest.raises(KeyError, match="content"):
        Pager(Bad()).headless("q")


def test_dialogs_report_their_objects_to_the_collector():
    class Holder:
        pass

    h = Holder()
    h.c = Confirm(body=[h])
    h.p = Pager(h)
    h.f = Form("F").input("i", Input("p", validate=lambda t, h=h: None))
    import weakref
    ref = weakref.ref(h)
    del h
    gc.collect()
    assert ref() is None


# ---- Input

def test_input_defaults():
    i = Input("Name")
    assert (i.prompt, i.value, i.placeholder, i.default, i.help) == ("Name", "", None, None, None)
    assert (i.password, i.mask, i.history, i.suggestions, i.limit) == (False, None, [], [], 5)


@pytest.mark.parametrize("kwargs, mask", [
    (dict(password=True), "\u2022"),
    (dict(mask="*"), "*"),
    (dict(password=True, mask="*"), "*"),
    (dict(mask=None), None),
])
def test_input_masks(kwargs, mask):
    i = Input("p", **kwargs)
    assert i.mask == mask and i.password is (mask is not None)


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(mask=""), ValueError, 'mask must be one character, got ""'),
    (dict(mask="**"), ValueError, 'mask must be one character, got "**"'),
    (dict(history="abc"), TypeError, "history must be an iterable, not a str"),
    (dict(suggestions="abc"), TypeError, "suggestions must be an iterable, not a str"),
    (dict(suggestions=lambda q: []), TypeError, None),
    (dict(suggestions=[("one",)]), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    (dict(suggestions=[3]), TypeError, None),
    (dict(validate=3), TypeError, "validate must be callable"),
    (dict(limit=-1), OverflowError, None),
    (dict(limit=None), TypeError, None),
    (dict(value=None), TypeError, None),
    (dict(password=1), TypeError, None),
    (dict(history=[1]), TypeError, None),
])
def test_input_checks(kwargs, error, message):
    with pytest.raises(error) as info:
        Input("p", **kwargs)
    if message is not None:
        assert str(info.value) == message


def test_input_lists_read_back():
    i = Input("p", suggestions=["x", ("y", "Why"), ("z", None)], history=("a", "b"), limit=0)
    assert i.suggestions == [("x", None), ("y", "Why"), ("z", None)]
    assert i.history == ["a", "b"] and i.limit == 0
    assert Input("p", suggestions={"k": 1}).suggestions == [("k", None)]


@pytest.mark.parametrize("make, script, answer", [
    (lambda: Input("Name"), Script().text("Ada").keys("enter"), "Ada"),
    (lambda: Input("Name", value="Bo"), Script().text("b").keys("enter"), "Bob"),
    (lambda: Input("Name", default="anon"), "enter", "anon"),
    (lambda: Input("Secret", password=True), Script().text("hunter2").keys("enter"), "hunter2"),
    (lambda: Input("Cmd", history=["old", "older"]), "up enter", "older"),
    (lambda: Input("Fruit", suggestions=["banana", "cherry"]), Script().text("chy").keys("tab enter"), "cherry"),
])
def test_input_headless_answers(make, script, answer):
    rec = make().headless(script)
    assert rec.outcome.kind == "done" and rec.value == answer


def test_input_escape_cancels():
    assert Input("Name").headless("a esc").outcome.kind == "cancelled"


def test_masked_input_shows_no_text_and_no_suggestions():
    rec = Input("Secret", password=True, suggestions=["hunter2"], history=["old"]).headless(
        Script().text("hun").keys("up enter"))
    assert rec.value == "hun"
    assert not any("hun" in f for f in rec.frames)


def test_input_limit_zero_shows_one_suggestion():
    rec = Input("p", suggestions=["ab1", "ab2", "ab3"], limit=0).headless(Script().text("ab"))
    frame = rec.last_frame
    assert sum(s in frame for s in ("ab1", "ab2", "ab3")) == 1


def test_input_initial_value_ranks_suggestions():
    frame = Input("p", value="ch", suggestions=["banana", "cherry"]).headless("").last_frame
    assert "cherry" in frame and "banana" not in frame


@pytest.mark.parametrize("result, accepted, message", [
    (True, True, None),
    (None, True, None),
    (False, False, "invalid value"),
    ("", False, ""),
    ("too short", False, "too short"),
    (ValueError("no digits"), False, "no digits"),
])
def test_validator_protocol(result, accepted, message):
    seen = []

    def check(text):
        seen.append(text)
        if isinstance(result, Exception):
            raise result
        return result

    rec = Input("p", validate=check).headless(Script().text("abc").keys("enter"))
    assert seen == ["abc"]
    if accepted:
        assert rec.value == "abc"
    else:
        assert not rec.finished
        if message:
            assert message in rec.last_frame


def test_validator_exception_reaches_the_caller():
    def check(text):
        raise KeyError("validator")

    with pytest.raises(KeyError, match="validator"):
        Input("p", validate=check).headless(Script().text("abc").keys("enter"))
    with pytest.raises(KeyError, match="validator"):
        degrade(Input("p", validate=check), ["abc"])

    class Bad:
        def __bool__(self):
            raise RuntimeError("truth")

    with pytest.raises(TypeError, match="^validate must return None, True, False or a str, not <.*Bad.*> \\(Bad\\)$"):
        Input("p", validate=lambda t: Bad()).headless(Script().text("abc").keys("enter"))


@pytest.mark.parametrize("result, named", [(42, "42 (int)"), (0, "0 (int)"), ([1], "[1] (list)"), (b"ok", "b'ok' (bytes)")])
def test_validator_result_of_another_type_raises(result, named):
    # Neither an acceptance nor a refusal: the run ends with a TypeError
    # naming the result, in the terminal and in the line fallback alike.
    message = f"^validate must return None, True, False or a str, not {re.escape(named)}$"
    with pytest.raises(TypeError, match=message):
        Input("p", validate=lambda t: result).headless(Script().text("abc").keys("enter"))
    with pytest.raises(TypeError, match=message):
        degrade(Input("p", validate=lambda t: result), ["abc"])
    with pytest.raises(TypeError, match=message):
        Form("F").text("n", "N", validate=lambda t: result).headless(Script().text("x").keys("enter"))


def test_validator_sees_the_default():
    seen = []
    rec = Input("p", default="dflt", validate=lambda t: seen.append(t)).headless("enter")
    assert rec.value == "dflt" and seen == ["dflt"]


def test_input_fallbacks():
    rec = degrade(Input("Name"), ["Ada"])
    assert rec.value == "Ada" and "Name" in rec.prompts and rec.secrets == 0
    secret = degrade(Input("Pin", password=True), ["1234"])
    assert secret.value == "1234" and secret.secrets == 1 and "1234" not in secret.prompts
    assert degrade(Input("Name", default="anon"), fallback="default").value == "anon"
    with pytest.raises(NotInteractive):
        degrade(Input("Name"), fallback="default")


def test_input_keymap_and_collector():
    assert len(keymap(Input("p"))) > 0

    class Holder:
        pass

    h = Holder()
    h.i = Input("p", validate=lambda t, h=h: None)
    import weakref
    ref = weakref.ref(h)
    del h
    gc.collect()
    assert ref() is None


# ---- Form

def test_form_fields_chain_in_order():
    f = Form("Sign up")
    assert f.text("user", "User") is f
    assert f.masked("pw", "Password") is f
    assert f.toggle("news", "News", on=True) is f
    assert f.fields == ["user", "pw", "news"]


@pytest.mark.parametrize("add, error, message", [
    (lambda f: f.toggle("user", "again"), ValueError, 'the form already has a field named "user"'),
    (lambda f: f.choice("user", "again", ["a"]), ValueError, 'the form already has a field named "user"'),
    (lambda f: f.choice("c", "C", []), ValueError, "a choice needs at least one option"),
    (lambda f: f.choice("c", "C", "ab"), TypeError, None),
    (lambda f: f.choice("c", "C", {"a"}), TypeError, None),
    (lambda f: f.choice("c", "C", iter(["a"])), TypeError, None),
    (lambda f: f.toggle("t", "T", 1), TypeError, None),
    (lambda f: f.text("t", "T", value=None), TypeError, None),
    (lambda f: f.text("t", "T", validate=1), TypeError, "validate must be callable"),
    (lambda f: f.masked("t", "T", validate=1), TypeError, "validate must be callable"),
    (lambda f: f.input("t", "not an input"), TypeError, None),
])
def test_form_checks_leave_it_unchanged(add, error, message):
    f = Form("F").text("user", "User")
    with pytest.raises(error) as info:
        add(f)
    if message is not None:
        assert str(info.value) == message
    assert f.fields == ["user"]


def test_form_names():
    f = Form("F").text("a\"b\n", "L")
    with pytest.raises(ValueError) as info:
        f.toggle("a\"b\n", "L")
    assert str(info.value) == 'the form already has a field named "a\\"b\\n"'
    f.toggle("A\"b\n", "L").toggle("", "empty")
    assert f.fields == ["a\"b\n", "A\"b\n", ""]


def test_form_constructor_and_docstring():
    with pytest.raises(TypeError):
        Form("F", theme=None)
    with pytest.raises(TypeError):
        Form()
    with pytest.raises(TypeError):
        Form(3)
    assert "theme" not in Form.__doc__


@pytest.mark.parametrize("method, call", [
    (Form.text, "`text(name, label, *, value=\"\", placeholder=None, default=None,\nhelp=None, validate=None)`: "),
    (Form.choice, "`choice(name, label, options)`: "),
    (Form.toggle, "`toggle(name, label, on=False)`: "),
])
def test_form_field_docstrings_show_the_call(method, call):
    assert method.__doc__.startswith(call)


def test_form_answers_a_dict_in_field_order():
    f = (Form("Profile").text("name", "Name").choice("size", "Size", ("small", "large"))
         .toggle("news", "News"))
    rec = f.headless(Script().text("Ada").keys("tab right tab space enter"))
    assert rec.value == {"name": "Ada", "size": "large", "news": True}
    assert list(rec.value) == ["name", "size", "news"]
    assert f.headless("tab tab enter").value == {"name": "", "size": "small", "news": False}


def test_form_masked_and_default_answers():
    f = Form("Login").masked("pw", "Password").text("host", "Host", default="localhost")
    rec = f.headless(Script().text("s3cret").keys("tab enter"))
    assert rec.value == {"pw": "s3cret", "host": "localhost"}
    assert not any("s3cret" in frame for frame in rec.frames)


def test_form_shares_inputs_and_shows_their_prompts():
    shared = Input("Your city", default="Oslo")
    f = Form("Trip").input("from", shared).input("to", shared)
    Form("Other").input("city", shared)
    rec = f.headless("tab enter")
    assert rec.value == {"from": "Oslo", "to": "Oslo"}
    assert "Your city" in rec.frames[0]


def test_form_validation_blocks_submit():
    f = Form("F").text("n", "N", validate=lambda t: None if t.isdigit() else "digits only")
    rec = f.headless(Script().text("x").keys("enter"))
    assert not rec.finished and "digits only" in rec.last_frame
    assert f.headless(Script().text("42").keys("enter")).value == {"n": "42"}
    with pytest.raises(KeyError):
        Form("F").text("n", "N", validate=lambda t: {}["k"]).headless(Script().text("x").keys("enter"))


def test_form_summary_keeps_the_accepted_answers():
    # The validator runs once per submit; the summary drawn afterwards shows
    # the answers it accepted instead of asking it again, so a validator that
    # fails later (a second lookup, a closed connection) cannot lose them.
    calls = []

    def once(text):
        calls.append(text)
        if len(calls) > 1:
            raise RuntimeError("asked again")

    f = Form("F").text("n", "N", validate=once).masked("pw", "Password")
    rec = f.headless(Script().text("Ada").keys("tab").text("pw").keys("enter"))
    assert rec.value == {"n": "Ada", "pw": "pw"}
    assert calls == ["Ada"]
    assert rec.last_frame.splitlines()[1:] == ["  N         Ada", "  Password  ••"]


def test_form_escape_and_fallbacks():
    f = Form("F").text("name", "Name").choice("c", "Pick", ["a", "b"]).toggle("t", "T", on=True)
    assert f.headless("esc").outcome.kind == "cancelled"
    rec = degrade(f, ["Ada", "b", "n"])
    assert rec.value == {"name": "Ada", "c": "b", "t": False}
    assert "F" in rec.prompts and "Pick" in rec.prompts


def test_form_later_fields_join_later_runs():
    f = Form("F").toggle("a", "A")
    assert f.headless("enter").value == {"a": False}
    f.toggle("b", "B", True)
    assert f.headless("tab enter").value == {"a": False, "b": True}


def test_drive_names_the_new_kinds():
    with pytest.raises(TypeError, match="Input, Confirm, Form, Pager"):
        headless(3)
