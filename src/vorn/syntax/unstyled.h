// A code highlighter for output that shows no styles.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "vorn/protocol/highlight.h"

namespace vorn {
class Console;
}  // namespace vorn

namespace vorn::syntax {

// The highlighter `engine` for output that shows no styles: each code block
// comes back without spans, with the background and default style `engine`
// gives for the theme (they depend on the theme alone, and they are all that
// the layout of a block depends on). The printed text is that of the coloured
// blocks, without the cost of colouring them. Its other answers are those of
// `engine`.
std::shared_ptr<const CodeHighlighter> unstyled(std::shared_ptr<const CodeHighlighter> engine);

// Whether `highlighter` is one that `unstyled` made: code it highlights is
// shown where no style can show.
bool is_unstyled(const CodeHighlighter* highlighter);

// For output on `console` that shows no styles: when `highlighter` is unset
// and the code would be coloured by the built-in highlighter (the console's
// chosen one, else the built-in one), `highlighter` becomes that engine
// unstyled and an unset `theme` the theme the console would have given.
// Nothing changes for any other highlighter.
void leave_unstyled(const Console& console, std::shared_ptr<const CodeHighlighter>& highlighter,
                    std::optional<std::string>& theme);

}  // namespace vorn::syntax
