#!/usr/bin/env python3
"""Writes a synthetic Python module of N lines (default 10000) to standard output,
for the highlighting benchmarks."""
import sys

BLOCK = '''
@dataclass(frozen=True)
class Record{n}(Base):
    """A record with a docstring
    that spans two lines."""

    name: str = "record-{n}"
    values: list[int] = field(default_factory=list)

    def total(self, scale: float = 1.5, *args, **kwargs) -> float:
        # Sum the values, scaled.
        result = sum(v * scale for v in self.values if v % 2 == 0)
        text = f"{{self.name}}: {{result:>10.2f}} ({{len(self.values)}} items)"
        pattern = re.compile(r"^(?P<key>[a-z_]+)\\s*=\\s*(?P<value>.+)$")
        if result > 0x{n:04X} and not kwargs.get("quiet", False):
            print(text, file=sys.stderr)
        return result / max(1, len(args)) + {n}.25e-3

'''


def main():
    lines = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    out = ["import re", "import sys", "from dataclasses import dataclass, field", ""]
    n = 0
    while len(out) < lines:
        out.extend(BLOCK.format(n=n).split("\n")[1:-1])
        n += 1
    sys.stdout.write("\n".join(out[:lines]) + "\n")


if __name__ == "__main__":
    main()
