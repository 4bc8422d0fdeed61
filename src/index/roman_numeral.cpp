#include "index/roman_numeral.h"

#include <array>
#include <cstddef>

namespace locatrix {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The nine forms of a digit, 1 standing for its letter of one, 5 for its
// letter of five and X for its letter of ten; the form of 0 is empty.
constexpr std::array<std::string_view, 10> DIGIT_FORMS = {
    "", "1", "11", "111", "15", "5", "51", "511", "5111", "1X",
};

// The letters of one decimal place: its one, its five and its ten.
struct Place {
  char one;
  char five;
  char ten;
};

// The value of the digit `part` writes at `place`, 0 to 9; -1 when `part`
// is none of the forms.
int digit_value(std::string_view part, Place place) {
  for (std::size_t digit = 0; digit < DIGIT_FORMS.size(); ++digit) {
    const std::string_view form = DIGIT_FORMS[digit];
    if (form.size() != part.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < form.size() && same; ++i) {
      const char letter = form[i] == '1' ? place.one : form[i] == '5' ? place.five : place.ten;
      same = lower(part[i]) == letter;
    }
    if (same) return static_cast<int>(digit);
  }
  return -1;
}

// The length of the longest start of `text` whose letters are among the
// three of `place`.
std::size_t letters_of_place(std::string_view text, Place place) {
  std::size_t length = 0;
  while (length < text.size()) {
    const char c = lower(text[length]);
    if (c != place.one && c != place.five && c != place.ten) break;
    ++length;
  }
  return length;
}

}  // namespace

std::uint64_t roman_numeral_value(std::string_view letters) {
  // The hundreds start with C or D, the tens with X or L, the units with I
  // or V: each place takes the longest run of its own letters, and the
  // units what is left.
  std::uint64_t value = 0;
  while (!letters.empty() && lower(letters.front()) == 'm') {
    value += 1000;
    letters.remove_prefix(1);
  }
  constexpr Place PLACES[] = {{'c', 'd', 'm'}, {'x', 'l', 'c'}, {'i', 'v', 'x'}};
  constexpr std::uint64_t WEIGHTS[] = {100, 10, 1};
  for (std::size_t place = 0; place < 3; ++place) {
    const std::size_t length =
        place == 2 ? letters.size() : letters_of_place(letters, PLACES[place]);
    const int digit = digit_value(letters.substr(0, length), PLACES[place]);
    if (digit < 0) return 0;
    value += static_cast<std::uint64_t>(digit) * WEIGHTS[place];
    letters.remove_prefix(length);
  }
  return value;
}

}  // namespace locatrix
