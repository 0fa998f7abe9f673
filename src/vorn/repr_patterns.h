// vorn::repr_patterns: the regular expressions that colour the text of Python
// object representations (tags, attributes, braces, addresses, numbers,
// strings, paths, URLs). Each named group names a style "repr.<group>".
#pragma once

#include <array>
#include <string_view>

namespace vorn::repr_patterns {

// Applied in this order.
inline constexpr std::array<std::string_view, 4> REPR_PATTERNS = {
    R"re((?P<tag_start><)(?P<tag_name>[-\w.:|]*)(?P<tag_contents>[\w\W]*)(?P<tag_end>>))re",
    R"re((?P<attrib_name>[\w_]{1,50})=(?P<attrib_value>"?[\w_]+"?)?)re",
    R"re((?P<brace>[\]\[{}()]))re",
    // Addresses, identifiers, constants, numbers, paths, strings and URLs.
    R"re((?P<ipv4>[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}))re"
    "|" R"re((?P<ipv6>([A-Fa-f0-9]{1,4}::?){1,7}[A-Fa-f0-9]{1,4}))re"
    "|" R"re((?P<eui64>(?:[0-9A-Fa-f]{1,2}-){7}[0-9A-Fa-f]{1,2}|(?:[0-9A-Fa-f]{1,2}:){7}[0-9A-Fa-f]{1,2}|(?:[0-9A-Fa-f]{4}\.){3}[0-9A-Fa-f]{4}))re"
    "|" R"re((?P<eui48>(?:[0-9A-Fa-f]{1,2}-){5}[0-9A-Fa-f]{1,2}|(?:[0-9A-Fa-f]{1,2}:){5}[0-9A-Fa-f]{1,2}|(?:[0-9A-Fa-f]{4}\.){2}[0-9A-Fa-f]{4}))re"
    "|" R"re((?P<uuid>[a-fA-F0-9]{8}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{12}))re"
    "|" R"re((?P<call>[\w.]*?)\()re"
    "|" R"re(\b(?P<bool_true>True)\b)re"
    "|" R"re(\b(?P<bool_false>False)\b)re"
    "|" R"re(\b(?P<none>None)\b)re"
    "|" R"re((?P<ellipsis>\.\.\.))re"
    "|" R"re((?P<number_complex>(?<!\w)(?:\-?[0-9]+\.?[0-9]*(?:e[-+]?\d+?)?)(?:[-+](?:[0-9]+\.?[0-9]*(?:e[-+]?\d+)?))?j))re"
    "|" R"re((?P<number>(?<!\w)\-?[0-9]+\.?[0-9]*(e[-+]?\d+?)?\b|0x[0-9a-fA-F]*))re"
    "|" R"re((?P<path>\B(/[-\w._+]+)*\/)(?P<filename>[-\w._+]*)?)re"
    "|" R"re((?<![\\\w])(?P<str>b?'''.*?(?<!\\)'''|b?'.*?(?<!\\)'|b?\"\"\".*?(?<!\\)\"\"\"|b?\".*?(?<!\\)\"))re"
    "|" R"re((?P<url>(file|https|http|ws|wss)://[-0-9a-zA-Z$_+!`(),.?/;:&=%#~@]*))re",
};

}  // namespace vorn::repr_patterns
