// The generated Python module the highlighting and code-rendering benchmarks
// work on (bench/gen_python_sample.py writes the same text).
#pragma once

#include <cstddef>
#include <string>

namespace vorn::bench {

// The first `lines` lines of the module: an import header, then numbered
// dataclass records with docstrings, f-strings, regexes and hex literals.
inline std::string python_module(int lines) {
  std::string out = "import re\nimport sys\nfrom dataclasses import dataclass, field\n\n";
  int count = 4;
  for (int n = 0; count < lines; ++n) {
    std::string hex = "0000";
    const char* digits = "0123456789ABCDEF";
    for (int i = 0, v = n; i < 4; ++i, v >>= 4) hex[3 - i] = digits[v & 15];
    std::string block =
        "@dataclass(frozen=True)\n"
        "class Record" + std::to_string(n) + "(Base):\n"
        "    \"\"\"A record with a docstring\n"
        "    that spans two lines.\"\"\"\n"
        "\n"
        "    name: str = \"record-" + std::to_string(n) + "\"\n"
        "    values: list[int] = field(default_factory=list)\n"
        "\n"
        "    def total(self, scale: float = 1.5, *args, **kwargs) -> float:\n"
        "        # Sum the values, scaled.\n"
        "        result = sum(v * scale for v in self.values if v % 2 == 0)\n"
        "        text = f\"{self.name}: {result:>10.2f} ({len(self.values)} items)\"\n"
        "        pattern = re.compile(r\"^(?P<key>[a-z_]+)\\s*=\\s*(?P<value>.+)$\")\n"
        "        if result > 0x" + hex + " and not kwargs.get(\"quiet\", False):\n"
        "            print(text, file=sys.stderr)\n"
        "        return result / max(1, len(args)) + " + std::to_string(n) + ".25e-3\n"
        "\n";
    std::size_t at = 0;
    while (count < lines && at < block.size()) {
      std::size_t nl = block.find('\n', at);
      out.append(block, at, nl + 1 - at);
      at = nl + 1;
      ++count;
    }
  }
  return out;
}

// The 10,000-line module, built once.
inline const std::string& python_sample() {
  static const std::string text = python_module(10000);
  return text;
}

}  // namespace vorn::bench
