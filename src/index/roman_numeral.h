// Roman numerals, as page labels print them and as running heads carry
// them: the value of a run of letters read as a roman numeral.
//
// A numeral is read in its canonical form: the thousands as that many M's
// (a numbering past 3999 goes on writing M's), then the hundreds, the tens
// and the units, each empty or one of the nine forms of its digit (for the
// units I II III IV V VI VII VIII IX, for the tens and hundreds the same
// with X L C and C D M). So "iv" is 4 and "mcmxcix" 1999, while "iiii",
// "vv", "ic", "im" and "xcx" are no numeral. Letters are read in either case,
// mixed ones too: a caller that wants one case looks at the letters itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace locatrix {

// The value of `letters` read as a canonical roman numeral; 0 when it is
// none, the empty text and any byte other than one of "ivxlcdm" in either
// case among them.
std::uint64_t roman_numeral_value(std::string_view letters);

}  // namespace locatrix
