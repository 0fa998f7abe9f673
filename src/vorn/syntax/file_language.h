// vorn::syntax::file_language: which bundled grammar a file is written in,
// from its name and, where the name says nothing, its "#!" line.
//
// One table for everything that guesses a language from a file: the command
// line's code view and `Syntax.guess_lexer`/`Syntax.from_path` give the same
// answer for the same name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::syntax {

// The language (a bundled grammar's name) of a file called `path` (only its
// last component counts). A whole file name a grammar lists comes first
// (Makefile, .bashrc, CMakeLists.txt), then the families of names
// (Dockerfile.dev, .env.prod, Makefile.am, .bash_aliases), then the
// extension, by the grammars' extensions and then by a grammar's name or
// alias (x.scss). A name without a dot matches only an entry spelt as a file
// name (a capital, a dot, a "_", or "...file" or "...rc"), so a file called
// "go" is no code while /etc/vim/vimrc is Vim script.
// None for a name that names no bundled language.
std::optional<std::string> language_for_file_name(std::string_view path);
// The same without the extension step: only a whole name or a family of names.
std::optional<std::string> language_for_whole_name(std::string_view path);

// The language a "#!" line names through its interpreter ("#!/bin/sh",
// "#!/usr/bin/env -S python3 -u", "#!/usr/bin/perl -w"), or none. Only the
// first line of `text` is read.
std::optional<std::string> language_for_shebang(std::string_view text);

// The name first, then, for a name without an extension or with one that no
// grammar knows (gitweb.cgi, foo.postinst), the first line of the file's
// text; an extension of plain text (.txt) keeps the file plain. A "#!" line
// also wins over an extension that names a language no script is written in
// (update-rc.d, a Perl script, is no D source), and an extension that begins
// with a digit is a version, not a file type (pydoc3.11 and
// python3.11-config are read by their "#!" line).
std::optional<std::string> language_for_file(std::string_view path, std::string_view text);

// Whether an extension names plain text and so no language, in any case:
// text, txt, log, dat, out.
bool text_extension(std::string_view extension);

// Whether an extension that a grammar's alias spells belongs to another kind
// of file, so that it names no language ("ps", PostScript's, is no
// PowerShell).
bool other_file_type(std::string_view extension);

// Whether the text after a name's last dot is a version rather than an
// extension: it begins with a digit ("python3.11", "fpc-depends-3.2.2",
// "python3.11-config", "cpan5.36-x86_64-linux-gnu").
bool version_extension(std::string_view extension);

}  // namespace vorn::syntax
