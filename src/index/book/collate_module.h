// The collation of headings as the program loads it: ICU and the code that
// calls it (icu_collation.h) stand in a module of their own,
// COLLATE_MODULE_NAME, found as every module of the program is
// (sys/module_loader.h) and loaded only when a book index is made, so that
// every other run starts without ICU's libraries (libicudata alone maps
// some 30 MiB).
//
// The module's entry gives a table of C-style functions: plain types only,
// nothing allocated on one side and freed on the other; what each does is
// said in heading_collation.h, which calls them. A Collation is used by one
// thread at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace locatrix {

inline constexpr std::string_view COLLATE_MODULE_NAME = "locatrix-collate.so";

// The module's entry, as it exports it: a function of no arguments that
// gives the table.
inline constexpr const char* COLLATE_MODULE_ENTRY = "locatrix_collate_functions";

// ICU's collator of one locale and what is worked out for it once.
struct Collation;

// Bytes of UTF-8 text.
struct CollateText {
  const char* bytes = nullptr;
  std::size_t size = 0;
};

// The most bytes of a letter group's key, and of its label.
inline constexpr std::size_t GROUP_KEY_MAX = 5;
inline constexpr std::size_t GROUP_LABEL_MAX = 32;

// A letter group as the module gives it.
struct CollateGroup {
  unsigned char key[GROUP_KEY_MAX] = {};
  std::size_t key_size = 0;
  char label[GROUP_LABEL_MAX] = {};
  std::size_t label_size = 0;
  bool symbols = false;
};

struct CollateFunctions {
  // The collation of `locale` (zero-terminated; "" the root); null when
  // ICU cannot make it.
  Collation* (*open)(const char* locale) = nullptr;
  void (*close)(Collation* collation) = nullptr;
  // Writes the key of the heading levels[0, count) into key[0, capacity)
  // and gives its size, which is more than `capacity` when it did not fit
  // (key then holds nothing of use); 0 when ICU failed.
  std::size_t (*heading_key)(Collation* collation, const CollateText* levels, std::size_t count,
                             unsigned char* key, std::size_t capacity) = nullptr;
  // The letter group of a heading whose first level is `first_level`;
  // false when ICU failed.
  bool (*letter_group)(Collation* collation, CollateText first_level,
                       CollateGroup* group) = nullptr;
};

// The module's functions, the module loaded at the first call and kept
// until the program ends; null when it cannot be found or loaded.
const CollateFunctions* collate_functions();

}  // namespace locatrix
