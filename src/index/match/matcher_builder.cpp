#include "index/match/matcher_builder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace locatrix {
namespace {

// Word bytes stay below this, so that a word id fits the low bits of an
// output entry's word beside its flag.
[[maybe_unused]] constexpr std::size_t MAX_WORD_BYTES = std::size_t{1} << 31;

// Where the prefixes of `word` stand in builder.recent: one slot per
// length of RECENT_LENGTHS that the word reaches.
struct RecentSlots {
  std::size_t tables = 0;
  std::array<std::size_t, RECENT_LENGTHS.size()> slot{};
};

RecentSlots recent_slots(std::string_view word) {
  static_assert(RECENT_LENGTHS.size() == 1 && RECENT_LENGTHS[0] == 8 && RECENT_SLOTS == 1u << 16);
  RecentSlots at;
  if (word.size() < 8) return at;
  // The first eight bytes as one number, multiplied by a large odd
  // constant: its top sixteen bits mix all of them.
  std::uint64_t prefix = 0;
  std::memcpy(&prefix, word.data(), 8);
  at.tables = 1;
  at.slot[0] = static_cast<std::size_t>((prefix * 0x9E3779B97F4A7C15u) >> 48);
  return at;
}

// The longest common prefix of `word` with the earlier words that
// builder.recent names for its prefixes, or `known` if longer; names the
// next word (`word`, not added yet) in place of those.
std::size_t longest_known_prefix(MatcherBuilder& builder, std::string_view word,
                                 std::size_t known) {
  const auto id = static_cast<std::uint32_t>(builder.ends.size());
  if (id == builder.recent_from) {
    builder.recent.assign(RECENT_LENGTHS.size() * RECENT_SLOTS, NO_INDEX);
  }
  if (builder.recent.empty()) return known;
  // The earlier words are far apart in the arena: their slots are read and
  // their bytes fetched all at once before any is compared.
  std::array<std::uint32_t*, RECENT_LENGTHS.size()> slots{};
  std::array<std::uint32_t, RECENT_LENGTHS.size()> earlier{};
  const RecentSlots at = recent_slots(word);
  const std::size_t tables = at.tables;
  for (std::size_t t = 0; t < tables; ++t) {
    slots[t] = &builder.recent[at.slot[t]];
    earlier[t] = *slots[t];
    // A slot of a word taken back names this id or a later one.
    if (earlier[t] < id) __builtin_prefetch(builder.ends.data() + earlier[t]);
  }
  for (std::size_t t = 0; t < tables; ++t) {
    if (earlier[t] < id) __builtin_prefetch(builder.bytes.data() + word_begin(builder, earlier[t]));
  }
  for (std::size_t t = 0; t < tables; ++t) {
    if (earlier[t] < id && (t == 0 || earlier[t] != earlier[t - 1])) {
      known = std::max(known, common_prefix(word_text(builder, earlier[t]), word));
    }
    *slots[t] = id;
  }
  return known;
}

}  // namespace

std::size_t recent_slot(std::string_view word) {
  const RecentSlots at = recent_slots(word);
  return at.tables == 0 ? NO_SLOT : at.slot[0];
}

void prefetch_slot(const MatcherBuilder& builder, std::size_t slot) {
  if (slot < builder.recent.size()) __builtin_prefetch(builder.recent.data() + slot);
}

std::uint32_t prefetch_slot_word(const MatcherBuilder& builder, std::size_t slot) {
  if (slot >= builder.recent.size()) return NO_INDEX;
  const std::uint32_t id = builder.recent[slot];
  if (id >= builder.ends.size()) return NO_INDEX;
  __builtin_prefetch(builder.ends.data() + id);
  if (id > 0) __builtin_prefetch(builder.ends.data() + id - 1);
  return id;
}

void prefetch_word(const MatcherBuilder& builder, std::uint32_t id) {
  if (id < builder.ends.size()) __builtin_prefetch(builder.bytes.data() + word_begin(builder, id));
}

std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t k = 0;
  // Eight bytes at a time: the first that differs is the lowest set byte
  // of the difference, read little-endian.
  for (; k + 8 <= n; k += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + k, 8);
    std::memcpy(&y, b.data() + k, 8);
    if (x != y) {
      const std::uint64_t diff = x ^ y;
      if constexpr (std::endian::native == std::endian::little) {
        return k + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
      } else {
        return k + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
      }
    }
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

std::uint32_t add_word(MatcherBuilder& builder, std::string_view word) {
  assert(!word.empty());
  assert(builder.bytes.size() + word.size() < MAX_WORD_BYTES);
  const auto id = static_cast<std::uint32_t>(builder.ends.size());
  const std::string_view before = id == 0 ? std::string_view{} : word_text(builder, id - 1);
  detail::LastWord& last = builder.last;
  const std::size_t known = longest_known_prefix(builder, word, common_prefix(before, word));
  last.state_growth = static_cast<std::uint32_t>(word.size() - known);
  builder.state_bound += last.state_growth;
  last.distinct_before = builder.distinct_bytes;
  // The known prefix is an earlier word's, whose bytes are counted.
  for (const char ch : word.substr(known)) {
    const auto byte = static_cast<unsigned char>(ch);
    assert(byte != 0);
    if (!builder.byte_used[byte]) {
      builder.byte_used[byte] = true;
      last.new_bytes[builder.distinct_bytes - last.distinct_before] = byte;
      ++builder.distinct_bytes;
    }
  }
  last.longest_before = builder.longest;
  builder.longest = std::max(builder.longest, word.size());
  builder.bytes.insert(builder.bytes.end(), word.begin(), word.end());
  builder.ends.push_back(static_cast<std::uint32_t>(builder.bytes.size()));
  return id;
}

void remove_last_word(MatcherBuilder& builder) {
  assert(!builder.ends.empty());
  detail::LastWord& last = builder.last;
  builder.ends.pop_back();
  builder.bytes.resize(builder.ends.empty() ? 0 : builder.ends.back());
  builder.state_bound -= last.state_growth;
  last.state_growth = 0;
  for (std::uint32_t i = 0; i < builder.distinct_bytes - last.distinct_before; ++i) {
    builder.byte_used[last.new_bytes[i]] = false;
  }
  builder.distinct_bytes = last.distinct_before;
  builder.longest = last.longest_before;
}

std::string_view word_text(const MatcherBuilder& builder, std::uint32_t id) {
  const std::size_t begin = word_begin(builder, id);
  return {builder.bytes.data() + begin, builder.ends[id] - begin};
}

std::size_t word_count(const MatcherBuilder& builder) { return builder.ends.size(); }

std::size_t builder_bytes(const MatcherBuilder& builder) {
  return sizeof builder + builder.bytes.capacity() +
         (builder.ends.capacity() + builder.recent.capacity()) * sizeof(std::uint32_t);
}

}  // namespace locatrix
