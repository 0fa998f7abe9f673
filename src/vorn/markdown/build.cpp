// The document's blocks built from the parser's events: inline styling
// resolved into the spans of each block's text, containers kept on a stack of
// at most MAX_FRAMES, each root block handed on as soon as it is made.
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

#include "vorn/markdown/document_detail.h"
#include "vorn/script_forms.h"

namespace vorn::markdown {
namespace {

constexpr std::size_t MAX_FRAMES = 20;
// What an image shows before its alt text: U+1F306 and a space.
constexpr std::string_view IMAGE_MARK = "\xF0\x9F\x8C\x86 ";
// The spans a text block starts with room for: one per so many bytes of its
// source, up to so many (room the allocator hands out from what it keeps at
// hand; more grows as any vector does).
constexpr std::size_t SPAN_BYTES = 20;
constexpr std::size_t SPANS_ROOM = 960 / sizeof(Span);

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

class Builder final : public EventSink {
 public:
  Builder(std::string_view source, const MarkdownOptions& options, detail::RootSink& root)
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
      if (e.slice.data() != nullptr) code_->second.assign(e.slice);
      else code_->second = std::move(e.text);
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
    explicit Into(Frame* nested, detail::RootSink* root, std::optional<Justify> justify)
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
    detail::RootSink* root_;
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
      if (f.kind == Frame::Kind::Quote) return layer(s, detail::styles().magenta);
    }
    return s;
  }
  std::optional<Style> inline_style() const {
    if (strong_ == 0 && emphasis_ == 0 && strike_ == 0) return std::nullopt;
    Style s;
    if (strong_ > 0) s = Style::combine(s, detail::styles().bold);
    if (emphasis_ > 0) s = Style::combine(s, detail::styles().italic);
    if (strike_ > 0) s = Style::combine(s, detail::styles().strike);
    return s;
  }
  std::optional<Style> stack_style(const std::optional<std::string>& link,
                                   const std::optional<Style>& extra) const {
    std::optional<Style> s = quote_root();
    s = layer(s, block_style_);
    s = layer(s, inline_style());
    if (link) s = layer(s, detail::styles().link.with_link(*link));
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
        case Over::Link: kept.style = stack_style(std::nullopt, detail::styles().link); break;
        case Over::LinkText: kept.style = stack_style(std::nullopt, detail::styles().bright_blue); break;
        default: kept.style = stack_style(link_layer(), detail::styles().inline_code); break;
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
    if (!block.early.empty()) block.early.shrink_to_fit();
    return block;
  }

  // A paragraph of many spans keeps all but its last few compact.
  void keep_spans_compact() {
    if (!pending_ || pending_->spans().size() < detail::COMPACT_SPANS_FROM) return;
    if (pending_->plain().size() > CompactSpans::LIMIT) return;
    for (const Span& span : pending_->spans()) pending_early_.add(span);
    pending_->set_spans({});
  }

  void flush_pending() {
    drop_tag_break();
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
    pending_->reserve_spans(std::min<std::size_t>(range.size() / SPAN_BYTES + 1, SPANS_ROOM));
    if (!pending_early_.empty()) pending_early_ = CompactSpans();
    block_style_.reset();
    block_level_ = 0;
    heading_ = false;
    justify_ = justify;
  }

  bool push_frame(Frame::Kind kind) {
    if (frames_.size() >= MAX_FRAMES) return false;
    frames_.emplace_back().kind = kind;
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
      finish_image(e.end);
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

  // An image stands where it is in its text (a paragraph, a heading, a list
  // item's or a table cell's, a link's): its marker and its alt text (the
  // alt's source, else the file name), under the styles in force and, with
  // hyperlinks, linked to the link it is in or else to the image itself.
  void finish_image(std::size_t end) {
    std::string alt;
    if (image_range_) {
      const std::size_t a = std::min(image_range_->first, source_.size());
      const std::size_t b = std::clamp(image_range_->second, a, source_.size());
      alt = std::string(source_.substr(a, b - a));
      // Alt text over several lines reads as one line, as a browser shows it.
      for (char& c : alt)
        if (c == '\n' || c == '\r') c = ' ';
    } else {
      std::string_view d = *image_dest_;
      while (!d.empty() && d.front() == '/') d.remove_prefix(1);
      while (!d.empty() && d.back() == '/') d.remove_suffix(1);
      std::size_t slash = d.rfind('/');
      if (slash != std::string_view::npos) d = d.substr(slash + 1);
      alt = std::string(d);
    }
    std::string shown = std::string(IMAGE_MARK) + alt;
    const bool apart = word_follows(end);
    if (link_buffer_) {
      if (glued(*link_buffer_)) *link_buffer_ += ' ';
      *link_buffer_ += shown;
      if (apart) *link_buffer_ += ' ';
    } else {
      Text& t = target();
      if (glued(t.plain())) append_over(t, " ", Over::Plain);
      if (!options_.hyperlinks || link_dest_ || image_dest_->empty()) {
        // The styles in force hold the link's hyperlink, if any.
        append_over(t, shown, Over::Nothing);
      } else {
        std::optional<Style> style = current_style();
        const Style linked = Style().with_link(*image_dest_);
        append_styled(t, shown, style ? Style::combine(*style, linked) : linked);
      }
      if (apart) append_over(t, " ", Over::Plain);
    }
    image_dest_.reset();
    image_range_.reset();
    image_depth_ = 0;
  }

  // An image right after other text (another image, a link's address) is
  // kept apart from it by a space, so that a row of badges reads as a row.
  static bool glued(std::string_view before) {
    if (before.empty()) return false;
    const char c = before.back();
    return !(c == ' ' || c == '\t' || c == '\n' || c == '(' || c == '[' || c == '{' || c == '<' || c == '"' ||
             c == '\'');
  }

  // Whether a word follows an image that ends at `end` in the source (past
  // the emphasis marks that close or open around it), which would otherwise
  // run into its alt text: "![logo](x.png)Name" reads "🌆 logo Name".
  bool word_follows(std::size_t end) const {
    std::size_t i = end;
    while (i < source_.size() && (source_[i] == '*' || source_[i] == '_' || source_[i] == '~')) ++i;
    if (i >= source_.size()) return false;
    const char c = source_[i];
    if (c == '!') return i + 1 < source_.size() && source_[i + 1] == '[';
    return std::string_view(" \t\n\r\f\v.,;:?)]}>\"'|").find(c) == std::string_view::npos;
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
        block_style_ = detail::styles().headings[level - 1];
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
        // A link ends the <sup> or <sub> text before it, which is shown
        // where it stands; the link and what follows read as ordinary text.
        if (script_) end_script();
        if (std::exchange(html_link_, false)) end_link();
        // An autolink inside a link's text (the one link a link may hold):
        // the outer link is taken back at its end, and without hyperlinks
        // its text goes on into the outer link's buffer.
        if (link_dest_ || link_buffer_) {
          outer_links_.push_back({std::move(link_dest_), autolink_, link_buffer_ ? link_buffer_->size() : 0});
        } else if (!options_.hyperlinks) {
          link_buffer_.emplace();
        }
        if (const EventExtra* extra = e.extra.get(); extra && extra->normalized) {
          link_dest_ = *extra->normalized;
        } else {
          link_dest_ = markdown_url::normalize_link(e.link_type == LinkType::Email ? "mailto:" + e.dest() : e.dest());
        }
        if (options_.hyperlinks) relinked();
        autolink_ = e.link_type == LinkType::Autolink || e.link_type == LinkType::Email;
        break;
      }
      case Tag::Image:
        if (script_) end_script();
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
    if (e.tag == Tag::Item) drop_tag_break();
    // Inline HTML left open ends with the text it is in.
    if (e.tag == Tag::Paragraph || e.tag == Tag::Heading || e.tag == Tag::TableCell) {
      drop_tag_break();
      if (script_) end_script();
      hidden_.clear();
      if (std::exchange(html_link_, false)) end_link();
    }
    switch (e.tag) {
      case Tag::Paragraph:
      case Tag::Heading:
        if (pending_ && !heading_ && pending_->plain().empty()) {
          // A paragraph of tags that show nothing (an anchor such as
          // <a id="x"></a>) takes no room, as such an HTML block takes none.
          take_pending(false, 1);
        } else if (pending_) {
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
    if (!outer_links_.empty()) {
      OuterLink outer = std::move(outer_links_.back());
      outer_links_.pop_back();
      // A link inside another says its address after its text, as it would
      // on its own, where the text is not the address.
      if (link_buffer_ && link_dest_ && !autolink_ &&
          std::string_view(*link_buffer_).substr(outer.buffer_from) != *link_dest_) {
        *link_buffer_ += " (";
        *link_buffer_ += *link_dest_;
        *link_buffer_ += ')';
      }
      link_dest_ = std::move(outer.dest);
      autolink_ = outer.autolink;
      if (options_.hyperlinks) relinked();
      return;
    }
    if (!options_.hyperlinks && link_buffer_ && link_dest_) {
      Text& t = target();
      // A linked image (a badge) is kept apart from the one before it.
      if (link_buffer_->compare(0, IMAGE_MARK.size(), IMAGE_MARK) == 0 && glued(t.plain()))
        append_over(t, " ", Over::Plain);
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
        if (!hidden_.empty()) break;
        if (script_) {
          *script_ += e.view();
          break;
        }
        std::string converted;
        std::string_view text = e.view();
        if (autolink_) {
          converted = markdown_url::normalize_link_text(text);
          text = converted;
        }
        if (tag_broke_line_) {
          // Blanks that begin the line a tag broke are not shown.
          text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
          if (text.empty()) break;
          tag_broke_line_ = false;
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
        tag_broke_line_ = false;
        if (script_) {
          // Code inside <sup> or <sub> stays in its place in that text.
          *script_ += e.text;
        } else if (link_buffer_) {
          *link_buffer_ += e.text;
        } else {
          inline_code(e.text);
        }
        break;
      case EventKind::SoftBreak:
        // The end of a source line right after a line broken by a tag shows
        // nothing, as a browser shows it.
        if (script_) *script_ += ' ';
        else if (!tag_broke_line_) append_break(" ");
        break;
      case EventKind::HardBreak:
        tag_broke_line_ = false;
        if (script_) *script_ += '\n';
        else append_break("\n");
        break;
      case EventKind::Html:
        if (html_) *html_ += e.text;
        break;
      case EventKind::InlineHtml:
        inline_html(e.text);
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

  // Inline HTML shows what a browser shows of it: a line break tag breaks
  // the line (inside a table cell, the cell's line), a block tag separates
  // what is before it from what is after it, an image shows its alt text
  // (or title, or file name), a link is a link as a Markdown one is, and
  // the content of a script or a style is hidden. Other tags show nothing.
  void inline_html(std::string_view html) {
    if (is_line_break_tag(html)) {
      if (script_) end_script();
      line_break();
      tag_broke_line_ = true;
      return;
    }
    const detail::InlineTag tag = detail::read_inline_tag(html);
    if (tag.name.empty()) return;
    if (tag.name == "script" || tag.name == "style") {
      if (!tag.closing && !tag.self_closing) hidden_ = tag.name;
      else if (tag.closing && hidden_ == tag.name) hidden_.clear();
      return;
    }
    if (!hidden_.empty()) return;
    if (tag.name == "img") {
      if (tag.image.empty()) return;
      if (script_) end_script();
      const std::string shown = "\xF0\x9F\x8C\x86 " + tag.image;
      tag_broke_line_ = false;
      if (link_buffer_) *link_buffer_ += shown;
      else append_styled(target(), shown, current_style());
    } else if (tag.name == "a") {
      if (!tag.closing && tag.href && !link_dest_ && !image_dest_) {
        if (script_) end_script();
        std::string dest = markdown_url::normalize_link(*tag.href);
        // An address refused as a Markdown link's is (javascript:, data:
        // but images, file:, vbscript:) makes no hyperlink: its text is
        // ordinary text. Without hyperlinks the address is only shown.
        if (options_.hyperlinks && !markdown_url::validate_link(dest)) return;
        link_dest_ = std::move(dest);
        html_link_ = true;
        if (options_.hyperlinks) relinked();
        autolink_ = false;
        if (!options_.hyperlinks) link_buffer_.emplace();
      } else if (tag.closing && html_link_) {
        html_link_ = false;
        end_link();
      }
    } else if (tag.name == "sup" || tag.name == "sub") {
      if (!tag.closing && !script_) {
        script_.emplace();
        superscript_ = tag.name == "sup";
      } else if (tag.closing && script_ && superscript_ == (tag.name == "sup")) {
        end_script();
      }
    } else if (detail::is_block_tag(tag.name)) {
      if (script_) end_script();
      separate();
    }
  }

  // The text of a <sup> or <sub> element, in superscript or subscript
  // characters where each has one, else after a "^" or "_": never glued to
  // the word before it as if it were part of it.
  void end_script() {
    std::string text = std::move(*script_);
    script_.reset();
    if (text.empty()) return;
    std::optional<std::string> shown = script_forms::whole(text, superscript_);
    if (!shown) shown = (superscript_ ? "^" : "_") + text;
    if (link_buffer_) *link_buffer_ += *shown;
    else append_over(target(), *shown, Over::Nothing);
  }

  // A line broken by a tag at the end of a text (a paragraph's, a
  // heading's, an item's, a cell's) shows nothing, as a browser shows it:
  // "text<br>" is one line, "text<br><br>" a line and a blank one. (A
  // paragraph whose spans are kept aside keeps its break.)
  void drop_tag_break() {
    if (!std::exchange(tag_broke_line_, false)) return;
    Text* text = table_ && table_->in_cell ? &table_->cell : pending_ && pending_early_.empty() ? &*pending_ : nullptr;
    if (text != nullptr && !text->plain().empty() && text->plain().back() == '\n') text->right_crop(1);
  }

  // A line break where the text being read is: in a table cell, the cell's.
  void line_break() {
    if (table_ && table_->in_cell && !link_buffer_) {
      append_styled(table_->cell, "\n", current_style());
    } else {
      append_break("\n");
    }
  }

  // What an HTML block tag inside a text leaves between its neighbours: a
  // line break, a blank in a link's text or a heading; nothing at the start
  // of a line (or after a blank, in a link's text or a heading).
  void separate() {
    const std::string* before = link_buffer_ ? &*link_buffer_
                                : table_ && table_->in_cell ? &table_->cell.plain()
                                : pending_ ? &pending_->plain()
                                           : nullptr;
    if (before == nullptr || before->empty() || before->back() == '\n') return;
    if (link_buffer_ || heading_) {
      if (before->back() != ' ') append_break(" ");
    } else {
      line_break();
      tag_broke_line_ = true;
    }
  }

  // An HTML block shows what a browser shows of it: its text, and its
  // tables as tables. One showing nothing stays an empty block.
  void end_html() {
    std::vector<detail::HtmlPart> parts = html_ ? detail::html_visible_parts(*html_, !options_.hyperlinks) : std::vector<detail::HtmlPart>();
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
        // With hyperlinks, a link's text is the link, as an inline one's is;
        // an address refused as a Markdown link's makes none.
        for (const detail::HtmlPart::Link& link : part.links) {
          std::string dest = markdown_url::normalize_link(link.href);
          if (!markdown_url::validate_link(dest)) continue;
          text.stylize(detail::styles().link.with_link(std::move(dest)), link.start, link.end);
        }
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

  detail::RootSink& root_;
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
  // The links the link being read lies in, outermost first: each one's
  // destination, its kind, and where its buffer stood when the inner one began.
  struct OuterLink {
    std::optional<std::string> dest;
    bool autolink = false;
    std::size_t buffer_from = 0;
  };
  std::vector<OuterLink> outer_links_;
  // The link being read is an HTML one ("<a href>"), ended by "</a>".
  bool html_link_ = false;
  // A tag (<br>, a block tag) broke the line and nothing is shown after it yet.
  bool tag_broke_line_ = false;
  // The element of inline HTML whose content is hidden ("script", "style").
  std::string hidden_;
  // The text of the <sup> (`superscript_`) or <sub> element being read.
  std::optional<std::string> script_;
  bool superscript_ = false;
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

}  // namespace

void detail::build_blocks(std::string_view source, const MarkdownOptions& options, RootSink& root) {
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

DocumentBlocks parse_document(std::string_view source, const MarkdownOptions& options) {
  struct Kept final : detail::RootSink {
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

}  // namespace vorn::markdown
