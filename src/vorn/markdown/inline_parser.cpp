#include "vorn/markdown/inline_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "vorn/interrupt.h"
#include "vorn/markdown/chars.h"
#include "vorn/markdown/content.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::markdown::detail {
namespace {

// A node of the inline list, in list order (emphasis found later is kept
// apart, as marks). A Text node without an extra is the content text of its
// range itself; every other text, and a link's destination and title, are
// held in an extra. A run node is a delimiter run (its characters are the
// run's, with its own range) followed by the Text of its range, which starts
// empty at the run's end. Positions are content positions of type `Pos`, the
// narrowest that holds the paragraph's: a paragraph of delimiter runs holds
// every run until its end.
template <class Pos>
struct INode {
  Pos cs = 0, ce = 0;
  int extra = -1;  // index in extras_, or -1; a run node's delimiter run
  EventKind kind = EventKind::Text;
  Tag tag = Tag::Paragraph;
  LinkType link_type = LinkType::Inline;
  // OPEN: a Text that stands for its source bytes and that text after it may
  // extend (no bracket or delimiter run refers to its text); RUN: a run node.
  static constexpr std::uint8_t OPEN = 1, RUN = 2;
  std::uint8_t flags = 0;
  bool open() const { return flags & OPEN; }
  bool run() const { return flags & RUN; }
};
static_assert(sizeof(INode<std::uint32_t>) == 16);

struct Extra {
  std::string text;
  std::string dest;
  std::string title;
};

// A delimiter run: the characters [cs, ce) left of it (fewer as pairs take
// them), and its place in the stack of runs.
template <class Pos>
struct Delim {
  Pos cs, ce;
  int prev, next;
  static constexpr std::uint8_t UNDERSCORE = 1, CAN_OPEN = 2, CAN_CLOSE = 4, ORIG_SHIFT = 3;
  std::uint8_t flags;  // the bits above, and the run's first length modulo 3 from ORIG_SHIFT
  char ch() const { return flags & UNDERSCORE ? '_' : '*'; }
  bool can_open() const { return flags & CAN_OPEN; }
  bool can_close() const { return flags & CAN_CLOSE; }
  int orig3() const { return flags >> ORIG_SHIFT; }
  Pos num() const { return ce - cs; }
};
static_assert(sizeof(Delim<std::uint32_t>) == 20);

// The start (right after the opener's run) or the end (right before the
// closer's) of an emphasis or strong pair, at the run `delim`; its range is
// the pair's, between the two runs.
template <class Pos>
struct Mark {
  Pos cs, ce;
  int delim;
  Tag tag;
  bool end;
};

// Where the Start of a link or an image is found again: its "]", its end
// and its type (the destination and title are read again from there).
template <class Pos>
struct LinkStart {
  Pos number;  // the bracket's
  Pos close;
  Pos ce;
  LinkType type;
};

template <class Pos>
struct Bracket {
  int node;
  int prev;
  int prev_delim;
  Pos index;   // content position of "["
  Pos number;  // brackets of the paragraph before this one
  Pos epoch;   // the parser's epoch when pushed: `node` is gone once it has changed
  bool image;
  bool active;
  bool bracket_after;
  bool started = false;  // its link's Start is handed on: its node is gone
  int prev_link;  // the nearest "[" (not "![") below this one
};
static_assert(sizeof(Bracket<std::uint32_t>) == 32);

// For each length of a run of backticks, the start of the last run of that
// length; the short lengths, which most runs have, at their place in a row.
class RunStarts {
 public:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  void set(std::size_t length, std::size_t start) {
    if (length < SHORT) {
      short_[length] = start;
      any_short_ = true;
    } else {
      long_[length] = start;
    }
  }
  // NONE for a length no run has.
  std::size_t find(std::size_t length) const {
    if (length < SHORT) return short_[length];
    const auto it = long_.find(length);
    return it == long_.end() ? NONE : it->second;
  }
  void clear() {
    if (any_short_) short_.fill(NONE);
    any_short_ = false;
    // Clearing touches every bucket: a large table is dropped instead.
    if (long_.bucket_count() > 64) {
      std::unordered_map<std::size_t, std::size_t>().swap(long_);
    } else if (!long_.empty()) {
      long_.clear();
    }
  }

 private:
  static constexpr std::size_t SHORT = 16;
  std::array<std::size_t, SHORT> short_ = [] {
    std::array<std::size_t, SHORT> a{};
    a.fill(NONE);
    return a;
  }();
  bool any_short_ = false;
  std::unordered_map<std::size_t, std::size_t> long_;
};

// What a parser works in; see InlineScratch.
template <class Pos>
struct ListsOf {
  std::deque<INode<Pos>> nodes;
  std::vector<Extra> extras;
  std::deque<Delim<Pos>> delims;
  std::vector<Mark<Pos>> marks;
  std::deque<Bracket<Pos>> brackets;
  std::deque<LinkStart<Pos>> starts;
  RunStarts last_run;
  std::vector<Event> out;

  // Empties the lists for the next block, releasing those grown past what
  // blocks of a few lines hold.
  void clear() {
    constexpr std::size_t KEEP = 256;
    nodes.clear();  // keeps a single block of its storage
    delims.clear();
    brackets.clear();
    starts.clear();
    release(extras, KEEP);
    release(marks, KEEP);
    release(out, 4 * KEEP);
    last_run.clear();
  }

 private:
  template <class T>
  static void release(std::vector<T>& v, std::size_t keep) {
    if (v.capacity() > keep) {
      std::vector<T>().swap(v);
    } else {
      v.clear();
    }
  }
};

template <class Pos>
class InlineParser {
  using INode = vorn::markdown::detail::INode<Pos>;
  using Delim = vorn::markdown::detail::Delim<Pos>;
  using Mark = vorn::markdown::detail::Mark<Pos>;
  using Bracket = vorn::markdown::detail::Bracket<Pos>;
  using LinkStart = vorn::markdown::detail::LinkStart<Pos>;

 public:
  // `lists` start empty and are emptied again once the parser is done.
  InlineParser(const Content& content, std::size_t from, std::size_t to, const RefMap& refs,
               std::string_view source, ListsOf<Pos>& lists)
      : c_(content), s_(content.text), from_(from), to_(to), refs_(refs), source_(source), lists_(lists) {}
  ~InlineParser() { lists_.clear(); }
  InlineParser(const InlineParser&) = delete;
  InlineParser& operator=(const InlineParser&) = delete;

  void run(EventSink& sink) {
    pos_ = from_;
    link_budget_ = 16 * (to_ - from_) + 65536;
    // Past the last "]", no bracket still open can close: each stays the text
    // it is, and holds back no nodes. The last "]" is looked for once a
    // bracket holds nodes back.
    std::optional<std::size_t> last_close;
    // An attempt to hand nodes on walks the stack of runs: each is paid for
    // by the steps so far, one for each run open at the attempt, so that the
    // attempts cost no more than the steps.
    std::size_t spent = 0;
    for (std::size_t steps = 1; pos_ < to_; ++steps) {
      // A line ending, or a backslash before one (a hard break, which takes
      // the line ending with it).
      const bool line_break = s_[pos_] == '\n' || (s_[pos_] == '\\' && pos_ + 1 < to_ && s_[pos_ + 1] == '\n');
      step();
      if (steps % 4096 == 0) interrupt::poll();
      // After a line break, a node whose event no text after it joins, a
      // bracket, or a run that may close, with no bracket open that may still
      // make a link whose Start is not known and no delimiter run left open
      // once the closers are matched that may still pair, nothing later
      // changes the nodes so far: their events are handed on and the nodes
      // dropped, so a long paragraph of plain lines holds a few lines' nodes,
      // not one for each of its lines and breaks, and a long line of code
      // spans, links, escapes, references or closed emphasis (after runs and
      // brackets left open or not, or inside images nested deep) a few
      // thousand of theirs.
      if (nodes_.size() < FLUSH_NODES) continue;
      const bool closing_run = just_closing_run(nodes_.back());
      const bool bracket = bracket_text(nodes_.back());
      if (!(line_break || closing_run || bracket || stands_apart(nodes_.back()))) continue;
      if (steps - spent < open_runs_) continue;
      if (btop_ >= 0 && !last_close) last_close = s_.substr(0, to_).rfind(']');
      const bool brackets_closed =
          btop_ < 0 || (last_close && (*last_close == std::string_view::npos || *last_close < pos_));
      // A bracket that makes no link stays the text it is, as does a run that
      // pairs with no run after it: once what the paragraph makes of them is
      // known, the nodes before them need not wait for them. A "[" just read
      // that makes no link has its event kept back for text to join, so that
      // a long line of brackets (past the last "]", or making no link) holds
      // a few thousand nodes, not one for each bracket; one that makes a link
      // whose Start is known is that Start.
      if (!brackets_closed && !fates_ && pos_ < to_) learn_fates();
      const bool start = !brackets_closed && can_start();
      if (brackets_closed || (fates_ && live_brackets_ == 0) || start) {
        spent += open_runs_;
        // The closing runs so far are matched as they would be at the end (a
        // closer pairs only with what is before it: no bracket left open
        // makes a link, which would match the runs inside it first, or all
        // runs are inside the one that does); what is left open keeps the
        // nodes while it may still pair.
        if (dtop_ >= 0) process_emphasis(-1, false);
        if (dtop_ >= 0) {
          if (!fates_ && pos_ < to_) learn_fates();
          if (!fates_ || !runs_done()) continue;
        }
        if (start) start_fresh();
        emit(out_);
        // Text after a run or a bracket joins the event before it when both
        // stand for their source bytes: that event is kept back. After a line break or
        // a node that stands apart, no text after the last event joins it.
        hand_on(sink, closing_run || bracket);
        drop_nodes();
        keep_far_openers();
        marks_.clear();
        // Brackets that no "]" closes any more are dropped; those a "]" may
        // still close make no link, but are kept, as that "]" tries one.
        if (brackets_closed) {
          brackets_.clear();
          btop_ = -1;
          unknown_starts_ = 0;
        }
      }
    }
    process_emphasis(-1);
    emit(out_);
    hand_on(sink);
  }

 private:
  const Content& c_;
  // The source position of a content position, the last one found kept:
  // neighbouring nodes share their ends, and a node's are found twice (to
  // check its text and to write it). The content does not change while it is
  // read. A text of one piece (most paragraphs) needs no search.
  std::size_t source_at(std::size_t p) const {
    if (p != mapped_) {
      mapped_ = p;
      mapped_to_ = c_.segs.size() == 1 ? c_.segs.front().source_at(p) : c_.map(p);
    }
    return mapped_to_;
  }
  mutable std::size_t mapped_ = SIZE_MAX, mapped_to_ = 0;
  std::string_view s_;
  std::size_t from_, to_;
  const RefMap& refs_;
  std::string_view source_;
  std::size_t pos_ = 0;
  std::size_t link_budget_ = 0;  // bytes that failed inline link attempts may still scan
  ListsOf<Pos>& lists_;
  // Nodes, delimiter runs and brackets grow in blocks: a long paragraph
  // never holds a list and its copy at once while growing.
  std::deque<INode>& nodes_ = lists_.nodes;
  std::vector<Extra>& extras_ = lists_.extras;
  std::deque<Delim>& delims_ = lists_.delims;
  int dtop_ = -1;
  std::size_t open_runs_ = 0;  // runs on the stack
  // The starts and ends of the pairs found, in the order found.
  std::vector<Mark>& marks_ = lists_.marks;
  std::deque<Bracket>& brackets_ = lists_.brackets;
  int btop_ = -1;
  std::optional<std::size_t> last_star_, last_underscore_;
  // Runs and brackets are numbered in the order read, from the start of the
  // paragraph: delims_[i] is run number kept_[i] for the runs kept from
  // nodes handed on, runs_before_ + i for the others.
  std::size_t runs_before_ = 0, brackets_before_ = 0;
  std::vector<Pos> kept_;
  // Counts the times the nodes were handed on while brackets stayed open.
  Pos epoch_ = 0;
  // What the paragraph makes of its runs and brackets, learned by a pass
  // over the rest of it that makes no nodes (a parser `learning_`, which
  // goes on from this one's state): for each run from run number
  // `learned_from_` on, one more than the number of the last run it pairs
  // with from then on (0 for none) but for the far pairs, and for each
  // bracket, whether it makes a link. A far pair's closer lies more than
  // FAR_PAIR bytes after its opener: the pair is kept with its start, which
  // the opener's events need before the closer is read. They are kept by
  // opener, each opener's in the order found.
  bool learning_ = false, fates_ = false;
  std::size_t learned_from_ = 0;
  std::vector<Pos> last_pair_;
  struct FarPair {
    Pos opener, closer;  // run numbers
    Pos cs, ce;          // the range of the pair's start
    Tag tag;
  };
  std::vector<FarPair> far_;
  static constexpr std::size_t FAR_PAIR = 4096;
  std::vector<bool> links_;
  std::size_t live_brackets_ = 0;  // brackets on the stack that make a link, once fates_
  // At least the number of "]" not read yet, once counted; see
  // drop_unreachable_brackets().
  std::optional<std::size_t> closers_left_;
  // For the brackets that make a link or an image and were open when the
  // fates were learned, or whose "]" lies more than FAR_PAIR bytes after
  // them, where the Start is found again, by bracket number. With every
  // bracket on the stack that makes a link known so, and no run below the
  // top one, their Starts are handed on with the nodes before them, then the
  // nodes inside them as they become final; the Start of a bracket read
  // later and closed within FAR_PAIR bytes waits for its "]".
  std::deque<LinkStart>& starts_ = lists_.starts;
  // Brackets on the stack, once fates_, that make a link and are not in
  // starts_ (each read since the nodes were last handed on).
  std::size_t unknown_starts_ = 0;
  std::size_t open_brackets_ = 0;  // brackets_before_ when learning began, for a parser `learning_`
  static constexpr std::size_t KEEP_BRACKETS = 4096;
  HtmlMemo memo_;
  // Backtick runs of the subject: for each run length, the start of the last run.
  bool runs_scanned_ = false;
  RunStarts& last_run_ = lists_.last_run;

  char peek(std::size_t p) const { return p < to_ ? s_[p] : '\0'; }

  int append(const INode& n) {
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }

  // Whether no Text after node `n` joins the event it gives: any but a
  // delimiter run or a Text that stands for its source bytes (an escape or a
  // character reference stands in an event of its own).
  static bool stands_apart(const INode& n) {
    return !n.run() && (n.kind != EventKind::Text || n.extra >= 0);
  }

  // Whether node `n` is the text of a bracket ("[" or "!["): no text after
  // it extends the node, and a line ending after it takes no spaces from it.
  bool bracket_text(const INode& n) const {
    return !n.run() && n.kind == EventKind::Text && !n.open() && n.extra < 0 && n.ce > n.cs && s_[n.ce - 1] == '[';
  }

  // Whether node `n` is a run just read that may close: once it is matched,
  // the stack of runs may be empty. The text after it must not have begun, as
  // a line ending may still take that text's trailing spaces.
  bool just_closing_run(const INode& n) const {
    return n.run() && n.cs == n.ce && delims_[static_cast<std::size_t>(n.extra)].can_close();
  }

  // The pass of a parser `learning_`: the pairs and links of the rest of
  // the paragraph, with the nodes of a few thousand steps at a time only. The
  // runs' marks and the links' nodes are not made.
  void learn() {
    for (std::size_t steps = 1; pos_ < to_; ++steps) {
      step();
      if (steps % 4096 == 0) interrupt::poll();
      if (nodes_.size() >= FLUSH_NODES) drop_nodes();
    }
    process_emphasis(-1);
  }

  // Learns what the rest of the paragraph makes of its runs and brackets,
  // once: a parser that goes on from here with the runs and brackets so far
  // (their nodes left behind) pairs and links them as this one would.
  void learn_fates() {
    fates_ = true;
    learned_from_ = runs_before_;
    ListsOf<Pos> lists;
    lists.delims = delims_;
    lists.brackets = brackets_;
    lists.last_run = last_run_;
    InlineParser learner(c_, from_, to_, refs_, source_, lists);
    learner.learning_ = true;
    learner.pos_ = pos_;
    learner.link_budget_ = link_budget_;
    learner.dtop_ = dtop_;
    learner.open_runs_ = open_runs_;
    learner.btop_ = btop_;
    learner.last_star_ = last_star_;
    learner.last_underscore_ = last_underscore_;
    learner.memo_ = memo_;
    learner.runs_scanned_ = runs_scanned_;
    learner.runs_before_ = runs_before_;
    learner.brackets_before_ = brackets_before_;
    learner.epoch_ = epoch_ + 1;
    learner.closers_left_ = closers_left_;
    learner.last_pair_.assign(delims_.size(), 0);
    learner.links_.assign(brackets_before_, false);
    learner.open_brackets_ = brackets_before_;
    learner.learn();
    last_pair_ = std::move(learner.last_pair_);
    starts_ = std::move(learner.starts_);
    std::sort(starts_.begin(), starts_.end(), [](const LinkStart& x, const LinkStart& y) { return x.number < y.number; });
    far_ = std::move(learner.far_);
    std::stable_sort(far_.begin(), far_.end(), [](const FarPair& x, const FarPair& y) { return x.opener < y.opener; });
    links_ = std::move(learner.links_);
    live_brackets_ = 0;
    for (int b = btop_; b >= 0; b = brackets_[static_cast<std::size_t>(b)].prev)
      live_brackets_ += links_[brackets_[static_cast<std::size_t>(b)].number] ? 1 : 0;
  }

  // The Start of bracket number `number`, if known.
  const LinkStart* start_of(std::size_t number) const {
    const auto it = std::lower_bound(starts_.begin(), starts_.end(), number,
                                     [](const LinkStart& x, std::size_t n) { return x.number < n; });
    return it != starts_.end() && it->number == number ? &*it : nullptr;
  }

  // Whether the brackets on the stack that make a link may have their
  // Starts handed on: the top one makes a link, no run lies below it (the
  // runs left are all inside every link still open, and are matched as
  // its "]" would), and each of them has its Start handed on or known and
  // its node still here (those read since the nodes were last handed on;
  // those read before had their Starts handed on then).
  bool can_start() const {
    if (!fates_ || unknown_starts_ != 0 || btop_ < 0) return false;
    const Bracket& b = brackets_[static_cast<std::size_t>(btop_)];
    return links_[b.number] && (b.started || (b.prev_delim < 0 && b.epoch == epoch_));
  }

  // Makes the node of each bracket read since the nodes were last handed
  // on that makes a link the Start of its link, as its "]" will: its events
  // go before those inside it.
  void start_fresh() {
    for (int i = btop_; i >= 0; --i) {
      Bracket& b = brackets_[static_cast<std::size_t>(i)];
      if (b.started || b.epoch != epoch_) break;
      if (!links_[b.number]) continue;
      if (const LinkStart* x = start_of(b.number)) make_start(b, *x);
    }
  }

  void make_start(Bracket& b, const LinkStart& x) {
    b.started = true;
    INode& start = nodes_[static_cast<std::size_t>(b.node)];
    start.kind = EventKind::Start;
    start.tag = b.image ? Tag::Image : Tag::Link;
    start.link_type = x.type;
    start.cs = static_cast<Pos>(b.image ? b.index - 1 : b.index);
    start.ce = x.ce;
    Extra& e = extra_of(start);
    e.text.clear();
    e.dest.clear();
    e.title.clear();
    if (x.type == LinkType::Inline) {
      std::size_t reach = 0;
      inline_target(x.close + 1, e.dest, e.title, reach);
      return;
    }
    const std::string_view subj = s_.substr(0, to_);
    const std::string_view label = x.type == LinkType::Reference ? subj.substr(x.close + 2, x.ce - x.close - 3)
                                                                 : subj.substr(b.index + 1, x.close - b.index - 1);
    find_ref(label, e.dest, e.title);
  }

  std::size_t number_of(int d) const {
    const auto i = static_cast<std::size_t>(d);
    return i < kept_.size() ? kept_[i] : runs_before_ + i;
  }

  // Whether every run left on the stack has had all its pairs but the far
  // ones: none pairs with a run not read yet but a far one.
  bool runs_done() const {
    const std::size_t read = runs_before_ + delims_.size();
    for (int d = dtop_; d >= 0; d = delims_[static_cast<std::size_t>(d)].prev)
      if (last_pair_[number_of(d) - learned_from_] > read) return false;
    return true;
  }

  // The far pairs run `d` opens with runs not read yet, in the order found.
  std::pair<const FarPair*, const FarPair*> far_pairs_left(int d) const {
    if (far_.empty()) return {nullptr, nullptr};
    const std::size_t number = number_of(d), read = runs_before_ + delims_.size();
    auto it = std::lower_bound(far_.begin(), far_.end(), number,
                               [](const FarPair& x, std::size_t n) { return x.opener < n; });
    // The pairs of a run with runs read are found before those with runs not
    // read yet.
    while (it != far_.end() && it->opener == number && it->closer < read) ++it;
    auto end = it;
    while (end != far_.end() && end->opener == number) ++end;
    return {far_.data() + (it - far_.begin()), far_.data() + (end - far_.begin())};
  }

  // Once the nodes are handed on, the runs left on the stack that still
  // open far pairs stay on it (their events handed on, as their starts are
  // known), at the bottom of the list; the others pair no more.
  void keep_far_openers() {
    const std::size_t read = runs_before_ + delims_.size();
    if (far_.empty()) {
      runs_before_ = read;
      delims_.clear();
      dtop_ = -1;
      open_runs_ = 0;
      return;
    }
    std::vector<Delim> keep;
    std::vector<Pos> numbers;
    for (int d = dtop_; d >= 0; d = delims_[static_cast<std::size_t>(d)].prev) {
      const auto [first, last] = far_pairs_left(d);
      if (first == last) continue;
      keep.push_back(delims_[static_cast<std::size_t>(d)]);
      numbers.push_back(static_cast<Pos>(number_of(d)));
    }
    std::reverse(keep.begin(), keep.end());
    std::reverse(numbers.begin(), numbers.end());
    delims_.clear();
    const int k = static_cast<int>(keep.size());
    for (int i = 0; i < k; ++i) {
      Delim& x = delims_.emplace_back(keep[static_cast<std::size_t>(i)]);
      x.prev = i - 1;
      x.next = i + 1 < k ? i + 1 : -1;
    }
    kept_ = std::move(numbers);
    runs_before_ = read - kept_.size();
    dtop_ = k - 1;
    open_runs_ = kept_.size();
  }

  // Drops the nodes (handed on, or of no use to a parser `learning_`); the
  // runs keep their numbers and the brackets left open lose their nodes.
  void drop_nodes() {
    nodes_.clear();
    extras_.clear();
    ++epoch_;
  }

  // The Text of a node (a run node's is what follows its run).
  std::string_view text_of(const INode& n) const {
    if (n.extra >= 0 && !n.run()) return extras_[static_cast<std::size_t>(n.extra)].text;
    return n.kind == EventKind::Text ? cut(s_, n.cs, n.ce - n.cs) : std::string_view();
  }

  Extra& extra_of(INode& n) {
    if (n.extra < 0) {
      n.extra = static_cast<int>(extras_.size());
      extras_.emplace_back();
    }
    return extras_[static_cast<std::size_t>(n.extra)];
  }

  // Whether content[a, b) maps onto the same bytes of the source.
  bool verbatim(std::size_t a, std::size_t b) const {
    const std::size_t sa = source_at(a), sb = source_at(b);
    return sb >= sa && cut(source_, sa, sb - sa) == cut(s_, a, b - a);
  }

  // A Text node of content[a, b). Unless `pinned` (a bracket or delimiter run
  // will refer to it), text that stands for its source bytes and follows an
  // open node extends that node: the events come out the same, as such
  // neighbours are written as one.
  int add_text(std::size_t a, std::size_t b, bool pinned = false) {
    const bool open = !pinned && verbatim(a, b);
    if (open && !nodes_.empty()) {
      INode& t = nodes_.back();
      if (t.open() && t.ce == a) {
        t.ce = static_cast<Pos>(b);
        return static_cast<int>(nodes_.size()) - 1;
      }
    }
    INode n;
    if (open) n.flags = INode::OPEN;
    n.cs = static_cast<Pos>(a);
    n.ce = static_cast<Pos>(b);
    return append(n);
  }

  int add_decoded(std::string text, std::size_t a, std::size_t b) {
    INode n;
    n.cs = static_cast<Pos>(a);
    n.ce = static_cast<Pos>(b);
    extra_of(n).text = std::move(text);
    return append(n);
  }

  void add_simple(EventKind kind, std::size_t a, std::size_t b, std::string text = {}) {
    INode n;
    n.kind = kind;
    if (!text.empty()) extra_of(n).text = std::move(text);
    n.cs = static_cast<Pos>(a);
    n.ce = static_cast<Pos>(b);
    append(n);
  }

  void step() {
    char c = s_[pos_];
    switch (c) {
      case '\n':
        newline();
        return;
      case '\\':
        backslash();
        return;
      case '`':
        backticks();
        return;
      case '*':
      case '_':
        delim_run(c);
        return;
      case '[': {
        int node = add_text(pos_, pos_ + 1, true);
        push_bracket(node, pos_, false);
        ++pos_;
        return;
      }
      case '!':
        if (peek(pos_ + 1) == '[') {
          int node = add_text(pos_, pos_ + 2, true);
          push_bracket(node, pos_ + 1, true);
          pos_ += 2;
        } else {
          add_text(pos_, pos_ + 1);
          ++pos_;
        }
        return;
      case ']':
        close_bracket();
        return;
      case '<':
        if (!autolink() && !raw_html()) {
          add_text(pos_, pos_ + 1);
          ++pos_;
        }
        return;
      case '&': {
        std::string out;
        std::size_t n = match_entity(s_.substr(0, to_), pos_, out);
        if (n) {
          add_decoded(std::move(out), pos_, pos_ + n);
          pos_ += n;
        } else {
          add_text(pos_, pos_ + 1);
          ++pos_;
        }
        return;
      }
      default:
        plain();
        return;
    }
  }

  // The characters step() treats apart from plain text.
  static constexpr std::array<bool, 256> SPECIAL = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : std::string_view("\n\\`*_[]!<&")) t[c] = true;
    return t;
  }();

  // The first character at or after `i` (before to_) that step() treats
  // apart, else to_: sixteen bytes at a time while there are as many.
  std::size_t plain_end(std::size_t i) const {
#if defined(__SSE2__)
    const char* const p = s_.data();
    const __m128i nl = _mm_set1_epi8('\n'), backslash = _mm_set1_epi8('\\'), tick = _mm_set1_epi8('`'),
                  star = _mm_set1_epi8('*'), under = _mm_set1_epi8('_'), open = _mm_set1_epi8('['),
                  close = _mm_set1_epi8(']'), bang = _mm_set1_epi8('!'), lt = _mm_set1_epi8('<'),
                  amp = _mm_set1_epi8('&');
    for (; to_ - i >= 16; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i a = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, nl), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, tick), _mm_cmpeq_epi8(v, star)));
      const __m128i b = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, under), _mm_cmpeq_epi8(v, open)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, close), _mm_cmpeq_epi8(v, bang)));
      const __m128i c = _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp));
      const int found = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), c));
      if (found != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
    }
#endif
    while (i < to_ && !SPECIAL[static_cast<unsigned char>(s_[i])]) ++i;
    return i;
  }

  void plain() {
    std::size_t i = plain_end(pos_);
    if (i == pos_) i = pos_ + 1;
    add_text(pos_, i);
    pos_ = i;
  }

  void newline() {
    std::size_t nl = pos_;
    ++pos_;
    std::size_t break_start = nl;
    bool hard = false;
    if (!nodes_.empty() && nodes_.back().kind == EventKind::Text && nodes_.back().ce == nl) {
      INode& t = nodes_.back();
      const std::string_view text = text_of(t);
      std::size_t spaces = 0;
      while (spaces < text.size() && text[text.size() - 1 - spaces] == ' ') ++spaces;
      if (spaces && t.ce - t.cs == text.size()) {
        hard = spaces >= 2;
        if (t.extra >= 0 && !t.run()) extras_[static_cast<std::size_t>(t.extra)].text.resize(text.size() - spaces);
        t.ce = static_cast<Pos>(t.ce - spaces);
        break_start = t.ce;
      }
    }
    add_simple(hard ? EventKind::HardBreak : EventKind::SoftBreak, hard ? break_start : nl, pos_);
    while (pos_ < to_ && is_space_or_tab(s_[pos_])) ++pos_;
  }

  void backslash() {
    char n = peek(pos_ + 1);
    if (n == '\n' && pos_ + 1 < to_) {
      add_simple(EventKind::HardBreak, pos_, pos_ + 2);
      pos_ += 2;
      while (pos_ < to_ && is_space_or_tab(s_[pos_])) ++pos_;
    } else if (pos_ + 1 < to_ && is_ascii_punct(static_cast<unsigned char>(n))) {
      add_decoded(std::string(1, n), pos_, pos_ + 2);
      pos_ += 2;
    } else {
      add_text(pos_, pos_ + 1);
      ++pos_;
    }
  }

  // The first run of backticks at or after `i`: its start and end, both to_
  // when there is none.
  std::pair<std::size_t, std::size_t> next_backtick_run(std::size_t i) const {
    if (i < to_) {
      const void* found = std::memchr(s_.data() + i, '`', to_ - i);
      i = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - s_.data()) : to_;
    }
    std::size_t j = i;
    while (j < to_ && s_[j] == '`') ++j;
    return {i, j};
  }

  void scan_runs() {
    runs_scanned_ = true;
    for (auto run = next_backtick_run(from_); run.first < to_; run = next_backtick_run(run.second))
      last_run_.set(run.second - run.first, run.first);
  }

  void backticks() {
    std::size_t start = pos_;
    std::size_t after = pos_;
    while (after < to_ && s_[after] == '`') ++after;
    std::size_t len = after - start;
    if (!runs_scanned_) scan_runs();
    const std::size_t last = last_run_.find(len);
    if (last != RunStarts::NONE && last >= after) {
      for (auto run = next_backtick_run(after); run.first < to_; run = next_backtick_run(run.second)) {
        const auto [i, j] = run;
        if (j - i == len) {
          std::string code(s_.substr(after, i - after));
          for (char& ch : code)
            if (ch == '\n') ch = ' ';
          if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
              code.find_first_not_of(' ') != std::string::npos)
            code = code.substr(1, code.size() - 2);
          add_simple(EventKind::Code, start, j, std::move(code));
          pos_ = j;
          return;
        }
      }
    }
    add_text(start, after);
    pos_ = after;
  }

  char32_t char_before(std::size_t p) const { return p <= from_ ? U'\n' : decode_before(s_, p); }
  char32_t char_after(std::size_t p) const {
    if (p >= to_) return U'\n';
    std::size_t len = 0;
    return decode_at(s_.substr(0, to_), p, len);
  }

  void delim_run(char ch) {
    std::size_t start = pos_;
    while (pos_ < to_ && s_[pos_] == ch) ++pos_;
    const std::size_t num = pos_ - start;
    char32_t before = char_before(start), after = char_after(pos_);
    bool after_ws = is_unicode_whitespace(after), before_ws = is_unicode_whitespace(before);
    bool after_p = is_unicode_punct(after), before_p = is_unicode_punct(before);
    bool left = !after_ws && (!after_p || before_ws || before_p);
    bool right = !before_ws && (!before_p || after_ws || after_p);
    bool can_open, can_close;
    if (ch == '_') {
      can_open = left && (!right || before_p);
      can_close = right && (!left || after_p);
    } else {
      can_open = left;
      can_close = right;
    }
    // An opener with no run after it that could close is never matched: it
    // stays plain text and joins its neighbours, so a long paragraph of
    // openers holds no node or delimiter for each.
    if (can_open && !can_close && start > last_closing_run(ch)) can_open = false;
    if (!can_open && !can_close) {
      add_text(start, pos_);
      return;
    }
    // A run node: the Text after the run, empty so far, takes the text that
    // follows as an open node would.
    const int id = static_cast<int>(delims_.size());
    INode n;
    n.flags = INode::OPEN | INode::RUN;
    n.extra = id;
    n.cs = n.ce = static_cast<Pos>(pos_);
    append(n);
    const auto flags = static_cast<std::uint8_t>((ch == '_' ? Delim::UNDERSCORE : 0) |
                                                 (can_open ? Delim::CAN_OPEN : 0) |
                                                 (can_close ? Delim::CAN_CLOSE : 0) | ((num % 3) << Delim::ORIG_SHIFT));
    delims_.push_back({static_cast<Pos>(start), static_cast<Pos>(pos_), dtop_, -1, flags});
    if (learning_) last_pair_.push_back(0);
    if (dtop_ >= 0) delims_[dtop_].next = id;
    dtop_ = id;
    ++open_runs_;
  }

  // The last position of the last run of `ch` (of the raw content, before
  // escapes split any) that has no white space before it, which every closing
  // run needs; from_ when there is none, below every opener but the first.
  // Found once per character, scanning back from the end.
  std::size_t last_closing_run(char ch) {
    std::optional<std::size_t>& found = ch == '*' ? last_star_ : last_underscore_;
    if (found) return *found;
    found = from_;
    for (std::size_t end = to_; end > from_;) {
      if (s_[end - 1] != ch) {
        --end;
        continue;
      }
      std::size_t start = end - 1;
      while (start > from_ && s_[start - 1] == ch) --start;
      if (!is_unicode_whitespace(char_before(start))) {
        found = end - 1;
        break;
      }
      end = start;
    }
    return *found;
  }

  void remove_delim(int d) {
    Delim& x = delims_[d];
    if (x.prev >= 0) delims_[x.prev].next = x.next;
    if (x.next >= 0) delims_[x.next].prev = x.prev;
    else dtop_ = x.prev;
    --open_runs_;
  }

  // Pairs the closing runs above `bottom` with their openers; then drops
  // the runs left unless `drop_rest` is false (the paragraph goes on, and
  // what is left may still open).
  void process_emphasis(int bottom, bool drop_rest = true) {
    if (dtop_ == bottom) return;
    // openers_bottom[char][closer can open][orig % 3]
    int openers_bottom[2][2][3];
    for (auto& a : openers_bottom)
      for (auto& b : a)
        for (int& v : b) v = bottom;
    int closer = dtop_;
    while (closer >= 0 && delims_[closer].prev != bottom) closer = delims_[closer].prev;
    while (closer >= 0) {
      Delim& cl = delims_[closer];
      if (!cl.can_close()) {
        closer = cl.next;
        continue;
      }
      int ci = cl.ch() == '*' ? 0 : 1;
      int& ob = openers_bottom[ci][cl.can_open() ? 1 : 0][cl.orig3()];
      int opener = cl.prev;
      bool found = false;
      while (opener >= 0 && opener != bottom && opener != ob) {
        const Delim& op = delims_[opener];
        bool odd = (cl.can_open() || op.can_close()) && cl.orig3() != 0 && (op.orig3() + cl.orig3()) % 3 == 0;
        if (op.ch() == cl.ch() && op.can_open() && !odd) {
          found = true;
          break;
        }
        opener = op.prev;
      }
      int old_closer = closer;
      if (!found) {
        closer = cl.next;
        ob = delims_[old_closer].prev;
        if (!delims_[old_closer].can_open()) remove_delim(old_closer);
        continue;
      }
      Delim& op = delims_[opener];
      const Pos use = (cl.num() >= 2 && op.num() >= 2) ? 2 : 1;
      // The pair takes its characters from the inner ends of both runs; its
      // start goes right after what is left of the opener (before the starts
      // found earlier there), its end right before what is left of the closer
      // (after the ends found earlier there).
      op.ce -= use;
      cl.cs += use;
      const Tag tag = use == 1 ? Tag::Emphasis : Tag::Strong;
      if (learning_) {
        const auto number = static_cast<Pos>(runs_before_ + static_cast<std::size_t>(closer));
        Pos& o = last_pair_[static_cast<std::size_t>(opener)];
        Pos& c = last_pair_[static_cast<std::size_t>(closer)];
        if (static_cast<std::size_t>(cl.cs - op.ce) > FAR_PAIR)
          far_.push_back({static_cast<Pos>(runs_before_ + static_cast<std::size_t>(opener)), number, op.ce, cl.cs, tag});
        else
          o = std::max(o, static_cast<Pos>(number + 1));
        c = std::max(c, static_cast<Pos>(number + 1));
      } else {
        marks_.push_back({op.ce, cl.cs, opener, tag, false});
        marks_.push_back({op.ce, cl.cs, closer, tag, true});
      }
      // delimiters between opener and closer are gone
      int d = delims_[opener].next;
      while (d >= 0 && d != closer) {
        int nx = delims_[d].next;
        remove_delim(d);
        d = nx;
      }
      if (delims_[opener].num() == 0) remove_delim(opener);
      if (delims_[closer].num() == 0) {
        int nx = delims_[closer].next;
        remove_delim(closer);
        closer = nx;
      }
    }
    while (drop_rest && dtop_ >= 0 && dtop_ != bottom) remove_delim(dtop_);
  }

  void push_bracket(int node, std::size_t index, bool image) {
    if (btop_ >= 0) brackets_[btop_].bracket_after = true;
    int id = static_cast<int>(brackets_.size());
    int prev_link = btop_ < 0 ? -1 : brackets_[btop_].image ? brackets_[btop_].prev_link : btop_;
    const std::size_t number = brackets_before_++;
    brackets_.push_back({node, btop_, dtop_, static_cast<Pos>(index), static_cast<Pos>(number),
                         epoch_, image, true, false, false, prev_link});
    btop_ = id;
    if (learning_) {
      links_.push_back(false);
    } else if (fates_ && links_[number]) {
      ++live_brackets_;
      if (!start_of(number)) ++unknown_starts_;
    }
    if (brackets_.size() >= KEEP_BRACKETS) drop_unreachable_brackets();
  }

  // Each "]" closes the bracket on top of the stack, if any: only as many
  // brackets as "]" follow can still be closed, and those below them stay
  // the text they are. A long paragraph of "[" holds a record for each only
  // while as many "]" follow.
  void drop_unreachable_brackets() {
    if (!closers_left_) closers_left_ = static_cast<std::size_t>(std::count(s_.begin() + pos_, s_.begin() + to_, ']'));
    const std::size_t keep = *closers_left_;
    if (brackets_.size() < 2 * keep) return;
    const auto gone = static_cast<int>(brackets_.size() - keep);
    brackets_.erase(brackets_.begin(), brackets_.begin() + gone);
    for (Bracket& b : brackets_) {
      b.prev = b.prev >= gone ? b.prev - gone : -1;
      b.prev_link = b.prev_link >= gone ? b.prev_link - gone : -1;
    }
    btop_ -= gone;
  }

  // The destination and title of an inline link whose "(" is at `open`: the
  // position after its ")", or 0 when there is none. `reach` is how far the
  // scan looked.
  std::size_t inline_target(std::size_t open, std::string& dest, std::string& title, std::size_t& reach) const {
    const std::string_view subj = s_.substr(0, to_);
    std::size_t p = open + 1;
    skip_spnl(subj, p);
    reach = p;
    if (!scan_link_dest(subj, p, dest, &reach)) return 0;
    reach = std::max(reach, p);
    std::size_t before = p;
    skip_spnl(subj, p);
    if (p > before && is_unicode_whitespace(static_cast<unsigned char>(subj[p - 1]))) {
      if (!scan_link_title(subj, p, title)) title.clear();
    }
    skip_spnl(subj, p);
    reach = std::max(reach, p);
    return p < to_ && s_[p] == ')' ? p + 1 : 0;
  }

  // The definition of the link reference `label`, if any, into `dest` and
  // `title`.
  bool find_ref(std::string_view label, std::string& dest, std::string& title) const {
    const auto it = refs_.find(normalize_label(label));
    if (it == refs_.end()) return false;
    dest = it->second.dest;
    title = it->second.title;
    return true;
  }

  void close_bracket() {
    std::size_t close_pos = pos_;
    ++pos_;
    if (closers_left_) --*closers_left_;
    if (btop_ < 0) {
      add_text(close_pos, pos_);
      return;
    }
    Bracket op = brackets_[btop_];
    if (!op.active) {
      add_text(close_pos, pos_);
      drop_bracket(op);
      return;
    }
    std::size_t after = pos_;
    bool matched = false;
    std::string dest, title;
    LinkType type = LinkType::Inline;
    std::string_view subj = s_.substr(0, to_);
    if (peek(pos_) == '(' && link_budget_ > 0) {
      std::size_t reach = 0;
      if (const std::size_t end = inline_target(pos_, dest, title, reach)) {
        pos_ = end;
        matched = true;
      }
      if (!matched) {
        dest.clear();
        title.clear();
        // Destinations that run on and fail could be rescanned from every "[" of a
        // hostile paragraph; past a budget in proportion to the paragraph, no
        // further inline link is tried in it.
        std::size_t spent = reach - pos_;
        link_budget_ = spent >= link_budget_ ? 0 : link_budget_ - spent;
      }
    }
    if (!matched) {
      std::size_t n = scan_link_label(subj, pos_);
      std::string_view label;
      bool have_label = false;
      if (n > 2) {
        label = subj.substr(pos_ + 1, n - 2);
        have_label = true;
        type = LinkType::Reference;
      } else if (!op.bracket_after) {
        label = subj.substr(op.index + 1, close_pos - op.index - 1);
        have_label = label.size() <= 4000;
        type = n == 2 ? LinkType::Collapsed : LinkType::Shortcut;
      }
      if (have_label && find_ref(label, dest, title)) {
        matched = true;
        pos_ += n;
      }
      if (!matched) pos_ = after;
    }
    // A bracket whose nodes were handed on makes no link (the pass that
    // learned the brackets' fates found so), and is text, unless its
    // link's Start was handed on.
    if (matched && op.epoch != epoch_ && !learning_ && !op.started) matched = false;
    if (!matched) {
      drop_bracket(op);
      add_text(close_pos, after);
      return;
    }
    if (learning_) {
      links_[op.number] = true;
      if (op.number < open_brackets_ || pos_ - op.index > FAR_PAIR)
        starts_.push_back({op.number, static_cast<Pos>(close_pos), static_cast<Pos>(pos_), type});
      process_emphasis(op.prev_delim);
      btop_ = op.prev;
      deactivate_links(op);
      return;
    }
    if (fates_) {
      --live_brackets_;
      if (!op.started && !start_of(op.number)) --unknown_starts_;
    }
    if (op.started) {
      INode end;
      end.kind = EventKind::End;
      end.tag = op.image ? Tag::Image : Tag::Link;
      end.link_type = type;
      end.cs = static_cast<Pos>(op.image ? op.index - 1 : op.index);
      end.ce = static_cast<Pos>(pos_);
      append(end);
      process_emphasis(op.prev_delim);
      btop_ = op.prev;
      deactivate_links(op);
      return;
    }
    INode& start = nodes_[op.node];
    start.kind = EventKind::Start;
    start.tag = op.image ? Tag::Image : Tag::Link;
    start.link_type = type;
    start.cs = static_cast<Pos>(op.image ? op.index - 1 : op.index);
    start.ce = static_cast<Pos>(pos_);
    {
      Extra& x = extra_of(start);
      x.text.clear();
      x.dest = std::move(dest);
      x.title = std::move(title);
    }
    INode end;
    end.kind = EventKind::End;
    end.tag = start.tag;
    end.link_type = type;
    end.cs = start.cs;
    end.ce = start.ce;
    append(end);
    process_emphasis(op.prev_delim);
    btop_ = op.prev;
    deactivate_links(op);
  }

  // After the link of bracket `op`, just taken off the stack: links may not
  // contain links, so every "[" below loses its chance. Those deactivated
  // earlier lie below, so the walk stops at the first of them.
  void deactivate_links(const Bracket& op) {
    if (!op.image) {
      int b = btop_ < 0 ? -1 : brackets_[btop_].image ? brackets_[btop_].prev_link : btop_;
      for (; b >= 0 && brackets_[b].active; b = brackets_[b].prev_link) brackets_[b].active = false;
    }
    brackets_.resize(static_cast<std::size_t>(btop_ + 1));
  }

  // Closes the top bracket `op`, which made no link. It is the last entry: a
  // bracket is only ever closed at the top, and pushed at the end. Its "[" (or
  // "![") is plain text again, open to the text after it; the text node right
  // after it, when that is the last node, joins it.
  void drop_bracket(const Bracket& op) {
    btop_ = op.prev;
    brackets_.resize(static_cast<std::size_t>(btop_ + 1));
    if (op.epoch != epoch_) return;  // its node was handed on as the text it is
    INode& n = nodes_[static_cast<std::size_t>(op.node)];
    if (!verbatim(n.cs, n.ce)) return;
    n.flags |= INode::OPEN;
    const int last = static_cast<int>(nodes_.size()) - 1;
    if (last == op.node + 1) {
      const INode& t = nodes_[static_cast<std::size_t>(last)];
      if (t.open() && !t.run() && t.cs == n.ce) {
        n.ce = t.ce;
        nodes_.pop_back();
      }
    }
  }

  bool autolink() {
    std::size_t i = pos_ + 1;
    // URI autolink: scheme ":" then no white space, "<" or ">"
    std::size_t j = i;
    while (j < to_ && (is_ascii_alnum(static_cast<unsigned char>(s_[j])) || s_[j] == '+' || s_[j] == '.' ||
                       s_[j] == '-'))
      ++j;
    if (j - i >= 2 && j - i <= 32 && is_ascii_alpha(static_cast<unsigned char>(s_[i])) && j < to_ &&
        s_[j] == ':') {
      std::size_t k = j + 1;
      while (k < to_) {
        auto c = static_cast<unsigned char>(s_[k]);
        if (c <= 0x20 || c == '<' || c == '>') break;
        ++k;
      }
      if (k < to_ && s_[k] == '>') {
        emit_autolink(LinkType::Autolink, i, k);
        return true;
      }
    }
    // e-mail autolink
    std::size_t k = i;
    auto local = [](unsigned char c) {
      return is_ascii_alnum(c) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(static_cast<char>(c)) !=
                                      std::string_view::npos;
    };
    while (k < to_ && local(static_cast<unsigned char>(s_[k]))) ++k;
    if (k == i || k >= to_ || s_[k] != '@') return false;
    ++k;
    for (;;) {
      std::size_t label_start = k;
      while (k < to_ && (is_ascii_alnum(static_cast<unsigned char>(s_[k])) || s_[k] == '-')) ++k;
      std::size_t n = k - label_start;
      if (n == 0 || n > 63 || s_[label_start] == '-' || s_[k - 1] == '-') return false;
      if (k < to_ && s_[k] == '.') {
        ++k;
        continue;
      }
      break;
    }
    if (k >= to_ || s_[k] != '>') return false;
    emit_autolink(LinkType::Email, i, k);
    return true;
  }

  void emit_autolink(LinkType type, std::size_t a, std::size_t b) {
    INode st;
    st.kind = EventKind::Start;
    st.tag = Tag::Link;
    st.link_type = type;
    extra_of(st).dest.assign(s_.substr(a, b - a));
    st.cs = static_cast<Pos>(a - 1);
    st.ce = static_cast<Pos>(b + 1);
    INode en;
    en.kind = EventKind::End;
    en.tag = Tag::Link;
    en.link_type = type;
    en.cs = st.cs;
    en.ce = st.ce;
    append(st);
    add_text(a, b);
    append(en);
    pos_ = b + 1;
  }

  bool raw_html() {
    std::size_t n = scan_inline_html(s_.substr(0, to_), pos_, memo_);
    if (!n) return false;
    add_simple(EventKind::InlineHtml, pos_, pos_ + n, std::string(s_.substr(pos_, n)));
    pos_ += n;
    return true;
  }

  // A Text event of content[cs, ce) reading `text` (taken from `x` when
  // given); one that stands for its source bytes and follows another such
  // joins it.
  void emit_text(std::vector<Event>& out, std::size_t cs, std::size_t ce, std::string_view text, Extra* x) {
    if (text.empty()) return;
    std::size_t a = source_at(cs), b = source_at(ce);
    if (b < a) b = a;
    bool verbatim = cut(source_, a, b - a) == text;
    if (verbatim && last_verbatim_ == out.size() && !out.empty() && out.back().end == a) {
      Event& last = out.back();
      if (last.slice.data() != nullptr) last.slice = cut(source_, last.start, b - last.start);
      else last.text += text;
      last.end = b;
      return;
    }
    // Made in place in the list, not made aside and moved in. Text that is
    // its source bytes reads them where they are.
    Event& e = out.emplace_back();
    e.kind = EventKind::Text;
    if (x) e.text = std::move(x->text);
    else if (verbatim) e.slice = cut(source_, a, b - a);
    else e.text.assign(text);
    e.start = a;
    e.end = b;
    last_verbatim_ = verbatim ? out.size() : 0;
  }

  void emit_mark(std::vector<Event>& out, const Mark& m) {
    Event& e = out.emplace_back();
    e.kind = m.end ? EventKind::End : EventKind::Start;
    e.tag = m.tag;
    e.start = source_at(m.cs);
    e.end = std::max(e.start, source_at(m.ce));
  }

  void emit(std::vector<Event>& out) {
    // The marks of each run together, in the order found.
    std::stable_sort(marks_.begin(), marks_.end(), [](const Mark& x, const Mark& y) { return x.delim < y.delim; });
    // At most an event per node and mark, and one more per run.
    out.reserve(out.size() + nodes_.size() + marks_.size() + delims_.size());
    std::size_t mark = 0;
    std::size_t seen = 0;
    for (INode& n : nodes_) {
      if (++seen % 4096 == 0) interrupt::poll();
      if (n.run()) {
        // The ends of the pairs it closes (innermost first), what is left of
        // the run, the starts of the pairs it opens (outermost first), then
        // the text after it.
        while (mark < marks_.size() && marks_[mark].delim < n.extra) ++mark;
        std::size_t marks_end = mark;
        while (marks_end < marks_.size() && marks_[marks_end].delim == n.extra) ++marks_end;
        for (std::size_t m = mark; m < marks_end; ++m)
          if (marks_[m].end) emit_mark(out, marks_[m]);
        const Delim& d = delims_[static_cast<std::size_t>(n.extra)];
        // The far pairs it opens with runs not read yet are found after the
        // others, and take the run's characters from its inner end.
        const auto [first, last] = far_pairs_left(n.extra);
        Pos ce = d.ce;
        for (const FarPair* f = first; f != last; ++f) ce = std::min(ce, f->cs);
        emit_text(out, d.cs, ce, cut(s_, d.cs, ce - d.cs), nullptr);
        for (const FarPair* f = last; f != first; --f) emit_mark(out, Mark{f[-1].cs, f[-1].ce, n.extra, f[-1].tag, false});
        for (std::size_t m = marks_end; m > mark; --m)
          if (!marks_[m - 1].end) emit_mark(out, marks_[m - 1]);
        mark = marks_end;
        emit_text(out, n.cs, n.ce, text_of(n), nullptr);
        continue;
      }
      Extra* x = n.extra >= 0 ? &extras_[static_cast<std::size_t>(n.extra)] : nullptr;
      if (n.kind == EventKind::Text) {
        emit_text(out, n.cs, n.ce, text_of(n), x);
        continue;
      }
      std::size_t a = source_at(n.cs), b = source_at(n.ce);
      if (b < a) b = a;
      Event& e = out.emplace_back();
      e.kind = n.kind;
      e.tag = n.tag;
      e.link_type = n.link_type;
      if (x) {
        e.text = std::move(x->text);
        if (n.kind == EventKind::Start) {
          EventExtra& link = e.extra.value();
          link.dest = std::move(x->dest);
          link.title = std::move(x->title);
        }
      }
      e.start = a;
      e.end = b;
    }
  }

  // Hands the events written so far to `sink`, all but the last when
  // `keep_last` (text written next may still join it).
  void hand_on(EventSink& sink, bool keep_last = false) {
    const std::size_t n = keep_last && !out_.empty() ? out_.size() - 1 : out_.size();
    for (std::size_t i = 0; i < n; ++i) sink.event(std::move(out_[i]));
    if (n == out_.size()) {
      out_.clear();
      last_verbatim_ = 0;
      return;
    }
    Event last = std::move(out_.back());
    out_.clear();
    out_.push_back(std::move(last));
    last_verbatim_ = last_verbatim_ == n + 1 ? 1 : 0;
  }

  // Nodes held before they are handed on.
  static constexpr std::size_t FLUSH_NODES = 4096;
  // Events written and not yet handed on.
  std::vector<Event>& out_ = lists_.out;
  // out_.size() right after the last verbatim Text this parser wrote, else 0
  std::size_t last_verbatim_ = 0;
};

}  // namespace

struct InlineScratch::Lists {
  ListsOf<std::uint32_t> narrow;
};

InlineScratch::InlineScratch() = default;
InlineScratch::~InlineScratch() = default;

void parse_inlines(const Content& content, std::size_t from, std::size_t to, const RefMap& refs,
                   std::string_view source, EventSink& out, InlineScratch& scratch) {
  // Positions of 32 bits keep the nodes of a paragraph of delimiter runs small.
  if (to <= UINT32_MAX) {
    if (!scratch.lists) scratch.lists = std::make_unique<InlineScratch::Lists>();
    InlineParser<std::uint32_t> parser(content, from, to, refs, source, scratch.lists->narrow);
    parser.run(out);
  } else {
    ListsOf<std::size_t> lists;
    InlineParser<std::size_t> parser(content, from, to, refs, source, lists);
    parser.run(out);
  }
}

}  // namespace vorn::markdown::detail
