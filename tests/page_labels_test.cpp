// Page labels: how a label reads as a prefix and a number, and the items
// of an entry's pages in the ranges style, taken whole and one by one.
#include "index/output/page_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace locatrix {
namespace {

TEST(ReadPageLabel, Table) {
  // For a label that does not end in a number the style is none, the number 0 and the prefix the
  // whole label.
  struct Case {
    const char* label;
    const char* prefix;
    LabelStyle style;
    std::uint64_t number;
  };
  using enum LabelStyle;
  // Digits at the end are the number, and zeros before it go to the prefix, except that a number
  // of zeros alone keeps its last one: "007" is "00" and 7, "000" is "00" and 0. A number has at
  // most 18 digits after those zeros; with 19 the label has none. Roman numerals must be well
  // formed, in one case and not directly after an ASCII letter, so "A-iv" ends in 4 while "Aiv",
  // "Xiv" and "iiii" are prefix only.
  constexpr Case CASES[] = {
      {"", "", none, 0},
      {"12", "", decimal, 12},
      {"0", "", decimal, 0},
      {"A-3", "A-", decimal, 3},
      {"A3", "A", decimal, 3},
      {"xiv3", "xiv", decimal, 3},
      {"007", "00", decimal, 7},
      {"09", "0", decimal, 9},
      {"000", "00", decimal, 0},
      {"10", "", decimal, 10},
      {"p. 100", "p. ", decimal, 100},
      {"999999999999999999", "", decimal, 999999999999999999},
      {"0000999999999999999999", "0000", decimal, 999999999999999999},
      {"1000000000000000000", "1000000000000000000", none, 0},
      {"iv", "", lower_roman, 4},
      {"IV", "", upper_roman, 4},
      {"xiv", "", lower_roman, 14},
      {"mix", "", lower_roman, 1009},
      {"A-iv", "A-", lower_roman, 4},
      {"3.IX", "3.", upper_roman, 9},
      {"C", "", upper_roman, 100},
      {"i", "", lower_roman, 1},
      {"A", "A", none, 0},
      {"B", "B", none, 0},
      {"Aiv", "Aiv", none, 0},
      {"aiv", "aiv", none, 0},
      {"Xiv", "Xiv", none, 0},
      {"iiii", "iiii", none, 0},
      {"IIII", "IIII", none, 0},
      {"Appendix", "Appendix", none, 0},
      {"3a", "3a", none, 0},
      {"12 ", "12 ", none, 0},
      {"iv.", "iv.", none, 0},
      {"\xC3\xA9iv", "\xC3\xA9", lower_roman, 4},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.label);
    const PageLabel label = read_page_label(c.label);
    EXPECT_EQ(label.prefix, c.prefix);
    EXPECT_EQ(label.style, c.style);
    EXPECT_EQ(label.number, c.number);
  }
}

TEST(IsNextLabel, Table) {
  struct Case {
    const char* before;
    const char* after;
    bool next;
  };
  // The next label has the same prefix and style and a number greater by one. "09" to "10" fails
  // because the prefixes differ, "0" and none, while "008" to "009" share "00". "C" to "D" are the
  // numerals 100 and 500, and "A" to "B" have no number at all. "mmmm" is read as 4000, the
  // successor of 3999.
  constexpr Case CASES[] = {
      {"1", "2", true},
      {"2", "1", false},
      {"1", "3", false},
      {"5", "5", false},
      {"9", "10", true},
      {"99", "100", true},
      {"09", "10", false},
      {"008", "009", true},
      {"009", "010", false},
      {"0", "1", true},
      {"A-3", "A-4", true},
      {"A-3", "B-4", false},
      {"A-3", "4", false},
      {"iii", "iv", true},
      {"III", "IV", true},
      {"iii", "IV", false},
      {"iv", "5", false},
      {"4", "v", false},
      {"A-iv", "A-v", true},
      {"A-iv", "A-5", false},
      {"ix", "x", true},
      {"xxxix", "xl", true},
      {"A", "B", false},
      {"C", "D", false},
      {"", "", false},
      {"Appendix", "Appendix", false},
      {"mmmcmxcix", "mmmm", true},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::string(c.before) + " " + c.after);
    EXPECT_EQ(is_next_label(read_page_label(c.before), read_page_label(c.after)), c.next);
  }
}

struct ItemsCase {
  std::vector<std::string_view> labels;
  std::vector<std::string> items;
};

// Three or more labels in a row become one item, the first and last written in full, so A-1 to A-3
// gives "A-1-A-3"; two in a row stay two items. A repeated label ends a run and can start another:
// 4, 5, 5, 6, 7 gives "4", "5", "5-7".
const ItemsCase ITEMS_CASES[] = {
    {{}, {}},
    {{"1"}, {"1"}},
    {{"1", "2"}, {"1", "2"}},
    {{"1", "2", "3"}, {"1-3"}},
    {{"12", "13", "14", "15"}, {"12-15"}},
    {{"1", "3", "5"}, {"1", "3", "5"}},
    {{"1", "2", "4", "5", "6", "8", "9"}, {"1", "2", "4-6", "8", "9"}},
    {{"iv", "v", "vi"}, {"iv-vi"}},
    {{"IV", "V", "VI", "VII"}, {"IV-VII"}},
    {{"ii", "iii", "iv", "1", "2", "7", "8", "9"}, {"ii-iv", "1", "2", "7-9"}},
    {{"iii", "iv", "v", "6", "7", "8"}, {"iii-v", "6-8"}},
    {{"iv", "v", "VI"}, {"iv", "v", "VI"}},
    {{"A-1", "A-2", "A-3", "B-4", "B-5", "B-6"}, {"A-1-A-3", "B-4-B-6"}},
    {{"A-2", "A-3", "4"}, {"A-2", "A-3", "4"}},
    {{"5", "5", "5"}, {"5", "5", "5"}},
    {{"4", "5", "5", "6", "7"}, {"4", "5", "5-7"}},
    {{"A", "B", "C", "D"}, {"A", "B", "C", "D"}},
    {{"", "", ""}, {"", "", ""}},
    {{"Appendix", "1", "2", "3"}, {"Appendix", "1-3"}},
    {{"98", "99", "100", "101"}, {"98-101"}},
    {{"08", "09", "10", "11", "12"}, {"08", "09", "10-12"}},
    {{"x", "xi", "xii", "13"}, {"x-xii", "13"}},
};

TEST(PageLabelItems, Table) {
  for (const ItemsCase& c : ITEMS_CASES) {
    std::string trace;
    for (const std::string_view label : c.labels) trace.append(label).append(" ");
    SCOPED_TRACE(trace);
    EXPECT_EQ(page_label_items(c.labels), c.items);
  }
}

TEST(PageLabelItems, OneByOneWithItemsTakenAway) {
  // A writer that takes the items away after every label, and one run used
  // for two entries after each other: the same items.
  LabelRun run;
  for (const ItemsCase& c : ITEMS_CASES) {
    std::string trace;
    for (const std::string_view label : c.labels) trace.append(label).append(" ");
    SCOPED_TRACE(trace);
    std::vector<std::string> items;
    std::vector<std::string> batch;
    for (const std::string_view label : c.labels) {
      // An item handed out here is final, as the batch is emptied before the next label. After 12,
      // 13, 14 the range cannot be given yet, because 15 may still follow and make it "12-15".
      add_page_label(run, label, batch);
      items.insert(items.end(), batch.begin(), batch.end());
      batch.clear();
    }
    // Gives the items still held back and has to leave the run as if new: the "1" of the one-label
    // case would otherwise turn up among the items of the next case.
    end_page_labels(run, batch);
    items.insert(items.end(), batch.begin(), batch.end());
    EXPECT_EQ(items, c.items);
  }
}

}  // namespace
}  // namespace locatrix
