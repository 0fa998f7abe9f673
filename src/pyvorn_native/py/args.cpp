/*
 * Turns a text signature into parameter slots, then matches the arguments of a call to them.
 * Signature::parse splits the parameter list, reads literal defaults and records which slots take
 * positions, keywords, *args or **kwargs; a failure is kept as text in error_, with no Python
 * error left behind. Signature::bind relies on that table and fills slots in a fixed order:
 * positions, *args, **kwargs, keywords, defaults. bind_tuple rearranges a tuple and dict into the
 * vectorcall layout and hands over to bind. The slots hold borrowed pointers, so the signature,
 * the arguments and `owned` must outlive their use.
 */
#include "pyvorn_native/py/args.h"

#include <cstdlib>

#include <fmt/format.h>

#include "vorn/utf8.h"

namespace pyvorn_native::py {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits at the commas that are not inside brackets or quotes.
std::vector<std::string_view> split_params(std::string_view s) {
  std::vector<std::string_view> out;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      // Skips the escaped character, so that `\"` does not end the string and a comma after it
      // stays inside the default.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') --depth;
    else if (c == ',' && depth == 0) {
      out.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string_view last = trim(s.substr(start));
  // Empty text gives no items, so "()" has no parameters; "a," gives "a" and an empty item, which
  // parse refuses.
  if (!last.empty() || !out.empty()) out.push_back(last);
  return out;
}

// A Python string literal with the common escapes; false when it is not one.
bool parse_string_literal(std::string_view s, std::string& out) {
  if (s.size() < 2 || (s.front() != '"' && s.front() != '\'') || s.back() != s.front()) return false;
  s = s.substr(1, s.size() - 2);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '0': out.push_back('\0'); break;
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case '\'': out.push_back('\''); break;
      case 'u': {
        // \uXXXX keeps text signatures ASCII, which the signature parser needs.
        if (i + 4 >= s.size()) return false;
        char32_t cp = 0;
        for (size_t k = 1; k <= 4; ++k) {
          const char h = s[i + k];
          const int d = h >= '0' && h <= '9' ? h - '0'
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                               : -1;
          if (d < 0) return false;
          cp = cp * 16 + static_cast<char32_t>(d);
        }
        // Surrogates have no UTF-8 form, and pairs are not joined, so both halves of a pair are
        // refused.
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        vorn::utf8::append(out, cp);
        // Moves to the last digit; the loop's own ++i then steps past it.
        i += 4;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// The value of a literal default, or null (no error set) for any other text.
Ref literal_value(std::string_view s) {
  if (s == "None") return Ref::none();
  if (s == "True") return Ref::borrow(Py_True);
  if (s == "False") return Ref::borrow(Py_False);
  std::string text;
  // On a refused string `text` may be half filled, but it is not used again: the number parsers
  // below stop at the opening quote and the result is null.
  if (parse_string_literal(s, text)) return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (s.empty()) return {};
  // strtoll and strtod need a terminating null, which a view into the middle of the signature
  // lacks.
  std::string digits(s);
  char* end = nullptr;
  // The spelling picks the type: "10" becomes an int, "1e3" the float 1000.0. Other text with an
  // 'e', such as "Style()", also takes the float road and fails there.
  bool is_float = digits.find_first_of(".eE") != std::string::npos;
  if (!is_float) {
    long long v = std::strtoll(digits.c_str(), &end, 10);
    // The whole text must be consumed: "3 * n" stops after the 3 and counts as no literal.
    if (end && *end == 0 && end != digits.c_str()) return Ref::steal(PyLong_FromLongLong(v));
    return {};
  }
  double d = std::strtod(digits.c_str(), &end);
  if (end && *end == 0 && end != digits.c_str()) return Ref::steal(PyFloat_FromDouble(d));
  return {};
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return !(s[0] >= '0' && s[0] <= '9');
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      // Gives 'a' and 'b' for two names, and 'a', 'b', and 'c' for three, with the comma before
      // "and" as Python writes it.
      if (names.size() > 2) out += ',';
      out += i + 1 == names.size() ? " and " : " ";
    }
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

}  // namespace

Signature Signature::parse(std::string_view text) {
  Signature sig;
  sig.text_ = std::string(text);
  size_t open = text.find('(');
  // The last ')' closes the list, so that a default such as `Style()` keeps its own brackets.
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    sig.error_ = "malformed text signature: " + sig.text_;
    return sig;
  }
  sig.name_ = std::string(trim(text.substr(0, open)));
  sig.display_ = sig.name_;
  bool keyword_only = false;
  bool first = true;
  for (std::string_view item : split_params(text.substr(open + 1, close - open - 1))) {
    bool was_first = std::exchange(first, false);
    if (item.empty()) {
      sig.error_ = "empty parameter in " + sig.text_;
      return sig;
    }
    // The receiver gets no Param and so no slot. A '$' name in a later place fails the identifier
    // check below.
    if (was_first && item.front() == '$') continue;  // $self, $cls, $module, $type
    if (item == "/") {
      // Reaches back over the parameters read so far: in "f(a, /, b)" `a` loses its keyword form
      // while `b`, added later, keeps it.
      for (Param& p : sig.params_) p.keyword = false;
      continue;
    }
    if (item == "*") {
      keyword_only = true;
      continue;
    }
    Param p;
    if (item.substr(0, 2) == "**") {
      p.kind = Param::Kind::VarKw;
      p.name = std::string(item.substr(2));
      p.positional = p.keyword = false;
      sig.varkw_index_ = static_cast<int>(sig.params_.size());
    } else if (item.front() == '*') {
      p.kind = Param::Kind::VarArgs;
      p.name = std::string(item.substr(1));
      p.positional = p.keyword = false;
      keyword_only = true;
      sig.varargs_index_ = static_cast<int>(sig.params_.size());
    } else {
      size_t eq = item.find('=');
      p.name = std::string(trim(item.substr(0, eq)));
      if (eq != std::string_view::npos) {
        // Set even when the value below comes out null, which is how a default that is no literal
        // still makes the parameter optional.
        p.has_default = true;
        p.default_value = literal_value(trim(item.substr(eq + 1)));
        // A null value alone does not tell a non-literal from a failed object creation; the error
        // indicator does. So parse must be entered with no Python error set.
        if (PyErr_Occurred()) {
          PyErr_Clear();
          sig.error_ = "cannot make the default of " + p.name;
          return sig;
        }
      }
      p.positional = !keyword_only;
      if (p.positional) {
        // Positional parameters must be the first slots without a gap, because bind copies args[i]
        // straight to out[i]. This refuses "f(**kw, a)", where the count is 0 but one slot exists.
        if (sig.positional_count_ != sig.params_.size()) {
          sig.error_ = "positional parameter after another kind in " + sig.text_;
          return sig;
        }
        ++sig.positional_count_;
        // Ends as the position of the last parameter without a default: 1 for "f(a, b=1)". It
        // serves the range in the too-many message.
        if (!p.has_default) sig.required_positional_ = sig.positional_count_;
      }
    }
    if (!is_identifier(p.name)) {
      sig.error_ = "bad parameter name '" + p.name + "' in " + sig.text_;
      return sig;
    }
    // bind compares this pointer with the keyword's before it compares any text.
    p.interned = Ref::steal(PyUnicode_InternFromString(p.name.c_str()));
    if (!p.interned) {
      PyErr_Clear();
      sig.error_ = "cannot intern " + p.name;
      return sig;
    }
    sig.params_.push_back(std::move(p));
  }
  return sig;
}

// The messages of a failed binding, made out of line: binding is on the road
// of every call, its failures are not.
namespace {

[[gnu::cold, gnu::noinline]] bool too_many_positional(const std::string& display, size_t positional,
                                                       size_t required, Py_ssize_t nargs) {
  // With required 1 and positional 2 this reads "from 1 to 2"; a range takes the plural
  // "arguments" even when it ends at 1.
  std::string takes =
      required == positional ? fmt::format("{}", positional) : fmt::format("from {} to {}", required, positional);
  PyErr_Format(PyExc_TypeError, "%s() takes %s positional argument%s but %zd %s given", display.c_str(),
               takes.c_str(), (positional == 1 && required == 1) ? "" : "s", nargs, nargs == 1 ? "was" : "were");
  return false;
}

[[gnu::cold, gnu::noinline]] bool multiple_values(const std::string& display, const std::string& name) {
  PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", display.c_str(), name.c_str());
  return false;
}

[[gnu::cold, gnu::noinline]] bool unexpected_keyword(const std::string& display, const std::string* positional_only,
                                                      PyObject* key) {
  // Set when the name does exist but may not be passed by keyword, which deserves a different
  // message from an unknown name.
  if (positional_only) {
    PyErr_Format(PyExc_TypeError, "%s() got some positional-only arguments passed as keyword arguments: '%s'",
                 display.c_str(), positional_only->c_str());
  } else {
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", display.c_str(), key);
  }
  return false;
}

}  // namespace

// Which required arguments were not given, said as Python says it (the
// positional ones when any is missing, else the keyword-only ones).
bool Signature::missing(PyObject* const* out) const {
  std::vector<std::string> missing_positional, missing_keyword;
  for (size_t i = 0; i < params_.size(); ++i) {
    const Param& p = params_[i];
    if (p.kind != Param::Kind::Normal || out[i] || p.has_default) continue;
    (p.positional ? missing_positional : missing_keyword).push_back(p.name);
  }
  const auto& names = missing_positional.empty() ? missing_keyword : missing_positional;
  PyErr_Format(PyExc_TypeError, "%s() missing %zu required %sargument%s: %s", display_.c_str(), names.size(),
               missing_positional.empty() ? "keyword-only " : "positional ", names.size() == 1 ? "" : "s",
               quoted_list(names).c_str());
  return false;
}

bool Signature::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out,
                     std::vector<Ref>& owned) const {
  const size_t n = params_.size();
  // Null means "not filled yet": the duplicate check and the default step below both read it, so
  // leftovers in `out` would be taken for arguments.
  for (size_t i = 0; i < n; ++i) out[i] = nullptr;
  const size_t given = static_cast<size_t>(nargs);
  if (given > positional_count_ && varargs_index_ < 0) [[unlikely]]
    return too_many_positional(display_, positional_count_, required_positional_, nargs);
  // For "f(a, b=1, *rest)" called with four positions, two go directly to slots and two into the
  // tuple.
  const size_t direct = given < positional_count_ ? given : positional_count_;
  for (size_t i = 0; i < direct; ++i) out[i] = args[i];
  if (varargs_index_ >= 0) {
    // Made even when nothing is left over, so the slot then holds an empty tuple, not null.
    Ref rest = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(given - direct)));
    if (!rest) return false;
    for (size_t i = direct; i < given; ++i) {
      // PyTuple_SetItem takes over a reference, while `args` is merely borrowed from the caller.
      Py_INCREF(args[i]);
      PyTuple_SetItem(rest.get(), static_cast<Py_ssize_t>(i - direct), args[i]);
    }
    out[varargs_index_] = rest.get();
    owned.push_back(std::move(rest));
  }
  PyObject* varkw = nullptr;
  if (varkw_index_ >= 0) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return false;
    varkw = dict.get();
    out[varkw_index_] = varkw;
    owned.push_back(std::move(dict));
  }
  const Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GetItem(kwnames, k);
    // Keyword values follow the positional ones in the same array: with nargs = 2, the second
    // keyword (k = 1) is at args[3].
    PyObject* value = args[nargs + k];
    const Param* match = nullptr;
    size_t index = 0;
    for (size_t i = 0; i < n; ++i) {
      // Names written in a call are normally interned, so comparing pointers usually settles it.
      // The kind check keeps a keyword named like the *args or **kwargs slot from filling that
      // slot.
      if (params_[i].kind == Param::Kind::Normal && params_[i].interned.get() == key) {
        match = &params_[i];
        index = i;
        break;
      }
    }
    if (!match) {
      // A key built at run time may be equal without being the same object, so a miss is tried
      // again by value. This comparison can itself raise, which ends the binding.
      for (size_t i = 0; i < n; ++i) {
        if (params_[i].kind != Param::Kind::Normal) continue;
        int eq = PyObject_RichCompareBool(params_[i].interned.get(), key, Py_EQ);
        if (eq < 0) return false;
        if (eq) {
          match = &params_[i];
          index = i;
          break;
        }
      }
    }
    // A positional-only match falls through: with "f(a, /, **kw)" the call f(1, a=2) puts `a` into
    // `kw`, as in Python.
    if (match && match->keyword) {
      // Already filled by position or by an earlier keyword, as in f(1, a=2) for "f(a)". Defaults
      // are filled in after this loop, so they cannot trigger this.
      if (out[index]) [[unlikely]]
        return multiple_values(display_, match->name);
      out[index] = value;
      continue;
    }
    if (varkw) {
      if (PyDict_SetItem(varkw, key, value) < 0) return false;
      continue;
    }
    return unexpected_keyword(display_, match ? &match->name : nullptr, key);
  }
  bool complete = true;
  for (size_t i = 0; i < n; ++i) {
    const Param& p = params_[i];
    if (p.kind != Param::Kind::Normal || out[i]) continue;
    if (p.has_default) {
      // Borrowed from the signature and shared by its calls, which works because the literal
      // values are immutable.
      out[i] = p.default_value.get();  // null for a default that is not a literal
      continue;
    }
    // Goes on instead of stopping; missing() then walks the slots again to name all the absent
    // ones in one message.
    complete = false;
  }
  if (!complete) [[unlikely]]
    return missing(out);
  return true;
}

bool Signature::bind_tuple(PyObject* args, PyObject* kwargs, PyObject** out, std::vector<Ref>& owned) const {
  const Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  const Py_ssize_t nkw = kwargs ? PyDict_Size(kwargs) : 0;
  // Lays the call out as bind expects it: positions (1, 2) with {x: 3, y: 4} become [1, 2, 3, 4]
  // and the names (x, y).
  std::vector<PyObject*> flat(static_cast<size_t>(nargs + nkw));
  for (Py_ssize_t i = 0; i < nargs; ++i) flat[static_cast<size_t>(i)] = PyTuple_GetItem(args, i);
  // Stays null without keywords, which bind reads as none given.
  Ref kwnames;
  if (nkw > 0) {
    kwnames = Ref::steal(PyTuple_New(nkw));
    if (!kwnames) return false;
    Py_ssize_t pos = 0, k = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      // PyDict_Next lends the key, and the tuple takes over a reference of its own.
      Py_INCREF(key);
      PyTuple_SetItem(kwnames.get(), k, key);
      flat[static_cast<size_t>(nargs + k)] = value;
      ++k;
    }
  }
  // The dict's values stay alive: the caller holds `kwargs`.
  return bind(flat.data(), nargs, kwnames.get(), out, owned);
}

}  // namespace pyvorn_native::py
