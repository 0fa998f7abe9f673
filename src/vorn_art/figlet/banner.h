// vorn_art::figlet, the banner renderable: a text drawn in a FIGlet font, laid
// out at its own width or at the console's maximum width, one styled segment
// per output row.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/style.h"
#include "vorn_art/figlet/layout.h"

namespace vorn_art::figlet {

class FigletFont;

class Figlet final : public vorn::Renderable {
 public:
  // A banner of `text` in the standard font, left-justified, unstyled, laid
  // out at the render width.
  explicit Figlet(std::string text);

  // Builder steps: replace a part and return the banner.
  Figlet& font(FigletFont font);
  Figlet& font(std::shared_ptr<const FigletFont> font);
  Figlet& style(vorn::Style style);
  Figlet& justification(Justification justification);
  Figlet& width(std::optional<std::size_t> width);

  // The banner laid out at `width` (see render).
  std::string to_text(std::size_t width) const;

  // The rows at the banner's width, else the options' max_width, each row one
  // segment in the banner's style with newline segments between them (none
  // after the last). Control characters a font may hold are shown as visible
  // symbols, so a font file cannot drive the terminal.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // Both the options' max_width.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  std::string text_;
  std::shared_ptr<const FigletFont> font_;
  Justification justification_ = Justification::Left;
  std::optional<vorn::Style> style_;
  std::optional<std::size_t> width_;
};

}  // namespace vorn_art::figlet

namespace vorn_art {
using figlet::Figlet;
}  // namespace vorn_art
