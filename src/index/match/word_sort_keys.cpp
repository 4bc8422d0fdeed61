#include "index/match/word_sort_keys.h"

#include <algorithm>

namespace locatrix {
namespace {

// Byte order of words that share their first `offset` bytes and whose
// keys hold the next SORT_KEY_BYTES, equal words in id order.
struct KeyLess {
  const MatcherBuilder& builder;
  std::size_t offset;
  bool operator()(const SortKey& a, const SortKey& b) const {
    if (a.key != b.key) return a.key < b.key;
    const std::size_t past = offset + SORT_KEY_BYTES;
    const std::string_view x = word_text(builder, a.id);
    const std::string_view y = word_text(builder, b.id);
    const int c = x.size() <= past || y.size() <= past
                      ? static_cast<int>(x.size()) - static_cast<int>(y.size())
                      : x.substr(past).compare(y.substr(past));
    return c < 0 || (c == 0 && a.id < b.id);
  }
};

// Order by key, then id: the order of KeyLess where the keys differ or
// the words end within them.
bool key_id_less(const SortKey& a, const SortKey& b) {
  return a.key != b.key ? a.key < b.key : a.id < b.id;
}

// How far into its words a sort takes keys anew; past it, runs of equal
// keys are sorted by comparing their words in the arena.
constexpr std::size_t REKEY_LIMIT = 64;
// How many keys ahead taking keys anew fetches the ends of their words,
// and half as many ahead their bytes.
constexpr std::size_t REKEY_FETCH_DISTANCE = 16;

}  // namespace

void sort_by_keys(const MatcherBuilder& builder, SortKey* keys, std::size_t begin, std::size_t end,
                  std::size_t offset) {
  std::sort(keys + begin, keys + end, key_id_less);
  bool runs = false;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint64_t key = keys[i].key;
    const bool after = i > begin && keys[i - 1].key == key;
    const bool before = i + 1 < end && keys[i + 1].key == key;
    keys[i].run = (key & 0xff) == 0 ? NO_RUN : after ? RUN_NEXT : before ? RUN_FIRST : NO_RUN;
    runs = runs || keys[i].run != NO_RUN;
  }
  if (!runs) return;
  const std::size_t next = offset + SORT_KEY_BYTES;
  if (next < REKEY_LIMIT) {
    for (std::size_t i = begin; i < end; ++i) {
      if (i + REKEY_FETCH_DISTANCE < end && keys[i + REKEY_FETCH_DISTANCE].run != NO_RUN) {
        __builtin_prefetch(builder.ends.data() + keys[i + REKEY_FETCH_DISTANCE].id);
      }
      const std::size_t ahead = i + REKEY_FETCH_DISTANCE / 2;
      if (ahead < end && keys[ahead].run != NO_RUN) {
        __builtin_prefetch(builder.bytes.data() + word_begin(builder, keys[ahead].id) + next);
      }
      if (keys[i].run != NO_RUN) keys[i].key = sort_key(builder, keys[i].id, next);
    }
  }
  for (std::size_t j = begin; j < end;) {
    if (keys[j].run != RUN_FIRST) {
      ++j;
      continue;
    }
    std::size_t k = j + 1;
    while (k < end && keys[k].run == RUN_NEXT) ++k;
    if (next < REKEY_LIMIT) {
      sort_by_keys(builder, keys, j, k, next);
    } else {
      std::sort(keys + j, keys + k, KeyLess{builder, offset});
    }
    j = k;
  }
}

}  // namespace locatrix
