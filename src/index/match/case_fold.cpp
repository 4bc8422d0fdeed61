#include "index/match/case_fold.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "index/match/word_chars.h"

namespace locatrix {
namespace {

// The most characters the folding of one character gives.
constexpr utf8proc_ssize_t MAX_FOLDED_CHARACTERS = 3;

constexpr std::size_t MAX_SEQUENCE = 4;

// Writes the folding of code point `c` to `out`; returns the bytes written.
std::size_t fold_code_point(utf8proc_int32_t c, unsigned char* out) {
  utf8proc_int32_t folded[MAX_FOLDED_CHARACTERS];
  int boundclass = 0;
  const utf8proc_ssize_t count =
      utf8proc_decompose_char(c, folded, MAX_FOLDED_CHARACTERS, UTF8PROC_CASEFOLD, &boundclass);
  if (count < 0 || count > MAX_FOLDED_CHARACTERS) {
    return static_cast<std::size_t>(utf8proc_encode_char(c, out));
  }
  std::size_t written = 0;
  for (utf8proc_ssize_t i = 0; i < count; ++i) {
    written += static_cast<std::size_t>(utf8proc_encode_char(folded[i], out + written));
  }
  return written;
}

// The foldings of the two-byte sequences, U+0080 to U+07FF, which hold the
// letters of most alphabets besides the Latin one: looked up, not asked of
// utf8proc each time.
struct TwoByteFold {
  std::uint8_t length = 0;
  std::array<unsigned char, 2 * MAX_FOLD_GROWTH> bytes{};
};

constexpr utf8proc_int32_t TWO_BYTE_FIRST = 0x80;
constexpr utf8proc_int32_t TWO_BYTE_END = 0x800;

using TwoByteTable = std::array<TwoByteFold, TWO_BYTE_END - TWO_BYTE_FIRST>;

TwoByteTable make_two_byte_table() {
  TwoByteTable table;
  for (utf8proc_int32_t c = TWO_BYTE_FIRST; c < TWO_BYTE_END; ++c) {
    TwoByteFold& entry = table[static_cast<std::size_t>(c - TWO_BYTE_FIRST)];
    entry.length = static_cast<std::uint8_t>(fold_code_point(c, entry.bytes.data()));
  }
  return table;
}

const TwoByteTable& two_byte_table() {
  static const TwoByteTable table = make_two_byte_table();
  return table;
}

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
constexpr std::uint64_t ONES = 0x0101010101010101ULL;

// Eight ASCII bytes with 'A'-'Z' lowered.
std::uint64_t lower_ascii_word(std::uint64_t word) {
  const std::uint64_t above_z = word + ONES * (0x7F - 'Z');
  const std::uint64_t from_a = word + ONES * (0x80 - 'A');
  const std::uint64_t upper = from_a & ~above_z & HIGH_BITS;
  return word | (upper >> 2);
}

// What a character folds to under the typographic rules.
struct TypographicFold {
  bool mapped = false;  // it is one of the typographic characters
  bool removed = false;
  unsigned char ascii = 0;  // unless removed
};

TypographicFold typographic_fold(utf8proc_int32_t c) {
  switch (c) {
    case 0x2018:
    case 0x2019:
    case 0x02BC:
      return {true, false, '\''};
    case 0x201C:
    case 0x201D:
      return {true, false, '"'};
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2212:
      return {true, false, '-'};
    case 0x00A0:
    case 0x2009:
    case 0x202F:
      return {true, false, ' '};
    case 0x00AD:
      return {true, true, 0};
    default:
      return {};
  }
}

// Folds text[0, length) into `out` from the start, the typographic
// characters too when `Typographic`; stops before a sequence that the text
// ends in the middle of unless `at_end`. Sets `used` to the bytes of `text`
// folded and returns the bytes written.
template <bool Typographic>
std::size_t fold_run_under(const unsigned char* text, std::size_t length, bool at_end,
                           unsigned char* out, std::size_t& used) {
  const TwoByteTable& two_byte = two_byte_table();
  std::size_t at = 0;
  std::size_t written = 0;
  while (at < length) {
    if (length - at >= sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, text + at, sizeof word);
      if ((word & HIGH_BITS) == 0) {
        word = lower_ascii_word(word);
        std::memcpy(out + written, &word, sizeof word);
        at += sizeof word;
        written += sizeof word;
        continue;
      }
    }
    const unsigned char lead = text[at];
    if (lead < 0x80) {
      out[written++] = lead >= 'A' && lead <= 'Z' ? static_cast<unsigned char>(lead + 0x20) : lead;
      ++at;
      continue;
    }
    const std::size_t needed = utf8_sequence_length(lead);
    if (!at_end && needed > length - at) break;
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t read = utf8proc_iterate(
        text + at, static_cast<utf8proc_ssize_t>(std::min(length - at, MAX_SEQUENCE)), &c);
    if constexpr (Typographic) {
      const TypographicFold typographic = read > 0 ? typographic_fold(c) : TypographicFold{};
      if (typographic.mapped) {
        if (!typographic.removed) out[written++] = typographic.ascii;
        at += static_cast<std::size_t>(read);
        continue;
      }
    }
    if (read <= 0) {
      out[written++] = lead;
      ++at;
    } else if (c < TWO_BYTE_END) {
      const TwoByteFold& entry = two_byte[static_cast<std::size_t>(c - TWO_BYTE_FIRST)];
      std::memcpy(out + written, entry.bytes.data(), entry.length);
      written += entry.length;
      at += 2;
    } else {
      written += fold_code_point(c, out + written);
      at += static_cast<std::size_t>(read);
    }
  }
  used = at;
  return written;
}

// fold_run_under under `rules`.
std::size_t fold_run(const unsigned char* text, std::size_t length, bool at_end, FoldRules rules,
                     unsigned char* out, std::size_t& used) {
  if (rules.typographic) return fold_run_under<true>(text, length, at_end, out, used);
  return fold_run_under<false>(text, length, at_end, out, used);
}

}  // namespace

std::size_t fold_case(const unsigned char* text, std::size_t length, unsigned char* out,
                      FoldRules rules) {
  std::size_t used = 0;
  return fold_run(text, length, true, rules, out, used);
}

std::size_t fold_case_part(FoldCarry& carry, const unsigned char* text, std::size_t length,
                           unsigned char* out, FoldRules rules) {
  std::size_t written = 0;
  std::size_t from = 0;  // the first byte of `text` not yet folded
  if (carry.length > 0) {
    // The held bytes and the first of the part, enough to finish every
    // sequence that starts among the held ones.
    unsigned char joined[sizeof carry.bytes + MAX_SEQUENCE];
    const std::size_t held = carry.length;
    const std::size_t taken = std::min(length, MAX_SEQUENCE);
    std::memcpy(joined, carry.bytes, held);
    std::memcpy(joined + held, text, taken);
    std::size_t at = 0;
    while (at < held) {
      std::size_t used = 0;
      // One sequence (or byte) at a time, so that folding stops in the
      // part's bytes as soon as the held ones are done.
      const std::size_t step = std::min(utf8_sequence_length(joined[at]), held + taken - at);
      const bool whole = utf8_sequence_length(joined[at]) <= held + taken - at;
      if (!whole) {
        // The part ends before the sequence does: all of it is held.
        carry.length = held + taken - at;
        std::memmove(carry.bytes, joined + at, carry.length);
        return written;
      }
      written += fold_run(joined + at, step, false, rules, out + written, used);
      at += used;
    }
    from = at - held;
    carry.length = 0;
  }
  std::size_t used = 0;
  written += fold_run(text + from, length - from, false, rules, out + written, used);
  carry.length = length - from - used;
  std::memcpy(carry.bytes, text + from + used, carry.length);
  return written;
}

std::size_t fold_case_end(FoldCarry& carry, unsigned char* out, FoldRules rules) {
  const std::size_t written = fold_case(carry.bytes, carry.length, out, rules);
  carry.length = 0;
  return written;
}

std::string fold_case(std::string_view text, FoldRules rules) {
  std::string folded(folded_size_bound(text.size()), '\0');
  const std::size_t length =
      fold_case(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                reinterpret_cast<unsigned char*>(folded.data()), rules);
  folded.resize(length);
  return folded;
}

}  // namespace locatrix
