"""Languages of the grammar bundle: name guessing and token colours on real-looking code."""
import pytest

from pyvorn._native import Syntax

# (file name, the name guessed for it, a sample of the language)
SAMPLES = [
    ("lib/Counter.pm", "perl", 'package Counter;\nuse strict;\n# count the words\nmy %seen = ();\n'
     'sub add { my ($self, $w) = @_; $seen{$w}++; return "added $w"; }\n1;\n'),
    ("run.pl", "perl", '#!/usr/bin/perl\nmy $n = 3; # three\nprint "n is $n\\n" if $n > 2;\n'),
    ("t/basic.t", "perl", 'use Test::More tests => 1;\nok(1, "loads"); # smoke\n'),
    ("index.php", "php", '<?php\n// list the users\nfunction names(array $users): array {\n'
     '    return array_map(fn($u) => $u["name"], $users);\n}\necho "done";\n'),
    ("Makefile", "make", '# build the tool\nCC ?= gcc\nobjs := main.o util.o\n\n'
     'tool: $(objs)\n\t$(CC) -o $@ $^\n\n.PHONY: clean\nclean:\n\trm -f tool $(objs)\n'),
    ("GNUmakefile", "make", 'include config.mk\n# default goal\nall: build\n\t@echo "built"\n'),
    ("rules.mk", "make", 'PREFIX ?= /usr/local\ninstall: all # copy\n\tinstall -m 755 tool $(PREFIX)/bin\n'),
    ("Dockerfile", "docker", '# runtime image\nFROM python:3.12-slim AS base\nENV LANG=C.UTF-8\n'
     'RUN pip install --no-cache-dir "requests==2.32.3"\nCMD ["python", "-m", "app"]\n'),
    ("web.dockerfile", "docker", '# static site\nFROM nginx:1.27\nCOPY site/ /usr/share/nginx/html/\nEXPOSE 80\n'),
    ("Containerfile", "docker", 'FROM alpine:3.20\n# tools\nRUN apk add --no-cache "curl"\n'),
    ("config.fish", "fish", 'set -gx EDITOR vim # editor\nfunction ll\n    ls -l $argv\nend\necho "ready"\n'),
    ("build.ps1", "powershell", '# build\n$files = Get-ChildItem -Path "src" -Filter *.cs\n'
     'foreach ($f in $files) { Write-Host "file: $($f.Name)" }\n'),
    ("setup.cfg", "ini", '; tool settings\n[metadata]\nname = demo\nversion = "1.0"\n'),
    ("CMakeLists.txt", "cmake", 'cmake_minimum_required(VERSION 3.20)\n# the project\n'
     'project(demo LANGUAGES CXX)\nadd_executable(demo "main.cpp")\n'),
    ("nginx.conf", "nginx", 'server {\n    listen 80; # plain http\n    server_name "example.org";\n'
     '    location / { root /var/www; }\n}\n'),
    (".htaccess", "apache", '# rewrite old links\nRewriteEngine On\nRewriteRule ^old/(.*)$ /new/$1 [R=301,L]\n'
     'ErrorDocument 404 "Not found"\n'),
    ("main.dart", "dart", '// entry point\nvoid main() {\n  final name = "world";\n  print("hello $name");\n}\n'),
    ("App.kt", "kotlin", '// greeting\nfun main() {\n    val n: Int = 3\n    println("n = $n")\n}\n'),
    ("main.swift", "swift", '// entry\nlet name: String = "world"\nfunc greet() -> Int { print("hi \\(name)"); return 1 }\n'),
    ("plot.R", "r", '# summary\nx <- c(1, 2, 3)\nprint(mean(x))\nf <- function(a) { return(a + 1) }\n'),
    ("solve.jl", "julia", '# solver\nfunction solve(n::Int)\n    return n * 2\nend\nprintln("done")\n'),
    ("app.ex", "elixir", '# app\ndefmodule App do\n  def hello(name), do: "hi #{name}"\nend\n'),
    ("Main.hs", "haskell", '-- entry\nmodule Main where\nmain :: IO ()\nmain = putStrLn "hello"\n'),
    ("main.zig", "zig", '// entry\nconst std = @import("std");\npub fn main() void {\n    std.debug.print("hi\\n", .{});\n}\n'),
    ("app.nim", "nim", '# app\nproc greet(name: string): string =\n  result = "hi " & name\necho greet("x")\n'),
    ("App.vue", "vue", '<template>\n  <p class="x">{{ msg }}</p>\n</template>\n<script>\n// data\n'
     'export default { data() { return { msg: "hi" } } }\n</script>\n'),
    ("App.svelte", "svelte", '<script>\n  // state\n  let count = 0;\n</script>\n'
     '<button on:click={() => count++}>clicks: {count}</button>\n'),
    ("schema.graphql", "graphql", '# a user\ntype User {\n  id: ID!\n  name: String @deprecated(reason: "old")\n}\n'),
    ("api.proto", "proto", 'syntax = "proto3";\n// a user\nmessage User {\n  string name = 1;\n  int32 id = 2;\n}\n'),
    ("main.tf", "terraform", '# bucket\nresource "aws_s3_bucket" "site" {\n  bucket = "my-site"\n  count  = 2\n}\n'),
    ("job.nu", "nushell", '# list big files\nls | where size > 1mb | get name\nlet n = 3\n'),
    ("build.bat", "bat", 'REM build\n@echo off\nset NAME=demo\nif exist "out" echo %NAME% built\n'),
    # Files known by their whole name.
    (".gitignore", "gitignore", '# build output\n/build/\n*.o\n**/cache/\n!keep.o\nlog[0-9].txt\n'),
    ("app/.dockerignore", "gitignore", '# not in the image\n.git\n**/*.pyc\n!dist/*.whl\n'),
    (".npmignore", "gitignore", '# sources stay out\nsrc/\n*.test.js\n'),
    (".gitattributes", "gitattributes", '# line endings\n*.sh text eol=lf\n*.png binary -diff\n'
     '[attr]generated -diff linguist-generated\n'),
    (".editorconfig", "ini", '# editors\nroot = true\n[*.py]\nindent_size = 4\n'),
    (".npmrc", "ini", '; registry\nregistry=https://registry.npmjs.org/\nsave-exact=true\n'),
    (".env", "dotenv", '# settings\nPORT=8080\nNAME="demo app"\n'),
    ("CODEOWNERS", "codeowners", '# owners\n*.py @python-team\n/docs/ @writers\n'),
]


def token_colours(code, lexer):
    text = Syntax(code, lexer, theme="monokai").highlight(code)
    return {str(span.style.color) for span in text.spans if span.style.color is not None}


@pytest.mark.parametrize("path, name, code", SAMPLES, ids=[s[0] for s in SAMPLES])
def test_language_is_guessed_and_highlighted(path, name, code):
    assert Syntax.guess_lexer(path) == name
    colours = token_colours(code, name)
    assert len(colours) >= 3, colours


def test_other_configuration_files_are_not_claimed():
    # An Nginx or Apache grammar is no guess for any ".conf" file.
    assert Syntax.guess_lexer("resolv.conf") == "default"
    assert Syntax.guess_lexer("Makefile.am") == "default"


# What documentation shows, by the names its code blocks use.
DOCUMENTATION_SAMPLES = [
    ("rst", "Title\n=====\n\n.. note:: *em* **strong** ``lit`` :func:`x` `link <https://a.org>`_\n"),
    ("console", '$ pip install "foo" --x=1 # note\nCollecting foo\n# apt-get install -y $PKG\n'),
    ("shell-session", '$ ls -l "a b" # list\n'),
    ("pycon", '>>> import os\n>>> os.path.join("a", 1)  # join\n\'a/1\'\n'),
    ("doctest", '>>> def f(x):\n...     return "x"\n'),
    ("latex", "\\section{A} \\textbf{b} % c\n$x^2$\n"),
    ("po", 'msgid "a"\nmsgstr "b"\n# c\n'),
    ("jinja", "{% if x %}{{ y|e }}{% endif %}{# c #}\n"),
    ("html+jinja", '<p class="a">{{ y }}</p>{% if x %}\n'),
]


def token_styles(code, lexer):
    text = Syntax(code, lexer, theme="monokai").highlight(code)
    return {(str(span.style.color), span.style.bold, span.style.italic) for span in text.spans}


@pytest.mark.parametrize("lexer, code", DOCUMENTATION_SAMPLES, ids=[s[0] for s in DOCUMENTATION_SAMPLES])
def test_documentation_languages_are_highlighted(lexer, code):
    assert len(token_styles(code, lexer)) >= 3, token_styles(code, lexer)


def test_documentation_blocks_take_several_styles():
    styles = set()
    for lexer, code in DOCUMENTATION_SAMPLES[:5]:
        styles |= token_styles(code, lexer)
    assert len(styles) >= 5, styles
