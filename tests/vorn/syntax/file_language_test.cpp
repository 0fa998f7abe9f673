#include "vorn/syntax/file_language.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vorn::syntax {
namespace {

struct FileCase {
  std::string_view name;
  std::string_view text;
  std::optional<std::string> language;
};

// Scripts as a system holds them: the name, its first line, and what the
// two together say.
TEST(FileLanguage, TheNameAndTheHashBangLineTogether) {
  const FileCase cases[] = {
      {"tool.py", "#!/usr/bin/env python3\n", "python"},
      {"deploy", "#!/bin/sh -e\nset -x\n", "shellscript"},
      {"run", "#!/usr/bin/env -S node --no-warnings\n", "javascript"},
      // A version after the last dot is no extension.
      {"/usr/bin/pydoc3.11", "#!/usr/bin/python3.11\n", "python"},
      {"fpc-depends-3.2.2", "#! /usr/bin/perl\n", "perl"},
      {"python3.11-config", "#!/bin/sh\n", "shellscript"},
      {"pydoc3.11", "import pydoc\n", std::nullopt},
      // An extension of a language no script is written in gives way.
      {"/usr/sbin/update-rc.d", "#! /usr/bin/perl\nuse strict;\n", "perl"},
      {"invoke-rc.d", "#!/bin/sh\n", "shellscript"},
      {"prog.d", "import std.stdio;\n", "d"},
      {"prog.d", "#!/usr/bin/env rdmd\nimport std.stdio;\n", "d"},
      // A script language's extension stands; one that no grammar knows
      // leaves the file to its line, and one of plain text keeps it plain.
      {"tool.ts", "#!/usr/bin/env node\n", "typescript"},
      {"/usr/share/gitweb/gitweb.cgi", "#!/usr/bin/perl\nuse strict;\n", "perl"},
      {"/var/lib/dpkg/info/dbus.postinst", "#!/bin/sh\nset -e\n", "shellscript"},
      {"/usr/bin/which.debianutils", "#! /bin/sh\nset -ef\n", "shellscript"},
      {"test/pyenv.bats", "#!/usr/bin/env bats\nload test_helper\n", "shellscript"},
      {"x.zzqq", "some words\n", std::nullopt},
      {"notes.txt", "#!/bin/sh\n", std::nullopt},
      {"run.log", "#!/bin/sh\n", std::nullopt},
      {"results.OUT", "#!/usr/bin/perl\n", std::nullopt},
      // A whole name wins over the line.
      {"Makefile", "#!/bin/sh\n", "make"},
  };
  for (const FileCase& c : cases)
    EXPECT_EQ(language_for_file(c.name, c.text), c.language) << c.name << " " << c.text;
}

TEST(FileLanguage, InterpretersByTheirBuildsNames) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"#!/usr/bin/perl5.36-x86_64-linux-gnu\n", "perl"},
      {"#!/usr/bin/python3.11-dbg\n", "python"},
      {"#!/usr/bin/env pypy3.10\n", "python"},
      {"#!/usr/bin/lua5.4\n", "lua"},
      // A byte-order mark before it, as a file read unchanged keeps it.
      {"\xEF\xBB\xBF#!/bin/sh\n", "shellscript"},
      {"\xEF\xBB\xBF\n#!/bin/sh\n", std::nullopt},
      // Too short a name before the version to be one.
      {"#!/usr/bin/v8-shell\n", std::nullopt},
      {"#!/usr/bin/3.11\n", std::nullopt},
  };
  for (const auto& [line, language] : cases) EXPECT_EQ(language_for_shebang(line), language) << line;
}

// Which of a grammar's entries a bare name matches, and names that look like
// an entry but are no file of its language.
TEST(FileLanguage, WholeNamesAndOtherKindsOfFile) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      // Entries that are whole names though spelt in small letters.
      {"/etc/vim/vimrc", "viml"},
      {"/etc/nginx/fastcgi_params", "nginx"},
      {"x.vimrc", "viml"},
      // Extensions are no names: files called go or swift are no code.
      {"go", std::nullopt},
      {"swift", std::nullopt},
      // A groff font is called R; R source is x.R.
      {"/usr/share/groff/1.22.4/font/devascii/R", std::nullopt},
      {"F", std::nullopt},
      {"FOR", std::nullopt},
      {"model.R", "r"},
      {"calc.F90", "fortran-free-form"},
      // Names in capitals that are whole file names stay so.
      {"BUILD", "python"},
      {"CODEOWNERS", "codeowners"},
      // PostScript is no PowerShell.
      {"/usr/share/ghostscript/10.00.0/lib/PDFA_def.ps", std::nullopt},
      {"PDFA_def.PS", std::nullopt},
      {"profile.ps1", "powershell"},
      // A grammar's own name as an extension.
      {"page.pug", "pug"},
  };
  for (const auto& [name, language] : cases) EXPECT_EQ(language_for_file_name(name), language) << name;
  EXPECT_EQ(language_for_file("PDFA_def.ps", "%!\n% for a PDF/A\n"), std::nullopt);
  EXPECT_TRUE(other_file_type("ps"));
  EXPECT_FALSE(other_file_type("ps1"));
}

TEST(FileLanguage, VersionExtensions) {
  for (std::string_view ext : {"11", "2", "11-config", "36-x86_64-linux-gnu"}) EXPECT_TRUE(version_extension(ext)) << ext;
  for (std::string_view ext : {"", "py", "d", "libpq-dev", "x86"}) EXPECT_FALSE(version_extension(ext)) << ext;
}

}  // namespace
}  // namespace vorn::syntax
