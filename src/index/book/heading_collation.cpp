/*
 * Turns headings into byte keys and letter groups by calling ICU through a table of function
 * pointers. open_heading_collator fills a HeadingCollator with the table and an open collation;
 * heading_key and letter_group use both without a null check, so they may be called only after an
 * open that returned true.
 */
#include "index/book/heading_collation.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "index/book/concordance_line.h"

namespace locatrix {
namespace {

// The bytes a key is first given room for, before the size it needs.
constexpr std::size_t KEY_ROOM = 64;

bool is_locale_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

CollateText text_of(std::string_view bytes) { return {bytes.data(), bytes.size()}; }

}  // namespace

std::string collation_locale(const char* lc_all, const char* lc_collate, const char* lang) {
  std::string_view name;
  for (const char* value : {lc_all, lc_collate, lang}) {
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  // The cut comes before the test for C and POSIX, so "C.UTF-8" gives the empty name too.
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  for (const char c : name) {
    if (!is_locale_char(c)) return {};
  }
  return std::string(name);
}

// The source is left with a null collation, so its destructor closes nothing and each collation is
// closed once.
HeadingCollator::HeadingCollator(HeadingCollator&& other) noexcept
    : functions(std::exchange(other.functions, nullptr)),
      collation(std::exchange(other.collation, nullptr)) {}

HeadingCollator& HeadingCollator::operator=(HeadingCollator&& other) noexcept {
  // Without this test a self-move would close the collation and keep the pointer to it.
  if (this != &other) {
    if (collation != nullptr) functions->close(collation);
    functions = std::exchange(other.functions, nullptr);
    collation = std::exchange(other.collation, nullptr);
  }
  return *this;
}

HeadingCollator::~HeadingCollator() {
  if (collation != nullptr) functions->close(collation);
}

bool open_heading_collator(const CollateFunctions* functions, const std::string& locale,
                           HeadingCollator& collator) {
  if (functions == nullptr) return false;
  Collation* const collation = functions->open(locale.c_str());
  if (collation == nullptr) return false;
  // Built aside and moved in last: a failed open leaves the caller's collator as it was, and a
  // successful one closes the collation it held.
  HeadingCollator opened;
  opened.functions = functions;
  opened.collation = collation;
  collator = std::move(opened);
  return true;
}

bool heading_key(const HeadingCollator& collator, std::span<const std::string> levels,
                 std::string& key) {
  CollateText few[MAX_HEADING_LEVELS];
  std::vector<CollateText> many;
  CollateText* texts = few;
  if (levels.size() > MAX_HEADING_LEVELS) {
    many.resize(levels.size());
    texts = many.data();
  }
  for (std::size_t i = 0; i < levels.size(); ++i) texts[i] = text_of(levels[i]);
  const auto write = [&] {
    return collator.functions->heading_key(collator.collation, texts, levels.size(),
                                           reinterpret_cast<unsigned char*>(key.data()),
                                           key.size());
  };
  // The first call gets all the room the string already has, so a reused key seldom needs a
  // second. For a new key given 64 bytes, a returned size of 100 means resizing to 100 and writing
  // again.
  key.resize(std::max(key.capacity(), KEY_ROOM));
  std::size_t size = write();
  if (size > key.size()) {
    key.resize(size);
    size = write();
  }
  // Zero means the call failed; a size still above the room means the second write did not fit
  // either.
  if (size == 0 || size > key.size()) return false;
  key.resize(size);
  return true;
}

bool letter_group(const HeadingCollator& collator, std::string_view first_level,
                  LetterGroup& group) {
  CollateGroup found;
  if (!collator.functions->letter_group(collator.collation, text_of(first_level), &found)) {
    return false;
  }
  group.key.assign(reinterpret_cast<const char*>(found.key), found.key_size);
  group.label.assign(found.label, found.label_size);
  group.symbols = found.symbols;
  return true;
}

}  // namespace locatrix
