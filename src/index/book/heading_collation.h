// Headings in the reader's language: the locale the environment names, the
// order of headings by ICU's collation for it, given as byte keys, and the
// letter groups the headings fall in.
//
// The order of two headings (each 1 to 3 levels of UTF-8, as
// concordance_line.h gives them): level by level, each level by ICU's
// collation for the locale, with the locale's settings but for spaces and
// punctuation, which are never ignored (ICU's default, and that of nearly
// every locale): word by word, "New York" before "Newark"; accents, then
// case ("apple", "Apple", "APPLE") tell apart levels that are otherwise
// equal. A heading comes before those that go on from it with more levels
// (a parent before its sub-entries). Headings whose levels all collate
// equal, but differ in bytes ("é" composed or not, a soft hyphen in one),
// go by their bytes, level by level, so the order never depends on the
// order of the input; two headings share a place only when their levels
// are the same bytes. A byte that is not part of valid UTF-8 collates as
// U+FFFD, its bytes still telling it apart.
//
// heading_key gives a heading's key: two headings are in the order above
// when their keys are, compared as byte strings (memcmp over the shorter
// length, then the shorter first: std::string's order), so a sort and
// merge of spilled keys needs no collator.
//
// Letter groups: a group is the headings whose first level begins with the
// same letter at ICU's primary strength, the letter being its first
// collation element with a primary weight: É is with E, Czech "ch" is a
// letter of its own, and a character the collation ignores (a soft hyphen)
// is passed over; in sv Å is its own group after Z, in de Ä is with A. The
// headings that begin with a digit, a symbol, a blank or punctuation (with
// a weight before the first letter of the locale's alphabet), or hold
// nothing with a primary weight, are one group, the symbols, before every
// letter. Groups ordered by their keys as byte strings stand in the order
// of their headings; a group's key is a prefix of the key of every heading
// in it (the primary weight of its letter; empty for the symbols). The
// label: "#" for the symbols; for a letter of the locale's alphabet (ICU's
// index characters) that letter as the language names it, upper case ("E",
// "Å" in sv, "CH" in cs); for another letter, its base letter (the first of
// its canonical decomposition, "Ε" for "έ") upper case when that has the
// same weight, else the letter upper case.
//
// ICU stands in a module (collate_module.h): a HeadingCollator calls it
// through the table of functions it was opened with, the module's
// (collate_functions()) or, in the tests, the code linked in
// (icu_collation.h). ICU's memory is its own, outside the memory budget. A
// HeadingCollator is used by one thread at a time; each thread that sorts
// opens one of its own.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "index/book/collate_module.h"

namespace locatrix {

// The locale whose collation orders the headings, from the values of the
// environment variables LC_ALL, LC_COLLATE and LANG (null: unset): the
// first of them that is set and not empty, less its codeset (from '.') and
// modifier (from '@'); empty, ICU's root collation, when none is set, when
// that one is C or POSIX, or when what is left holds anything but ASCII
// letters, digits, '_' and '-'. Example: (null, "", "de_DE.UTF-8") gives
// "de_DE".
std::string collation_locale(const char* lc_all, const char* lc_collate, const char* lang);

// A collation opened in the module; closed when it goes. Move-only.
struct HeadingCollator {
  const CollateFunctions* functions = nullptr;
  Collation* collation = nullptr;

  HeadingCollator() = default;
  HeadingCollator(HeadingCollator&& other) noexcept;
  HeadingCollator& operator=(HeadingCollator&& other) noexcept;
  HeadingCollator(const HeadingCollator&) = delete;
  HeadingCollator& operator=(const HeadingCollator&) = delete;
  ~HeadingCollator();
};

// Opens the collation of `locale` (collation_locale) through `functions`
// into `collator`; false when `functions` is null or ICU cannot make it.
bool open_heading_collator(const CollateFunctions* functions, const std::string& locale,
                           HeadingCollator& collator);

// Sets `key` to the key of the heading `levels`; false when ICU failed or a
// level is too long for it (2^31 bytes or more).
bool heading_key(const HeadingCollator& collator, std::span<const std::string> levels,
                 std::string& key);

// A letter group: its key (its order) and its label to print.
struct LetterGroup {
  std::string key;
  std::string label;  // UTF-8
  bool symbols = false;
};

// Sets `group` to the letter group of a heading whose first level is
// `first_level`; false when ICU failed or the level is too long for it.
bool letter_group(const HeadingCollator& collator, std::string_view first_level,
                  LetterGroup& group);

}  // namespace locatrix
