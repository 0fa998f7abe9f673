"""Redactor, RedactMatch and Redacted: rules built from the arguments, matches
in character offsets, strings, chunks, bytes, arguments, segments, captures
and exports."""
import gc
import json
import io
import re

import pytest

import pyvorn._native as native
from pyvorn.console import Console
from pyvorn.ext.redact import REDACT_DETECTORS, RedactMatch, Redacted, Redactor, RedactPatternError
from pyvorn.segment import Segment
from pyvorn.style import Style

AWS = "AKIAABCDEFGHIJKLMNOP"
JWT = "eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl"
SGR = re.compile("\x1b\\[")


def printed(obj, width=60, **settings):
    console = Console(file=io.StringIO(), width=width, color_system=None, **settings)
    console.print(obj)
    return console.file.getvalue()


def notes(exc_info):
    return getattr(exc_info.value, "__notes__", [])


def test_classes_and_signatures():
    for cls in (Redactor, RedactMatch, Redacted):
        assert cls.__module__ == "pyvorn.ext.redact"
    assert Redactor.__text_signature__ == (
        "(*, secrets=False, detectors=None, patterns=None, mask=None, preserve_width=False)")
    assert Redactor.__doc__.startswith("`Redactor(*, secrets=False, detectors=(), patterns=(), mask=\"********\"")
    assert "**experimental**, best effort" in Redactor.__doc__
    assert Redactor.export_svg.__text_signature__ == "($self, renderable, *, width=80, title=\"Vorn\", unique_id=\"vorn\")"
    assert [m for m in vars(Redactor) if not m.startswith("_") and m != "is_empty"] == [
        "secrets", "find", "redact", "redact_ansi", "redact_chunks", "redact_byte_chunks",
        "redact_args", "redact_segments", "capture", "export_text", "export_html", "export_svg",
    ]
    assert Redacted.__text_signature__ == "(renderable, redactor=None)"
    with pytest.raises(TypeError, match="cannot create"):
        RedactMatch()
    assert REDACT_DETECTORS == ["key_value", "bearer", "token", "aws_access_key", "jwt", "url_credentials",
                                "private_key"]


@pytest.mark.parametrize("kwargs, exc, message, note", [
    ({"secrets": 1}, TypeError, "argument 'secrets': 'int' object is not an instance of 'bool'", "secrets"),
    ({"mask": 3}, TypeError, "argument 'mask': 'int' object is not an instance of 'str'", "mask"),
    ({"preserve_width": "yes"}, TypeError, "argument 'preserve_width': 'str' object is not an instance of 'bool'", "preserve_width"),
    # secrets, mask and preserve_width are checked before detectors and patterns are read
    ({"secrets": 1, "mask": 3}, TypeError, "argument 'secrets': 'int' object is not an instance of 'bool'", "secrets"),
    ({"detectors": ["nope"], "mask": 3}, TypeError, "argument 'mask': 'int' object is not an instance of 'str'", "mask"),
    ({"patterns": [5], "preserve_width": 0}, TypeError, "argument 'preserve_width': 'int' object is not an instance of 'bool'",
     "preserve_width"),
    ({"detectors": 5}, TypeError, None, "detectors"),
    ({"detectors": ["jwt", 5]}, TypeError, "'int' object is not an instance of 'str'", "detectors"),
    ({"patterns": 5}, TypeError, None, "patterns"),
    ({"patterns": [5]}, TypeError, "'int' object is not an instance of 'tuple'", "patterns"),
    ({"patterns": [("a", 1)]}, TypeError, "'int' object is not an instance of 'str'", "patterns"),
    ({"patterns": [("a", "b", "c")]}, ValueError, "expected tuple of length 2, but got tuple of length 3",
     "patterns"),
])
def test_constructor_argument_errors(kwargs, exc, message, note):
    with pytest.raises(exc) as caught:
        Redactor(**kwargs)
    if message:
        assert str(caught.value) == message
    assert f"while processing '{note}'" in notes(caught)


def test_detector_names():
    assert Redactor().is_empty
    assert Redactor().find("password=abc") == []
    assert Redactor().redact("password=abc") == "password=abc"
    assert not Redactor(secrets=True).is_empty
    # a single str is one name; capitals and hyphens are read as the Python name
    aws = Redactor(detectors="AWS-Access-Key")
    assert [m.kind for m in aws.find(f"id {AWS} password=x")] == ["aws-access-key"]
    with pytest.raises(ValueError) as caught:
        Redactor(detectors=["jwt", "Pass\tword"])
    assert str(caught.value) == (
        'invalid detector "Pass\\tword"; expected key_value, bearer, token, aws_access_key, jwt, url_credentials, '
        'private_key')


def test_secrets_is_every_detector():
    line = f"password=abc id {AWS} t={JWT} https://u:pw@host/"
    everything = Redactor.secrets()
    assert everything.find(line) and not everything.is_empty
    assert [repr(m) for m in everything.find(line)] == [repr(m) for m in Redactor(secrets=True).find(line)]
    assert everything.redact(line) == Redactor(secrets=True).redact(line)
    # detectors after secrets=True are appended, not de-duplicated: the result is the same
    assert Redactor(secrets=True, detectors=REDACT_DETECTORS).redact(line) == everything.redact(line)


PEM_BODY = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\nBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj"
PEM = f"-----BEGIN RSA PRIVATE KEY-----\n{PEM_BODY}\n-----END RSA PRIVATE KEY-----"
GOOGLE = "AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY"


@pytest.mark.parametrize("text, masked", [
    (f"a\n{PEM}\nb", "a\n-----BEGIN RSA PRIVATE KEY-----\n********\n********\n-----END RSA PRIVATE KEY-----\nb"),
    (f"maps {GOOGLE}.", "maps ********."),
    ("deploy --token abc123 --password 'p w' --verbose", "deploy --token ******** --password '********' --verbose"),
    ("secretary: Jane tokenizer=bpe max_tokens=4096", "secretary: Jane tokenizer=bpe max_tokens=4096"),
    ("api_token=a DB_PASSWORD=b client_secret=c", "api_token=******** DB_PASSWORD=******** client_secret=********"),
    ("sha1 da39a3ee5e6b4b0d3255bfef95601890afd80709 id=123e4567-e89b-12d3-a456-426614174000 "
     'integrity="sha384-oqVuAfXRKap7fdgcCY5uykM6+R9GqQ8K/uxy9rx7HNQlGYl1kPzQho1wx4JwY8wC"', None),
])
def test_secret_samples(text, masked):
    r = Redactor.secrets()
    masked = text if masked is None else masked
    assert r.redact(text) == masked
    # The same through ANSI text and a stream cut at every tenth character.
    coloured = "\x1b[32m" + text.replace("\n", "\x1b[0m\n\x1b[32m") + "\x1b[0m"
    assert re.sub("\x1b\\[[0-9;]*m", "", r.redact_ansi(coloured)) == masked
    chunks = [text[i:i + 10] for i in range(0, len(text), 10)]
    assert "".join(r.redact_chunks(chunks)) == masked
    data = text.encode()
    assert b"".join(r.redact_byte_chunks([data[i:i + 7] for i in range(0, len(data), 7)])) == masked.encode()


# Assignment operators, header schemes and escapes: (line, secret, what stays).
# The secret never shows; the operator or scheme word does. A comparison is
# no assignment: its line stays as it is (secret None).
SEPARATOR_LINES = [
    ('secretKey := "Zq8xWvSECRET"', "Zq8xWvSECRET", 'secretKey := "'),
    ("TOKEN ::= s3cr3tAbc", "s3cr3tAbc", "TOKEN ::= "),
    ("TOKEN :::= s3cr3tDef", "s3cr3tDef", "TOKEN :::= "),
    ("'password' => 'hunter2Xy'", "hunter2Xy", "'password' => '"),
    ("$token => \"abcSecret9\",", "abcSecret9", "$token => \""),
    ("API_TOKEN ?= makeSecret7", "makeSecret7", "API_TOKEN ?= "),
    ("PASSWORD += more_secret5", "more_secret5", "PASSWORD += "),
    ("client_secret=plainSecret1", "plainSecret1", "client_secret="),
    ("if (token == NULL) return;", None, "if (token == NULL) return;"),
    ("if (token != NULL) return;", None, "if (token != NULL) return;"),
    ("if (token === other) {", None, "if (token === other) {"),
    ("Authorization: Api-Token tokSecret123", "tokSecret123", "Authorization: Api-Token "),
    ("Authorization: Bot botSecret.4x", "botSecret.4x", "Authorization: Bot "),
    ("Authorization: SSWS 00sswsSecret_6", "00sswsSecret_6", "Authorization: SSWS "),
    ('Authorization: Digest username="u", response="dgSecret8"', "dgSecret8", "Authorization: Digest "),
    ("Authorization: AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
     "SignedHeaders=host, Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7",
     "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7", "Authorization: AWS4-HMAC-SHA256 "),
    ("Proxy-Authorization: Negotiate negSecret2", "negSecret2", "Proxy-Authorization: Negotiate "),
    ("X-Api-Key: xKeySecret3", "xKeySecret3", "X-Api-Key: "),
    ('"headers": {"Authorization": "Api-Token quotedSecret4"}', "quotedSecret4", '"Authorization": "Api-Token '),
    ("Authorization: Bearer abcdef123456Secret", "abcdef123456Secret", "Authorization: Bearer "),
    ("Authorization: Basic dXNlcjpwYXNzd29yZA==", "dXNlcjpwYXNzd29yZA==", "Authorization: Basic "),
    ("Authorization: Token tkSecret77", "tkSecret77", "Authorization: Token "),
    ('msg="A=1\\nghp_0123456789abcdefghij0123456789abcdef"', "ghp_0123456789abcdefghij0123456789abcdef", "\\n"),
    ('log "sent\\teyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnU2VjcmV0"',
     "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnU2VjcmV0", "sent\\t"),
    ('body="{\\"token\\":\\"escSecret9\\"}"', "escSecret9", '{\\"token\\":\\"'),
    ('body="{\\"password\\": \\"esc\\\\\\"Secret0\\", \\"user\\": \\"ann\\"}"', 'esc\\\\\\"Secret0', '\\"user\\": \\"ann'),
    ("x\\tBearer abcdef123456Secret", "abcdef123456Secret", "\\tBearer "),
]


def check_masked(line, secret, kept, masked):
    if secret is None:
        assert masked == line
    else:
        assert secret not in masked and kept in masked and "********" in masked, masked


@pytest.mark.parametrize("line, secret, kept", SEPARATOR_LINES)
def test_operators_schemes_and_escapes(line, secret, kept):
    r = Redactor.secrets()
    check_masked(line, secret, kept, r.redact(line))
    # ANSI text: coloured, with a colour change inside the secret.
    cut = line.find(secret) + 3 if secret else len(line) // 2
    coloured = "\x1b[32m" + line[:cut] + "\x1b[1m" + line[cut:] + "\x1b[0m"
    check_masked(line, secret, kept, re.sub("\x1b\\[[0-9;]*m", "", r.redact_ansi(coloured)))
    # Chunked streams, cut at every third and at every seventh character.
    for size in (3, 7):
        chunks = [line[i:i + size] for i in range(0, len(line), size)]
        check_masked(line, secret, kept, "".join(r.redact_chunks(chunks)))


def test_capture_redacts_operators_schemes_and_escapes(tmp_path):
    import subprocess
    import sys
    script = tmp_path / "lines.txt"
    script.write_text("\n".join(line for line, _, _ in SEPARATOR_LINES) + "\n")
    done = subprocess.run([sys.executable, "-m", "pyvorn", "capture", "--redact", "--width", "400", "--",
                           "cat", str(script)], capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    shown = done.stdout.decode()
    for line, secret, kept in SEPARATOR_LINES:
        assert kept in shown and (secret is None or secret not in shown), (line, shown)


def test_patterns_and_masks():
    r = Redactor(patterns=[r"\d+", ("pin", r"pin:\w+")], mask="<{kind}>")
    assert r.redact("a 12 pin:xy") == "a <pattern> <pin>"
    assert [(m.kind, m.start, m.end) for m in r.find("a 12 pin:xy")] == [("pattern", 2, 4), ("pin", 5, 11)]
    assert Redactor(patterns=[r"\d"], mask="").redact("a1b2") == "ab"
    # the rules run in order: secrets, then named detectors, then patterns
    assert Redactor(detectors=["key_value"], patterns=["abc"], mask="{kind}").redact("x=abc password=abc") == (
        "x=pattern password=key-value")
    with pytest.raises(RedactPatternError) as caught:
        Redactor(patterns=["ok", "(unbalanced", "[also bad"])
    assert str(caught.value).startswith('invalid pattern "(unbalanced": ')
    assert isinstance(caught.value, native.ExtError)


# A two-byte character before every span: byte offsets would run ahead.
@pytest.mark.parametrize("line, kinds", [
    ("é password=abc é token=xyz", ["key-value", "key-value"]),
    (f"é {AWS} é {JWT} é", ["aws-access-key", "jwt"]),
    ("é https://user:pässword@host/", ["url-credentials"]),
    ("ü1ü22ü333", ["pattern", "pattern", "pattern"]),
])
def test_find_reports_character_offsets(line, kinds):
    r = Redactor(secrets=True, patterns=[r"\d+"])
    found = r.find(line)
    assert [m.kind for m in found] == kinds
    secrets = [line[m.start:m.end] for m in found]
    assert all(s and "é" not in s and "ü" not in s for s in secrets)
    # every masked span lines up with what redact replaces
    masked = line
    for m in reversed(found):
        masked = masked[:m.start] + "********" + masked[m.end:]
    assert r.redact(line) == masked


def test_match_repr_and_attributes():
    (m,) = Redactor(patterns=[("my \"pin\"", r"\d+")]).find("ab 12")
    assert (m.start, m.end, m.kind) == (3, 5, 'my "pin"')
    assert repr(m) == 'RedactMatch(start=3, end=5, kind="my \\"pin\\"")'
    with pytest.raises(AttributeError):
        m.start = 1


def test_ansi_text_keeps_escape_sequences():
    r = Redactor.secrets()
    assert r.redact_ansi("\x1b[31mpassword=abc\x1b[0m") == "\x1b[31mpassword=********\x1b[0m"


def test_chunks():
    r = Redactor.secrets()
    # a secret split over two chunks: the whole mask lands in the first one
    assert r.redact_chunks(["x password=ab", "cd y"]) == ["x password=********", " y"]
    assert r.redact_chunks(["password=a", "bc", "d y"]) == ["password=********", "", " y"]
    assert r.redact_chunks([]) == []
    assert r.redact_chunks(("no", "secret")) == ["no", "secret"]
    assert r.redact_chunks(iter(["password=1"])) == ["password=********"]
    with pytest.raises(TypeError, match="not a str") as caught:
        r.redact_chunks("password=abc")
    assert "while processing 'chunks'" in notes(caught)
    with pytest.raises(TypeError):
        r.redact_chunks(["a", b"b"])


def test_byte_chunks_keep_invalid_bytes():
    r = Redactor.secrets()
    assert r.redact_byte_chunks([b"\xff password=ab", b"cd \xfe"]) == [b"\xff password=********", b" \xfe"]
    assert r.redact_byte_chunks([]) == []
    assert Redactor().redact_byte_chunks([b"password=\xff"]) == [b"password=\xff"]
    for bad in ("password", [b"a", "b"], [bytearray(b"a")], b"ab"):
        with pytest.raises(TypeError):
            r.redact_byte_chunks(bad)


def test_args():
    r = Redactor.secrets()
    assert r.redact_args(["run", "--token", "abc", "--password=pw", "x"]) == [
        "run", "--token", "********", "--password=********", "x"]
    assert r.redact_args([]) == []
    with pytest.raises(TypeError):
        r.redact_args("--token abc")


def test_segments():
    red = Style(color="red")
    r = Redactor.secrets()
    out = r.redact_segments([Segment("password=", red), Segment("abc", red), Segment(" tail")])
    # segments keep their cell widths
    assert "".join(s.text for s in out) == "password=*** tail"
    assert all(isinstance(s, Segment) for s in out)
    assert out[0].style == red
    assert r.redact_segments(iter([])) == []
    with pytest.raises(TypeError, match="'str' object is not an instance of 'Segment'"):
        r.redact_segments([Segment("password=abc"), "password=abc"])


def test_capture_and_exports():
    r = Redactor.secrets()
    markup = "[bold]password=hunter2[/bold] " + "word " * 20
    plain = r.capture(markup, width=40, color=False)
    assert "hunter2" not in plain and "password=******* word" in plain
    assert not SGR.search(plain) and "\x1b" not in plain
    assert max(len(line) for line in plain.splitlines()) <= 40
    colored = r.capture(markup, width=40)
    assert SGR.search(colored) and "hunter2" not in colored
    text = r.export_text(markup, width=40)
    assert "\x1b" not in text and "password=*******" in text
    assert max(len(line) for line in text.splitlines()) <= 40
    inline = r.export_html(markup)
    classes = r.export_html(markup, inline_styles=False)
    assert "hunter2" not in inline + classes and inline != classes
    svg = r.export_svg(markup)
    assert "hunter2" not in svg
    assert 'class="vorn-title"' in svg and ">Vorn</text>" in svg
    named = r.export_svg(markup, title="Mine", unique_id="uid7")
    assert 'class="uid7-title"' in named and ">Mine</text>" in named and "vorn-title" not in named
    # The window's title is masked as the content is.
    titled = r.export_svg(markup, title="deploy token=Zx9kQ2mP7vL4w8Rt")
    assert "Zx9kQ2mP7vL4w8Rt" not in titled and ">deploy&#160;token=********</text>" in titled
    with pytest.raises(OverflowError):
        r.capture("x", width=-1)


def test_callbacks_during_a_capture():
    r = Redactor.secrets()

    class Reentrant:
        def __vorn_console__(self, console, options):
            # the redactor may be used again while it captures
            yield r.redact("token=abc") + f" {options.max_width} " + str(len(r.find("password=x")))

    assert r.capture(Reentrant(), width=33, color=False) == "token=******** 33 1\n"

    class Boom(Exception):
        pass

    class Raises:
        def __vorn_console__(self, console, options):
            raise Boom("inside")
            yield

    with pytest.raises(Boom, match="inside"):
        r.export_text(Raises())
    with pytest.raises(native.MarkupError):
        r.capture("[/nothing]")


def test_redacted_renderable():
    # rendered lines keep their widths
    assert printed(Redacted("password=abc")) == "password=***\n"
    assert printed(Redacted("password=abc", Redactor())) == "password=abc\n"
    rules = Redactor(patterns=["abc"], mask="#")
    wrapped = Redacted("abc [bold]abc[/]", rules)
    assert printed(wrapped) == "### ###\n"
    with pytest.raises(TypeError) as caught:
        Redacted("x", redactor="secrets")
    assert "while processing 'redactor'" in notes(caught)
    broken = Redacted(object())  # built without a check
    with pytest.raises(native.NotRenderableError):
        printed(broken)


def test_redacted_in_a_cycle_is_collected():
    freed = []

    class Holder:
        def __del__(self):
            freed.append(True)

    h = Holder()
    h.me = Redacted(h)
    del h
    gc.collect()
    assert freed == [True]


# ---- Secrets the layout wraps ----
#
# Secrets of eight kinds placed in a sentence that the layout wraps at 40, 60
# and 80 columns, inside a Text, a Panel and a Table, through every export and
# Redacted. Masking after layout would see a secret cut over two lines and
# print both halves; no eight characters of a secret may show anywhere.

WRAPPED_SECRETS = [
    "ghp_R9x2kLmQ7vTz3WbN5cYpA1sDfGhJ8uE4gKqP",
    "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkFubiJ9.c2lnbmF0dXJlU2VjcmV0VmFsdWU",
    "AKIAQX7Z2LMNB4RT6YUE",
    "xoxb-1234567890-0987654321-AbCdEfGhIjKlMnOpQrStUvWx",
    "sk_live_4eC39HqLyjWDarjtT1zdp7dcQ9aB",
    "npm_R9x2kLmQ7vTz3WbN5cYpA1sDfGhJ8uE4gKqP",
    "glpat-Zx8cVb7nM6qW5eR4tY3u",
    "AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY",
]
BORDERS = re.compile("[\u2500-\u257f\\s]")


def visible(output):
    """The characters an export shows, tags, entities, borders and line breaks
    removed."""
    import html
    text = re.sub(r"<style.*?</style>", "", output, flags=re.S)
    text = re.sub(r"<[^>]+>", "", text)
    return BORDERS.sub("", html.unescape(text))


def renderables(secret):
    from pyvorn.panel import Panel
    from pyvorn.table import Table
    from pyvorn.text import Text
    sentence = f"using the key {secret} for the nightly push of all builds"
    table = Table("name", "value")
    table.add_row("deploy", sentence)
    return {"text": Text(sentence), "panel": Panel(sentence), "table": table}


@pytest.mark.parametrize("secret", WRAPPED_SECRETS)
@pytest.mark.parametrize("width", [40, 60, 80])
def test_no_width_shows_a_piece_of_a_wrapped_secret(secret, width):
    r = Redactor.secrets()
    pieces = {secret[i:i + 8] for i in range(len(secret) - 7)}
    for name, item in renderables(secret).items():
        outputs = {
            "text": r.export_text(item, width=width),
            "html": r.export_html(item, width=width),
            "svg": r.export_svg(item, width=width),
            "redacted": printed(Redacted(item), width=width),
        }
        for road, out in outputs.items():
            shown = visible(out)
            leaked = [p for p in pieces if p in shown]
            assert not leaked, (name, road, width, leaked[:2])
            assert "nightly" in shown, (name, road)


# ---- Vendor token kinds ----
#
# One sample of each published token shape: found bare in a log line, after a
# neutral key, as a JSON value and inside a Panel that wraps it at 40 columns.

def _fill(alphabet, n, seed):
    """n characters of `alphabet`, the same on every run, digits and both
    cases mixed in."""
    out, x = [], seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) % 2 ** 31
        out.append(alphabet[x % len(alphabet)])
    return "".join(out)


ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
B64URL = ALNUM + "_-"
HEX = "0123456789abcdef"
UPPER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
BECH32 = "QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L"
UUID = "0b7c9a2e-4d1f-4c3a-9e5b-6f8a7d2c1b0e"

VENDOR_TOKENS = {
    "adafruit": "aio_" + _fill(ALNUM, 28, 1),
    "age": "AGE-SECRET-KEY-1" + _fill(BECH32, 58, 2),
    "atlassian": "ATATT3" + _fill(B64URL, 180, 3) + "=" + _fill(HEX.upper(), 8, 4),
    "bitbucket": "ATBB" + _fill(ALNUM, 32, 5),
    "databricks": "dapi" + _fill(HEX, 32, 6),
    "docker hub": "dckr_pat_" + _fill(B64URL, 27, 7),
    "doppler ct": "dp.ct." + _fill(ALNUM, 43, 8),
    "doppler st": "dp.st.dev." + _fill(ALNUM, 43, 9),
    "dependency-track": "odt_" + _fill(ALNUM, 32, 10),
    "dynatrace": "dt0c01." + _fill(UPPER, 24, 11) + "." + _fill(UPPER, 64, 12),
    "gitlab pipeline": "glptt-" + _fill(HEX, 40, 13),
    "gitlab runner": "glrt-" + _fill(B64URL, 20, 14),
    "gitlab deploy": "gldt-" + _fill(B64URL, 20, 15),
    "gitlab scim": "glsoat-" + _fill(B64URL, 20, 16),
    "gitlab suffix": "glpat-" + _fill(B64URL, 27, 17) + ".01.0w1bq3x7n",
    "google oauth secret": "GOCSPX-" + _fill(B64URL, 28, 18),
    "grafana sa": "glsa_" + _fill(ALNUM, 32, 19) + "_" + _fill(HEX, 8, 20),
    "grafana cloud": "glc_" + _fill(ALNUM + "+/", 60, 21) + "==",
    "groq": "gsk_" + _fill(ALNUM, 52, 22),
    "vault service": "hvs." + _fill(B64URL, 90, 23),
    "vault batch": "hvb." + _fill(B64URL, 138, 24),
    "jina": "jina_" + _fill(HEX, 32, 25) + _fill(B64URL, 28, 26),
    "new relic": "NRAK-" + _fill(UPPER, 27, 27),
    "planetscale token": "pscale_tkn_" + _fill(B64URL, 43, 28),
    "planetscale password": "pscale_pw_" + _fill(B64URL, 43, 29),
    "rubygems": "rubygems_" + _fill(HEX, 48, 30),
    "sourcegraph": "sgp_" + _fill(HEX, 16, 31) + "_" + _fill(HEX, 40, 32),
    "square secret": "sq0csp-" + _fill(B64URL, 43, 33),
    "square access": "EAAA" + _fill(B64URL, 60, 34),
    "tavily": "tvly-" + _fill(ALNUM, 32, 35),
    "slack app": "xapp-1-A0" + _fill(UPPER, 9, 36) + "-" + _fill("0123456789", 13, 37) + "-" + _fill(HEX, 64, 38),
    "1password": "ops_eyJ" + _fill(ALNUM + "+/", 300, 39),
    "aws bedrock": "ABSK" + _fill(ALNUM + "+/", 130, 40) + "=",
    "hugging face org": "api_org_" + "".join(c for c in _fill("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 34, 41)),
    "teams webhook": "https://acme.webhook.office.com/webhookb2/" + UUID + "@" + UUID + "/IncomingWebhook/"
                     + _fill(HEX, 32, 42) + "/" + UUID,
    "telegram": "1234567890:AA" + _fill(B64URL, 33, 43),
    "twitch": "live_123456789_" + _fill(ALNUM, 30, 44),
}


def _secret_part(token):
    """What must never show: a webhook URL's path, any other token whole."""
    return token.split("webhookb2/", 1)[1] if "webhookb2/" in token else token


@pytest.mark.parametrize("name", list(VENDOR_TOKENS))
def test_vendor_tokens_are_found_bare_after_a_key_in_json_and_in_a_panel(name):
    from pyvorn.panel import Panel
    token = VENDOR_TOKENS[name]
    secret = _secret_part(token)
    r = Redactor.secrets()
    for line in (f"2024-05-01 INFO upload using {token} done", f"key={token}", json.dumps({"key": token})):
        out = r.redact(line)
        assert secret not in out and "********" in out, (name, line, out)
        assert all(m.kind == "token" for m in r.find(line)), (name, line)
    pieces = {secret[i:i + 8] for i in range(len(secret) - 7)}
    shown = visible(r.export_text(Panel(f"the key {token} for the nightly push"), width=40))
    assert not [p for p in pieces if p in shown] and "nightly" in shown, (name, shown)


# Words and identifiers that begin as a token kind does: no mask.
@pytest.mark.parametrize("line", [
    "aio_read(fd, buf) and aio_suspend",
    "ATBB is a name; ATBBATBBATBBATBBATBBATBBATBBATBBATBB",
    "dapi_version = dapi_open(); key-value store",
    "live_view live_12345 hvs.version dp.ct.name odt_config gsk_init sgp_local ops_count",
    "glc_parse glsa_admin tvly-docs jina_ai NRAK-docs EAAAAA ABSK",
    "static int hf_requiredCharacteristicValueAbcDefGh; &hf_servingcell_index_sib1_present",
    "(id)hf_requiredCharacteristicsForFeatureSet123Xyz",
    "hf_abcdefghijklmnopqrstuvwxyzabcdefgh hf_ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH",
    "called at 12345678:AAbc and AGE-SECRET-KEY-1 alone",
])
def test_token_prefixes_in_words_are_no_tokens(line):
    assert Redactor.secrets().redact(line) == line
