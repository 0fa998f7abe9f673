/*
 * Fetches Cargo's metadata JSON and turns it into a Renderable. The text comes from a file or
 * stream, or from cargo run as a child process; it is parsed into a DepGraph, and the options then
 * choose between a tree object and a diagram. The diagram builders walk the graph by package
 * index, keep their marks in vectors of one entry per package, and add nodes before edges because
 * an edge names its ends by node number. Failures are returned with an exit class, not printed
 * here.
 */
#include "vorn_cli/deps.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>

#include "vorn/unique_fd.h"
#include "vorn/utf8.h"
#include "vorn_cli/args.h"
#include "vorn_cli/family.h"
#include "vorn_cli/options.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_diagram/diagram.h"
#include "vorn_diagram/graph.h"
#include "vorn_ext/deps/graph.h"
#include "vorn_ext/deps/views.h"
#include "vorn_ext/sanitize.h"

extern char** environ;

namespace vorn_cli::sources {

namespace {

using vorn_ext::deps::Dep;
using vorn_ext::deps::DepGraph;
using vorn_ext::deps::DepKind;
namespace dg = vorn_diagram::graph;

constexpr std::string_view WRAPPERS[] = {"RUSTC_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER",
                                         "CARGO_BUILD_RUSTC_WORKSPACE_WRAPPER"};

// Input is for text that could not be obtained, a failed cargo run included; data is for text that
// was read but gives no graph or no answer.
DepsFailure input(std::string message) { return {ExitClass::Input, std::move(message)}; }
DepsFailure data(std::string message) { return {ExitClass::Data, std::move(message)}; }

// Takes the error number as an argument because posix_spawnp and the file action calls return
// theirs, while pipe2 and waitpid set errno.
std::string cannot_run(int error) {
  return fmt::format("cannot run cargo metadata: {} (or pass --metadata FILE)", std::strerror(error));
}

// The first line of the error output that is not blank, trimmed.
std::string first_error_line(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(bytes, i, c);
    vorn::utf8::append(text, c);
    i += n;
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a newline the last line takes the whole rest, and the loop ends. For "\r\nerror:
    // x\n" the first line shrinks to nothing and "error: x" is returned.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = vorn::utf8::trim_unicode_space(line);
    if (!line.empty()) return std::string(line);
  }
  return "no output";
}

// `members` holds the graph's member marks (DepGraph::member_marks).
dg::Node package_node(const DepGraph& g, std::size_t p, const vorn_ext::deps::DuplicateNames& duplicates,
                      const std::vector<bool>& members) {
  // A duplicated name wins over membership: a workspace member listed in duplicates is drawn as a
  // hexagon, not round.
  const auto& pkg = g.packages[p];
  dg::Shape shape = duplicates.contains(pkg.name) ? dg::Shape::Hexagon
                    : members[p]                 ? dg::Shape::Round
                                                 : dg::Shape::Rect;
  // The label on one line with every terminal and bidi control visible, as
  // the tree views show it: names and versions come from the metadata.
  return {fmt::format("{}@{}", pkg.name, pkg.version), vorn_ext::sanitize::sanitize_single_line(g.display(p)), shape};
}

// Shows one kind per edge: Normal leaves the line undotted and unlabelled, else Build wins over
// Dev, so {Build, Dev} is dotted and labelled "build". An empty list would read "dev";
// deps_diagram drops such links beforehand.
dg::Edge edge_of(std::size_t from, std::size_t to, std::span<const DepKind> kept) {
  dg::Edge e;
  e.source = from;
  e.target = to;
  if (!vorn_ext::deps::has_kind(kept, DepKind::Normal)) {
    e.stroke = dg::Stroke::Dotted;
    e.label = vorn_ext::deps::has_kind(kept, DepKind::Build) ? "build" : "dev";
  }
  e.min_length = 1;
  e.start = dg::Head::None;
  e.end = dg::Head::Arrow;
  return e;
}

// Dev-dependencies count only for roots. With every kind chosen, a non-root edge of {Normal, Dev}
// keeps Normal, and one of {Dev} alone gives an empty list, for which the caller draws no link.
std::vector<DepKind> kept_kinds(const Dep& d, std::span<const DepKind> kinds, bool root) {
  std::vector<DepKind> kept;
  for (DepKind k : d.kinds)
    if ((root || k != DepKind::Dev) && vorn_ext::deps::has_kind(kinds, k)) kept.push_back(k);
  return kept;
}

std::unique_ptr<vorn::Renderable> deps_diagram(const DepGraph& g, std::span<const DepKind> kinds,
                                               std::optional<std::uint64_t> depth, bool duplicates_only) {
  const auto duplicates = g.duplicates_in(kinds);
  const std::size_t n = g.packages.size();
  const std::vector<bool> root = g.root_marks();
  std::vector<bool> seen(n, false);
  std::vector<std::uint64_t> level(n, 0);
  std::vector<std::size_t> order, queue;
  for (std::size_t r : g.roots)
    if (!seen[r]) seen[r] = true, queue.push_back(r);
  // Breadth first, so level[p] is the fewest steps from a root. The queue grows while it is read,
  // hence an index and no iterator.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t p = queue[head];
    order.push_back(p);
    // A package at the limit is kept but not expanded: depth 0 gives the roots alone, depth 1 adds
    // their direct dependencies.
    if (depth && level[p] >= *depth) continue;
    for (const Dep& d : g.edges[p])
      if (vorn_ext::deps::follows(d.kinds, kinds, root[p]) && !seen[d.package]) {
        seen[d.package] = true;
        level[d.package] = level[p] + 1;
        queue.push_back(d.package);
      }
  }
  struct Link {
    std::size_t from, to;
    std::vector<DepKind> kinds;
  };
  std::vector<Link> links;
  // Gathered after the walk, when seen is final. With depth 1 and a root that uses a and b, a link
  // from a to b is drawn too, although a was not expanded.
  for (std::size_t p : order)
    for (const Dep& d : g.edges[p]) {
      std::vector<DepKind> kept = kept_kinds(d, kinds, root[p]);
      if (!kept.empty() && seen[d.package]) links.push_back({p, d.package, std::move(kept)});
    }
  if (duplicates_only) {
    std::vector<bool> marked(n, false);
    for (std::size_t p : order)
      if (duplicates.contains(g.packages[p].name)) marked[p] = true;
    // Everything that leads to a marked package along the recorded links,
    // walked upwards once (passes over the links until none marks anything
    // new would cost a long chain quadratic time).
    std::vector<std::vector<std::size_t>> from(n);
    for (const Link& l : links) from[l.to].push_back(l.from);
    std::vector<std::size_t> stack;
    for (std::size_t p : order)
      if (marked[p]) stack.push_back(p);
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      // Marking before pushing puts a package on the stack at most once, so a dependency cycle
      // ends.
      for (std::size_t q : from[p])
        if (!marked[q]) marked[q] = true, stack.push_back(q);
    }
    std::erase_if(order, [&](std::size_t p) { return !marked[p]; });
    // Both ends must remain, because the node table below is filled only for the packages left in
    // order.
    std::erase_if(links, [&](const Link& l) { return !marked[l.from] || !marked[l.to]; });
  }
  dg::Graph graph(dg::Direction::LR);
  std::vector<std::size_t> node(n, 0);
  const std::vector<bool> members = g.member_marks();
  for (std::size_t p : order) node[p] = graph.add_node(package_node(g, p, duplicates, members));
  for (const Link& l : links) graph.add_edge(edge_of(node[l.from], node[l.to], l.kinds));
  return std::make_unique<vorn_diagram::diagram::Diagram>(std::move(graph));
}

// Draws the paths from the roots down to the targets. The walk goes upwards over dependents and
// stops at a root, so a package that depends on a root is included only if another path reaches
// it.
std::unique_ptr<vorn::Renderable> why_diagram(const DepGraph& g, std::span<const DepKind> kinds,
                                              const std::vector<std::size_t>& targets) {
  const auto duplicates = g.duplicates_in(kinds);
  const auto dependents = g.dependents(kinds);
  const std::size_t n = g.packages.size();
  const std::vector<bool> root = g.root_marks(), members = g.member_marks();
  std::vector<bool> marked(n, false);
  std::vector<std::size_t> stack(targets.begin(), targets.end());
  while (!stack.empty()) {
    const std::size_t p = stack.back();
    stack.pop_back();
    if (marked[p]) continue;
    marked[p] = true;
    if (!root[p])
      for (const auto& link : dependents[p]) stack.push_back(link.first);
  }
  dg::Graph graph(dg::Direction::TD);
  std::vector<std::size_t> node(n, 0);
  for (std::size_t p = 0; p < n; ++p)
    if (marked[p]) node[p] = graph.add_node(package_node(g, p, duplicates, members));
  // The links of each dependent, gathered from the marked packages' lists so
  // that an edge finds its link without searching the whole list of its
  // target (a crate that thousands of packages use would cost quadratic time).
  std::vector<std::vector<std::pair<std::size_t, const std::vector<DepKind>*>>> links_of(n);
  // The stored pointers refer into dependents, which must stay unchanged until the edges are
  // added.
  for (std::size_t t = 0; t < n; ++t)
    if (marked[t])
      for (const auto& [dependent, link_kinds] : dependents[t])
        if (marked[dependent]) links_of[dependent].emplace_back(t, &link_kinds);
  // Scratch table for one dependent at a time, indexed by target. Only the entries that were set
  // are cleared afterwards, so the cost follows the number of links.
  std::vector<const std::vector<DepKind>*> link(n, nullptr);
  for (std::size_t p = 0; p < n; ++p) {
    if (!marked[p]) continue;
    // The first link of p in each target's list, as a search of it finds.
    for (const auto& [t, link_kinds] : links_of[p])
      if (!link[t]) link[t] = link_kinds;
    // A null link means that dependents holds no link from p to this target for the chosen kinds,
    // and the edge is skipped.
    for (const Dep& d : g.edges[p])
      if (marked[d.package] && link[d.package]) graph.add_edge(edge_of(node[p], node[d.package], *link[d.package]));
    for (const auto& entry : links_of[p]) link[entry.first] = nullptr;
  }
  return std::make_unique<vorn_diagram::diagram::Diagram>(std::move(graph));
}

}  // namespace

// Runs cargo to its end and returns its whole standard output if it exits with 0. Its standard
// error is used only for the message of a failed run.
vorn::Result<std::string, DepsFailure> cargo_metadata(const std::optional<std::string>& manifest) {
  const char* cargo = std::getenv("CARGO");
  const std::string program = cargo ? cargo : "cargo";
  std::vector<std::string> args = {program, "metadata", "--format-version", "1"};
  if (manifest) {
    std::string path = fs_path(*manifest);
    struct stat st{};
    // A directory given as "app" or "app/" becomes "app/Cargo.toml". A path that stat cannot read
    // is passed on unchanged, which leaves the error to cargo.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) path += path.ends_with('/') ? "Cargo.toml" : "/Cargo.toml";
    args.push_back("--manifest-path");
    args.push_back(std::move(path));
  }
  // The environment without compiler wrappers: each of the four set empty.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(std::begin(WRAPPERS), std::end(WRAPPERS), name) == std::end(WRAPPERS)) env.emplace_back(entry);
  }
  for (std::string_view w : WRAPPERS) env.push_back(std::string(w) + "=");
  // Both arrays point into the strings of args and env, so those vectors must not change before
  // the spawn. Each array has to end in a null pointer.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends out of other programs started meanwhile. The copies that
  // dup2 makes at 1 and 2 do not carry the flag, so cargo keeps them.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return vorn::err(input(cannot_run(errno)));
  vorn::UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return vorn::err(input(cannot_run(errno)));
  vorn::UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs the actions in the order added. Closing everything from 3 up comes last,
  // since it also closes the pipe ends that dup2 copies from. rc keeps the first error and skips
  // the remaining steps.
  int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  if (rc == 0) rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return vorn::err(input(cannot_run(rc)));
  // The parent gives up its write ends; while it held them, read would not report the end of the
  // data and the loop below would not finish.
  out_write.reset();
  err_write.reset();
  std::string out, err;
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  // Both pipes are served together, because reading one to its end first could block for good once
  // cargo had filled the other.
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up included, where read returns 0 once the data is used
      // up. poll passes over a negative descriptor, so a finished pipe keeps its slot.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return vorn::err(input(cannot_run(errno)));
  }
  // Death by a signal counts as failure like a non-zero exit code, and the output gathered so far
  // is dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return vorn::err(input(fmt::format("cargo metadata failed: {}", first_error_line(err))));
  if (!vorn::utf8::is_valid(out)) return vorn::err(input("cargo metadata wrote invalid UTF-8"));
  return out;
}

vorn::Result<std::unique_ptr<vorn::Renderable>, DepsFailure> deps(const Cli& cli) {
  const GraphSourceOptions& o = cli.graph;
  if (o.metadata && cli.resource)
    return vorn::err(DepsFailure{ExitClass::Usage, "give either --metadata FILE or a manifest, not both"});
  std::string text;
  if (o.metadata) {
    const std::optional<std::string> resource = *o.metadata;
    // Metadata of any size is read whole; only a stream that may never end
    // (standard input, a device) is cut off before it takes the memory.
    auto read = read_resource_limited(resource, cli.extensions.encoding, stream_read_limit(resource));
    if (!read) return vorn::err(input(fmt::format("cannot read {}: {}", resource_name(resource), read.error())));
    text = std::move(read).value();
  } else {
    auto run = cargo_metadata(cli.resource);
    if (!run) return vorn::err(std::move(run.error()));
    text = std::move(run).value();
  }
  auto graph = DepGraph::from_json(text);
  if (!graph) return vorn::err(data(std::move(graph.error().message)));
  std::vector<DepKind> kinds = {DepKind::Normal, DepKind::Build};
  if (!o.no_dev) kinds.push_back(DepKind::Dev);
  if (o.why) {
    // The package as the graph names it: a word that is not UTF-8 is matched
    // by its text with U+FFFD for each invalid sequence, as the metadata file
    // was read.
    const std::string why_name = text_arg(*o.why);
    // Has to be computed before the graph is moved into the why-tree. It ignores the chosen kinds
    // and serves only to explain an empty result.
    const std::vector<bool> all = graph->reachable(vorn_ext::deps::ALL_KINDS);
    auto why = vorn_ext::deps::WhyTree::create(std::move(graph).value(), why_name);
    if (!why) return vorn::err(data(std::move(why.error().message)));
    // Copied because kinds() can leave why->targets empty, and the message below still needs the
    // packages matched by name.
    const std::vector<std::size_t> matched = why->targets;
    why->kinds(kinds);
    if (why->targets.empty()) {
      // With --no-dev, a match that is reachable through all kinds but not through the chosen ones
      // needs a dev-dependency on its way, so the message can name the option to drop.
      const bool through_dev = o.no_dev && std::any_of(matched.begin(), matched.end(), [&](std::size_t t) { return all[t]; });
      if (through_dev) return vorn::err(data(fmt::format("{} is reached only through dev-dependencies (drop --no-dev)", why_name)));
      return vorn::err(data(fmt::format("{} is not reached from the roots through the dependency kinds chosen", why_name)));
    }
    if (o.graph) return why_diagram(why->graph, kinds, why->targets);
    return std::unique_ptr<vorn::Renderable>(std::make_unique<vorn_ext::deps::WhyTree>(std::move(why).value()));
  }
  // Depth and the duplicates filter apply to these two views only; the why branch has already
  // returned.
  if (o.graph) return deps_diagram(*graph, kinds, o.depth, o.duplicates);
  auto tree = std::make_unique<vorn_ext::deps::DepTree>(std::move(graph).value());
  tree->kinds(kinds);
  tree->duplicates = o.duplicates;
  tree->depth = o.depth;
  tree->summary = true;
  return std::unique_ptr<vorn::Renderable>(std::move(tree));
}

}  // namespace vorn_cli::sources
