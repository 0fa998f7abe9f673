// vorn::Justify and vorn::Overflow: how lines of text are aligned and what
// happens to text wider than its line.
//
// Justify: Default leaves lines unaligned and unpadded; Left, Center and Right pad
// each line with spaces in the line's base style up to the width; Full widens the
// spaces between words on every line of a paragraph but the last.
//
// Overflow: Fold splits words longer than the width across lines; Crop cuts lines
// at the width; Ellipsis cuts lines one cell short and ends them with "…"; Ignore
// neither wraps, nor aligns, nor cuts.
#pragma once

namespace vorn {

enum class Justify { Default, Left, Center, Right, Full };

enum class Overflow { Fold, Crop, Ellipsis, Ignore };

}  // namespace vorn
