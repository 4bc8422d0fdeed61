#include "index/word_matcher.h"

#include <cassert>
#include <cstring>

namespace locatrix {
namespace {

// The child of `node` along `byte`, or NO_INDEX.
std::uint32_t find_child(const std::vector<TrieNode>& nodes, std::uint32_t node,
                         unsigned char byte) {
  std::uint32_t child = nodes[node].first_child;
  while (child != NO_INDEX && nodes[child].byte != byte) {
    child = nodes[child].next_sibling;
  }
  return child;
}

// Working arrays of build_matcher, indexed by trie node.
struct Links {
  std::vector<std::uint32_t> order;  // nodes breadth first, root first
  std::vector<std::uint32_t> fail;   // longest proper suffix that is a node
  std::vector<std::uint32_t> dict;   // longest proper suffix that is a word
};

// Breadth-first order, failure and dictionary-suffix links of the trie.
Links link_trie(const std::vector<TrieNode>& nodes) {
  const auto n = static_cast<std::uint32_t>(nodes.size());
  Links links;
  links.order.reserve(n);
  links.fail.assign(n, 0);
  links.dict.assign(n, NO_INDEX);

  std::array<std::uint32_t, 256> root_child;
  root_child.fill(NO_INDEX);
  for (std::uint32_t c = nodes[0].first_child; c != NO_INDEX; c = nodes[c].next_sibling) {
    root_child[nodes[c].byte] = c;
  }

  links.order.push_back(0);
  for (std::size_t head = 0; head < links.order.size(); ++head) {
    const std::uint32_t parent = links.order[head];
    for (std::uint32_t u = nodes[parent].first_child; u != NO_INDEX; u = nodes[u].next_sibling) {
      links.order.push_back(u);
      if (parent == 0) continue;  // fail 0, dict none
      const unsigned char byte = nodes[u].byte;
      std::uint32_t f = links.fail[parent];
      std::uint32_t target = NO_INDEX;
      while (f != 0 && (target = find_child(nodes, f, byte)) == NO_INDEX) f = links.fail[f];
      if (f == 0) target = root_child[byte];
      const std::uint32_t suffix = target == NO_INDEX ? 0 : target;
      links.fail[u] = suffix;
      links.dict[u] = nodes[suffix].word != NO_INDEX ? suffix : links.dict[suffix];
    }
  }
  return links;
}

}  // namespace

std::uint32_t add_word(MatcherBuilder& builder, std::string_view word) {
  assert(!word.empty());
  builder.nodes_before_last = builder.nodes.size();
  builder.last_parent = NO_INDEX;
  builder.byte_used_before_last = builder.byte_used;
  builder.distinct_before_last = builder.distinct_bytes;
  std::uint32_t node = 0;
  for (const char ch : word) {
    const auto byte = static_cast<unsigned char>(ch);
    assert(byte != 0);
    std::uint32_t child = find_child(builder.nodes, node, byte);
    if (child == NO_INDEX) {
      child = static_cast<std::uint32_t>(builder.nodes.size());
      TrieNode fresh;
      fresh.byte = byte;
      fresh.next_sibling = builder.nodes[node].first_child;
      builder.nodes.push_back(fresh);
      if (builder.last_parent == NO_INDEX) {
        builder.last_parent = node;
        builder.last_parent_child = builder.nodes[node].first_child;
      }
      builder.nodes[node].first_child = child;
      if (!builder.byte_used[byte]) {
        builder.byte_used[byte] = true;
        ++builder.distinct_bytes;
      }
    }
    node = child;
  }
  const std::uint32_t id = builder.words++;
  if (builder.nodes[node].word == NO_INDEX) {
    builder.nodes[node].word = id;
  } else {
    builder.repeats.emplace_back(node, id);
  }
  builder.text.insert(builder.text.end(), word.begin(), word.end());
  builder.text_end.push_back(static_cast<std::uint32_t>(builder.text.size()));
  return id;
}

void remove_last_word(MatcherBuilder& builder) {
  const std::uint32_t id = --builder.words;
  if (!builder.repeats.empty() && builder.repeats.back().second == id) {
    builder.repeats.pop_back();
  } else if (builder.nodes.size() == builder.nodes_before_last) {
    for (TrieNode& node : builder.nodes) {
      if (node.word == id) node.word = NO_INDEX;
    }
  }
  if (builder.last_parent != NO_INDEX) {
    builder.nodes[builder.last_parent].first_child = builder.last_parent_child;
  }
  builder.nodes.resize(builder.nodes_before_last);
  builder.byte_used = builder.byte_used_before_last;
  builder.distinct_bytes = builder.distinct_before_last;
  builder.text_end.pop_back();
  builder.text.resize(builder.text_end.empty() ? 0 : builder.text_end.back());
}

std::string_view word_text(const MatcherBuilder& builder, std::uint32_t id) {
  const std::uint32_t begin = id == 0 ? 0 : builder.text_end[id - 1];
  return {builder.text.data() + begin, builder.text_end[id] - begin};
}

std::size_t word_count(const MatcherBuilder& builder) { return builder.words; }

std::size_t builder_bytes(const MatcherBuilder& builder) {
  return sizeof builder + builder.nodes.capacity() * sizeof(TrieNode) + builder.text.capacity() +
         builder.text_end.capacity() * sizeof(std::uint32_t) +
         builder.repeats.capacity() * sizeof(builder.repeats[0]);
}

std::size_t built_size_bound(const MatcherBuilder& builder) {
  const std::size_t states = builder.nodes.size();
  const std::size_t classes = std::size_t{builder.distinct_bytes} + 1;
  const std::size_t table = states * classes * sizeof(std::uint32_t);
  const std::size_t outputs = (states - 1 + builder.repeats.size()) * sizeof(OutputEntry);
  const std::size_t links = 3 * states * sizeof(std::uint32_t);  // Links
  const std::size_t rank = states * sizeof(std::uint32_t);
  return sizeof(WordMatcher) + table + outputs + links + rank;
}

WordMatcher build_matcher(const MatcherBuilder& builder, Fold fold) {
  const std::vector<TrieNode>& nodes = builder.nodes;
  const auto n = static_cast<std::uint32_t>(nodes.size());
  WordMatcher m;

  std::array<std::uint8_t, 256> word_class{};
  std::uint32_t classes = 1;  // column 0: bytes of no word
  for (std::size_t byte = 1; byte < 256; ++byte) {
    if (builder.byte_used[byte]) word_class[byte] = static_cast<std::uint8_t>(classes++);
  }
  m.byte_class = word_class;
  if (fold == Fold::ascii) {
    for (std::size_t byte = 'A'; byte <= 'Z'; ++byte) m.byte_class[byte] = word_class[byte + 0x20];
  }
  m.class_count = classes;
  std::uint32_t odd = classes;
  m.class_shift = 0;
  while ((odd & 1) == 0) {
    odd >>= 1;
    ++m.class_shift;
  }
  // odd is its own inverse modulo 8; each Newton step doubles the correct
  // low bits: 3, 6, 12, 24, 48 >= 32.
  m.odd_inverse = odd;
  for (int step = 0; step < 4; ++step) m.odd_inverse *= 2 - odd * m.odd_inverse;

  assert(std::size_t{n} * classes <= std::size_t{UINT32_MAX} + 1);
  const Links links = link_trie(nodes);
  auto ends_word = [&](std::uint32_t u) {
    return nodes[u].word != NO_INDEX || links.dict[u] != NO_INDEX;
  };

  // Renumber: states that end no word first, both groups breadth first.
  std::uint32_t plain = 0;
  for (std::uint32_t u = 0; u < n; ++u) plain += ends_word(u) ? 0 : 1;
  std::vector<std::uint32_t> rank(n);
  std::uint32_t next_plain = 0;
  std::uint32_t next_output = plain;
  for (const std::uint32_t u : links.order) rank[u] = ends_word(u) ? next_output++ : next_plain++;
  m.output_start = plain * classes;

  // Row of u: the row of its failure state, overridden by its own edges.
  m.next.assign(std::size_t{n} * classes, 0);
  std::uint32_t* next = m.next.data();
  for (const std::uint32_t u : links.order) {
    std::uint32_t* row = next + std::size_t{rank[u]} * classes;
    if (u != 0) {
      std::memcpy(row, next + std::size_t{rank[links.fail[u]]} * classes,
                  classes * sizeof(std::uint32_t));
    }
    for (std::uint32_t c = nodes[u].first_child; c != NO_INDEX; c = nodes[c].next_sibling) {
      row[word_class[nodes[c].byte]] = rank[c] * classes;
    }
  }

  m.outputs.resize(n - plain + builder.repeats.size());
  for (std::uint32_t u = 0; u < n; ++u) {
    if (!ends_word(u)) continue;
    OutputEntry& entry = m.outputs[rank[u] - plain];
    entry.word = nodes[u].word;
    if (links.dict[u] != NO_INDEX) entry.next = rank[links.dict[u]] - plain;
  }
  // A repeated word's further ids are chained right after the state's own
  // entry, ahead of its shorter suffixes.
  auto extra = static_cast<std::uint32_t>(n - plain);
  for (const auto& [u, id] : builder.repeats) {
    OutputEntry& own = m.outputs[rank[u] - plain];
    m.outputs[extra] = OutputEntry{id, own.next};
    own.next = extra++;
  }
  return m;
}

std::size_t matcher_bytes(const WordMatcher& m) {
  return sizeof m + m.next.capacity() * sizeof(std::uint32_t) +
         m.outputs.capacity() * sizeof(OutputEntry);
}

}  // namespace locatrix
