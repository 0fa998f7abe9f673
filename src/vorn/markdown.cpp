#include "vorn/markdown.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn/box.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/markdown/html_text.h"
#include "vorn/markdown/parser.h"
#include "vorn/markdown_prepare.h"
#include "vorn/markdown_url.h"
#include "vorn/protocol/region.h"
#include "vorn/syntax.h"
#include "vorn/syntax/unstyled.h"
#include "vorn/table.h"
#include "vorn/text_filter.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn/wrap.h"

namespace vorn::markdown {
namespace {

constexpr std::size_t MAX_FRAMES = 20;
// The spans a text being read holds before they are kept compact.
constexpr std::size_t COMPACT_SPANS_FROM = 1024;
// The spans a text block starts with room for: one per so many bytes of its
// source, up to so many (room the allocator hands out from what it keeps at
// hand; more grows as any vector does).
constexpr std::size_t SPAN_BYTES = 20;
constexpr std::size_t SPANS_ROOM = 960 / sizeof(Span);

struct Styles {
  Style magenta = Style::parse_or_null("magenta");
  Style bold = Style::parse_or_null("bold");
  Style italic = Style::parse_or_null("italic");
  Style strike = Style::parse_or_null("strike");
  Style link = Style::parse_or_null("underline blue");
  Style bright_blue = Style::parse_or_null("bright_blue");
  Style inline_code = Style::parse_or_null("bold cyan on black");
  Style headings[6] = {Style::parse_or_null("bold underline"), Style::parse_or_null("underline magenta"),
                       Style::parse_or_null("bold magenta"),   Style::parse_or_null("italic magenta"),
                       Style::parse_or_null("italic"),         Style::parse_or_null("dim")};
  Style bullet = Style::parse_or_null("bold");
  Style number = Style::parse_or_null("cyan");
  Style dim = Style::parse_or_null("dim");
  Style table = Style::parse_or_null("cyan");
  Style table_header = Style::parse_or_null("not bold cyan");
};

const Styles& styles() {
  static const Styles s;
  return s;
}

std::optional<Style> layer(std::optional<Style> lower, const std::optional<Style>& upper) {
  if (!upper) return lower;
  if (!lower) return upper;
  return Style::combine(*lower, *upper);
}

// "<br>", "<br/>" or "<br />", in any letter case.
bool is_line_break_tag(std::string_view tag) {
  if (tag.size() < 4 || tag[0] != '<' || (tag[1] | 0x20) != 'b' || (tag[2] | 0x20) != 'r') return false;
  std::size_t i = 3;
  while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n' || tag[i] == '\r')) ++i;
  if (i < tag.size() && tag[i] == '/') ++i;
  return i + 1 == tag.size() && tag[i] == '>';
}

struct Frame {
  enum class Kind { List, Item, Quote };
  Kind kind = Kind::Item;
  // Lists only: their items.
  std::optional<ListItems> items;
  std::uint64_t start = 1;
  bool ordered = false;
  std::vector<Block> blocks;
  // Quotes and items of many blocks: all of them, once there are QUOTE_BLOCKS.
  std::optional<DocumentBlocks> many;
};

// Blocks a quote or an item holds as they are; past them it keeps all of its
// blocks compact, as the document does.
constexpr std::size_t QUOTE_BLOCKS = 64;

struct TableAccum {
  Text cell;
  std::vector<Justify> alignments;
  std::vector<SharedText> header;
  TableCells rows;
  std::vector<SharedText> row;  // the header row being read
  bool in_head = false;
  bool in_cell = false;
};

// The first white-space-separated word of an info string.
std::string first_word(std::string_view info) {
  std::size_t a = 0;
  while (a < info.size() && (info[a] == ' ' || info[a] == '\t' || info[a] == '\n' || info[a] == '\r')) ++a;
  std::size_t b = a;
  while (b < info.size() && !(info[b] == ' ' || info[b] == '\t' || info[b] == '\n' || info[b] == '\r')) ++b;
  return std::string(info.substr(a, b - a));
}

std::optional<Justify> justify_setting(Justify j) {
  if (j == Justify::Default) return std::nullopt;
  return j;
}

// Where the document's root blocks go, each as soon as it is made.
class RootSink {
 public:
  virtual void push(Block&& block) = 0;

 protected:
  ~RootSink() = default;
};

class Builder final : public EventSink {
 public:
  Builder(std::string_view source, const MarkdownOptions& options, RootSink& root)
      : source_(source), options_(options), root_(root) {
    doc_justify_ = options.justify.value_or(Justify::Left);
    inline_theme_ = options.inline_code_theme ? options.inline_code_theme : options.code_theme;
  }

  // The events are taken as the passes hand them on, never held as a list.
  void run() { prepare_events(source_, *this); }

  void event(Event&& e) override {
    // A code block's text (one event: its lines come joined) is taken over.
    if (code_ && e.kind == EventKind::Text && code_->second.empty() && !link_buffer_ && !image_dest_ &&
        !autolink_) {
      code_->second = std::move(e.text);
      e.text.clear();
      if (++seen_ % 4096 == 0) interrupt::poll();
      return;
    }
    step(e);
    keep_spans_compact();
    if (++seen_ % 4096 == 0) interrupt::poll();
  }

 private:
  // ---- containers ----

  // Where the next block goes: the innermost quote or item, else the document.
  class Into {
   public:
    explicit Into(Frame* nested, RootSink* root, std::optional<Justify> justify)
        : nested_(nested), root_(root), justify_(justify) {}
    void push_back(Block&& block) {
      if (nested_ == nullptr) {
        root_->push(std::move(block));
        return;
      }
      std::vector<Block>& blocks = nested_->blocks;
      if (!nested_->many && blocks.size() >= QUOTE_BLOCKS) {
        nested_->many.emplace(justify_, true);
        for (Block& b : blocks) nested_->many->push(std::move(b));
        std::vector<Block>().swap(blocks);
      }
      if (nested_->many) nested_->many->push(std::move(block));
      else blocks.push_back(std::move(block));
    }

   private:
    Frame* nested_;
    RootSink* root_;
    std::optional<Justify> justify_;
  };

  Into innermost() {
    const std::optional<Justify> justify = justify_setting(doc_justify_);
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (it->kind != Frame::Kind::List) return Into(&*it, &root_, justify);
    }
    return Into(nullptr, &root_, justify);
  }
  bool innermost_is_quote() const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (it->kind != Frame::Kind::List) return it->kind == Frame::Kind::Quote;
    }
    return false;
  }

  // ---- styles ----

  std::optional<Style> quote_root() const {
    std::optional<Style> s = options_.style;
    for (const Frame& f : frames_) {
      if (f.kind == Frame::Kind::Quote) return layer(s, styles().magenta);
    }
    return s;
  }
  std::optional<Style> inline_style() const {
    if (strong_ == 0 && emphasis_ == 0 && strike_ == 0) return std::nullopt;
    Style s;
    if (strong_ > 0) s = Style::combine(s, styles().bold);
    if (emphasis_ > 0) s = Style::combine(s, styles().italic);
    if (strike_ > 0) s = Style::combine(s, styles().strike);
    return s;
  }
  std::optional<Style> stack_style(const std::optional<std::string>& link,
                                   const std::optional<Style>& extra) const {
    std::optional<Style> s = quote_root();
    s = layer(s, block_style_);
    s = layer(s, inline_style());
    if (link) s = layer(s, styles().link.with_link(*link));
    return layer(s, extra);
  }
  std::optional<std::string> link_layer() const {
    return options_.hyperlinks ? link_dest_ : std::nullopt;
  }

  // What lies over the open containers and inline styles: nothing (under
  // the link, when shown as a hyperlink), or below the link, nothing or a
  // style of a shown link's text and address, or the inline code style.
  enum class Over : std::uint8_t { Nothing, Plain, Link, LinkText, InlineCode, Count };
  // stack_style for `over`, kept per block style (none or a heading's) and
  // combination of strong, emphasis and strikethrough until the quotes change
  // (`restyled`); those that lie under a hyperlink are kept apart, until its
  // address changes (`relinked`), so that the others outlast it.
  struct StyleSlot;
  const std::optional<Style>& style_over(Over over) const;
  // The slot of style_over, with the style also as the StyleType a span takes.
  const StyleSlot& slot_over(Over over) const {
    const std::size_t flags =
        block_level_ * 8 + (strong_ > 0 ? 1 : 0) + (emphasis_ > 0 ? 2 : 0) + (strike_ > 0 ? 4 : 0);
    const bool linked = options_.hyperlinks && link_dest_ && (over == Over::Nothing || over == Over::InlineCode);
    StyleSlot* slot = nullptr;
    if (linked) {
      if (!linked_slots_) linked_slots_ = std::make_unique<LinkedSlots>();
      slot = &(*linked_slots_)[(over == Over::Nothing ? 0 : SLOT_FLAGS) + flags];
    } else {
      slot = &style_slots_[static_cast<std::size_t>(over) * SLOT_FLAGS + flags];
    }
    StyleSlot& kept = *slot;
    if (kept.epoch != style_epoch_ || (linked && kept.link_epoch != link_epoch_)) {
      switch (over) {
        case Over::Nothing: kept.style = stack_style(link_layer(), std::nullopt); break;
        case Over::Plain: kept.style = stack_style(std::nullopt, std::nullopt); break;
        case Over::Link: kept.style = stack_style(std::nullopt, styles().link); break;
        case Over::LinkText: kept.style = stack_style(std::nullopt, styles().bright_blue); break;
        default: kept.style = stack_style(link_layer(), styles().inline_code); break;
      }
      if (kept.style) kept.type = *kept.style;
      else kept.type.reset();
      kept.epoch = style_epoch_;
      kept.link_epoch = link_epoch_;
    }
    return kept;
  }
  // The quotes open or close.
  void restyled() { ++style_epoch_; }
  // A hyperlink starts or ends.
  void relinked() { ++link_epoch_; }
  const std::optional<Style>& current_style() const { return style_over(Over::Nothing); }

  // `s` appended in the style of `over`.
  void append_over(Text& text, std::string_view s, Over over) const {
    const auto& slot = slot_over(over);
    if (slot.type) {
      text.append(s, *slot.type);
    } else {
      text.append(s);
    }
  }

  static void append_styled(Text& text, std::string_view s, const std::optional<Style>& style) {
    if (style) {
      text.append(s, *style);
    } else {
      text.append(s);
    }
  }

  Text& target() {
    if (table_ && table_->in_cell) return table_->cell;
    if (!pending_) {
      pending_.emplace();
      pending_early_ = CompactSpans();
    }
    return *pending_;
  }

  void append_break(std::string_view ch) {
    if (link_buffer_) {
      *link_buffer_ += ch;
    } else if (pending_) {
      append_over(*pending_, ch, Over::Nothing);
    }
  }

  // The text being read, taken as a block with the spans kept aside.
  TextBlock take_pending(bool heading, std::uint8_t level) {
    TextBlock block{heading, level, std::move(*pending_), std::move(pending_early_)};
    pending_.reset();
    pending_early_ = CompactSpans();
    block.early.shrink_to_fit();
    return block;
  }

  // A paragraph of many spans keeps all but its last few compact.
  void keep_spans_compact() {
    if (!pending_ || pending_->spans().size() < COMPACT_SPANS_FROM) return;
    if (pending_->plain().size() > CompactSpans::LIMIT) return;
    for (const Span& span : pending_->spans()) pending_early_.add(span);
    pending_->set_spans({});
  }

  void flush_pending() {
    if (!pending_) return;
    TextBlock block = take_pending(false, 1);
    if (block.text.plain().empty()) return;
    block.text.set_justify(justify_setting(justify_));
    innermost().push_back(Block{std::move(block)});
  }

  // A text block starts over the source range [from, to): its text gets room
  // for that many bytes (the first line's only with `first_line`: an item's
  // range holds its nested blocks too) and its spans room for a piece every
  // SPAN_BYTES of them (up to SPANS_ROOM), so that a paragraph's text grows
  // in a step or two rather than by doubling from nothing.
  void start_text(Justify justify, std::size_t from, std::size_t to, bool first_line) {
    from = std::min(from, source_.size());
    std::string_view range = source_.substr(from, std::clamp(to, from, source_.size()) - from);
    if (first_line) range = range.substr(0, std::min(range.size(), range.find('\n')));
    std::string plain;
    plain.reserve(range.size());
    pending_.emplace(std::move(plain));
    std::vector<Span> spans;
    spans.reserve(std::min<std::size_t>(range.size() / SPAN_BYTES + 1, SPANS_ROOM));
    pending_->set_spans(std::move(spans));
    pending_early_ = CompactSpans();
    block_style_.reset();
    block_level_ = 0;
    heading_ = false;
    justify_ = justify;
  }

  bool push_frame(Frame::Kind kind) {
    if (frames_.size() >= MAX_FRAMES) return false;
    Frame f;
    f.kind = kind;
    frames_.push_back(std::move(f));
    if (kind == Frame::Kind::Quote) restyled();
    return true;
  }

  // ---- the walk ----

  void step(Event& e) {
    if (image_dest_) {
      image_event(e);
      return;
    }
    switch (e.kind) {
      case EventKind::Start:
        start(e);
        break;
      case EventKind::End:
        end(e);
        break;
      default:
        single(e);
        break;
    }
  }

  void image_event(const Event& e) {
    if (e.kind == EventKind::End && e.tag == Tag::Image && image_depth_ == 0) {
      finish_image();
      return;
    }
    if (e.tag == Tag::Image && e.kind == EventKind::Start) ++image_depth_;
    if (e.tag == Tag::Image && e.kind == EventKind::End) --image_depth_;
    if (!image_range_) {
      image_range_ = std::make_pair(e.start, e.end);
    } else {
      image_range_->first = std::min(image_range_->first, e.start);
      image_range_->second = std::max(image_range_->second, e.end);
    }
  }

  void finish_image() {
    Text title;
    if (image_range_) {
      const std::size_t a = std::min(image_range_->first, source_.size());
      const std::size_t b = std::clamp(image_range_->second, a, source_.size());
      title = Text(source_.substr(a, b - a));
    } else {
      std::string_view d = *image_dest_;
      while (!d.empty() && d.front() == '/') d.remove_prefix(1);
      while (!d.empty() && d.back() == '/') d.remove_suffix(1);
      std::size_t slash = d.rfind('/');
      if (slash != std::string_view::npos) d = d.substr(slash + 1);
      title = Text(d);
    }
    if (std::optional<Style> s = current_style()) title.stylize(*s, 0, title.plain().size());
    if (options_.hyperlinks) {
      const std::string& link = link_dest_ ? *link_dest_ : *image_dest_;
      if (!link.empty()) title.stylize(Style().with_link(link), 0, title.plain().size());
    }
    Text text("\xF0\x9F\x8C\x86 ");
    text.append_text(title);
    text.append(" ");
    root_.push(Block{Image{after_block_, std::move(text)}});
    after_block_ = false;
    image_dest_.reset();
    image_range_.reset();
    image_depth_ = 0;
  }

  void start(const Event& e) {
    switch (e.tag) {
      case Tag::HtmlBlock:
        html_.emplace();
        break;
      case Tag::Paragraph:
        flush_pending();
        start_text(doc_justify_, e.start, e.end, false);
        break;
      case Tag::Heading: {
        flush_pending();
        const std::uint8_t level = std::clamp<std::uint8_t>(e.level, 1, 6);
        start_text(level == 1 ? Justify::Center : Justify::Left, e.start, e.end, false);
        block_style_ = styles().headings[level - 1];
        block_level_ = level;
        heading_ = true;
        level_ = level;
        break;
      }
      case Tag::BlockQuote:
        flush_pending();
        if (!push_frame(Frame::Kind::Quote)) ++skipped_containers_;
        break;
      case Tag::CodeBlock:
        flush_pending();
        code_ = std::make_pair(e.code_kind == CodeBlockKind::Fenced ? first_word(e.text) : std::string(),
                               std::string());
        break;
      case Tag::List:
        flush_pending();
        if (push_frame(Frame::Kind::List)) {
          frames_.back().ordered = e.ordered;
          frames_.back().start = e.ordered ? e.list_start() : 1;
        } else {
          ++skipped_containers_;
        }
        break;
      case Tag::Item:
        if (!push_frame(Frame::Kind::Item)) ++skipped_items_;
        start_text(doc_justify_, e.start, e.end, true);
        break;
      case Tag::Table: {
        flush_pending();
        table_.emplace();
        for (ColumnAlign a : e.alignments()) {
          table_->alignments.push_back(a == ColumnAlign::Center  ? Justify::Center
                                       : a == ColumnAlign::Right ? Justify::Right
                                                                 : Justify::Left);
        }
        break;
      }
      case Tag::TableHead:
      case Tag::TableRow:
        if (table_) {
          table_->row.clear();
          table_->in_head = e.tag == Tag::TableHead;
        }
        break;
      case Tag::TableCell:
        if (table_) {
          table_->in_cell = true;
          table_->cell = Text();
        }
        break;
      case Tag::Emphasis:
        ++emphasis_;
        break;
      case Tag::Strong:
        ++strong_;
        break;
      case Tag::Strikethrough:
        ++strike_;
        break;
      case Tag::Link: {
        if (const EventExtra* extra = e.extra.get(); extra && extra->normalized) {
          link_dest_ = *extra->normalized;
        } else {
          link_dest_ = markdown_url::normalize_link(e.link_type == LinkType::Email ? "mailto:" + e.dest() : e.dest());
        }
        if (options_.hyperlinks) relinked();
        autolink_ = e.link_type == LinkType::Autolink || e.link_type == LinkType::Email;
        if (!options_.hyperlinks) link_buffer_.emplace();
        break;
      }
      case Tag::Image:
        if (const EventExtra* extra = e.extra.get(); extra && extra->normalized && e.link_type != LinkType::Email) {
          image_dest_ = *extra->normalized;
        } else {
          image_dest_ = markdown_url::normalize_link(e.dest());
        }
        image_range_.reset();
        image_depth_ = 0;
        break;
      default:
        break;
    }
  }

  void end(const Event& e) {
    switch (e.tag) {
      case Tag::Paragraph:
      case Tag::Heading:
        if (pending_) {
          TextBlock block = take_pending(heading_, level_);
          if (innermost_is_quote()) {
            if (std::optional<Style> q = quote_root()) block.text.set_base_style(*q);
          }
          block.text.set_justify(justify_setting(justify_));
          innermost().push_back(Block{std::move(block)});
        }
        block_style_.reset();
        block_level_ = 0;
        justify_ = Justify::Left;
        heading_ = false;
        emphasis_ = 0;
        strong_ = 0;
        break;
      case Tag::BlockQuote:
      case Tag::List: {
        if (skipped_containers_ > 0) {
          --skipped_containers_;
          break;
        }
        if (frames_.empty()) break;
        Frame f = std::move(frames_.back());
        frames_.pop_back();
        if (f.kind == Frame::Kind::Quote) restyled();
        if (e.tag == Tag::BlockQuote && f.kind == Frame::Kind::Quote) {
          Quote quote{after_block_, std::move(f.blocks), nullptr};
          if (f.many) {
            f.many->shrink_to_fit();
            quote.many = std::make_shared<const DocumentBlocks>(std::move(*f.many));
          }
          innermost().push_back(Block{std::move(quote)});
        } else if (e.tag == Tag::List && f.kind == Frame::Kind::List) {
          if (!f.items) f.items.emplace();
          f.items->shrink_to_fit();
          innermost().push_back(
              Block{List{f.ordered ? std::optional<std::uint64_t>(f.start) : std::nullopt, std::move(*f.items)}});
        }
        break;
      }
      case Tag::CodeBlock:
        if (code_) {
          Code block;
          block.theme = options_.code_theme;
          block.language = std::move(code_->first);
          block.code = std::move(code_->second);
          if (!block.code.empty() && block.code.back() == '\n') block.code.pop_back();
          block.fence_renderers = options_.fence_renderers;
          block.highlighter = options_.highlighter;
          innermost().push_back(Block{std::move(block)});
          code_.reset();
        }
        break;
      case Tag::HtmlBlock:
        end_html();
        break;
      case Tag::Item: {
        if (pending_) {
          TextBlock block = take_pending(false, 1);
          block.text.set_justify(justify_setting(doc_justify_));
          innermost().push_back(Block{std::move(block)});
        }
        if (skipped_items_ > 0) {
          --skipped_items_;
          break;
        }
        if (frames_.empty()) break;
        Frame f = std::move(frames_.back());
        frames_.pop_back();
        if (f.kind == Frame::Kind::Quote) restyled();
        if (f.kind == Frame::Kind::Item && !frames_.empty() && frames_.back().kind == Frame::Kind::List) {
          std::optional<ListItems>& items = frames_.back().items;
          if (!items) items.emplace();
          if (f.many) {
            f.many->shrink_to_fit();
            items->push(std::make_shared<const DocumentBlocks>(std::move(*f.many)));
          } else {
            items->push(std::move(f.blocks));
          }
        }
        break;
      }
      case Tag::Table:
        if (table_) {
          table_->rows.shrink_to_fit();
          innermost().push_back(Block{Table{std::move(table_->alignments), std::move(table_->header),
                                            std::move(table_->rows)}});
          table_.reset();
        }
        break;
      case Tag::TableHead:
        if (table_) {
          table_->header = std::move(table_->row);
          table_->row.clear();
          table_->in_head = false;
        }
        break;
      case Tag::TableRow:
        if (table_) {
          table_->rows.end_row();
          table_->row.clear();
        }
        break;
      case Tag::TableCell:
        if (table_) {
          if (table_->in_head) {
            table_->row.push_back(std::make_shared<const Text>(std::move(table_->cell)));
          } else {
            table_->rows.push(table_->cell);
          }
          table_->cell = Text();
          table_->in_cell = false;
        }
        break;
      case Tag::Emphasis:
        if (emphasis_ > 0) --emphasis_;
        break;
      case Tag::Strong:
        if (strong_ > 0) --strong_;
        break;
      case Tag::Strikethrough:
        if (strike_ > 0) --strike_;
        break;
      case Tag::Link:
        end_link();
        break;
      case Tag::Image:
        break;  // an image with a destination is finished in image_event
    }
    switch (e.tag) {
      case Tag::Paragraph:
      case Tag::Heading:
      case Tag::BlockQuote:
      case Tag::CodeBlock:
      case Tag::HtmlBlock:
      case Tag::List:
      case Tag::Item:
      case Tag::Table:
      case Tag::TableHead:
      case Tag::TableRow:
      case Tag::TableCell:
        after_block_ = true;
        break;
      default:
        break;
    }
  }

  void end_link() {
    if (!options_.hyperlinks && link_buffer_ && link_dest_) {
      Text& t = target();
      if (autolink_ || *link_buffer_ == *link_dest_) {
        // The text is the address: said once.
        append_over(t, *link_buffer_, Over::Link);
      } else {
        if (!link_buffer_->empty()) {
          append_over(t, *link_buffer_, Over::LinkText);
        }
        append_over(t, " (", Over::Plain);
        append_over(t, *link_dest_, Over::Link);
        append_over(t, ")", Over::Plain);
      }
    }
    link_buffer_.reset();
    if (link_dest_ && options_.hyperlinks) relinked();
    link_dest_.reset();
    autolink_ = false;
  }

  void single(const Event& e) {
    switch (e.kind) {
      case EventKind::Text: {
        std::string converted;
        std::string_view text = e.text;
        if (autolink_) {
          converted = markdown_url::normalize_link_text(text);
          text = converted;
        }
        if (link_buffer_) {
          *link_buffer_ += text;
        } else if (code_) {
          code_->second += text;
        } else {
          append_over(target(), text, Over::Nothing);
        }
        break;
      }
      case EventKind::Code:
        if (link_buffer_) {
          *link_buffer_ += e.text;
        } else {
          inline_code(e.text);
        }
        break;
      case EventKind::SoftBreak:
        append_break(" ");
        break;
      case EventKind::HardBreak:
        append_break("\n");
        break;
      case EventKind::Html:
        if (html_) *html_ += e.text;
        break;
      case EventKind::InlineHtml:
        // Inline HTML shows nothing, except a line break tag, which breaks
        // the line (inside a table cell, the cell's line), and an image,
        // which shows its alt text.
        if (is_line_break_tag(e.text)) {
          if (table_ && table_->in_cell && !link_buffer_) {
            append_styled(table_->cell, "\n", current_style());
          } else {
            append_break("\n");
          }
        } else if (e.text.size() > 4 && (e.text[1] == 'i' || e.text[1] == 'I')) {
          const std::vector<detail::HtmlPart> parts = detail::html_visible_parts(e.text);
          if (parts.size() == 1 && parts[0].kind == detail::HtmlPart::Kind::Text) {
            if (link_buffer_) *link_buffer_ += parts[0].text;
            else append_styled(target(), parts[0].text, current_style());
          }
        }
        break;
      case EventKind::Rule:
        flush_pending();
        innermost().push_back(Block{Rule{}});
        after_block_ = false;
        break;
      default:
        break;
    }
  }

  // An HTML block shows what a browser shows of it: its text, and its
  // tables as tables. One showing nothing stays an empty block.
  void end_html() {
    std::vector<detail::HtmlPart> parts = html_ ? detail::html_visible_parts(*html_) : std::vector<detail::HtmlPart>();
    html_.reset();
    if (parts.empty()) {
      innermost().push_back(Block{Html{}});
      return;
    }
    flush_pending();
    const std::optional<Style> style = current_style();
    for (detail::HtmlPart& part : parts) {
      if (part.kind == detail::HtmlPart::Kind::Text) {
        Text text;
        append_styled(text, part.text, style);
        if (innermost_is_quote())
          if (std::optional<Style> q = quote_root()) text.set_base_style(*q);
        text.set_justify(justify_setting(doc_justify_));
        innermost().push_back(Block{TextBlock{false, 1, std::move(text)}});
        continue;
      }
      Table table;
      std::size_t first = 0;
      if (part.header) {
        for (const std::string& cell : part.rows[0]) table.header.push_back(std::make_shared<const Text>(Text(cell)));
        first = 1;
      }
      for (std::size_t r = first; r < part.rows.size(); ++r) {
        for (const std::string& cell : part.rows[r]) table.rows.push(Text(cell));
        table.rows.end_row();
      }
      table.rows.shrink_to_fit();
      innermost().push_back(Block{std::move(table)});
    }
  }

  void inline_code(const std::string& code) {
    if (!options_.inline_code_lexer) {
      append_over(target(), code, Over::InlineCode);
      return;
    }
    syntax::Syntax highlighter(code, *options_.inline_code_lexer);
    if (inline_theme_) highlighter.theme = *inline_theme_;
    if (options_.highlighter) highlighter.highlighter = options_.highlighter;
    Text highlighted = highlighter.highlight_text(nullptr);
    highlighted.rstrip();
    Text wrapper;
    if (std::optional<Style> s = current_style()) wrapper.set_base_style(*s);
    wrapper.append_text(highlighted);
    target().append_text(wrapper);
  }

  std::string_view source_;
  const MarkdownOptions& options_;
  Justify doc_justify_ = Justify::Left;
  std::optional<std::string> inline_theme_;

  RootSink& root_;
  std::vector<Frame> frames_;
  std::size_t skipped_containers_ = 0;
  std::size_t skipped_items_ = 0;
  std::optional<Text> pending_;
  // The first spans of the text being read, kept compact (before those of
  // `pending_`).
  CompactSpans pending_early_;
  std::optional<Style> block_style_;
  // 0 without a block style, else the level of the heading whose it is.
  std::size_t block_level_ = 0;
  bool heading_ = false;
  std::uint8_t level_ = 1;
  Justify justify_ = Justify::Left;
  std::size_t strong_ = 0, emphasis_ = 0, strike_ = 0;
  std::optional<std::string> link_dest_;
  bool autolink_ = false;
  std::optional<std::string> link_buffer_;
  std::optional<std::pair<std::string, std::string>> code_;
  std::optional<std::string> image_dest_;
  std::optional<std::pair<std::size_t, std::size_t>> image_range_;
  std::size_t image_depth_ = 0;
  std::optional<TableAccum> table_;
  // The HTML block being read.
  std::optional<std::string> html_;
  bool after_block_ = false;
  std::size_t seen_ = 0;
  // The styles style_over has made since the last change, by slot.
  struct StyleSlot {
    std::uint64_t epoch = 0;
    std::uint64_t link_epoch = 0;
    std::optional<Style> style;
    std::optional<StyleType> type;  // the same style
  };
  // Slots per kind of style: 7 block levels (0 for none) by 8 combinations.
  static constexpr std::size_t SLOT_FLAGS = 7 * 8;
  mutable std::array<StyleSlot, static_cast<std::size_t>(Over::Count) * SLOT_FLAGS> style_slots_;
  // Those of Over::Nothing and Over::InlineCode under a hyperlink, made once
  // a document shows one.
  using LinkedSlots = std::array<StyleSlot, 2 * SLOT_FLAGS>;
  mutable std::unique_ptr<LinkedSlots> linked_slots_;
  std::uint64_t style_epoch_ = 1;
  std::uint64_t link_epoch_ = 1;
};

const std::optional<Style>& Builder::style_over(Over over) const { return slot_over(over).style; }

// ---- drawing ----

// The styles of the rows a code block with an unstyled highlighter is laid
// out in, for one theme and width: the padding's blanks, the code's text and
// the fill after it. Such a block's highlight has no spans, so every printable
// ASCII line that fits is the same four pieces in these styles; they are read
// once from what the code renderable draws for a probe, and when that is not
// of the expected shape (another layout) the block is left to the renderable.
struct PlainCodeStyles {
  const CodeHighlighter* highlighter = nullptr;
  std::optional<std::string> theme;
  std::size_t width = 0;
  bool usable = false;
  std::optional<Style> blank, text, fill;
};

// What the drawing of one document keeps between its blocks.
struct DrawCache {
  std::vector<PlainCodeStyles> plain_code;
  // Cells of a bullet item's marker, once a list has measured it.
  std::optional<std::size_t> bullet_cells;
};

// Receives the drawn lines one by one (and may move from them).
using LineSink = std::function<void(Line&)>;

// The blocks of a list item or a block quote drawn as lines, as render_blocks
// draws them, sharing the document's cache: each line goes to `emit` as it
// is drawn.
void each_nested_line(const std::vector<Block>& blocks, const Console& console, const ConsoleOptions& options,
                      std::size_t width, const std::optional<Style>& base_style, DrawCache& cache,
                      const LineSink& emit);
void each_nested_line(const DocumentBlocks& blocks, const Console& console, const ConsoleOptions& options,
                      std::size_t width, const std::optional<Style>& base_style, DrawCache& cache,
                      const LineSink& emit);


void pad_line(Line& line, std::size_t width) {
  const std::size_t w = line_cell_length(line);
  if (w < width) line.emplace_back(std::string(width - w, ' '));
}

// A text's plain string with its tabs expanded as Text::expand_tabs expands
// them, and where each tab's spaces end, so that the text's spans can be moved
// onto it without expanding the text itself: each tab becomes a space and
// then as many spaces as reach the next multiple of the tab size, counted in
// cells from the start of its line.
class ExpandedTabs {
 public:
  // None when an offset of the expanded string would not fit the index.
  static std::optional<ExpandedTabs> of(const std::string& plain, std::size_t tab_size) {
    if (plain.size() > CompactSpans::LIMIT) return std::nullopt;
    ExpandedTabs out;
    const std::size_t tabs = static_cast<std::size_t>(std::count(plain.begin(), plain.end(), '\t'));
    out.tabs_.reserve(tabs);
    // Room for the added spaces, up to as many again as the text.
    const std::size_t added = tab_size - 1 > plain.size() / std::max<std::size_t>(tabs, 1) ? plain.size()
                                                                                             : tabs * (tab_size - 1);
    out.plain_.reserve(plain.size() + std::min(added, plain.size()));
    std::string& x = out.plain_;
    std::size_t next_tab = plain.find('\t');
    for (std::size_t at = 0; at < plain.size();) {
      const std::size_t nl = plain.find('\n', at);
      const std::size_t line_end = nl == std::string::npos ? plain.size() : nl + 1;
      // Cells from the line's start, measured a part at a time (what comes
      // after the last tab, or the line's start, up to and with the next tab).
      std::size_t column = 0;
      for (; next_tab < line_end; next_tab = plain.find('\t', at)) {
        const std::size_t part = x.size();
        x.append(plain, at, next_tab - at);
        x.push_back(' ');
        column += cells::cell_len(std::string_view(x).substr(part));
        if (const std::size_t r = column % tab_size; r != 0) {
          if (tab_size - r > CompactSpans::LIMIT - std::min(x.size(), CompactSpans::LIMIT)) return std::nullopt;
          x.append(tab_size - r, ' ');
          column += tab_size - r;
        }
        if (x.size() > CompactSpans::LIMIT) return std::nullopt;
        out.tabs_.push_back({static_cast<std::uint32_t>(next_tab), static_cast<std::uint32_t>(x.size())});
        at = next_tab + 1;
      }
      x.append(plain, at, line_end - at);
      at = line_end;
    }
    if (x.size() > CompactSpans::LIMIT) return std::nullopt;
    return out;
  }

  const std::string& plain() const { return plain_; }

  // Offset `x` of the text in the expanded string: a tab's added spaces come
  // after it, so an offset just past a tab is past them.
  std::size_t map(std::size_t x) const {
    const auto after = std::partition_point(tabs_.begin(), tabs_.end(), [x](const Tab& t) { return t.at < x; });
    if (after == tabs_.begin()) return x;
    const Tab& last = *(after - 1);
    return x - last.at - 1 + last.end;
  }

  // Hands `stop` the ends of the tabs' spaces strictly between offsets `a`
  // and `b` of the expanded string, in order: where Text::expand_tabs cuts
  // the text, and so its spans.
  template <typename Stop>
  void each_stop(std::size_t a, std::size_t b, Stop&& stop) const {
    auto it = std::partition_point(tabs_.begin(), tabs_.end(), [a](const Tab& t) { return t.end <= a; });
    for (; it != tabs_.end() && it->end < b; ++it) stop(it->end);
  }

 private:
  struct Tab {
    std::uint32_t at;   // offset of the tab in the text
    std::uint32_t end;  // end of its spaces in the expanded string
  };
  std::string plain_;
  std::vector<Tab> tabs_;
};

// The segments of a text's pieces with the spans of a long paragraph
// resolved a piece at a time: each piece is walked with the spans that overlap
// it, cut to it and in their order, so it is cut and styled as the walk over
// the whole text cuts it (a span that covers the piece's start is open there,
// one that ends past it still open at its end), and no list of the whole
// text's spans is made. The spans are the block's early ones, then its text's,
// in the order of their starts (as a paragraph adds them).
//
// With `tabs`, the pieces are those of the expanded string and each span is
// moved onto it and drawn as in the text Text::expand_tabs makes: there the
// text is cut into parts, at each line's end and after each tab's spaces, and
// each part keeps the pieces of the spans that cover some of it (empty spans
// are dropped), after a span of the text's own style over the part when it
// has one. Pieces never cross a line's end, so within a piece the spans are
// cut where a tab's spaces end, the own style's span first.
class ParagraphWalk {
 public:
  ParagraphWalk(const TextBlock& block, const StyleResolver& resolve, const Style& base, bool one_piece,
                const ExpandedTabs* tabs = nullptr)
      : plain_(tabs ? tabs->plain() : block.text.plain()), early_(block.early.entries()), late_(block.text.spans()),
        base_(base), tabs_(tabs), keep_empty_(one_piece && !tabs) {
    auto lookup = [&](const StyleType& st) -> Style {
      if (const Style* s = st.as_style()) return *s;
      return resolve ? resolve(st) : Style();
    };
    table_.reserve(block.early.styles().size());
    for (const StyleType& st : block.early.styles()) table_.push_back(lookup(st));
    late_styles_.reserve(late_.size());
    for (const Span& span : late_) late_styles_.push_back(lookup(span.style));
    if (tabs && !block.text.style().is_null_style()) own_style_ = lookup(block.text.style());
  }

  // Whether the block's spans come in the order of their starts.
  static bool in_order(const TextBlock& block) {
    std::size_t last = 0;
    const PieceVector<CompactSpans::Entry>& early = block.early.entries();
    for (std::size_t i = 0; i < early.size(); ++i) {
      if (early[i].start < last) return false;
      last = early[i].start;
    }
    for (const Span& span : block.text.spans()) {
      if (span.start < last) return false;
      last = span.start;
    }
    return true;
  }

  Line next(std::size_t start, std::size_t end) {
    walk_.reset();
    start = utf8::floor_boundary(plain_, start);
    end = utf8::floor_boundary(plain_, end);
    piece_start_ = start;
    if (start >= end) return {};
    // The spans that start before the piece ends, of which those still open
    // at its start or later are kept.
    for (; next_ < count(); ++next_) {
      const std::size_t a = moved(start_of(next_));
      if (a > end || (a == end && !keep_empty_)) break;
      const Open span{next_, a, moved(end_of(next_))};
      if (reaches(span, start)) open_.push_back(span);
    }
    // In the order of the spans, as `open_` keeps them.
    here_.clear();
    for (const Open& span : open_) {
      if (span.a < span.b ? span.a < end && span.b > start
                          : keep_empty_ && span.a == span.b && span.a >= start && span.a <= end) {
        here_.push_back(span);
      }
    }
    std::erase_if(open_, [&](const Open& span) { return !reaches(span, end); });

    std::vector<Span> spans;
    spans.reserve(here_.size() + (own_style_ ? 1 : 0));
    piece_styles_.clear();
    auto add = [&](std::size_t a, std::size_t b, const Style& style) {
      if (tabs_) {
        tabs_->each_stop(a, b, [&](std::size_t stop) {
          spans.push_back(Span{a - start, stop - start, StyleType()});
          piece_styles_.push_back(style);
          a = stop;
        });
      }
      spans.push_back(Span{a - start, b - start, StyleType()});
      piece_styles_.push_back(style);
    };
    if (own_style_) add(start, end, *own_style_);
    for (const Open& span : here_) {
      const std::size_t a = std::max(span.a, start), b = std::min(span.b, end);
      add(a, std::max(a, b), style_of(span.k));
    }
    piece_ = Text();
    piece_.set_plain(plain_.substr(start, end - start));
    piece_.set_spans(std::move(spans));
    walk_.emplace(piece_, piece_styles_, base_, keep_empty_);
    return walk_->next(0, end - start);
  }

  bool covered(std::size_t at) const { return walk_ && at >= piece_start_ && walk_->covered(at - piece_start_); }

 private:
  // A visited span, its offsets in the string drawn.
  struct Open {
    std::size_t k, a, b;
  };

  std::size_t count() const { return early_.size() + late_.size(); }
  std::size_t start_of(std::size_t k) const { return k < early_.size() ? early_[k].start : late_[k - early_.size()].start; }
  std::size_t end_of(std::size_t k) const { return k < early_.size() ? early_[k].end : late_[k - early_.size()].end; }
  std::size_t moved(std::size_t offset) const { return tabs_ ? tabs_->map(offset) : offset; }
  const Style& style_of(std::size_t k) const {
    return k < early_.size() ? table_[early_[k].style] : late_styles_[k - early_.size()];
  }
  // Whether a span may still add to a piece from `at` on: one that covers
  // characters there or after, or an empty one there when those are kept.
  bool reaches(const Open& span, std::size_t at) const {
    return span.a < span.b ? span.b > at : keep_empty_ && span.a == span.b && span.a >= at;
  }

  const std::string& plain_;
  const PieceVector<CompactSpans::Entry>& early_;
  const std::vector<Span>& late_;
  std::vector<Style> table_;        // the early spans' styles resolved
  std::vector<Style> late_styles_;  // the text's spans' styles resolved
  const Style& base_;
  const ExpandedTabs* tabs_;
  // Empty spans are drawn when the text is one piece and has no tabs.
  bool keep_empty_;
  // With tabs, the text's own style, resolved, when it has one.
  std::optional<Style> own_style_;
  std::size_t next_ = 0;      // spans visited
  std::vector<Open> open_;    // visited spans that may reach the next piece
  std::vector<Open> here_;    // those that overlap the piece
  Text piece_;
  std::vector<Style> piece_styles_;
  std::optional<wrap::SegmentWalk> walk_;
  std::size_t piece_start_ = 0;
};

// The spans a text may have for ascii_lines to draw it.
constexpr std::size_t ASCII_LINES_SPANS = 16;

// The lines of a text of one line of printable ASCII, folded and justified
// left or centred, drawn as the general layout draws them
// (wrap::for_each_laid_out_line with a wrap::SegmentWalk) but with no objects
// per line beyond the line itself: a character is a byte and a cell, so
// nothing is measured. Each piece is cut at every span boundary inside it,
// each segment styled with the base and the spans over it combined in their
// order; white space past the width is cut off, then the line padded to the
// width (the padding joins the segment beside it when that lies in no span
// and has the base style). False, drawing nothing, for any other text.
bool ascii_lines(const Text& text, const StyleResolver& resolve, const Style& console_base, std::size_t width,
                 Justify justify, Overflow overflow, bool no_wrap, const std::function<void(Line&&)>& on_line) {
  const std::string& plain = text.plain();
  if (width == 0 || no_wrap || overflow != Overflow::Fold || (justify != Justify::Left && justify != Justify::Center))
    return false;
  const std::vector<Span>& spans = text.spans();
  if (spans.size() > ASCII_LINES_SPANS || text_filter_active() || !utf8::printable_ascii(plain)) return false;
  // The spans' styles as wrap::resolve_styles resolves them: a style
  // value is used where it is, a name resolved once.
  auto lookup = [&](const StyleType& st) -> Style {
    if (const Style* s = st.as_style()) return *s;
    return resolve ? resolve(st) : Style();
  };
  std::array<const Style*, ASCII_LINES_SPANS> span_styles{};
  std::vector<Style> resolved;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    span_styles[k] = spans[k].style.as_style();
    if (span_styles[k] == nullptr) {
      // Room for all at once: the pointers taken stay valid.
      if (resolved.empty()) resolved.reserve(spans.size());
      resolved.push_back(lookup(spans[k].style));
      span_styles[k] = &resolved.back();
    }
  }
  const Style base = Style::combine(console_base, lookup(text.style()));

  // A character is a byte: each break is the offset where a piece starts.
  const std::vector<std::size_t> breaks = wrap::divide_line(plain, width, true);
  const bool one_piece = breaks.empty();

  // Span entries and exits in the walk's order.
  using Boundary = wrap::SegmentWalk::Event;
  std::array<Boundary, 2 * ASCII_LINES_SPANS> boundaries;
  std::size_t count = 0;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const Span& s = spans[k];
    if (s.start < s.end || (s.start == s.end && one_piece)) {
      boundaries[count++] = {s.start, false, k};
      boundaries[count++] = {s.end, true, k};
    }
  }
  std::sort(boundaries.begin(), boundaries.begin() + static_cast<std::ptrdiff_t>(count));
  std::array<bool, ASCII_LINES_SPANS> active{};
  // The covering spans in ascending order.
  std::array<std::size_t, ASCII_LINES_SPANS> covering{};
  std::size_t covering_count = 0;
  std::size_t next = 0;
  Style combined = base;
  bool stale = false;
  // Per segment of the line being made: whether a span covers it.
  std::vector<bool> covered;

  for (std::size_t p = 0; p <= breaks.size(); ++p) {
    const std::size_t start = p == 0 ? 0 : std::min(breaks[p - 1], plain.size());
    const std::size_t end = p == breaks.size() ? plain.size() : std::min(breaks[p], plain.size());
    Line line;
    covered.clear();
    if (start < end) {
      line.reserve(std::min<std::size_t>(count - next, 15) + 1);
      std::size_t pos = start;
      auto emit = [&](std::size_t to) {
        if (stale) {
          if (covering_count == 0) {
            combined = base;
          } else {
            Style over = *span_styles[covering[0]];
            for (std::size_t k = 1; k < covering_count; ++k) over = Style::combine(over, *span_styles[covering[k]]);
            combined = Style::combine(base, over);
          }
          stale = false;
        }
        covered.push_back(covering_count != 0);
        line.emplace_back(plain.substr(pos, to - pos), combined);
        pos = to;
      };
      while (next < count && boundaries[next].offset < end) {
        const Boundary& b = boundaries[next++];
        if (b.offset > pos) emit(b.offset);
        if (active[b.index] == b.leaving) {
          active[b.index] = !b.leaving;
          stale = true;
          std::size_t* at = std::lower_bound(covering.data(), covering.data() + covering_count, b.index);
          std::size_t* last = covering.data() + covering_count;
          if (b.leaving) {
            std::copy(at + 1, last, at);
            --covering_count;
          } else {
            std::copy_backward(at, last, last + 1);
            *at = b.index;
            ++covering_count;
          }
        }
      }
      if (pos < end) emit(end);
    }
    // Characters are bytes: the white space that overflows is cut first.
    std::size_t chars = end - start;
    auto crop = [&](std::size_t n) {
      while (n > 0 && !line.empty()) {
        std::string& last = line.back().text;
        if (last.size() <= n) {
          n -= last.size();
          chars -= last.size();
          line.pop_back();
          covered.pop_back();
          continue;
        }
        last.resize(last.size() - n);
        chars -= n;
        break;
      }
    };
    auto trailing_spaces = [&] {
      std::size_t n = 0;
      for (auto it = line.rbegin(); it != line.rend(); ++it) {
        const std::string& t = it->text;
        std::size_t k = t.size();
        while (k > 0 && t[k - 1] == ' ') --k;
        n += t.size() - k;
        if (k > 0) break;
      }
      return n;
    };
    if (chars > width) {
      if (const std::size_t trailing = trailing_spaces(); trailing != 0) crop(std::min(trailing, chars - width));
    }
    auto pad_segment = [&](Line& out, std::size_t n, bool merge) {
      if (merge && !out.empty() && out.back().style == base) {
        out.back().text.append(n, ' ');
      } else {
        out.emplace_back(std::string(n, ' '), base);
      }
    };
    if (justify == Justify::Left) {
      if (chars < width) pad_segment(line, width - chars, line.empty() || !covered.back());
    } else {
      crop(trailing_spaces());
      if (chars > width) {
        line = wrap::truncate_line(std::move(line), width, overflow);
        chars = 0;
        for (const Segment& s : line) chars += s.text.size();
        covered.resize(line.size());
      }
      const bool merge_before = !line.empty() && !covered.front();
      const bool merge_after = line.empty() || !covered.back();
      const std::size_t pad = chars < width ? width - chars : 0;
      Line out;
      out.reserve(line.size() + 2);
      if (pad / 2 > 0) out.emplace_back(std::string(pad / 2, ' '), base);
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (i == 0 && merge_before && !out.empty() && out.back().style == line[0].style) {
          out.back().text += line[0].text;
        } else {
          out.push_back(std::move(line[i]));
        }
      }
      const std::size_t now = chars + pad / 2;
      if (now < width) pad_segment(out, width - now, merge_after);
      line = std::move(out);
      chars = std::max(now, width);
    }
    if (chars > width) line = wrap::truncate_line(std::move(line), width, overflow);
    on_line(std::move(line));
  }
  return true;
}

// The lines of a text block handed to `on_line` as they are drawn.
void for_each_text_block_line(const TextBlock& block, const Console& console, const ConsoleOptions& options,
                              std::size_t width, const std::function<void(Line&&)>& on_line) {
  const Text& text = block.text;
  const Justify justify = text.justify().value_or(options.justify);
  const Overflow overflow = text.overflow().value_or(options.overflow.value_or(Overflow::Fold));
  const bool no_wrap = text.no_wrap().value_or(options.no_wrap.value_or(false));
  std::size_t tab = text.tab_size().value_or(console.tab_size());
  if (tab == 0) tab = 8;
  const StyleResolver resolve = text_render::resolver(console);
  // A text of many tabs is drawn as a paragraph of many spans is: expanded
  // whole, it would be copied with a span for every part between its tabs.
  const bool many_tabs = text.plain().size() >= COMPACT_SPANS_FROM &&
                         static_cast<std::size_t>(std::count(text.plain().begin(), text.plain().end(), '\t')) +
                                 text.spans().size() >=
                             COMPACT_SPANS_FROM;
  if (block.early.empty() && !many_tabs) {
    if (ascii_lines(text, resolve, console.base_style(), width, justify, overflow, no_wrap, on_line)) return;
    text.for_each_line_wrapped_tabs(resolve, console.base_style(), width, justify, overflow, no_wrap, tab, on_line);
    return;
  }
  // Text filters change the text before it is laid out, and spans out of
  // order are not met piece by piece: the text is then laid out whole.
  std::optional<ExpandedTabs> tabs;
  const bool compact = !text_filter_active() && ParagraphWalk::in_order(block) &&
                       (text.plain().find('\t') == std::string::npos ||
                        (tabs = ExpandedTabs::of(text.plain(), tab)).has_value());
  if (!compact) {
    Text whole = block.whole();
    // Expanded here, so the whole text is not copied again to expand them.
    if (whole.plain().find('\t') != std::string::npos) whole.expand_tabs(tab);
    whole.for_each_line_wrapped_tabs(resolve, console.base_style(), width, justify, overflow, no_wrap, tab, on_line);
    return;
  }
  const Style base = Style::combine(console.base_style(), [&] {
    if (const Style* s = text.style().as_style()) return *s;
    return resolve ? resolve(text.style()) : Style();
  }());
  const ExpandedTabs* expanded = tabs ? &*tabs : nullptr;
  wrap::for_each_laid_out_line(
      expanded ? expanded->plain() : text.plain(), base, width, justify, overflow, no_wrap,
      [&](bool one_piece) { return ParagraphWalk(block, resolve, base, one_piece, expanded); }, on_line);
}

Lines render_text_block(const TextBlock& block, const Console& console, const ConsoleOptions& options,
                        std::size_t width) {
  Lines lines;
  for_each_text_block_line(block, console, options, width,
                           [&lines](Line&& line) { lines.push_back(std::move(line)); });
  if (block.heading) {
    std::optional<RegionGuard> guard = protocol::enter_region(console, [&] {
      return RegionInfo(RegionRole::heading(block.level)).with_label(block.text.plain());
    });
    if (guard) {
      for (Line& line : lines) protocol::tag_region(line, guard->id());
    }
  }
  return lines;
}

// Lines wider than `width` cut to it: for what cannot wrap (tables, the lines
// fence renderers draw).
void crop_to(Lines& lines, std::size_t width) {
  for (Line& line : lines) {
    if (line_cell_length(line) > width) line = Segment::crop_line(line, width);
  }
}

// An output line of a list or quote: `prefix` (a marker, an indent or a bar;
// none when absent), then `inner` padded with spaces to `inner_width`, its
// segments and the padding laid over `style` when given (as
// Segment::apply_style does, but in place: nested containers restyle every
// line once per level).
// The line is made of `inner` itself, which is taken over.
Line framed(const std::optional<Segment>& prefix, Line& inner, std::size_t inner_width,
            const std::optional<Style>& style) {
  const std::size_t w = line_cell_length(inner);
  if (style) {
    for (Segment& s : inner) {
      if (!s.control && s.text != "\n") s.style = s.style ? Style::combine(*style, *s.style) : *style;
    }
  }
  if (prefix) inner.insert(inner.begin(), *prefix);
  if (w < inner_width) inner.emplace_back(std::string(inner_width - w, ' '), style);
  return std::move(inner);
}

// Lines are drawn and handed on one at a time, the empty lines an item or a
// quote begins with left out (an item of nothing but those draws nothing, not
// even its label). A compact item's paragraph is made again only while the
// item is drawn.
void render_list(const List& list, const Console& console, const ConsoleOptions& options,
                 std::size_t width, const std::optional<Style>& base, DrawCache& cache, const LineSink& out) {
  std::vector<Block> made;
  for (std::size_t index = 0; index < list.items.size(); ++index) {
    const std::optional<std::uint64_t> number = list.number(index);
    const std::string label = number ? std::to_string(*number) : std::string("\xE2\x80\xA2");
    const Style& marker_style = number ? styles().number : styles().bullet;
    const std::string marker = " " + label + " ";
    // The bullet's marker is measured once a document; a number's digits
    // take a cell each.
    if (!number && !cache.bullet_cells) cache.bullet_cells = cells::cell_len(marker);
    const std::size_t m = number ? marker.size() : *cache.bullet_cells;
    // Beside the content the marker needs a cell of it; narrower, the label
    // stands on lines of its own and the content follows at the full width.
    const bool beside = width > m;
    const std::size_t inner_width = beside ? width - m : width;
    std::optional<Segment> prefix;
    if (beside) prefix.emplace(marker, marker_style);
    bool started = false;
    // The item's lines, drawn by a sink that holds one pointer (and so
    // needs no room of its own).
    auto each_line = [&](Line& inner) {
      if (!started) {
        if (inner.empty()) return;
        started = true;
        if (!beside && width > 0) {
          // The label is digits or one bullet, a cell each: folded at the width.
          const std::size_t step = number ? width : label.size();
          for (std::size_t at = 0; at < label.size(); at += step) {
            Line line{Segment(label.substr(at, step), marker_style)};
            pad_line(line, width);
            out(line);
          }
        }
      }
      Line line = framed(prefix, inner, inner_width, base);
      out(line);
      if (beside) prefix->text.assign(m, ' ');
    };
    if (const DocumentBlocks* many = list.items.many(index))
      each_nested_line(*many, console, options, inner_width, base, cache,
                       [&each_line](Line& inner) { each_line(inner); });
    else
      each_nested_line(list.items.blocks(index, made), console, options, inner_width, base, cache,
                       [&each_line](Line& inner) { each_line(inner); });
  }
}

// The bar takes 2 cells and 2 more are kept free at the right while that leaves
// the content 1 cell; then the margin is given up, and below 3 cells the bar
// too: the content, in the quote style, keeps the whole width.
void render_quote(const Quote& quote, const Console& console, const ConsoleOptions& options,
                  std::size_t width, const std::optional<Style>& base, DrawCache& cache, const LineSink& out) {
  const Style quote_style = base ? Style::combine(*base, styles().magenta) : styles().magenta;
  const bool bar = width >= 3;
  const std::size_t inner_width = width >= 5 ? width - 4 : bar ? width - 2 : width;
  std::optional<Segment> prefix;
  if (bar) prefix.emplace("\xE2\x96\x8C ", quote_style);
  bool started = false;
  const LineSink each_line = [&](Line& inner) {
    if (!started && inner.empty()) return;
    started = true;
    Line line = framed(prefix, inner, inner_width, quote_style);
    out(line);
  };
  if (quote.many) each_nested_line(*quote.many, console, options, inner_width, quote_style, cache, each_line);
  else each_nested_line(quote.blocks, console, options, inner_width, quote_style, cache, each_line);
}

syntax::Syntax code_renderable(const Code& code) {
  syntax::Syntax syntax(code.code, code.language);
  syntax.word_wrap = true;
  syntax.padding = PaddingSizes{1, 1, 1, 1};
  if (code.theme) syntax.theme = *code.theme;
  if (code.highlighter) syntax.highlighter = code.highlighter;
  return syntax;
}

// The probe "x", "", "x ", " x" drawn at `width` (5 cells or more, so that
// every line has fill): a row of blanks, each line between two blanks with
// its text and fill, and a row of blanks.
PlainCodeStyles read_plain_code_styles(const Code& code, const Console& console, const ConsoleOptions& child,
                                       std::size_t width) {
  PlainCodeStyles found;
  found.highlighter = code.highlighter.get();
  found.theme = code.theme;
  found.width = width;
  Code probe;
  probe.language = code.language;
  probe.theme = code.theme;
  probe.highlighter = code.highlighter;
  probe.code = "x\n\nx \n x";
  const Lines lines = code_renderable(probe).render_lines(console, child);
  const std::size_t inner = width - 2;
  auto plain = [](const Segment& s, std::string_view text) { return !s.control && s.text == text; };
  if (lines.size() != 6 || lines[0].size() != 1 || lines[5].size() != 1) return found;
  const std::string row(width, ' ');
  if (!plain(lines[0][0], row) || !plain(lines[5][0], row)) return found;
  const Line& one = lines[1];
  const Line& empty = lines[2];
  const Line& spaced = lines[3];
  const Line& indented = lines[4];
  if (one.size() != 4 || empty.size() != 3 || spaced.size() != 4 || indented.size() != 4) return found;
  if (!plain(one[0], " ") || !plain(one[1], "x") || !plain(one[2], std::string(inner - 1, ' ')) ||
      !plain(one[3], " "))
    return found;
  if (!plain(empty[0], " ") || !plain(empty[1], std::string(inner, ' ')) || !plain(empty[2], " ")) return found;
  if (!plain(spaced[0], " ") || !plain(spaced[1], "x ") || !plain(spaced[2], std::string(inner - 2, ' ')) ||
      !plain(spaced[3], " "))
    return found;
  if (!plain(indented[0], " ") || !plain(indented[1], " x") || !plain(indented[2], std::string(inner - 2, ' ')) ||
      !plain(indented[3], " "))
    return found;
  const std::optional<Style>& blank = lines[0][0].style;
  for (const Line* line : {&lines[5], &one, &empty, &spaced, &indented}) {
    if (line->front().style != blank || line->back().style != blank) return found;
  }
  if (one[1].style != spaced[1].style || one[1].style != indented[1].style || one[2].style != empty[1].style ||
      one[2].style != spaced[2].style || one[2].style != indented[2].style)
    return found;
  found.blank = blank;
  found.text = one[1].style;
  found.fill = one[2].style;
  found.usable = true;
  return found;
}

// A code block with an unstyled highlighter whose lines are all printable
// ASCII that fits, laid out as the code renderable lays it out; false (and
// nothing drawn) for any other block.
// The styles a code block is drawn in as plain rows, or null when it is not.
const PlainCodeStyles* plain_code_styles(const Code& code, const Console& console, const ConsoleOptions& child,
                                         std::size_t width, DrawCache& cache) {
  if (width < 5 || child.height || !syntax::is_unstyled(code.highlighter.get())) return nullptr;
  const std::size_t inner = width - 2;
  const std::string_view source = code.code;
  for (std::size_t at = 0;;) {
    const std::size_t nl = source.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? source.size() : nl;
    if (end - at > inner || !utf8::printable_ascii(source.substr(at, end - at))) return nullptr;
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  const PlainCodeStyles* styles = nullptr;
  for (const PlainCodeStyles& s : cache.plain_code) {
    if (s.highlighter == code.highlighter.get() && s.theme == code.theme && s.width == width) styles = &s;
  }
  if (styles == nullptr) {
    cache.plain_code.push_back(read_plain_code_styles(code, console, child, width));
    styles = &cache.plain_code.back();
  }
  return styles->usable ? styles : nullptr;
}

// Receives the rows of a document's own plain code blocks as their text in
// styled runs, the rows draw_plain_code would draw.
class CodeRows {
 public:
  virtual void row(std::string_view text, std::span<const StyledRun> runs) = 0;

  // A row's text and runs, made again for every row of every block.
  std::string row_text;
  std::vector<StyledRun> row_runs;

 protected:
  ~CodeRows() = default;
};

// The rows of a plain code block (see plain_code_styles) handed to `rows`.
void write_plain_code(const Code& code, const PlainCodeStyles& styles, std::size_t width, CodeRows& rows) {
  const std::size_t inner = width - 2;
  const std::string_view source = code.code;
  auto style = [](const std::optional<Style>& s) { return s ? &*s : nullptr; };
  const Style* blank = style(styles.blank);
  std::string& text = rows.row_text;
  std::vector<StyledRun>& runs = rows.row_runs;
  text.assign(width, ' ');
  runs.assign(1, {width, blank});
  rows.row(text, runs);
  for (std::size_t at = 0;;) {
    const std::size_t nl = source.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? source.size() : nl;
    text.assign(1, ' ');
    text.append(source, at, end - at);
    text.append(inner - (end - at) + 1, ' ');
    runs.clear();
    runs.push_back({1, blank});
    if (end > at) runs.push_back({end - at, style(styles.text)});
    if (end - at < inner) runs.push_back({inner - (end - at), style(styles.fill)});
    runs.push_back({1, blank});
    rows.row(text, runs);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  text.assign(width, ' ');
  runs.assign(1, {width, blank});
  rows.row(text, runs);
}

// A code block with an unstyled highlighter whose lines are all printable
// ASCII that fits, laid out as the code renderable lays it out, each line
// handed to `out`; false (and nothing drawn) for any other block.
bool draw_plain_code(const Code& code, const Console& console, const ConsoleOptions& child, std::size_t width,
                     DrawCache& cache, const LineSink& out) {
  const PlainCodeStyles* styles = plain_code_styles(code, console, child, width, cache);
  if (styles == nullptr) return false;
  const std::size_t inner = width - 2;
  const std::string_view source = code.code;
  Line blanks{Segment(std::string(width, ' '), styles->blank)};
  out(blanks);
  for (std::size_t at = 0;;) {
    const std::size_t nl = source.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? source.size() : nl;
    Line line;
    line.reserve(5);  // and the newline the document adds
    line.emplace_back(std::string(1, ' '), styles->blank);
    if (end > at) line.emplace_back(std::string(source.substr(at, end - at)), styles->text);
    if (end - at < inner) line.emplace_back(std::string(inner - (end - at), ' '), styles->fill);
    line.emplace_back(std::string(1, ' '), styles->blank);
    out(line);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  blanks = Line{Segment(std::string(width, ' '), styles->blank)};
  out(blanks);
  return true;
}

// A code block's lines handed to `out` as they are drawn, none held past its
// own. With `rows`, a plain code block outside any region goes there as its
// rows (and true is returned) instead.
bool render_code(const Code& code, const Console& console, const ConsoleOptions& options,
                 std::size_t width, DrawCache& cache, const LineSink& out, CodeRows* rows = nullptr) {
  const ConsoleOptions child = options.update_width(width);
  std::optional<RegionGuard> guard = protocol::enter_region(console, [&] {
    return RegionInfo(RegionRole::code_block()).with_label(code.language);
  });
  std::optional<std::vector<Segment>> segments;
  if (!code.language.empty()) {
    for (const std::shared_ptr<const FenceRenderer>& renderer : code.fence_renderers) {
      if (!renderer) continue;
      segments = renderer->render_fence(code.language, code.code, console, child);
      if (segments) break;
    }
  }
  if (segments) {
    if (guard) protocol::tag_region(*segments, guard->id());
    Lines lines = Segment::split_lines(*segments);
    crop_to(lines, width);
    for (Line& line : lines) out(line);
    return false;
  }
  if (rows != nullptr && !guard) {
    if (const PlainCodeStyles* styles = plain_code_styles(code, console, child, width, cache)) {
      write_plain_code(code, *styles, width, *rows);
      return true;
    }
  }
  // Plain code rows are exactly `width` cells; the code renderable's are cut
  // to it.
  const LineSink tagged = [&](Line& line) {
    if (guard) protocol::tag_region(line, guard->id());
    out(line);
  };
  if (draw_plain_code(code, console, child, width, cache, tagged)) return false;
  code_renderable(code).for_each_line(console, child, [&](Line& line) {
    if (guard) protocol::tag_region(line, guard->id());
    if (line_cell_length(line) > width) line = Segment::crop_line(line, width);
    out(line);
  });
  return false;
}

// Segment::split_lines as a stream: each line goes to `emit` as it ends, and
// finish() hands over the last one; the lines are exactly split_lines of
// everything written.
template <typename Emit>
class LineSplitter final : public SegmentSink {
 public:
  explicit LineSplitter(Emit& emit) : emit_(emit) {}
  void write(std::span<Segment> segments) override {
    for (Segment& s : segments) {
      if (s.control) {
        if (!s.text.empty()) current_.push_back(std::move(s));
        continue;
      }
      if (s.text.empty()) {
        if (current_.empty() && any_) pending_ = true;
        continue;
      }
      if (s.text.find('\n') == std::string::npos) {
        current_.push_back(std::move(s));
        continue;
      }
      std::size_t at = 0;
      while (true) {
        const std::size_t nl = s.text.find('\n', at);
        const std::size_t end = nl == std::string::npos ? s.text.size() : nl;
        if (end > at) current_.emplace_back(s.text.substr(at, end - at), s.style);
        if (nl == std::string::npos) break;
        end_line();
        at = nl + 1;
      }
      pending_ = false;
    }
  }
  void finish() {
    if (!current_.empty() || pending_) end_line();
  }

 private:
  void end_line() {
    any_ = true;
    emit_(current_);
    current_.clear();
  }
  Emit& emit_;
  Line current_;
  bool any_ = false;
  bool pending_ = false;
};

// The lines of a table block, each cut at `width` when wider (a table too
// narrow for a border and a cell per column), handed to `emit` as drawn.
template <typename Emit>
void stream_table(const Table& block, const Console& console, const ConsoleOptions& options, std::size_t width,
                  Emit&& emit) {
  vorn::Table table;
  table.box = vorn::box::SIMPLE;
  table.pad_edge = false;
  table.collapse_padding = true;
  table.style = styles().table;
  for (std::size_t i = 0; i < block.header.size(); ++i) {
    Column column;
    column.header = Cell(block.header[i]);
    column.justify = i < block.alignments.size() ? block.alignments[i] : Justify::Left;
    column.header_text_style = styles().table_header;
    // A word too long for its column folds onto the cell's next lines:
    // nothing of a URL or a long name is lost.
    column.overflow = Overflow::Fold;
    table.columns.push_back(std::move(column));
  }
  // Rows as the table reads them: the block's shared cells are not copied
  // into rows of the table's own.
  class BlockRows final : public TableRowSource {
   public:
    explicit BlockRows(const Table& block) : block_(block) {}
    std::size_t size() const override { return block_.rows.rows(); }
    Row row(std::size_t index) const override {
      Row row;
      const std::size_t n = block_.rows.columns(index);
      row.cells.reserve(n);
      for (std::size_t c = 0; c < n; ++c) row.cells.emplace_back(block_.rows.cell(index, c));
      return row;
    }

   private:
    const Table& block_;
  };
  // A row with more cells than the header adds columns, as push_row does.
  const std::size_t widest = std::max(table.columns.size(), block.rows.widest());
  while (table.columns.size() < widest) {
    Column column;
    column.highlight = table.highlight;
    column.overflow = Overflow::Fold;
    table.columns.push_back(std::move(column));
  }
  table.row_source = std::make_shared<const BlockRows>(block);
  auto cropped = [&](Line& line) {
    if (line_cell_length(line) > width) line = Segment::crop_line(line, width);
    emit(line);
  };
  LineSplitter<decltype(cropped)> lines(cropped);
  table.vorn_render_stream(console, options.update_width(width), lines);
  lines.finish();
}


bool blank_before(const Block& block, const Block* previous) {
  const bool after_rule_or_image = previous && (previous->is<Rule>() || previous->is<Image>());
  const bool after_image = previous && previous->is<Image>();
  if (block.is<List>() || block.is<Table>()) return !after_image;
  if (const Quote* q = block.get<Quote>()) return q->after_block && !after_image;
  if (const Image* im = block.get<Image>()) return im->after_block && !after_image;
  return previous != nullptr && !after_rule_or_image;
}

// Inside a block quote or a list item: paragraphs, headings, code and quotes
// that follow one another are parted by a blank line as at the top level;
// lists, tables and images keep to the lines next to them.
bool blank_before_nested(const Block& block, const Block* previous) {
  auto apart = [](const Block& b) { return !b.is<List>() && !b.is<Table>() && !b.is<Image>() && !b.is<Rule>(); };
  return previous != nullptr && apart(block) && apart(*previous) && blank_before(block, previous);
}

}  // namespace

// ---- compact spans ----

namespace {

// The index of `style` in `styles`, added at the end when it is not found.
// A paragraph's or a table's styles are few and repeat: a short search finds
// them. The last ones are searched once the list is long, so each span costs
// the same.
std::uint32_t style_index_in(std::vector<StyleType>& styles, const StyleType& style) {
  const std::size_t n = styles.size();
  const std::size_t from = n <= 32 ? 0 : n - 16;
  for (std::size_t i = n; i-- > from;) {
    if (styles[i] == style) return static_cast<std::uint32_t>(i);
  }
  styles.push_back(style);
  return static_cast<std::uint32_t>(n);
}

}  // namespace

void CompactSpans::add(const Span& span) {
  entries_.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end),
                      style_index_in(styles_, span.style)});
}

void CompactSpans::shrink_to_fit() {
  entries_.shrink_to_fit();
  styles_.shrink_to_fit();
}

Text TextBlock::whole() const {
  if (early.empty()) return text;
  std::vector<Span> spans;
  spans.reserve(early.size() + text.spans().size());
  for (std::size_t i = 0; i < early.size(); ++i) {
    const CompactSpans::Entry& e = early.entries()[i];
    spans.push_back(Span{e.start, e.end, early.styles()[e.style]});
  }
  spans.insert(spans.end(), text.spans().begin(), text.spans().end());
  Text out = text;
  out.set_spans(std::move(spans));
  return out;
}

namespace {

// Whether a text's spans come back as they are when set on its plain string
// again: each within it, not inverted, and on character boundaries.
bool spans_kept_by_set_spans(const Text& text) {
  const std::string& plain = text.plain();
  auto boundary = [&](std::size_t at) {
    return at == plain.size() || (at < plain.size() && (static_cast<unsigned char>(plain[at]) & 0xC0) != 0x80);
  };
  for (const Span& span : text.spans()) {
    if (!(span.start <= span.end && span.end <= plain.size() && boundary(span.start) && boundary(span.end)))
      return false;
  }
  return true;
}

// The base style of a text without one.
const StyleType& no_style() {
  static const StyleType none;
  return none;
}

}  // namespace

// ---- table cells ----

void TableCells::push(const Text& cell) {
  const std::string& plain = cell.plain();
  const bool compact = cell.style() == StyleType() && !cell.tab_size() && !cell.no_wrap() && !cell.overflow() &&
                       !cell.justify() && plain.size() <= UINT32_MAX && spans_kept_by_set_spans(cell);
  const std::size_t index = cells_.size();
  if (!compact) {
    whole_.emplace_back(index, std::make_shared<const Text>(cell));
  } else {
    plain_ += plain;
    for (const Span& span : cell.spans()) {
      spans_.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end),
                        style_index_in(styles_, span.style)});
    }
  }
  cells_.push_back({plain_.size(), spans_.size()});
}

void TableCells::end_row() {
  row_starts_.push_back(row_start_);
  widest_ = std::max(widest_, cells_.size() - row_start_);
  row_start_ = cells_.size();
}

void TableCells::truncate(std::size_t rows) {
  if (rows >= row_starts_.size()) return;
  const std::size_t cells = row_starts_[rows];
  row_starts_.resize(rows);
  row_start_ = cells;
  cells_.resize(cells);
  const CellEnd end = cells > 0 ? cells_.back() : CellEnd{};
  plain_.resize(end.plain);
  spans_.resize(end.spans);
  while (!whole_.empty() && whole_.back().first >= cells) whole_.pop_back();
}

void TableCells::shrink_to_fit() {
  plain_.shrink_to_fit();
  spans_.shrink_to_fit();
  styles_.shrink_to_fit();
  cells_.shrink_to_fit();
  row_starts_.shrink_to_fit();
  whole_.shrink_to_fit();
}

std::size_t TableCells::columns(std::size_t row) const {
  const std::size_t end = row + 1 < row_starts_.size() ? row_starts_[row + 1] : row_start_;
  return end - row_starts_[row];
}

Text TableCells::cell(std::size_t row, std::size_t column) const {
  const std::size_t index = row_starts_[row] + column;
  if (!whole_.empty()) {
    auto it = std::lower_bound(whole_.begin(), whole_.end(), index,
                               [](const auto& entry, std::size_t i) { return entry.first < i; });
    if (it != whole_.end() && it->first == index) return *it->second;
  }
  const CellEnd before = index > 0 ? cells_[index - 1] : CellEnd{};
  const CellEnd& end = cells_[index];
  Text text;
  text.set_plain(plain_.substr(before.plain, end.plain - before.plain));
  if (end.spans > before.spans) {
    std::vector<Span> spans;
    spans.reserve(end.spans - before.spans);
    for (std::size_t i = before.spans; i < end.spans; ++i) {
      const CompactSpan& s = spans_[i];
      spans.push_back(Span{s.start, s.end, styles_[s.style]});
    }
    text.set_spans(std::move(spans));
  }
  return text;
}

// ---- list items ----

bool ListItems::compact(const TextBlock* t) const {
  if (t == nullptr || !t->early.empty() || t->level > 6) return false;
  const Text& text = t->text;
  if (text.style() != no_style() || text.tab_size() || text.no_wrap() || text.overflow()) return false;
  if (!t->heading && justify_set_ && text.justify() != justify_) return false;
  return text.plain().size() <= CompactSpans::LIMIT - plain_.size() &&
         text.spans().size() <= CompactSpans::LIMIT - spans_.size() && spans_kept_by_set_spans(text);
}

void ListItems::add(const Text& text) {
  plain_ += text.plain();
  for (const Span& span : text.spans()) {
    spans_.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end),
                      style_index_in(styles_, span.style)});
  }
}

void ListItems::push(std::vector<Block>&& blocks) {
  const auto index = static_cast<std::uint32_t>(ends_.size());
  const TextBlock* t = blocks.empty() ? nullptr : blocks.front().get<TextBlock>();
  // A paragraph and a list of compact paragraphs of the same justification.
  const List* sub = nullptr;
  if (blocks.size() == 2 && t != nullptr && !t->heading && compact(t)) {
    sub = blocks[1].get<List>();
    const std::optional<Justify> justify = justify_set_ ? justify_ : t->text.justify();
    if (sub != nullptr && (sub->items.empty() || !sub->items.whole_.empty() || !sub->items.many_.empty() ||
                           sub->items.nested_ ||
                           sub->items.justify_ != justify ||
                           sub->items.plain_.size() > CompactSpans::LIMIT - plain_.size() - t->text.plain().size() ||
                           sub->items.spans_.size() >
                               CompactSpans::LIMIT - spans_.size() - t->text.spans().size()))
      sub = nullptr;
    if (sub == nullptr) t = nullptr;
  } else if (blocks.size() != 1 || !compact(t)) {
    t = nullptr;
  }
  if (t == nullptr) {
    // Kept as nodes, else whole.
    const std::size_t plain = plain_.size(), spans = spans_.size();
    const bool had_nested = nested_ != nullptr;
    Nested& more = nested();
    const std::size_t nodes = more.nodes.size();
    const bool code_set = more.code_set;
    const std::size_t tables = more.tables.size(), table_rows = more.table_rows.rows(),
                      table_aligns = more.table_aligns.size();
    if (blocks.size() < CompactSpans::LIMIT && add_blocks(blocks)) {
      more.trees.push_back({index, static_cast<std::uint32_t>(nodes), static_cast<std::uint32_t>(blocks.size())});
    } else {
      plain_.resize(plain);
      spans_.resize(spans);
      more.nodes.resize(nodes);
      more.code_set = code_set;
      more.tables.resize(tables);
      more.table_rows.truncate(table_rows);
      more.table_aligns.resize(table_aligns);
      if (!had_nested) nested_.reset();
      whole_.emplace_back(index, std::move(blocks));
    }
  } else {
    if (t->heading) {
      nested().heads.push_back({index, t->level, t->text.justify()});
    } else {
      justify_ = t->text.justify();
      justify_set_ = true;
    }
    add(t->text);
    if (sub != nullptr) {
      const ListItems& items = sub->items;
      Nested& more = nested();
      const ItemEnd paragraph{static_cast<std::uint32_t>(plain_.size()), static_cast<std::uint32_t>(spans_.size())};
      ItemEnd before{};
      for (std::size_t k = 0; k < items.ends_.size(); ++k) {
        const ItemEnd& end = items.ends_[k];
        plain_.append(items.plain_, before.plain, end.plain - before.plain);
        for (std::size_t i = before.spans; i < end.spans; ++i) {
          const CompactSpans::Entry& s = items.spans_[i];
          spans_.push_back({s.start, s.end, style_index_in(styles_, items.styles_[s.style])});
        }
        more.sub_ends.push_back({static_cast<std::uint32_t>(plain_.size()), static_cast<std::uint32_t>(spans_.size())});
        before = end;
      }
      more.subs.push_back({index, paragraph, static_cast<std::uint32_t>(more.sub_ends.size()), sub->start});
    }
  }
  ends_.push_back({static_cast<std::uint32_t>(plain_.size()), static_cast<std::uint32_t>(spans_.size())});
}

void ListItems::push(std::shared_ptr<const DocumentBlocks> blocks) {
  many_.emplace_back(ends_.size(), std::move(blocks));
  ends_.push_back({static_cast<std::uint32_t>(plain_.size()), static_cast<std::uint32_t>(spans_.size())});
}

const DocumentBlocks* ListItems::many(std::size_t index) const {
  if (many_.empty()) return nullptr;
  auto it = std::lower_bound(many_.begin(), many_.end(), index,
                             [](const auto& entry, std::size_t i) { return entry.first < i; });
  return it != many_.end() && it->first == index ? it->second.get() : nullptr;
}

ListItems::Nested& ListItems::nested() {
  if (!nested_) nested_ = std::make_shared<Nested>();
  else if (nested_.use_count() > 1) nested_ = std::make_shared<Nested>(*nested_);
  return *nested_;
}

void ListItems::shrink_to_fit() {
  plain_.shrink_to_fit();
  spans_.shrink_to_fit();
  styles_.shrink_to_fit();
  ends_.shrink_to_fit();
  if (nested_) {
    Nested& more = nested();
    more.heads.shrink_to_fit();
    more.subs.shrink_to_fit();
    more.sub_ends.shrink_to_fit();
    more.trees.shrink_to_fit();
    more.nodes.shrink_to_fit();
    more.table_rows.shrink_to_fit();
    more.table_aligns.shrink_to_fit();
    more.tables.shrink_to_fit();
  }
  whole_.shrink_to_fit();
  many_.shrink_to_fit();
}

void ListItems::make_text(Text& text, ItemEnd before, ItemEnd end) const {
  if (text.style() != no_style()) text.set_base_style(no_style());
  text.set_tab_size(std::nullopt);
  text.set_no_wrap(std::nullopt);
  text.set_overflow(std::nullopt);
  text.set_justify(justify_);
  if (!text.spans().empty()) text.set_spans({});
  text.set_plain(plain_.substr(before.plain, end.plain - before.plain));
  if (end.spans > before.spans) {
    std::vector<Span> spans;
    spans.reserve(end.spans - before.spans);
    for (std::size_t i = before.spans; i < end.spans; ++i) {
      const CompactSpans::Entry& s = spans_[i];
      spans.push_back(Span{s.start, s.end, styles_[s.style]});
    }
    text.set_spans(std::move(spans));
  }
}

const std::vector<Block>& ListItems::blocks(std::size_t index, std::vector<Block>& made) const {
  if (const DocumentBlocks* kept = many(index)) {
    made.clear();
    made.reserve(kept->size());
    for (std::size_t i = 0; i < kept->size(); ++i) made.push_back(kept->at(i));
    return made;
  }
  if (!whole_.empty()) {
    auto it = std::lower_bound(whole_.begin(), whole_.end(), index,
                               [](const auto& entry, std::size_t i) { return entry.first < i; });
    if (it != whole_.end() && it->first == index) return it->second;
  }
  const ItemEnd before = index > 0 ? ends_[index - 1] : ItemEnd{};
  if (const Tree* it = tree(index)) {
    {
      made.clear();
      std::size_t node = it->node;
      ItemEnd at = before;
      make_blocks(node, it->blocks, at, made);
      return made;
    }
  }
  if (nested_ && !nested_->subs.empty()) {
    const std::vector<Sub>& subs = nested_->subs;
    auto it = std::lower_bound(subs.begin(), subs.end(), index,
                               [](const Sub& entry, std::size_t i) { return entry.index < i; });
    if (it != subs.end() && it->index == index) {
      // The paragraph and list made for the item before are made again in place.
      if (made.size() != 2 || made[0].get<TextBlock>() == nullptr || made[1].get<List>() == nullptr) {
        made.clear();
        made.push_back(Block{TextBlock{}});
        made.push_back(Block{List{}});
      }
      TextBlock& paragraph = std::get<TextBlock>(made[0].value);
      paragraph.heading = false;
      paragraph.level = 1;
      if (!paragraph.early.empty()) paragraph.early = CompactSpans();
      make_text(paragraph.text, before, it->paragraph);
      List& list = std::get<List>(made[1].value);
      list.start = it->start;
      ListItems& items = list.items;
      items.plain_.clear();
      items.spans_.clear();
      items.styles_.clear();
      items.ends_.clear();
      items.nested_.reset();
      items.whole_.clear();
      items.many_.clear();
      items.justify_ = justify_;
      items.justify_set_ = true;
      std::size_t from = it == subs.begin() ? 0 : std::prev(it)->sub_end;
      for (ItemEnd sub_before = it->paragraph; from < it->sub_end; ++from) {
        const ItemEnd& end = nested_->sub_ends[from];
        items.plain_.append(plain_, sub_before.plain, end.plain - sub_before.plain);
        for (std::size_t i = sub_before.spans; i < end.spans; ++i) {
          const CompactSpans::Entry& s = spans_[i];
          items.spans_.push_back({s.start, s.end, style_index_in(items.styles_, styles_[s.style])});
        }
        items.ends_.push_back(
            {static_cast<std::uint32_t>(items.plain_.size()), static_cast<std::uint32_t>(items.spans_.size())});
        sub_before = end;
      }
      return made;
    }
  }
  // The paragraph made for the item before is made again in place.
  TextBlock* block = made.size() == 1 ? std::get_if<TextBlock>(&made.front().value) : nullptr;
  if (block == nullptr) {
    made.clear();
    block = &std::get<TextBlock>(made.emplace_back(Block{TextBlock{}}).value);
  }
  block->heading = false;
  block->level = 1;
  if (!block->early.empty()) block->early = CompactSpans();
  make_text(block->text, before, ends_[index]);
  if (nested_ && !nested_->heads.empty()) {
    const std::vector<Head>& heads = nested_->heads;
    auto it = std::lower_bound(heads.begin(), heads.end(), index,
                               [](const Head& entry, std::size_t i) { return entry.index < i; });
    if (it != heads.end() && it->index == index) {
      block->heading = true;
      block->level = it->level;
      block->text.set_justify(it->justify);
    }
  }
  return made;
}

const ListItems::Tree* ListItems::tree(std::size_t index) const {
  if (!nested_ || nested_->trees.empty()) return nullptr;
  const PieceVector<Tree>& trees = nested_->trees;
  std::size_t low = 0, high = trees.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (trees[mid].index < index) low = mid + 1;
    else high = mid;
  }
  return low < trees.size() && trees[low].index == index ? &trees[low] : nullptr;
}

bool ListItems::add_blocks(const std::vector<Block>& blocks) {
  Nested& more = *nested_;
  for (const Block& block : blocks) {
    if (more.nodes.size() >= CompactSpans::LIMIT) return false;
    Node node;
    if (const TextBlock* t = block.get<TextBlock>()) {
      const Text& text = t->text;
      if (!t->early.empty() || text.tab_size() || text.no_wrap() || text.overflow() ||
          text.plain().size() > CompactSpans::LIMIT - plain_.size() ||
          text.spans().size() > CompactSpans::LIMIT - spans_.size() || !spans_kept_by_set_spans(text))
        return false;
      node.kind = t->heading ? Node::Heading : Node::Paragraph;
      node.level = t->level;
      node.justify = text.justify() ? static_cast<std::uint8_t>(1 + static_cast<int>(*text.justify())) : 0;
      node.a = static_cast<std::uint32_t>(text.plain().size());
      node.b = static_cast<std::uint32_t>(text.spans().size());
      node.c = style_index_in(styles_, text.style());
      add(text);
      more.nodes.push_back(node);
    } else if (const List* list = block.get<List>()) {
      const ListItems& items = list->items;
      if (items.size() >= CompactSpans::LIMIT) return false;
      node.kind = Node::List;
      node.a = static_cast<std::uint32_t>(items.size());
      if (list->start) {
        node.flags = 1;
        node.b = static_cast<std::uint32_t>(*list->start & 0xFFFFFFFFu);
        node.c = static_cast<std::uint32_t>(*list->start >> 32);
      }
      more.nodes.push_back(node);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!add_item_of(items, i)) return false;
      }
    } else if (const Quote* quote = block.get<Quote>()) {
      if (quote->many || quote->blocks.size() >= CompactSpans::LIMIT) return false;
      node.kind = Node::Quote;
      node.a = static_cast<std::uint32_t>(quote->blocks.size());
      node.flags = quote->after_block ? 1 : 0;
      more.nodes.push_back(node);
      if (!add_blocks(quote->blocks)) return false;
    } else if (const Code* code = block.get<Code>()) {
      if (code->language.size() > CompactSpans::LIMIT - plain_.size() ||
          code->code.size() > CompactSpans::LIMIT - plain_.size() - code->language.size())
        return false;
      if (!more.code_set) {
        more.code_set = true;
        more.code_theme = code->theme;
        more.fence_renderers = code->fence_renderers;
        more.highlighter = code->highlighter;
      } else if (more.code_theme != code->theme || more.fence_renderers != code->fence_renderers ||
                 more.highlighter != code->highlighter) {
        return false;
      }
      node.kind = Node::Code;
      node.a = static_cast<std::uint32_t>(code->language.size());
      node.b = static_cast<std::uint32_t>(code->code.size());
      plain_ += code->language;
      plain_ += code->code;
      more.nodes.push_back(node);
    } else if (block.is<Rule>() || block.is<Html>()) {
      node.kind = block.is<Rule>() ? Node::Rule : Node::Html;
      more.nodes.push_back(node);
    } else if (const Table* table = block.get<Table>()) {
      node.kind = Node::Table;
      node.a = static_cast<std::uint32_t>(more.tables.size());
      if (!add_table(*table)) return false;
      more.nodes.push_back(node);
    } else {
      return false;
    }
  }
  return true;
}

// The most body rows of a table kept beside an item's nodes: a longer table
// keeps its item whole, as it came, for its cells copied would be held twice
// while the item is pushed and again while it is drawn.
constexpr std::size_t NODE_TABLE_ROWS = 64;

bool ListItems::add_table(const Table& table) {
  Nested& more = *nested_;
  if (table.rows.rows() > NODE_TABLE_ROWS || more.tables.size() >= CompactSpans::LIMIT ||
      table.rows.rows() >= CompactSpans::LIMIT - more.table_rows.rows() ||
      table.alignments.size() > CompactSpans::LIMIT - more.table_aligns.size())
    return false;
  for (const SharedText& cell : table.header)
    if (cell == nullptr) return false;
  more.tables.push_back(
      {static_cast<std::uint32_t>(more.table_rows.rows()), static_cast<std::uint32_t>(more.table_aligns.size())});
  more.table_aligns.insert(more.table_aligns.end(), table.alignments.begin(), table.alignments.end());
  for (const SharedText& cell : table.header) more.table_rows.push(*cell);
  more.table_rows.end_row();
  for (std::size_t r = 0; r < table.rows.rows(); ++r) {
    for (std::size_t c = 0; c < table.rows.columns(r); ++c) more.table_rows.push(table.rows.cell(r, c));
    more.table_rows.end_row();
  }
  return true;
}

Table ListItems::make_table(std::size_t index) const {
  const Nested& more = *nested_;
  const Nested::TableAt at = more.tables[index];
  const std::size_t end_row = index + 1 < more.tables.size() ? more.tables[index + 1].row : more.table_rows.rows();
  const std::size_t end_align =
      index + 1 < more.tables.size() ? more.tables[index + 1].align : more.table_aligns.size();
  Table table;
  table.alignments.assign(more.table_aligns.begin() + static_cast<std::ptrdiff_t>(at.align),
                          more.table_aligns.begin() + static_cast<std::ptrdiff_t>(end_align));
  for (std::size_t c = 0; c < more.table_rows.columns(at.row); ++c)
    table.header.push_back(std::make_shared<const Text>(more.table_rows.cell(at.row, c)));
  for (std::size_t r = at.row + 1; r < end_row; ++r) {
    for (std::size_t c = 0; c < more.table_rows.columns(r); ++c) table.rows.push(more.table_rows.cell(r, c));
    table.rows.end_row();
  }
  table.rows.shrink_to_fit();
  return table;
}

bool ListItems::same_code_settings(const ListItems& from) {
  if (!from.nested_ || !from.nested_->code_set) return true;
  const Nested& theirs = *from.nested_;
  Nested& more = *nested_;
  if (!more.code_set) {
    more.code_set = true;
    more.code_theme = theirs.code_theme;
    more.fence_renderers = theirs.fence_renderers;
    more.highlighter = theirs.highlighter;
    return true;
  }
  return more.code_theme == theirs.code_theme && more.fence_renderers == theirs.fence_renderers &&
         more.highlighter == theirs.highlighter;
}

bool ListItems::add_item_of(const ListItems& from, std::size_t index) {
  Nested& more = *nested_;
  if (more.nodes.size() >= CompactSpans::LIMIT) return false;
  Node item;
  item.kind = Node::Item;
  if (const Tree* it = from.tree(index)) {
    {
      // Its nodes and texts copied as they are kept.
      if (!same_code_settings(from)) return false;
      item.a = it->blocks;
      more.nodes.push_back(item);
      ItemEnd at = index > 0 ? from.ends_[index - 1] : ItemEnd{};
      std::size_t node = it->node;
      return copy_nodes(from, node, it->blocks, at);
    }
  }
  // An item of many blocks stays as it came: the list is kept whole.
  if (from.many(index) != nullptr) return false;
  std::vector<Block> made;
  const std::vector<Block>& blocks = from.blocks(index, made);
  item.a = static_cast<std::uint32_t>(std::min<std::size_t>(blocks.size(), CompactSpans::LIMIT));
  more.nodes.push_back(item);
  return blocks.size() < CompactSpans::LIMIT && add_blocks(blocks);
}

bool ListItems::copy_nodes(const ListItems& from, std::size_t& node, std::size_t blocks, ItemEnd& at) {
  Nested& more = *nested_;
  const PieceVector<Node>& nodes = from.nested_->nodes;
  for (std::size_t pending = blocks; pending > 0; --pending) {
    if (more.nodes.size() >= CompactSpans::LIMIT) return false;
    Node x = nodes[node++];
    switch (x.kind) {
      case Node::List:
      case Node::Quote:
      case Node::Item:
        pending += x.a;
        break;
      case Node::Paragraph:
      case Node::Heading:
        if (x.a > CompactSpans::LIMIT - plain_.size() || x.b > CompactSpans::LIMIT - spans_.size()) return false;
        plain_.append(from.plain_, at.plain, x.a);
        for (std::size_t i = at.spans; i < at.spans + x.b; ++i) {
          const CompactSpans::Entry& s = from.spans_[i];
          spans_.push_back({s.start, s.end, style_index_in(styles_, from.styles_[s.style])});
        }
        x.c = style_index_in(styles_, from.styles_[x.c]);
        at.plain += x.a;
        at.spans += x.b;
        break;
      case Node::Code:
        if (std::size_t{x.a} + x.b > CompactSpans::LIMIT - plain_.size()) return false;
        plain_.append(from.plain_, at.plain, std::size_t{x.a} + x.b);
        at.plain += x.a + x.b;
        break;
      case Node::Table: {
        const std::uint32_t index = static_cast<std::uint32_t>(more.tables.size());
        if (!add_table(from.make_table(x.a))) return false;
        x.a = index;
        break;
      }
      default:
        break;
    }
    more.nodes.push_back(x);
  }
  return true;
}

void ListItems::make_blocks(std::size_t& node, std::size_t count, ItemEnd& at, std::vector<Block>& out) const {
  const Nested& more = *nested_;
  for (std::size_t k = 0; k < count; ++k) {
    const Node& x = more.nodes[node++];
    switch (x.kind) {
      case Node::Paragraph:
      case Node::Heading: {
        TextBlock block;
        block.heading = x.kind == Node::Heading;
        block.level = x.level;
        Text& text = block.text;
        text.set_plain(plain_.substr(at.plain, x.a));
        if (x.b > 0) {
          std::vector<Span> spans;
          spans.reserve(x.b);
          for (std::size_t i = at.spans; i < at.spans + x.b; ++i) {
            const CompactSpans::Entry& s = spans_[i];
            spans.push_back(Span{s.start, s.end, styles_[s.style]});
          }
          text.set_spans(std::move(spans));
        }
        if (styles_[x.c] != no_style()) text.set_base_style(styles_[x.c]);
        if (x.justify != 0) text.set_justify(static_cast<Justify>(x.justify - 1));
        at.plain += x.a;
        at.spans += x.b;
        out.push_back(Block{std::move(block)});
        break;
      }
      case Node::Quote: {
        Quote quote;
        quote.after_block = x.flags != 0;
        make_blocks(node, x.a, at, quote.blocks);
        out.push_back(Block{std::move(quote)});
        break;
      }
      case Node::List: {
        // Its items made again as items kept as nodes.
        List list;
        if (x.flags != 0) list.start = (std::uint64_t{x.c} << 32) | x.b;
        ListItems& items = list.items;
        Nested& inner = items.nested();
        inner.code_set = more.code_set;
        inner.code_theme = more.code_theme;
        inner.fence_renderers = more.fence_renderers;
        inner.highlighter = more.highlighter;
        for (std::uint32_t i = 0; i < x.a; ++i) {
          const std::uint32_t blocks = more.nodes[node++].a;
          inner.trees.push_back({i, static_cast<std::uint32_t>(inner.nodes.size()), blocks});
          items.copy_nodes(*this, node, blocks, at);
          items.ends_.push_back(
              {static_cast<std::uint32_t>(items.plain_.size()), static_cast<std::uint32_t>(items.spans_.size())});
        }
        out.push_back(Block{std::move(list)});
        break;
      }
      case Node::Code: {
        Code code;
        code.theme = more.code_theme;
        code.language = plain_.substr(at.plain, x.a);
        code.code = plain_.substr(at.plain + x.a, x.b);
        code.fence_renderers = more.fence_renderers;
        code.highlighter = more.highlighter;
        at.plain += x.a + x.b;
        out.push_back(Block{std::move(code)});
        break;
      }
      case Node::Rule:
        out.push_back(Block{Rule{}});
        break;
      case Node::Html:
        out.push_back(Block{Html{}});
        break;
      case Node::Table:
        out.push_back(Block{make_table(x.a)});
        break;
      default:
        break;
    }
  }
}

// ---- document blocks ----

namespace {

// A heading's justification as a number below 6, and back.
std::uint8_t justify_code(std::optional<Justify> justify) {
  return justify ? static_cast<std::uint8_t>(1 + static_cast<int>(*justify)) : 0;
}
std::optional<Justify> justify_of_code(std::uint8_t code) {
  if (code == 0) return std::nullopt;
  return static_cast<Justify>(code - 1);
}

}  // namespace

void DocumentBlocks::push(Block&& block) {
  if (kinds_.size() % MARK == 0) marks_.push_back({texts_.size(), whole_.size(), tables_.size()});
  std::uint8_t kind = WHOLE;
  Text* text = nullptr;
  if (TextBlock* t = std::get_if<TextBlock>(&block.value)) {
    kind = TEXT;
    if (t->heading && t->level >= 1 && t->level <= 6 && t->early.empty()) {
      kind = static_cast<std::uint8_t>(HEADING + (t->level - 1) * 6 + justify_code(t->text.justify()));
      text = &t->text;
      t->heading = false;
      t->level = 1;
    }
  } else if (Image* image = std::get_if<Image>(&block.value)) {
    if (!image->text.justify()) {
      kind = image->after_block ? IMAGE_AFTER_BLOCK : IMAGE;
      text = &image->text;
    }
  } else if (block.is<Rule>()) {
    kind = RULE;
  } else if (block.is<Html>()) {
    kind = HTML;
  } else if (nested_ && (block.is<List>() || block.is<Code>() || block.is<Quote>())) {
    kind = TEXT;
  } else if (const Table* table = block.get<Table>(); nested_ && table != nullptr) {
    kind = TABLE;
    for (const SharedText& cell : table->header)
      if (cell == nullptr) kind = WHOLE;
  }
  kinds_.push_back(kind);
  if (kind == RULE || kind == HTML) return;
  if (kind == TABLE) {
    const Table& table = *block.get<Table>();
    tables_.push_back({table_rows_.rows(), table_aligns_.size()});
    table_aligns_.insert(table_aligns_.end(), table.alignments.begin(), table.alignments.end());
    for (const SharedText& cell : table.header) table_rows_.push(*cell);
    table_rows_.end_row();
    for (std::size_t r = 0; r < table.rows.rows(); ++r) {
      for (std::size_t c = 0; c < table.rows.columns(r); ++c) table_rows_.push(table.rows.cell(r, c));
      table_rows_.end_row();
    }
    return;
  }
  if (kind == WHOLE) {
    whole_.push_back(std::move(block));
    return;
  }
  std::vector<Block> item;
  if (text != nullptr) {
    // Kept as a paragraph: its own justification is beside it.
    text->set_justify(justify_);
    item.push_back(Block{TextBlock{false, 1, std::move(*text)}});
  } else {
    item.push_back(std::move(block));
  }
  texts_.push(std::move(item));
}

void DocumentBlocks::shrink_to_fit() {
  table_rows_.shrink_to_fit();
  table_aligns_.shrink_to_fit();
  tables_.shrink_to_fit();
  kinds_.shrink_to_fit();
  marks_.shrink_to_fit();
  texts_.shrink_to_fit();
  whole_.shrink_to_fit();
}

DocumentBlocks::Mark DocumentBlocks::mark(std::size_t index) const {
  Mark at = marks_[index / MARK];
  for (std::size_t i = index - index % MARK; i < index; ++i) {
    if (kinds_[i] == WHOLE) ++at.whole;
    else if (kinds_[i] == TABLE) ++at.tables;
    else if (kinds_[i] != RULE && kinds_[i] != HTML) ++at.texts;
  }
  return at;
}

const Block& DocumentBlocks::block(std::size_t index, std::vector<Block>& made) const {
  const std::uint8_t kind = kinds_[index];
  if (kind == WHOLE) return whole_[mark(index).whole];
  if (kind == TABLE) {
    const std::size_t t = mark(index).tables;
    const TableAt at = tables_[t];
    const TableAt end = t + 1 < tables_.size() ? tables_[t + 1] : TableAt{table_rows_.rows(), table_aligns_.size()};
    Table table;
    table.alignments.assign(table_aligns_.begin() + static_cast<std::ptrdiff_t>(at.align),
                            table_aligns_.begin() + static_cast<std::ptrdiff_t>(end.align));
    for (std::size_t c = 0; c < table_rows_.columns(at.row); ++c)
      table.header.push_back(std::make_shared<const Text>(table_rows_.cell(at.row, c)));
    for (std::size_t r = at.row + 1; r < end.row; ++r) {
      for (std::size_t c = 0; c < table_rows_.columns(r); ++c) table.rows.push(table_rows_.cell(r, c));
      table.rows.end_row();
    }
    table.rows.shrink_to_fit();
    made.clear();
    made.push_back(Block{std::move(table)});
    return made.front();
  }
  if (kind == RULE || kind == HTML) {
    if (made.size() != 1 || (kind == RULE ? !made.front().is<Rule>() : !made.front().is<Html>())) {
      made.clear();
      made.push_back(kind == RULE ? Block{Rule{}} : Block{Html{}});
    }
    return made.front();
  }
  const std::vector<Block>& item = texts_.blocks(mark(index).texts, made);
  if (kind == TEXT) return item.front();
  // A paragraph kept whole is copied to be changed.
  if (&item != &made) made = item;
  TextBlock& paragraph = std::get<TextBlock>(made.front().value);
  if (kind >= HEADING) {
    paragraph.heading = true;
    paragraph.level = static_cast<std::uint8_t>(1 + (kind - HEADING) / 6);
    paragraph.text.set_justify(justify_of_code(static_cast<std::uint8_t>((kind - HEADING) % 6)));
    return made.front();
  }
  Image image{kind == IMAGE_AFTER_BLOCK, std::move(paragraph.text)};
  image.text.set_justify(std::nullopt);
  made.clear();
  made.push_back(Block{std::move(image)});
  return made.front();
}

Block DocumentBlocks::at(std::size_t index) const {
  std::vector<Block> made;
  return block(index, made);
}

namespace {

// The document's root blocks handed to `root` as each is made.
void build_blocks(std::string_view source, const MarkdownOptions& options, RootSink& root) {
  if (utf8::is_valid(source)) {
    Builder(source, options, root).run();
    return;
  }
  // Each malformed byte reads as U+FFFD. Left as they are, bytes that a removed
  // delimiter brings together can pair into one character, which the text
  // measures as a whole but its styled pieces apart.
  const std::string valid = utf8::lossy(source);
  Builder(valid, options, root).run();
}

}  // namespace

DocumentBlocks parse_document(std::string_view source, const MarkdownOptions& options) {
  struct Kept final : RootSink {
    explicit Kept(std::optional<Justify> justify) : blocks(justify) {}
    void push(Block&& block) override { blocks.push(std::move(block)); }
    DocumentBlocks blocks;
  } kept(justify_setting(options.justify.value_or(Justify::Left)));
  build_blocks(source, options, kept);
  kept.blocks.shrink_to_fit();
  return std::move(kept.blocks);
}

std::vector<Block> parse(std::string_view source, const MarkdownOptions& options) {
  const DocumentBlocks document = parse_document(source, options);
  std::vector<Block> blocks;
  blocks.reserve(document.size());
  std::vector<Block> made;
  for (std::size_t i = 0; i < document.size(); ++i) blocks.push_back(document.block(i, made));
  return blocks;
}

namespace {

// Blocks drawn one after another, their lines handed to `emit` as each is
// finished. The last line drawn is held back until the next block is drawn,
// since an image may go on at its end; of the block before, only its kind is
// kept. With `rows`, plain code blocks go there as their rows once the lines
// before them are handed on.
template <typename Emit>
class BlockDrawer {
 public:
  BlockDrawer(const Console& console, const ConsoleOptions& options, std::size_t width, bool spacing,
              const std::optional<Style>& base_style, DrawCache& cache, Emit& emit, CodeRows* rows)
      : console_(console),
        options_(options),
        width_(width),
        spacing_(spacing),
        base_style_(base_style),
        cache_(cache),
        emit_(emit),
        rows_(rows) {}

  // Draws the next block; `last`: no block follows it.
  void draw(const Block& block, bool last) {
    const Block* previous = previous_;
    previous_ = &kind_of(block);
    draw(block, previous, last);
  }

  // Hands on the line held back.
  void finish() {
    for (Line& line : lines_) emit_(line);
    lines_.clear();
  }

 private:
  // A block of the same kind as `block`, with nothing in it: all that the
  // next block asks of the one before.
  static const Block& kind_of(const Block& block) {
    static const std::array<Block, 5> kinds = {Block{Html{}}, Block{Image{}}, Block{Rule{}}, Block{List{}},
                                               Block{Table{}}};
    if (block.is<Image>()) return kinds[1];
    if (block.is<Rule>()) return kinds[2];
    if (block.is<List>()) return kinds[3];
    if (block.is<Table>()) return kinds[4];
    return kinds[0];
  }

  void draw(const Block& block, const Block* previous, bool last) {
    interrupt::poll();
    const Image* image = block.get<Image>();
    const bool join = image != nullptr && previous != nullptr && previous->is<Image>() && !image->after_block;
    if (spacing_ ? blank_before(block, previous) : blank_before_nested(block, previous)) lines_.emplace_back();

    Lines drawn;
    const TextBlock* t = block.get<TextBlock>();
    if (t != nullptr && t->heading) {
      drawn = render_text_block(*t, console_, options_, width_);
    } else if (t != nullptr) {
      // A paragraph's lines go on as they are drawn (nothing joins them), the
      // last held back as any block's is: a long paragraph holds no drawing.
      for_each_text_block_line(*t, console_, options_, width_, [&](Line&& line) {
        lines_.push_back(std::move(line));
        if (lines_.size() > 1) {
          for (std::size_t j = 0; j + 1 < lines_.size(); ++j) emit_(lines_[j]);
          lines_.erase(lines_.begin(), lines_.end() - 1);
        }
      });
      return;
    } else if (block.is<List>() || block.is<Quote>()) {
      // Nothing joins the lines of a list or a quote: those before it go
      // first, then its own as they are drawn.
      finish();
      const LineSink out = [&](Line& line) { emit_(line); };
      if (const List* l = block.get<List>())
        render_list(*l, console_, options_, width_, base_style_, cache_, out);
      else
        render_quote(*block.get<Quote>(), console_, options_, width_, base_style_, cache_, out);
      return;
    } else if (const Code* c = block.get<Code>()) {
      // Nothing joins a code block's lines: those before it go first, then
      // its own as they are drawn.
      finish();
      const LineSink out = [&](Line& line) { emit_(line); };
      render_code(*c, console_, options_, width_, cache_, out, rows_);
      return;
    } else if (block.is<Rule>()) {
      drawn.push_back(Line{Segment(std::string(width_, '-'), styles().dim)});
      if (!(spacing_ && last)) drawn.emplace_back();
    } else if (image != nullptr) {
      // An image's lines go on as they are drawn, as a paragraph's do; an
      // image after an image goes on at the end of the last line when its
      // first line fits there.
      bool first = true;
      for_each_text_block_line(TextBlock{false, 1, image->text}, console_, options_, width_, [&](Line&& line) {
        if (std::exchange(first, false) && join && !lines_.empty()) {
          const std::size_t cells = line_cell_length(line);
          if (image_tail_ + cells <= width_) {
            Line& tail = lines_.back();
            tail.insert(tail.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
            image_tail_ += cells;
            return;
          }
        }
        lines_.push_back(std::move(line));
        if (lines_.size() > 1) {
          for (std::size_t j = 0; j + 1 < lines_.size(); ++j) emit_(lines_[j]);
          lines_.erase(lines_.begin(), lines_.end() - 1);
        }
      });
      image_tail_ = lines_.empty() ? 0 : line_cell_length(lines_.back());
      return;
    } else if (const Table* tb = block.get<Table>()) {
      // Nothing joins a table's lines: those before it go first, then its own
      // as they are drawn.
      finish();
      stream_table(*tb, console_, options_, width_, emit_);
      return;
    }
    lines_.insert(lines_.end(), std::make_move_iterator(drawn.begin()), std::make_move_iterator(drawn.end()));
    if (lines_.size() > 1) {
      for (std::size_t j = 0; j + 1 < lines_.size(); ++j) emit_(lines_[j]);
      lines_.erase(lines_.begin(), lines_.end() - 1);
    }
  }

  const Console& console_;
  const ConsoleOptions& options_;
  std::size_t width_;
  bool spacing_;
  const std::optional<Style>& base_style_;
  DrawCache& cache_;
  Emit& emit_;
  CodeRows* rows_;
  Lines lines_;
  // The cells of the last line while it ends with an image: measured again
  // after every image, as one that joins may wrap onto lines of its own.
  std::size_t image_tail_ = 0;
  const Block* previous_ = nullptr;
};

// The lines of `blocks` handed to `emit` as each is finished.
template <typename Blocks, typename Emit>
void draw_blocks(const Blocks& blocks, const Console& console, const ConsoleOptions& options,
                 std::size_t width, bool spacing, const std::optional<Style>& base_style, DrawCache& cache,
                 Emit&& emit, CodeRows* rows = nullptr) {
  BlockDrawer<std::remove_reference_t<Emit>> drawer(console, options, width, spacing, base_style, cache, emit, rows);
  for (std::size_t i = 0; i < blocks.size(); ++i) drawer.draw(blocks[i], i + 1 == blocks.size());
  drawer.finish();
}

// Each line is written whole, after the newline that ends the one before
// (none before the first): as its text in styled runs, or as segments when
// it has a control segment or a line feed. Plain code rows come as runs.
class DocumentWriter final : public CodeRows {
 public:
  DocumentWriter(SegmentSink& sink, std::size_t width) : sink_(sink), width_(width) {}
  // The line is taken over whole (it is not used again where it came from).
  void line(Line& line) {
    text_.clear();
    runs_.clear();
    // Room for every style of the line, made before any run points at them.
    if (styles_.size() + line.size() > KEPT_STYLES) styles_.clear();
    for (const Segment& s : line) {
      if (s.control) {
        segments(line);
        return;
      }
      text_ += s.text;
      runs_.push_back({s.text.size(), s.style ? kept(*s.style) : nullptr});
    }
    // A line feed in a segment is looked for once in the whole text.
    if (text_.find('\n') != std::string::npos) {
      segments(line);
      return;
    }
    // No character takes more cells than it has bytes.
    runs(text_, runs_, text_.size() <= width_ ? text_.size() : cells_of(line));
  }
  void row(std::string_view text, std::span<const StyledRun> runs) override { this->runs(text, runs, text.size()); }

 private:
  // A style made of the same parts as `style` at an address that stays
  // from line to line, as encoders that remember styles by address need.
  const Style* kept(const Style& style) {
    if (last_ < styles_.size() && styles_[last_].same_parts(style)) return &styles_[last_];
    for (std::size_t i = 0; i < styles_.size(); ++i) {
      if (styles_[i].same_parts(style)) {
        last_ = i;
        return &styles_[i];
      }
    }
    // A few at a time: the places are taken again between lines (an encoder
    // checks a style's parts, not only its address); a line of more styles
    // points at its own.
    if (styles_.size() == KEPT_STYLES) return &style;
    styles_.push_back(style);
    last_ = styles_.size() - 1;
    return &styles_.back();
  }
  // The styles kept at a time.
  static constexpr std::size_t KEPT_STYLES = 64;

  // line_cell_length of a line of no control segment. A segment that is not
  // printable ASCII is measured once while the same text comes again (a
  // list's bullet on each of its lines).
  std::size_t cells_of(const Line& line) {
    std::size_t total = 0;
    for (const Segment& s : line) {
      if (utf8::printable_ascii(s.text)) {
        total += s.text.size();
        continue;
      }
      if (s.text != measured_) {
        measured_ = s.text;
        measured_cells_ = cells::cell_len(measured_);
      }
      total += measured_cells_;
    }
    return total;
  }

  void runs(std::string_view text, std::span<const StyledRun> runs, std::size_t cells) {
    const bool newline = !first_;
    first_ = false;
    // An empty first line writes nothing.
    if (!newline && runs.empty()) return;
    sink_.write_runs(newline, text, runs, cells);
  }
  void segments(Line& line) {
    const bool newline = !first_;
    first_ = false;
    chunk_.clear();
    chunk_.reserve(line.size() + 1);
    if (newline) chunk_.push_back(Segment::line());
    chunk_.insert(chunk_.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
    sink_.write(chunk_);
  }
  SegmentSink& sink_;
  std::size_t width_;
  bool first_ = true;
  std::string text_;
  std::vector<StyledRun> runs_;
  Line chunk_;
  std::vector<Style> styles_ = [] {
    std::vector<Style> v;
    v.reserve(KEPT_STYLES);
    return v;
  }();
  std::size_t last_ = 0;
  // The last text cells_of measured, and its cells.
  std::string measured_;
  std::size_t measured_cells_ = 0;
};

void each_nested_line(const std::vector<Block>& blocks, const Console& console, const ConsoleOptions& options,
                      std::size_t width, const std::optional<Style>& base_style, DrawCache& cache,
                      const LineSink& emit) {
  draw_blocks(blocks, console, options, width, false, base_style, cache, emit);
}

void each_nested_line(const DocumentBlocks& blocks, const Console& console, const ConsoleOptions& options,
                      std::size_t width, const std::optional<Style>& base_style, DrawCache& cache,
                      const LineSink& emit) {
  // Each block made again when it is reached, into the room of the one before.
  BlockDrawer<const LineSink> drawer(console, options, width, false, base_style, cache, emit, nullptr);
  std::vector<Block> made;
  for (std::size_t i = 0; i < blocks.size(); ++i) drawer.draw(blocks.block(i, made), i + 1 == blocks.size());
  drawer.finish();
}

}  // namespace

Lines render_blocks(const std::vector<Block>& blocks, const Console& console,
                    const ConsoleOptions& options, std::size_t width, bool spacing,
                    const std::optional<Style>& base_style) {
  Lines lines;
  DrawCache cache;
  draw_blocks(blocks, console, options, width, spacing, base_style, cache,
              [&](Line& line) { lines.push_back(std::move(line)); });
  return lines;
}

Markdown::Markdown(std::string source_text) : source(std::move(source_text)) { reparse(); }

Markdown::Markdown(std::string source_text, MarkdownOptions markdown_options)
    : source(std::move(source_text)), options(std::move(markdown_options)) {
  reparse();
}

Markdown Markdown::streamed(std::string source_text, MarkdownOptions markdown_options) {
  Markdown md(Streamed{}, std::move(source_text), std::move(markdown_options));
  return md;
}

void Markdown::reparse() {
  blocks = DocumentBlocks();
  if (!streamed_) blocks = parse_document(source, options);
}

Markdown Markdown::style(std::optional<Style> s) && {
  if (s && s->is_null()) s.reset();
  options.style = std::move(s);
  reparse();
  return std::move(*this);
}

Markdown Markdown::justify(std::optional<Justify> j) && {
  options.justify = j;
  reparse();
  return std::move(*this);
}

Markdown Markdown::hyperlinks(bool on) && {
  options.hyperlinks = on;
  reparse();
  return std::move(*this);
}

Markdown Markdown::highlighter(std::shared_ptr<const CodeHighlighter> engine) && {
  options.highlighter = std::move(engine);
  reparse();
  return std::move(*this);
}

Markdown Markdown::fence_renderer(std::shared_ptr<const FenceRenderer> renderer) && {
  options.fence_renderers.push_back(std::move(renderer));
  reparse();
  return std::move(*this);
}

namespace {

// The options to parse `options`' document with for `console`: `options`, or
// a copy with the console's code highlighter (and its theme when code_theme
// is unset) in `copy`.
const MarkdownOptions& drawn_options_for(const MarkdownOptions& options, const Console& console,
                                         MarkdownOptions& copy) {
  const std::optional<CodeHighlighting>& console_code = console.code_highlighting();
  if (console_code && console_code->highlighter && !options.highlighter && options.inline_code_lexer) {
    copy = options;
    copy.highlighter = console_code->highlighter;
    if (!copy.code_theme) copy.code_theme = console_code->theme;
    return copy;
  }
  return options;
}

}  // namespace

const MarkdownOptions& Markdown::drawn_options(const Console& console, MarkdownOptions& copy) const {
  return drawn_options_for(options, console, copy);
}

std::vector<Segment> Markdown::vorn_render(const Console& console, const ConsoleOptions& render_options) const {
  SegmentCollector collected;
  vorn_render_stream(console, render_options, collected);
  return collected.take();
}

namespace {

// Root blocks drawn as they are made. A thematic break waits for the next
// block: one that ends the document is drawn without the blank line after it.
template <typename Drawer>
class DrawnRoot final : public RootSink {
 public:
  explicit DrawnRoot(Drawer& drawer) : drawer_(drawer) {}
  void push(Block&& block) override {
    if (rule_waits_) drawer_.draw(Block{Rule{}}, false);
    rule_waits_ = block.is<Rule>();
    if (!rule_waits_) drawer_.draw(block, false);
  }
  // Draws the break that waits, if any; whether the document ends with one.
  bool finish() {
    if (!rule_waits_) return false;
    drawer_.draw(Block{Rule{}}, true);
    return true;
  }

 private:
  Drawer& drawer_;
  bool rule_waits_ = false;
};

}  // namespace

namespace {

// The document drawn into `sink`: the blocks parsed from `source` with
// `parse_options`, each drawn as soon as the parse makes it (`kept` null), or
// the blocks of `kept`; `base_style` lies under list and quote content.
void draw_document(std::string_view source, const MarkdownOptions& parse_options, const DocumentBlocks* kept,
                   const std::optional<Style>& base_style, const Console& console,
                   const ConsoleOptions& render_options, SegmentSink& sink) {
  DocumentWriter writer(sink, render_options.max_width);
  auto put = [&writer](Line& line) { writer.line(line); };
  DrawCache cache;
  BlockDrawer<decltype(put)> drawer(console, render_options, render_options.max_width, true, base_style, cache,
                                    put, &writer);
  bool ends_with_rule = false;
  if (kept == nullptr) {
    DrawnRoot<decltype(drawer)> root(drawer);
    build_blocks(source, parse_options, root);
    ends_with_rule = root.finish();
  } else {
    // Each block made again when it is reached, into the room of the one before.
    std::vector<Block> made;
    for (std::size_t i = 0; i < kept->size(); ++i) {
      const Block& block = kept->block(i, made);
      ends_with_rule = block.is<Rule>();
      drawer.draw(block, i + 1 == kept->size());
    }
  }
  drawer.finish();
  if (ends_with_rule) {
    Line empty;
    put(empty);
  }
}

}  // namespace

void Markdown::vorn_render_stream(const Console& console, const ConsoleOptions& render_options,
                                  SegmentSink& sink) const {
  if (streamed_) {
    render_streamed(source, options, console, render_options, sink);
    return;
  }
  MarkdownOptions copy;
  const MarkdownOptions& parse_options = drawn_options(console, copy);
  DocumentBlocks temporary;
  if (&parse_options != &options) temporary = parse_document(source, parse_options);
  const DocumentBlocks& kept = &parse_options != &options ? temporary : blocks;
  draw_document(source, parse_options, &kept, options.style, console, render_options, sink);
}

void render_streamed(std::string_view source, const MarkdownOptions& options, const Console& console,
                     const ConsoleOptions& render_options, SegmentSink& sink) {
  MarkdownOptions copy;
  const MarkdownOptions& parse_options = drawn_options_for(options, console, copy);
  draw_document(source, parse_options, nullptr, options.style, console, render_options, sink);
}

}  // namespace vorn::markdown
