#include "index/book/icu_collation.h"

#include <unicode/alphaindex.h>
#include <unicode/bytestream.h>
#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace locatrix {

// ICU's collator of the locale, and the letters of the locale's alphabet
// with the primary weights that find them.
struct Collation {
  // A letter of the alphabet: its first primary weight as the collation
  // elements give it (before any reordering of scripts), and its label.
  struct Letter {
    std::uint32_t primary = 0;
    char label[GROUP_LABEL_MAX] = {};
    std::size_t label_size = 0;
  };
  static constexpr std::size_t MAX_LETTERS = 128;

  std::unique_ptr<icu::RuleBasedCollator> collator;
  // The collator's iterator of collation elements, given each text in
  // turn: one made for every text would cost an allocation each.
  std::unique_ptr<icu::CollationElementIterator> elements;
  icu::Locale locale;
  Letter letters[MAX_LETTERS];
  std::size_t letter_count = 0;
  // The group key of the first letter of the alphabet: every key below it
  // is of the symbols.
  unsigned char first_letter[GROUP_KEY_MAX] = {};
  std::size_t first_letter_size = 0;
};

namespace {

// The largest UTF-8 text handed to ICU: its lengths are 32-bit.
constexpr std::size_t TEXT_MAX = INT32_MAX;

// A byte of the key that ends a level's part, or the collation part, and
// the escape of such a byte in a level's bytes.
constexpr unsigned char KEY_END = 0x00;
constexpr unsigned char KEY_ESCAPE = 0x01;
// Put before each level's sort key, above KEY_END: a heading that ends
// sorts before one that goes on, whatever the sort key of the next level.
constexpr unsigned char KEY_LEVEL = 0x01;

// The room for the sort key of a text whose first primary weight is
// wanted: ICU writes the first bytes of a key that does not fit, and the
// weight is the first few.
constexpr std::int32_t PRIMARY_ROOM = 64;

// A 32-bit collation element of ICU's iterator that continues the one
// before it, with the lower half of its primary weight.
constexpr std::int32_t CONTINUATION_MARK = 0xC0;

bool is_continuation(std::int32_t element) {
  return (element & CONTINUATION_MARK) == CONTINUATION_MARK;
}

const char LABEL_SYMBOLS[] = "#";

bool to_unicode(CollateText text, icu::UnicodeString& unicode) {
  if (text.size > TEXT_MAX) return false;
  unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.bytes, static_cast<std::int32_t>(text.size)));
  return !unicode.isBogus();
}

// The primary weights of `text`, as the collation elements give them: the
// first in `first` (0: none), how many in `count`; false when ICU failed.
bool primaries(const Collation& collation, const icu::UnicodeString& text, std::uint32_t& first,
               std::size_t& count) {
  icu::CollationElementIterator* const elements = collation.elements.get();
  if (elements == nullptr) return false;
  first = 0;
  count = 0;
  UErrorCode status = U_ZERO_ERROR;
  elements->setText(text, status);
  if (U_FAILURE(status)) return false;
  bool after_primary = false;
  for (std::int32_t element = elements->next(status);
       U_SUCCESS(status) && element != icu::CollationElementIterator::NULLORDER;
       element = elements->next(status)) {
    const auto half =
        static_cast<std::uint32_t>(icu::CollationElementIterator::primaryOrder(element));
    if (after_primary && is_continuation(element)) {
      if (count == 1) first |= half;
      continue;
    }
    after_primary = half != 0;
    if (half == 0) continue;
    if (++count == 1) first = half << 16;
  }
  return U_SUCCESS(status);
}

// The bytes of the primary weight `primary`: up to its last byte not zero.
std::size_t weight_size(std::uint32_t primary) {
  std::size_t size = 4;
  while (size > 0 && (primary & 0xFF) == 0) {
    primary >>= 8;
    --size;
  }
  return size;
}

// The group key of `text`, whose first primary weight is `primary`: the
// first bytes of the key of a heading whose first level is `text`, up to
// that weight as the sort key writes it (scripts reordered as the locale
// orders them). False when ICU failed.
bool primary_key(const Collation& collation, const icu::UnicodeString& text, std::uint32_t primary,
                 unsigned char (&key)[GROUP_KEY_MAX], std::size_t& size) {
  unsigned char bytes[PRIMARY_ROOM];
  const std::int32_t written = collation.collator->getSortKey(text, bytes, PRIMARY_ROOM);
  const std::size_t weight = weight_size(primary);
  if (written <= 0 || static_cast<std::size_t>(written) < weight) return false;
  key[0] = KEY_LEVEL;
  std::memcpy(key + 1, bytes, weight);
  size = 1 + weight;
  return true;
}

// Writes `text` in UTF-8 into label[0, GROUP_LABEL_MAX) and sets `size`;
// false when it does not fit.
bool put_label(const icu::UnicodeString& text, char (&label)[GROUP_LABEL_MAX], std::size_t& size) {
  icu::CheckedArrayByteSink sink(label, static_cast<std::int32_t>(GROUP_LABEL_MAX));
  text.toUTF8(sink);
  if (sink.Overflowed()) return false;
  size = static_cast<std::size_t>(sink.NumberOfBytesAppended());
  return true;
}

// True when the first of `a` and `b`, keys of `a_size` and `b_size`
// bytes, comes before the second as byte strings.
bool key_before(const unsigned char* a, std::size_t a_size, const unsigned char* b,
                std::size_t b_size) {
  const int order = std::memcmp(a, b, a_size < b_size ? a_size : b_size);
  return order < 0 || (order == 0 && a_size < b_size);
}

// Takes the letters of the locale's alphabet from ICU's alphabetic index:
// each label that is one primary weight, the first label of a weight
// kept. Sets the key of the first letter. False when ICU failed.
bool take_letters(Collation& collation) {
  UErrorCode status = U_ZERO_ERROR;
  icu::AlphabeticIndex index(collation.locale, status);
  index.resetBucketIterator(status);
  while (U_SUCCESS(status) && index.nextBucket(status)) {
    if (index.getBucketLabelType() != U_ALPHAINDEX_NORMAL) continue;
    const icu::UnicodeString& label = index.getBucketLabel();
    std::uint32_t primary = 0;
    std::size_t count = 0;
    if (!primaries(collation, label, primary, count)) return false;
    if (count != 1) continue;
    bool known = false;
    for (std::size_t i = 0; i < collation.letter_count; ++i) {
      known = known || collation.letters[i].primary == primary;
    }
    if (known || collation.letter_count == Collation::MAX_LETTERS) continue;
    Collation::Letter& letter = collation.letters[collation.letter_count];
    if (!put_label(label, letter.label, letter.label_size)) continue;
    unsigned char key[GROUP_KEY_MAX];
    std::size_t key_size = 0;
    if (!primary_key(collation, label, primary, key, key_size)) return false;
    letter.primary = primary;
    ++collation.letter_count;
    if (collation.first_letter_size == 0 ||
        key_before(key, key_size, collation.first_letter, collation.first_letter_size)) {
      std::memcpy(collation.first_letter, key, key_size);
      collation.first_letter_size = key_size;
    }
  }
  if (U_FAILURE(status)) return false;
  if (collation.first_letter_size == 0) {
    // No alphabet: the letters start with the Latin ones.
    const icu::UnicodeString latin(static_cast<UChar32>('a'));
    std::uint32_t primary = 0;
    std::size_t count = 0;
    if (!primaries(collation, latin, primary, count) || count == 0) return false;
    return primary_key(collation, latin, primary, collation.first_letter,
                       collation.first_letter_size);
  }
  return true;
}

Collation* open_collation(const char* locale) {
  std::unique_ptr<Collation> collation(new (std::nothrow) Collation);
  if (collation == nullptr) return nullptr;
  collation->locale = icu::Locale(locale);
  if (collation->locale.isBogus()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collation->locale, status));
  if (U_FAILURE(status) || collator == nullptr) return nullptr;
  collation->collator.reset(dynamic_cast<icu::RuleBasedCollator*>(collator.get()));
  if (collation->collator == nullptr) return nullptr;
  static_cast<void>(collator.release());
  collation->collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  if (U_FAILURE(status)) return nullptr;
  collation->elements.reset(
      collation->collator->createCollationElementIterator(icu::UnicodeString()));
  if (collation->elements == nullptr || !take_letters(*collation)) return nullptr;
  return collation.release();
}

void close_collation(Collation* collation) { delete collation; }

std::size_t collation_heading_key(Collation* collation, const CollateText* levels,
                                  std::size_t count, unsigned char* key, std::size_t capacity) {
  std::size_t size = 0;
  const auto put = [&](unsigned char byte) {
    if (size < capacity) key[size] = byte;
    ++size;
  };
  icu::UnicodeString text;
  for (std::size_t i = 0; i < count; ++i) {
    if (!to_unicode(levels[i], text)) return 0;
    put(KEY_LEVEL);
    const std::size_t room = size < capacity ? capacity - size : 0;
    const std::int32_t written = collation->collator->getSortKey(
        text, room > 0 ? key + size : nullptr,
        static_cast<std::int32_t>(room < INT32_MAX ? room : INT32_MAX));
    if (written <= 0) return 0;
    size += static_cast<std::size_t>(written);
  }
  put(KEY_END);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(levels[i].bytes);
    for (std::size_t at = 0; at < levels[i].size; ++at) {
      const unsigned char byte = bytes[at];
      if (byte == KEY_END || byte == KEY_ESCAPE) {
        put(KEY_ESCAPE);
        put(static_cast<unsigned char>(byte + 1));
      } else {
        put(byte);
      }
    }
    put(KEY_END);
  }
  return size;
}

// Sets the label of the letter group of `text`, whose first primary weight
// is `primary` and is not a letter of the alphabet: from the first
// character of `text` that has a primary weight. False when ICU failed.
bool label_outside_alphabet(const Collation& collation, const icu::UnicodeString& text,
                            std::uint32_t primary, CollateGroup& group) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* const nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return false;
  std::uint32_t first = 0;
  std::size_t count = 0;
  std::int32_t at = 0;
  for (std::int32_t next = 0; next < text.length(); next = text.moveIndex32(next, 1)) {
    if (!primaries(collation, icu::UnicodeString(text.char32At(next)), first, count)) return false;
    if (count > 0) {
      at = next;
      break;
    }
  }
  const icu::UnicodeString letter(text.char32At(at));
  icu::UnicodeString decomposed;
  nfd->normalize(letter, decomposed, status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeString candidates[] = {icu::UnicodeString(decomposed.char32At(0)), letter};
  for (icu::UnicodeString& candidate : candidates) {
    candidate.toUpper(collation.locale);
    if (!primaries(collation, candidate, first, count)) return false;
    if (count == 1 && first == primary && put_label(candidate, group.label, group.label_size)) {
      return true;
    }
  }
  return put_label(candidates[1], group.label, group.label_size) ||
         put_label(letter, group.label, group.label_size);
}

bool collation_letter_group(Collation* collation, CollateText first_level, CollateGroup* group) {
  icu::UnicodeString text;
  if (!to_unicode(first_level, text)) return false;
  std::uint32_t primary = 0;
  std::size_t count = 0;
  if (!primaries(*collation, text, primary, count)) return false;
  *group = CollateGroup{};
  if (count > 0 && !primary_key(*collation, text, primary, group->key, group->key_size)) {
    return false;
  }
  if (count == 0 || key_before(group->key, group->key_size, collation->first_letter,
                               collation->first_letter_size)) {
    *group = CollateGroup{};
    group->symbols = true;
    group->label_size = sizeof LABEL_SYMBOLS - 1;
    std::memcpy(group->label, LABEL_SYMBOLS, group->label_size);
    return true;
  }
  for (std::size_t i = 0; i < collation->letter_count; ++i) {
    const Collation::Letter& letter = collation->letters[i];
    if (letter.primary == primary) {
      std::memcpy(group->label, letter.label, letter.label_size);
      group->label_size = letter.label_size;
      return true;
    }
  }
  return label_outside_alphabet(*collation, text, primary, *group);
}

constexpr CollateFunctions FUNCTIONS{
    &open_collation,
    &close_collation,
    &collation_heading_key,
    &collation_letter_group,
};

}  // namespace

const CollateFunctions* icu_collate_functions() { return &FUNCTIONS; }

}  // namespace locatrix
