#!/usr/bin/env python3
"""Builds the embedded grammar and theme bundle of the code highlighter.

Reads TextMate grammars (npm package tm-grammars, plus our own under
tools/grammars) and colour themes (npm package tm-themes, plus our own themes
under tools/themes) and writes one binary file:

    "VTMB" u32 version=3 u32 header_length header payload

All integers are little-endian. The header is UTF-8 text, one entry per line,
fields separated by tabs, list items by U+001F (so that reading it costs a scan,
not a JSON parse, whatever the number of grammars):

    G <tab> name <tab> scope <tab> display <tab> aliases <tab> exts <tab> off <tab> len
    T <tab> name <tab> off <tab> len

`off`/`len` (decimal) locate each entry's payload after the header. A grammar
payload is the grammar with only the keys the tokenizer reads, in the compact form
of vorn/textmate/json.h (read where it lies, without a parse; see `compact`); a
theme payload is minified JSON, {"name", "fg", "bg", "rules": [[selector, fg, bg,
font_style], ...]} with "" for an unset field.

Usage: gen_grammar_bundle.py NODE_MODULES THEMES_DIR OUTPUT
"""

import json
import os
import re
import struct
import sys

# The languages offered; every grammar they include by scope is added as well.
ROOT_GRAMMARS = [
    "python", "c", "cpp", "rust", "go", "javascript", "typescript", "json", "yaml",
    "toml", "markdown", "html", "css", "shellscript", "sql", "diff", "java", "ruby",
    "jsx", "tsx",
    # HTML blocks inside Markdown use this one.
    "html-derivative",
    "perl", "php", "make", "docker", "fish", "powershell", "nushell", "bat", "shellsession",
    "ini", "cmake", "nginx", "apache", "dart", "kotlin", "swift", "r", "julia", "elixir",
    "haskell", "zig", "nim", "vue", "svelte", "graphql", "proto", "terraform", "hcl",
    "groovy",
    # Files of tools named by their whole name: ignore lists and git
    # attributes are ours (tools/grammars).
    "gitignore", "gitattributes", "dotenv", "codeowners",
    # What documentation shows: its own markup, sessions, TeX, message
    # catalogues and templates; "pycon" is ours (tools/grammars).
    "rst", "latex", "tex", "po", "jinja", "jinja-html", "pycon",
    # Stylesheets a project carries beside its CSS.
    "scss", "less",
    # More languages a reader meets: .NET, the JVM, BEAM, ML and Lisp
    # families, systems and scientific code, editor and build files.
    "csharp", "fsharp", "scala", "clojure", "erlang", "ocaml", "nix", "objective-c", "d",
    "fortran-free-form", "fortran-fixed-form", "common-lisp", "emacs-lisp", "viml",
    # No package carries these two: ours (tools/grammars).
    "ninja", "go-mod",
]

OWN_GRAMMARS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "grammars")

# Grammars whose own includes are not followed: Markdown names dozens of fence
# languages; a fence in a language that is not bundled stays plain.
NO_EXPAND = {"markdown", "rst", "latex"}

# File extensions and whole file names per grammar name (grammars carry none).
EXTENSIONS = {
    # Starlark (Bazel, Buck) is a dialect of Python.
    "python": ["py", "pyw", "pyi", "pyx", "wsgi", "SConstruct", "SConscript", "bzl", "bazel", "star", "BUILD",
               "BUILD.bazel", "WORKSPACE", "WORKSPACE.bazel", "MODULE.bazel", "BUCK", "Tiltfile"],
    "c": ["c", "h"],
    "cpp": ["cpp", "cc", "cxx", "c++", "hpp", "hh", "hxx", "h++", "ipp", "inl", "tpp"],
    "rust": ["rs"],
    "go": ["go"],
    "javascript": ["js", "mjs", "cjs"],
    "typescript": ["ts", "mts", "cts"],
    "jsx": ["jsx"],
    "tsx": ["tsx"],
    "json": ["json", "jsonc", "json5", "geojson", "webmanifest", ".babelrc", ".eslintrc"],
    "yaml": ["yaml", "yml"],
    "toml": ["toml", "Cargo.lock", "Pipfile", "poetry.lock"],
    "markdown": ["md", "markdown", "mdown", "mkd", "mkdn"],
    "html": ["html", "htm", "xhtml", "shtml"],
    "css": ["css"],
    "shellscript": ["sh", "bash", "zsh", "ksh", "ebuild", ".bashrc", ".bash_profile",
                    ".bash_login", ".bash_logout", ".profile", ".zshrc", ".zprofile",
                    ".zshenv", "PKGBUILD", "APKBUILD", ".bash_aliases", ".bash_functions", ".envrc", ".zlogin",
                    ".zlogout", ".kshrc", ".mkshrc", ".xprofile", ".xinitrc", ".xsession"],
    "sql": ["sql", "ddl", "dml"],
    "diff": ["diff", "patch", "rej"],
    "java": ["java", "bsh"],
    "ruby": ["rb", "rbw", "rake", "gemspec", "ru", "Gemfile", "Rakefile", "Guardfile",
             "Podfile", "Vagrantfile", "Brewfile"],
    "lua": ["lua"],
    "xml": ["xml", "xsd", "xsl", "xslt", "svg", "plist", "csproj", "pom"],
    "coffee": ["coffee"],
    "graphql": ["graphql", "gql"],
    "sass": ["sass"],
    "glsl": ["glsl", "vert", "frag", "geom"],
    "haml": ["haml"],
    "perl": ["pl", "pm", "t", "pod", "psgi"],
    "php": ["php", "phtml", "php3", "php4", "php5", "php7", "php8", "phps"],
    "make": ["Makefile", "GNUmakefile", "makefile", "mk", "mak", "Makefile.am", "Makefile.in"],
    "docker": ["Dockerfile", "Containerfile", "dockerfile", "containerfile", "Dockerfile.dev", "Dockerfile.prod"],
    "groovy": ["groovy", "gvy", "gradle", "Jenkinsfile"],
    "fish": ["fish"],
    "powershell": ["ps1", "psm1", "psd1"],
    "nushell": ["nu"],
    "bat": ["bat", "cmd"],
    "ini": ["ini", "cfg", ".editorconfig", ".gitconfig", ".gitmodules", ".npmrc", ".pypirc", ".pylintrc",
            ".coveragerc", ".flake8", ".hgrc"],
    # Lists of path patterns in the git syntax, whichever tool reads them.
    "gitignore": [".gitignore", ".dockerignore", ".npmignore", ".prettierignore", ".eslintignore",
                  ".stylelintignore", ".gcloudignore", ".vscodeignore", ".helmignore", ".slugignore", ".ignore",
                  ".rgignore", ".fdignore", ".cvsignore", ".bzrignore"],
    "gitattributes": [".gitattributes"],
    "dotenv": [".env", ".env.local", ".env.example", ".env.development", ".env.production", ".env.test"],
    "codeowners": ["CODEOWNERS"],
    "nginx": ["nginx.conf"],
    "apache": ["httpd.conf", "apache2.conf"],
    "dart": ["dart"],
    "csharp": ["cs", "csx", "cake"],
    "fsharp": ["fs", "fsi", "fsx", "fsscript"],
    "scala": ["scala", "sc", "sbt"],
    "kotlin": ["kt", "kts"],
    "clojure": ["clj", "cljs", "cljc", "cljd", "edn", "bb"],
    "erlang": ["erl", "hrl", "escript", "app.src", "rebar.config"],
    "elixir": ["ex", "exs", "mix.lock"],
    "ocaml": ["ml", "mli", "mll", "mly"],
    "haskell": ["hs", "lhs"],
    "nix": ["nix"],
    "objective-c": ["m"],
    "d": ["d", "di"],
    "fortran-free-form": ["f90", "f95", "f03", "f08", "f18"],
    "fortran-fixed-form": ["f", "for", "f77"],
    "common-lisp": ["lisp", "lsp", "cl", "asd"],
    "emacs-lisp": ["el", ".emacs", "_emacs", ".spacemacs"],
    "viml": ["vim", "vimrc", ".vimrc", "_vimrc", ".gvimrc", ".exrc", ".nvimrc"],
    "ninja": ["ninja"],
    "go-mod": ["go.mod", "go.work"],
    "terraform": ["tf", "tfvars"],
    "hcl": ["hcl", "nomad"],
    "proto": ["proto"],
    "graphql": ["graphql", "gql", "graphqls"],
    "zig": ["zig", "zon"],
    "jinja": ["j2", "jinja", "jinja2"],
    "latex": ["tex", "ltx", "sty", "cls"],
    "rst": ["rst", "rest"],
    "scss": ["scss"],
    "less": ["less"],
    "julia": ["jl"],
    "nim": ["nims", "nimble"],
    "vue": ["vue"],
}

# File types a grammar lists that would claim files of other kinds: any ".conf"
# file is not an Nginx or Apache configuration.
DROPPED_TYPES = {
    "nginx": {"conf", "conf.erb"},
    "apache": {"conf", "CONF"},
    # ".fs" is F#; GLSL's own files are .glsl, .vert, .frag and the like.
    "glsl": {"fs"},
    # Written out in EXTENSIONS: the packages list ".ml" and "F90" forms, and
    # names no file carries.
    "emacs-lisp": {"elc", "eld", "emacs", "emacs.desktop", "abbrev_defs", "Project.ede", "gnus", "viper"},
    "common-lisp": {"l"},
}

# Extra names a language answers to, beside those the package lists.
EXTRA_ALIASES = {
    "shellscript": ["shell", "bash", "sh", "zsh"],
    "cpp": ["c++"],
    "javascript": ["js"],
    "typescript": ["ts"],
    "python": ["py", "python3"],
    "ruby": ["rb"],
    "rust": ["rs"],
    "markdown": ["md"],
    "yaml": ["yml"],
    "diff": ["patch"],
    "docker": ["containerfile"],
    "rst": ["restructuredtext", "rest"],
    "shellsession": ["shell-session", "sh-session"],
    "po": ["gettext"],
    "jinja": ["jinja2", "django"],
    "jinja-html": ["html+jinja", "html+django", "htmldjango"],
    "pycon": ["python-console", "doctest"],
    "ini": ["gitconfig", "git-config"],
    "csharp": ["cs", "c#"],
    "fsharp": ["fs", "f#"],
    "objective-c": ["objc", "obj-c"],
    "common-lisp": ["lisp", "cl"],
    "emacs-lisp": ["elisp", "el"],
    "viml": ["vim", "vimscript"],
    "go-mod": ["gomod", "go.mod"],
    "fortran-free-form": ["fortran", "f90"],
}

# Keys of a grammar rule the tokenizer reads; everything else is dropped.
RULE_KEYS = {
    "name", "contentName", "match", "begin", "end", "while", "captures",
    "beginCaptures", "endCaptures", "whileCaptures", "patterns", "include",
    "repository", "applyEndPatternLast", "injections", "scopeName",
}


def strip_rule(value):
    """The grammar with only the keys the tokenizer reads, recursively."""
    if isinstance(value, list):
        return [strip_rule(v) for v in value]
    if not isinstance(value, dict):
        return value
    out = {}
    for key, item in value.items():
        if key in ("repository", "captures", "beginCaptures", "endCaptures",
                   "whileCaptures", "injections"):
            if isinstance(item, dict):
                out[key] = {k: strip_rule(v) for k, v in item.items()}
            elif isinstance(item, list):
                # Some grammars write captures as a list indexed by group.
                out[key] = {str(i): strip_rule(v) for i, v in enumerate(item)}
        elif key in RULE_KEYS:
            out[key] = strip_rule(item)
    return out


def external_includes(value, found):
    if isinstance(value, dict):
        for key, item in value.items():
            if key == "include" and isinstance(item, str) and item[:1] not in ("#", "$"):
                found.add(item.split("#", 1)[0])
            external_includes(item, found)
    elif isinstance(value, list):
        for item in value:
            external_includes(item, found)


def read_aliases(index_js):
    """Grammar name -> aliases, from the package's generated index."""
    aliases = {}
    with open(index_js, encoding="utf-8") as f:
        text = f.read()
    for block in re.split(r"\n  \{\n", text):
        name = re.search(r"\n    name: '([^']*)'", "\n" + block)
        if not name:
            continue
        found = re.search(r"aliases: \[\n((?:      '[^']*',\n)*)    \]", block)
        if found:
            aliases[name.group(1)] = re.findall(r"'([^']*)'", found.group(1))
    return aliases


def load_grammars(node_modules):
    base = os.path.join(node_modules, "tm-grammars")
    gdir = os.path.join(base, "grammars")
    by_scope = {}
    by_name = {}
    for file_name in sorted(os.listdir(gdir)):
        if not file_name.endswith(".json"):
            continue
        with open(os.path.join(gdir, file_name), encoding="utf-8") as f:
            grammar = json.load(f)
        name = file_name[:-5]
        by_name[name] = grammar
        by_scope.setdefault(grammar.get("scopeName", ""), name)
    aliases = read_aliases(os.path.join(base, "index.js"))
    # Grammars of our own, for languages no package carries.
    for file_name in sorted(os.listdir(OWN_GRAMMARS)):
        if file_name.endswith(".json"):
            with open(os.path.join(OWN_GRAMMARS, file_name), encoding="utf-8") as f:
                grammar = json.load(f)
            by_name[file_name[:-5]] = grammar
            by_scope.setdefault(grammar.get("scopeName", ""), file_name[:-5])

    chosen = []
    todo = list(ROOT_GRAMMARS)
    while todo:
        name = todo.pop(0)
        if name in chosen or name not in by_name:
            continue
        chosen.append(name)
        if name in NO_EXPAND:
            continue
        found = set()
        external_includes(by_name[name], found)
        for scope in sorted(found):
            if scope in by_scope:
                todo.append(by_scope[scope])

    entries = []
    for name in chosen:
        grammar = by_name[name]
        dropped = DROPPED_TYPES.get(name, set())
        exts = list(dict.fromkeys(e for e in EXTENSIONS.get(name, []) + grammar.get("fileTypes", [])
                                  if e not in dropped))
        names = aliases.get(name, []) + EXTRA_ALIASES.get(name, [])
        entries.append({
            "name": name,
            "scope": grammar["scopeName"],
            "display": grammar.get("displayName", name),
            "aliases": list(dict.fromkeys(a for a in names if a != name)),
            "exts": exts,
            "payload": strip_rule(grammar),
        })
    return entries


def theme_entry(theme):
    """A theme in either TextMate (settings) or editor (tokenColors) form."""
    rules = theme.get("tokenColors")
    if rules is None:
        rules = theme.get("settings", [])
    colors = theme.get("colors", {})
    fg = colors.get("editor.foreground", "")
    bg = colors.get("editor.background", "")
    out_rules = []
    for rule in rules:
        settings = rule.get("settings", {})
        scope = rule.get("scope")
        if scope is None:
            # A rule without a scope sets the theme's defaults.
            fg = settings.get("foreground", fg)
            bg = settings.get("background", bg)
            continue
        if isinstance(scope, list):
            scope = ", ".join(s for s in scope if isinstance(s, str))
        scope = scope.strip()
        if not scope:
            continue
        font = settings.get("fontStyle")
        out_rules.append([
            scope,
            settings.get("foreground", "") or "",
            settings.get("background", "") or "",
            "" if font is None else (font if font else "normal"),
        ])
    if not fg:
        # A theme that names no text colour gets the editors' default for its
        # kind, not black: dark themes would print text black on black.
        fg = "#333333" if theme.get("type") == "light" else "#bbbbbb"
    return {"name": theme["name"], "fg": fg, "bg": bg or "", "rules": out_rules}


def load_themes(node_modules, themes_dir):
    entries = []
    tdir = os.path.join(node_modules, "tm-themes", "themes")
    paths = [os.path.join(tdir, f) for f in sorted(os.listdir(tdir)) if f.endswith(".json")]
    paths += [os.path.join(themes_dir, f) for f in sorted(os.listdir(themes_dir))
              if f.endswith(".json")]
    for path in paths:
        with open(path, encoding="utf-8") as f:
            theme = json.load(f)
        if "name" not in theme:
            continue
        entries.append(theme_entry(theme))
    return entries


LIST_SEP = "\x1f"


def field(text):
    """A name for the header, which cannot hold the header's separators."""
    if any(c in text for c in ("\t", "\n", "\r", LIST_SEP)):
        raise SystemExit(f"gen_grammar_bundle: cannot store the name {text!r}")
    return text


REF_NULL, REF_FALSE, REF_TRUE, REF_NUMBER, REF_STRING, REF_ARRAY, REF_OBJECT = range(7)
# A reference holds an offset in 29 bits.
MAX_COMPACT = (1 << 29) - 1


def compact(value):
    """`value` in the compact form (vorn/textmate/json.h):

        "VTJ1" u32 objects u32 strings u32 root   records...

    A reference is a record's offset shifted left by 3 with its kind in the low
    bits (0 null, 1 false, 2 true, 3 number, 4 string, 5 array, 6 object). An
    array's or object's record is written after those of what it holds; equal
    strings (keys and values) share one record."""
    out = bytearray(16)
    strings = {}
    counts = [0, 0]  # objects, string values

    def string(text):
        ref = strings.get(text)
        if ref is None:
            data = text.encode("utf-8")
            ref = (len(out) << 3) | REF_STRING
            out.extend(struct.pack("<I", len(data)))
            out.extend(data)
            strings[text] = ref
        return ref

    def write(v):
        if v is None:
            return REF_NULL
        if v is True:
            return REF_TRUE
        if v is False:
            return REF_FALSE
        if isinstance(v, (int, float)):
            ref = (len(out) << 3) | REF_NUMBER
            out.extend(struct.pack("<d", float(v)))
            return ref
        if isinstance(v, str):
            counts[1] += 1
            return string(v)
        if isinstance(v, list):
            items = [write(item) for item in v]
            ref = (len(out) << 3) | REF_ARRAY
            out.extend(struct.pack(f"<{len(items) + 1}I", len(items), *items))
            return ref
        if isinstance(v, dict):
            counts[0] += 1
            members = []
            for key, item in v.items():
                members.append(string(key))
                members.append(write(item))
            ref = (len(out) << 3) | REF_OBJECT
            out.extend(struct.pack(f"<{len(members) + 1}I", len(v), *members))
            return ref
        raise SystemExit(f"gen_grammar_bundle: cannot store the value {v!r}")

    root = write(value)
    if len(out) > MAX_COMPACT:
        raise SystemExit("gen_grammar_bundle: a grammar too large for the compact form")
    out[0:16] = b"VTJ1" + struct.pack("<III", counts[0], counts[1], root)
    return bytes(out)


def minify(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    node_modules, themes_dir, output = argv[1:]
    grammars = load_grammars(node_modules)
    themes = load_themes(node_modules, themes_dir)

    payload = bytearray()
    lines = []
    for g in grammars:
        data = compact(g.pop("payload"))
        lines.append(["G", field(g["name"]), field(g["scope"]), field(g["display"]),
                      LIST_SEP.join(map(field, g["aliases"])), LIST_SEP.join(map(field, g["exts"])),
                      str(len(payload)), str(len(data))])
        payload += data
    for t in themes:
        data = minify(t)
        lines.append(["T", field(t["name"]), str(len(payload)), str(len(data))])
        payload += data

    head = "".join("\t".join(fields) + "\n" for fields in lines).encode("utf-8")
    blob = b"VTMB" + struct.pack("<II", 3, len(head)) + head + bytes(payload)
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(blob)
    os.replace(tmp, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
