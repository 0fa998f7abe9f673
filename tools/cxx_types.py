"""The Python types of the C++ functions the extension's binding rows call:
`index()` reads src/pyvorn_native for every row (`py::method<&f>("name",
"signature", ...)`, `py::init<&f>(...)`, ...) and the parameter and result
types of `f`; `types_for` gives the types of one text signature's parameters.
Only types with one Python meaning are named (bool, integers, double,
strings, `std::optional` of them, `Unit` results); others stay unknown."""
import functools
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[1]
LIT = r'"(?:[^"\\\n]|\\.)*"'
GAP = r'(?:\s|//[^\n]*\n)*'

def unescape(lit):
    return bytes(lit[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")

def literal_run(src, pos):
    """(text, end) of consecutive string literals at pos, or (None, pos)."""
    pos = re.compile(GAP).match(src, pos).end()
    parts = []
    while True:
        m = re.compile(LIT).match(src, pos)
        if not m: break
        parts.append(unescape(m.group(0)))
        pos = re.compile(GAP).match(src, m.end()).end()
    return ("".join(parts), pos) if parts else (None, pos)

def split_top(text):
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch in "<([{": depth += 1
        elif ch in ">)]}": depth -= 1
        if ch == "," and depth == 0:
            out.append(cur); cur = ""
        else:
            cur += ch
    if cur.strip(): out.append(cur)
    return [c.strip() for c in out]

# The argument types the extension reads with a `From` of its own.
OWN = {
    "convert::Index": "int", "Index": "int", "OneChar": "str", "chart::OneChar": "str",
    "NumberPair": "Tuple[float, float]", "chart::NumberPair": "Tuple[float, float]",
    "NewText": "str", "segment::NewText": "str", "BytesArg": "bytes",
    "TerminalSize": "Tuple[int, int]", "caps::TerminalSize": "Tuple[int, int]",
}

# {C++ type: Python class name} of the classes the extension defines
# (`py::Class<T> cls("pyvorn.module.Name", ...)`): a parameter `const T&` is
# an instance of that class, a result `T` a new one. Filled by `class_map()`.
CLASSES = {}


def class_map():
    """Reads the classes' tables once; a C++ name two classes share (in
    other namespaces) names neither."""
    if CLASSES:
        return CLASSES
    found = {}
    for f in sorted((ROOT / "src" / "pyvorn_native").rglob("*.cpp")):
        src = f.read_text(encoding="utf-8", errors="replace")
        for m in re.finditer(r'py::Class<([\w:]+)>\s*(?:\w+\s*)?[({]\s*"pyvorn(?:\.\w+)+\.(\w+)"', src):
            found.setdefault(m.group(1).split("::")[-1], set()).add(m.group(2))
    CLASSES.update({k: next(iter(v)) for k, v in found.items() if len(v) == 1})
    return CLASSES


INTS = r"(?:std::)?(?:u?int(?:8|16|32|64)_t|size_t|ptrdiff_t)|int|long|long long|unsigned|unsigned long|Py_ssize_t"

def py_type(cxx, result=False):
    """The Python type of a C++ parameter (or, with `result`, result) type,
    or None where it has no one Python meaning."""
    t = re.sub(r"\bconst\b|&|\bpy::", "", cxx).strip()
    m = re.fullmatch(r"std::optional<(.*)>", t)
    if m:
        inner = py_type(m.group(1), result)
        return f"Optional[{inner}]" if inner else None
    if t == "bool": return "bool"
    if re.fullmatch(INTS, t): return "int"
    if t in ("double", "float"): return "float"
    # HeldStr: a str the binding keeps with the view of its text.
    if t in ("std::string", "std::string_view", "HeldStr"): return "str"
    if t in OWN: return OWN[t]
    m = re.fullmatch(r"std::vector<(.*)>", t)
    if m and result:
        inner = py_type(m.group(1), result)
        return f"List[{inner}]" if inner else None
    m = re.fullmatch(r"std::pair<(.*)>|std::tuple<(.*)>", t)
    if m and result:
        inner = [py_type(part, result) for part in split_top(m.group(1) or m.group(2))]
        return f"Tuple[{', '.join(inner)}]" if inner and all(inner) else None
    return CLASSES.get(t.split("::")[-1]) if re.fullmatch(r"[\w:]+", t) else None

def params_of(decl):
    """C++ parameter types of a declaration's parameter list."""
    out = []
    for p in split_top(decl):
        p = re.sub(r"/\*.*?\*/", "", p).strip()
        p = p.split("=")[0].strip()
        m = re.match(r"(.*?)([A-Za-z_]\w*)?$", p)
        typ = m.group(1).strip() if m.group(2) and m.group(1).strip() else p
        out.append(typ)
    return out

def index():
    class_map()
    files = sorted((ROOT / "src" / "pyvorn_native").rglob("*.cpp"))
    texts = {f: f.read_text() for f in files}
    defs = {}
    for f, src in texts.items():
        for m in re.finditer(r"^(?:template <[^>]*>\s*)?(?:static\s+|inline\s+)?([\w:<>, *&]+?)[\s*&]([A-Za-z_]\w*)"
                             r"\(([^()]*)\)\s*(?:const\s*)?(?:noexcept\s*)?\{", src, re.M):
            defs.setdefault(m.group(2), []).append((f, tuple(params_of(m.group(3))), m.group(1).strip()))
    rows = {}
    row_re = re.compile(r"\b(?:py::)?(method|classmethod|staticmethod|function|init|init_slot)<&([\w:]+)(?:<[^>]*>)?>\(")
    for f, src in texts.items():
        # A row belongs to the class defined before it, or (rows listed ahead
        # of the file's first class) to the one after.
        classes = [(m.start(), m.group(2)) for m in re.finditer(
            r'py::Class<([\w:]+)>\s*(?:\w+\s*)?[({]\s*"pyvorn(?:\.\w+)+\.(\w+)"', src)]
        consts = {m.group(1): literal_run(src, m.end())[0] for m in re.finditer(
            r"(?:constexpr const char\* |const char |constexpr char )(\w+)(?:\[\])?\s*=\s*", src)}
        for m in row_re.finditer(src):
            kind, fn = m.group(1), m.group(2).split("::")[-1]
            pos = m.end()
            if kind not in ("init", "init_slot"):
                name, pos = literal_run(src, pos)
                if name is None: continue
                pos = re.compile(GAP + ",").match(src, pos)
                if not pos: continue
                pos = pos.end()
            sig, end = literal_run(src, pos)
            if sig is None:
                ident = re.compile(GAP + r"(\w+)").match(src, pos)
                sig = consts.get(ident.group(1)) if ident else None
            if not sig or "(" not in sig: continue
            cands = defs.get(fn, [])
            cands = [c for c in cands if c[0] == f] or cands
            if len({c[1:] for c in cands}) != 1:
                continue
            _, cparams, ret = cands[0]
            # The instance or the class comes first.
            if kind in ("method", "init_slot", "classmethod") or (cparams and "TypeArg" in cparams[0]):
                cparams = cparams[1:]
            row = (cparams, ret if kind not in ("init", "init_slot") else "")
            rows.setdefault(sig, set()).add(row)
            # The same text signature in another class may bind another
            # function: the class's own row decides.
            owner = [c for at, c in classes if at < m.start()][-1:] or [c for _, c in classes[:1]]
            if owner:
                rows.setdefault((owner[0], sig), set()).add(row)
    return rows

def attribute_index():
    """{attribute name: set of Python types} of the getters of the binding
    rows (`py::getter<&f>("name", ...)`, `py::property<&f, &set>("name", ...)`),
    from the result type of `f` (None where it has no one Python meaning)."""
    out = {}
    for owner, name, _, t in attribute_rows():
        out.setdefault(name, set()).add(t)
        if owner:
            out.setdefault((owner, name), set()).add(t)
    return out


def read_only_attributes():
    """{(class name, attribute name)} of the attributes bound by a getter row
    alone (`py::getter`): Python code cannot assign to them."""
    kinds = {}
    for owner, name, kind, _ in attribute_rows():
        if owner:
            kinds.setdefault((owner, name), set()).add(kind)
    return {key for key, found in kinds.items() if found == {"getter"}}


@functools.cache
def attribute_rows():
    """(class name or None, attribute name, "getter" or "property", Python
    type or None) of each attribute row of the bindings."""
    return list(scan_attribute_rows())


def scan_attribute_rows():
    class_map()
    files = sorted((ROOT / "src" / "pyvorn_native").rglob("*.cpp"))
    texts = {f: f.read_text() for f in files}
    defs = {}
    for f, src in texts.items():
        for m in re.finditer(r"^(?:static\s+|inline\s+)?([\w:<>, *&]+?)[\s*&]([A-Za-z_]\w*)"
                             r"\(([^()]*)\)\s*(?:const\s*)?(?:noexcept\s*)?\{", src, re.M):
            defs.setdefault(m.group(2), []).append((f, m.group(1).strip()))
    row_re = re.compile(r"\b(?:py::)?(getter|property)<&([\w:]+)(?:\s*,\s*&[\w:]+)?>\(")
    for f, src in texts.items():
        # A class's table follows its qualified name ("pyvorn.console.Console").
        classes = [(m.start(), m.group(1)) for m in re.finditer(r'"pyvorn(?:\.[a-z_]+)+\.([A-Z_]\w*)"', src)]
        for m in row_re.finditer(src):
            fn = m.group(2).split("::")[-1]
            name, _ = literal_run(src, m.end())
            if name is None:
                continue
            cands = defs.get(fn, [])
            cands = [c for c in cands if c[0] == f] or cands
            rets = {c[1] for c in cands}
            t = result_type(next(iter(rets))) if len(rets) == 1 else None
            t = t if t != "None" else None
            owner = [c for at, c in classes if at < m.start()]
            yield (owner[-1] if owner else None), name, m.group(1), t


def result_type(cxx):
    t = re.sub(r"\bconst\b|&|\bpy::", "", cxx).strip()
    m = re.fullmatch(r"Result<(.*)>", t)
    if m:
        t = m.group(1).strip()
    if t in ("Unit", "void"):
        return "None"
    return py_type(t, result=True)


def types_for(rows, sig_text, names, owner=None):
    """({name: type}, result type or None) of the C++ function bound to the
    row with this text signature (in the class `owner`, where one row of
    that class has it); `names`: its parameters but self and cls."""
    found = rows.get((owner, sig_text)) if owner else None
    if not found or len(found) != 1:
        found = rows.get(sig_text)
    if not found or len(found) != 1:
        return {}, None
    cparams, ret = next(iter(found))
    if len(cparams) != len(names):
        return {}, None
    return {n: t for n, c in zip(names, cparams) if (t := py_type(c))}, (result_type(ret) if ret else None)
