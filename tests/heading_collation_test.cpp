// The collation of headings: the locale from the environment, the order
// of the heading keys in several languages, the letter groups with their
// keys and labels, the module loaded by its path, and the key's room asked
// of the module.
#include "index/book/heading_collation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "index/book/icu_collation.h"
#include "sys/module_loader.h"

namespace locatrix {
namespace {

using Heading = std::vector<std::string>;

// The first of the three variables that is neither unset nor empty decides alone. "C" in the first
// therefore gives "" even though sv_SE and de_DE stand behind it. What follows '.' or '@' is
// dropped, so "de_DE.ISO-8859-15@euro" gives "de_DE", and a name with a space or a semicolon gives
// "" instead of a shortened name.
TEST(CollationLocale, FromTheEnvironment) {
  struct Case {
    // A null pointer stands for a variable that is not set, as against one set to "". Both must
    // pass over to the next variable.
    const char* lc_all;
    const char* lc_collate;
    const char* lang;
    const char* expected;
  };
  constexpr Case CASES[] = {
      {nullptr, nullptr, nullptr, ""},
      {"", "", "", ""},
      {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
      {"", "", "de_DE.UTF-8", "de_DE"},
      {nullptr, "sv_SE.UTF-8", "de_DE.UTF-8", "sv_SE"},
      {"fr_FR.UTF-8", "sv_SE.UTF-8", "de_DE.UTF-8", "fr_FR"},
      {"C", "sv_SE.UTF-8", "de_DE.UTF-8", ""},
      {"POSIX", nullptr, "de_DE", ""},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, "C", "de_DE", ""},
      {nullptr, nullptr, "sr_RS@latin", "sr_RS"},
      {nullptr, nullptr, "de_DE.ISO-8859-15@euro", "de_DE"},
      {nullptr, nullptr, "sv", "sv"},
      {nullptr, nullptr, "zh-Hant-TW", "zh-Hant-TW"},
      {nullptr, nullptr, ".UTF-8", ""},
      {nullptr, nullptr, "../../etc/x", ""},
      {nullptr, nullptr, "de DE", ""},
      {nullptr, nullptr, "de_DE;x", ""},
  };
  for (const Case& c : CASES) {
    // A std::string can't be built from a null pointer, so an unset variable needs a text of its
    // own here.
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "(unset)") + " / " +
                 (c.lc_collate ? c.lc_collate : "(unset)") + " / " + (c.lang ? c.lang : "(unset)"));
    EXPECT_EQ(collation_locale(c.lc_all, c.lc_collate, c.lang), c.expected);
  }
}

// A collator of `locale` with ICU linked in.
HeadingCollator collator_of(const std::string& locale) {
  HeadingCollator collator;
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so don't compile
  // in a function that returns one. A failed open is recorded and the test goes on.
  EXPECT_TRUE(open_heading_collator(icu_collate_functions(), locale, collator)) << locale;
  return collator;
}

std::string key_of(const HeadingCollator& collator, const Heading& heading) {
  std::string key;
  EXPECT_TRUE(heading_key(collator, heading, key));
  return key;
}

// `heading` as a text: its levels between '|'.
std::string shown(const Heading& heading) {
  std::string text;
  // The bar is added only once there is text, so an empty first level leaves no trace of itself.
  // That is enough for failure messages, the one use of this text.
  for (const std::string& level : heading) text += (text.empty() ? "" : "|") + level;
  return text;
}

// At 300 bytes one level is already longer than the 64 bytes of key that one call to the module
// can deliver, as RoomAskedOfTheModule shows.
const std::string LONG(300, 'x');
// Collation ignores this character, so a text with it and the same text without it collate as
// equal, and only their bytes can tell them apart.
const std::string SOFT_HYPHEN = "\u00AD";
const std::string ECOLE = "\u00C9cole";
// Russian words, beginning with the first and the last letter of the alphabet.
const std::string ARBUZ = "\u0430\u0440\u0431\u0443\u0437";
const std::string ARBUZ_CAPITAL = "\u0410\u0440\u0431\u0443\u0437";
const std::string YABLOKO = "\u044F\u0431\u043B\u043E\u043A\u043E";

TEST(HeadingKey, OrderInEachLanguage) {
  struct Case {
    const char* name;
    const char* locale;
    std::vector<Heading> order;  // each before the next
  };
  // Where two headings collate as equal, their bytes decide. The decomposed accent begins with 'e'
  // (0x65) and the composed one with 0xC3, so the decomposed comes first; at primary strength
  // "APPLE" comes before "Apple" because 'P' is 0x50 and 'p' is 0x70. The texts with a zero byte
  // are built with an explicit length, since a plain literal would end at the zero.
  const Case cases[] = {
      {"word by word", "", {{"New York"}, {"Newark"}, {"Newt"}}},
      {"case: lower first, after the letters", "", {{"apple"}, {"Apple"}, {"APPLE"}, {"apples"}}},
      {"root: accents after the letters", "", {{"Ecole"}, {ECOLE}, {"Ecoles"}}},
      {"root: A-ring with A", "", {{"\u00C4rlig"}, {"\u00C5sa"}, {"Zebra"}}},
      {"de: A-umlaut beside A", "de", {{"Apfel"}, {"\u00C4pfel"}, {"Apfelbaum"}, {"Birne"}}},
      {"sv: A-ring, A-umlaut, O-umlaut after Z",
       "sv",
       {{"Zebra"}, {"\u00C5sa"}, {"\u00C4rlig"}, {"\u00D6l"}}},
      {"ru: Cyrillic before Latin", "ru", {{ARBUZ}, {YABLOKO}, {"apple"}, {"zebra"}}},
      {"digits and symbols first", "", {{" blank"}, {"(parens)"}, {"#hash"}, {"1984"}, {"A"}}},
      {"collate equal: composed or not, by bytes", "", {{"e\u0301t\u00E9"}, {"\u00E9t\u00E9"}}},
      {"collate equal: a soft hyphen, by bytes", "", {{"ab"}, {"a" + SOFT_HYPHEN + "b"}, {"abc"}}},
      {"not UTF-8: by bytes", "", {{"\xFE"}, {"\xFF"}}},
      {"zero bytes kept apart",
       "",
       {{"a"}, {std::string("a\0b", 3)}, {std::string("a\001b", 3)}, {"ab"}}},
      {"zero bytes kept apart between levels",
       "",
       {{"a", std::string("\0b", 2)}, {std::string("a\0", 2), "b"}}},
      {"sub-entries under their parent",
       "",
       {{"cats"},
        {"Cats"},
        {"Cats", "domestic"},
        {"Cats", "domestic", "short-haired"},
        {"Cats", "Wild"},
        {"Cats and dogs"}}},
      {"a level that collates as nothing", "", {{"X"}, {"X", SOFT_HYPHEN}, {"X", "a"}}},
      {"... at primary strength too",
       "en@colStrength=primary",
       {{"X"}, {"X", SOFT_HYPHEN}, {"X", "a"}}},
      {"case at primary strength: by bytes",
       "en@colStrength=primary",
       {{"APPLE"}, {"Apple"}, {"apple"}, {"apples"}}},
      {"spaces never ignored, whatever the locale says",
       "en@colAlternate=shifted",
       {{"New York"}, {"Newark"}}},
      {"levels are not one text", "", {{"a", "b"}, {"a", "b c"}, {"a b"}, {"ab"}}},
      {"long levels", "", {{LONG + "a"}, {LONG + "b"}, {LONG + "b", LONG}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeadingCollator collator = collator_of(c.locale);
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      // Each heading is held against every later one, not just its neighbour, so the six headings
      // of the "cats" case make 15 comparisons.
      for (std::size_t j = i + 1; j < c.order.size(); ++j) {
        SCOPED_TRACE(shown(c.order[i]) + " before " + shown(c.order[j]));
        // std::string compares its bytes as unsigned, so bytes from 0x80 up sort after ASCII. The
        // strict less-than also fails when two different headings get the same key.
        EXPECT_LT(key_of(collator, c.order[i]), key_of(collator, c.order[j]));
      }
    }
  }
}

TEST(HeadingKey, SameHeadingSameKey) {
  const HeadingCollator collator = collator_of("");
  // A heading with no levels at all is included: it must give a key too, not a failure.
  const std::vector<Heading> headings = {{}, {"a"}, {"Cats", "wild"}, {LONG, LONG, LONG}};
  for (const Heading& heading : headings) {
    SCOPED_TRACE(shown(heading));
    // A key appended to the old text would keep its beginning, and a short key written over it
    // would keep its end. Either would differ from the key that key_of builds in a fresh string.
    std::string reused = "stale bytes of an earlier key, longer than this one's would be";
    ASSERT_TRUE(heading_key(collator, heading, reused));
    EXPECT_EQ(reused, key_of(collator, heading));
  }
}

TEST(LetterGroup, Labels) {
  struct Case {
    const char* locale;
    std::string first_level;
    const char* label;
    bool symbols;
  };
  const Case cases[] = {
      {"", "", "#", true},
      {"", SOFT_HYPHEN, "#", true},
      {"", "1984", "#", true},
      {"", "(parens)", "#", true},
      {"", " blank", "#", true},
      {"", "\u20ACuro", "#", true},
      {"", ECOLE, "E", false},
      {"", "e\u0301cole", "E", false},
      {"", "ecole", "E", false},
      {"", SOFT_HYPHEN + "apple", "A", false},
      {"", "\u00C5sa", "A", false},
      {"", "\u00E6r\u00F8", "A", false},
      {"da", "\u00E6r\u00F8", "\u00C6", false},
      {"", "\u03AD\u03BB\u03B1", "\u0395", false},
      {"", "\u0395\u03BB", "\u0395", false},
      {"", "\u4E00", "\u4E00", false},
      {"de", "\u00C4pfel", "A", false},
      {"de", "Stra\u00DFe", "S", false},
      {"sv", "\u00C5sa", "\u00C5", false},
      {"sv", "\u00E4rlig", "\u00C4", false},
      {"sv", "\u00F8l", "\u00D6", false},
      {"cs", "chata", "CH", false},
      {"cs", "cesta", "C", false},
      {"cs", "\u010Daj", "\u010C", false},
      {"ru", YABLOKO, "\u042F", false},
      {"ru", "apple", "A", false},
      {"tr", "\u0131l\u0131k", "I", false},
      {"tr", "istanbul", "\u0130", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.first_level);
    const HeadingCollator collator = collator_of(c.locale);
    LetterGroup group;
    ASSERT_TRUE(letter_group(collator, c.first_level, group));
    EXPECT_EQ(group.label, c.label);
    EXPECT_EQ(group.symbols, c.symbols);
    // The symbols have the empty key, which sorts before any other and is a prefix of every
    // heading's key. A letter's key must therefore never be empty.
    EXPECT_EQ(group.key.empty(), c.symbols);
  }
}

// Headings in groups, the groups in order: one key within a group, a
// larger one for each next group, each a prefix of its headings' keys.
TEST(LetterGroup, KeysFollowTheOrder) {
  struct Case {
    const char* locale;
    std::vector<std::vector<std::string>> groups;
  };
  // The Czech row puts "chata" between "hrad" and "ibis", because CH is a letter after H there.
  // Sorting by single characters would put it beside "cesta".
  const Case cases[] = {
      {"",
       {{"1984", "(x)", "#hash", "\u2014dash", SOFT_HYPHEN},
        {"apple", "\u00C4pfel", "\u00E5ngstr\u00F6m", "APPLE", SOFT_HYPHEN + "ant"},
        {ECOLE, "ecole", "eclair"},
        {"Zebra", "zoo", "z" + LONG},
        {"\u4E00"},
        {"\u4E01"}}},
      {"sv",
       {{"9"},
        {"Apfel", "\u00E1ka"},
        {"Zebra"},
        {"\u00C5sa", "\u00E5ka"},
        {"\u00C4rlig"},
        {"\u00D6l", "\u00D8degaard"}}},
      {"ru", {{"1"}, {ARBUZ, ARBUZ_CAPITAL}, {YABLOKO}, {"apple"}, {"zebra"}}},
      {"cs", {{"cesta"}, {"\u010Daj"}, {"hrad"}, {"chata", "Chrudim"}, {"ibis"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const HeadingCollator collator = collator_of(c.locale);
    std::string previous_key;
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
      std::string group_key;
      for (const std::string& heading : c.groups[g]) {
        SCOPED_TRACE(heading);
        LetterGroup group;
        ASSERT_TRUE(letter_group(collator, heading, group));
        // The first heading sets the key that the rest of its group must match.
        if (heading == c.groups[g].front()) group_key = group.key;
        EXPECT_EQ(group.key, group_key);
        // substr stops at the end of a shorter key, so a heading key shorter than its group's key
        // fails the comparison and doesn't throw.
        EXPECT_EQ(key_of(collator, {heading}).substr(0, group.key.size()), group.key);
        if (g > 0) {
          EXPECT_LT(previous_key, group.key);
        }
      }
      // Set only after the whole group, so that each heading of the next group is compared with
      // this one.
      previous_key = group_key;
    }
  }
}

TEST(CollateModule, LoadedByItsPathGivesTheKeysOfTheCodeLinkedIn) {
  using Entry = const CollateFunctions* (*)();
  const auto entry =
      reinterpret_cast<Entry>(load_module_symbol(LOCATRIX_COLLATE_MODULE, COLLATE_MODULE_ENTRY));
  // ASSERT, because the next step calls through this pointer.
  ASSERT_NE(entry, nullptr);
  const CollateFunctions* const functions = entry();
  ASSERT_NE(functions, nullptr);
  for (const char* locale : {"", "sv"}) {
    SCOPED_TRACE(locale);
    HeadingCollator loaded;
    ASSERT_TRUE(open_heading_collator(functions, locale, loaded));
    const Heading heading = {"\u00C5sa", "Zebra"};
    std::string key;
    ASSERT_TRUE(heading_key(loaded, heading, key));
    EXPECT_EQ(key, key_of(collator_of(locale), heading));
    LetterGroup group;
    ASSERT_TRUE(letter_group(loaded, heading[0], group));
    EXPECT_EQ(group.label, std::string(locale).empty() ? "A" : "\u00C5");
  }
}

TEST(OpenHeadingCollator, WithoutTheModule) {
  HeadingCollator collator;
  EXPECT_FALSE(open_heading_collator(nullptr, "", collator));
  EXPECT_EQ(collator.collation, nullptr);
}

// A module's key function that asks for `needed` bytes, or fails with 0,
// and notes the room it was given.
std::size_t needed = 0;
// One entry for each call of fake_key, so its size is the number of calls.
std::vector<std::size_t> rooms;
// The size needed is returned even when it exceeds the capacity, and nothing is written then. The
// caller learns from it how much room to bring to a second call.
std::size_t fake_key(Collation*, const CollateText*, std::size_t, unsigned char* key,
                     std::size_t capacity) {
  rooms.push_back(capacity);
  if (needed <= capacity) std::memset(key, 'k', needed);
  return needed;
}
// Any address that is not null will do as a handle, since none of the fakes looks through it.
Collation* fake_open(const char*) { return reinterpret_cast<Collation*>(&rooms); }
void fake_close(Collation*) {}

TEST(HeadingKey, RoomAskedOfTheModule) {
  struct Case {
    std::size_t needed;
    bool done;
    std::size_t calls;
  };
  // The first call offers 64 bytes: a key of 64 is done in one call, while one of 65 gets its size
  // from the first and its bytes from the second. The 100000 shows that the second room is taken
  // from the answer and not grown in steps. A size of 0 is a failure and is not tried again.
  constexpr Case CASES[] = {
      {0, false, 1}, {1, true, 1}, {64, true, 1}, {65, true, 2}, {100000, true, 2},
  };
  CollateFunctions fake;
  fake.open = fake_open;
  fake.close = fake_close;
  fake.heading_key = fake_key;
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.needed);
    HeadingCollator collator;
    ASSERT_TRUE(open_heading_collator(&fake, "", collator));
    needed = c.needed;
    // Emptied for each case, or the calls of earlier cases would be counted too.
    rooms.clear();
    std::string key;
    EXPECT_EQ(heading_key(collator, Heading{"a"}, key), c.done);
    EXPECT_EQ(rooms.size(), c.calls);
    if (c.done) {
      // The key must be cut to the size returned: 1 byte needed gives "k", without the rest of the
      // 64 bytes offered.
      EXPECT_EQ(key, std::string(c.needed, 'k'));
    }
  }
}

}  // namespace
}  // namespace locatrix
