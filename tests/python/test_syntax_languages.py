"""The languages the grammar bundle highlights beyond the first set: a
sample of each, named by its file, is coloured in at least four styles, and
its file names and extensions pick its grammar."""
import pytest

from pyvorn.syntax import Syntax

# (file name, language, sample)
SAMPLES = [
    ("Program.cs", "csharp", 'using System;\nclass App {\n  // entry\n  static void Main() { Console.WriteLine("hi" + 1); }\n}\n'),
    ("prog.fs", "fsharp", '// square\nlet square (x: int) = x * x\nprintfn "%d" (square 3)\n'),
    ("App.scala", "scala", 'object App {\n  // entry\n  def main(args: Array[String]): Unit = println("hi" + 1)\n}\n'),
    ("Main.kt", "kotlin", 'fun main() {\n  // entry\n  val n: Int = 42\n  println("n = $n")\n}\n'),
    ("core.clj", "clojure", '(ns app.core)\n; entry\n(defn greet [name] (str "hi " name 42))\n'),
    ("app.erl", "erlang", '-module(app).\n%% entry\n-export([hi/0]).\nhi() -> io:format("hi~n"), 42.\n'),
    ("app.ex", "elixir", 'defmodule App do\n  # entry\n  def hi(name), do: "hi #{name}" <> :ok\nend\n'),
    ("main.ml", "ocaml", '(* entry *)\nlet square x = x * x\nlet () = print_endline ("hi" ^ string_of_int 42)\n'),
    ("Main.hs", "haskell", 'module Main where\n-- entry\nmain :: IO ()\nmain = putStrLn ("hi" ++ show 42)\n'),
    ("default.nix", "nix", '# entry\n{ pkgs ? import <nixpkgs> {} }:\npkgs.mkShell { name = "dev"; buildInputs = [ pkgs.git ]; n = 42; }\n'),
    ("main.m", "objective-c", '#import <Foundation/Foundation.h>\n// entry\nint main() { NSLog(@"hi %d", 42); return 0; }\n'),
    ("app.d", "d", 'import std.stdio;\n// entry\nvoid main() { writeln("hi", 42); }\n'),
    ("calc.f90", "fortran-free-form", 'program calc\n  ! entry\n  integer :: n = 42\n  print *, "n = ", n\nend program calc\n'),
    ("app.lisp", "common-lisp", '; entry\n(defun greet (name) (format t "hi ~a ~d" name 42))\n'),
    ("init.el", "emacs-lisp", ';; entry\n(defun greet (name) (message "hi %s %d" name 42))\n(setq x t)\n'),
    (".vimrc", "viml", '" settings\nset number\nlet g:width = 80\nfunction! Hi()\n  echo "hi"\nendfunction\n'),
    ("build.ninja", "ninja", '# rules\ncflags = -O2\nrule cc\n  command = gcc $cflags -c $in -o $out\nbuild app.o: cc app.c\n'),
    (".gitconfig", "ini", '# user\n[user]\n  name = Ada\n  email = "ada@example.org"\n'),
    ("go.mod", "go-mod", 'module example.com/app\n\n// deps\ngo 1.22\n\nrequire golang.org/x/text v0.14.0\n'),
    ("main.tf", "terraform", '# entry\nresource "aws_s3_bucket" "b" {\n  bucket = "my-bucket"\n  count  = 2\n}\n'),
    ("app.proto", "proto", 'syntax = "proto3";\n// message\nmessage Hi {\n  string name = 1;\n}\n'),
    ("schema.graphql", "graphql", '# query\ntype Query {\n  hi(name: String!): String\n}\n'),
    ("main.dart", "dart", 'void main() {\n  // entry\n  final n = 42;\n  print("n = $n");\n}\n'),
    ("main.zig", "zig", 'const std = @import("std");\n// entry\npub fn main() void {\n  std.debug.print("hi {d}\\n", .{42});\n}\n'),
]


def styles(language, code):
    text = Syntax(code, language, theme="monokai").highlight(code)
    return {str(span.style) for span in text.spans if str(span.style)}


@pytest.mark.parametrize("name, language, code", SAMPLES, ids=[s[1] for s in SAMPLES])
def test_each_language_is_highlighted_in_several_styles(name, language, code):
    assert Syntax.guess_lexer(name, code) == language
    found = styles(language, code)
    assert len(found) >= 4, found
