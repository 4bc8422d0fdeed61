// Unicode case folding of byte strings, for the case-insensitive mode under
// Unicode case: words and document are compared after both are folded.
//
// Every valid UTF-8 sequence (as utf8proc_iterate reads it) is replaced by
// the full case folding of its character, CaseFolding.txt's statuses C and
// F as utf8proc gives them with UTF8PROC_CASEFOLD: "ß" and "ẞ" give "ss",
// "ﬁ" gives "fi", "Σ" and "ς" give "σ", the Kelvin sign gives "k". A byte
// that is not part of a valid sequence stays as it is. Folding never makes
// or removes a byte below 0x80 other than a letter, so blanks, tabs, line
// feeds, form feeds and zero bytes stay where they stand in their order;
// the ASCII letters 'A'-'Z' fold to 'a'-'z' and nothing folds to 'A'-'Z'.
// The folded text is at most MAX_FOLD_GROWTH times as long as its source.
//
// Under the typographic rules (FoldRules::typographic), the characters a
// typeset text prints in place of ASCII ones fold to those too: '’', '‘'
// and 'ʼ' (U+2019, U+2018, U+02BC) to "'", '“' and '”' (U+201C, U+201D)
// to '"', the hyphens and dashes U+2010 to U+2013 and the minus sign
// U+2212 to '-', the no-break and thin spaces U+00A0, U+2009 and U+202F to
// a blank, and the soft hyphen U+00AD to nothing. None of them has a case
// folding, and each folds to fewer bytes than its own, so the bound holds;
// the folding then also makes those four ASCII bytes, and still makes or
// removes no tab, line feed, form feed or zero byte. Without them, the
// folding is the case folding alone, as above.
//
// A text may be folded in parts: fold_case_part holds back the bytes of a
// sequence that the part ends in the middle of, in a FoldCarry, and folds
// them with the next part, so that the parts together give what the whole
// text gives; fold_case_end folds what is left at the text's end. Every
// part of a text is folded under the same rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace locatrix {

// The most bytes folding makes of one byte of its source (U+0390, two
// bytes, folds to three characters of two bytes each).
inline constexpr std::size_t MAX_FOLD_GROWTH = 3;

// Bytes the folding of `length` bytes may take.
constexpr std::size_t folded_size_bound(std::size_t length) { return length * MAX_FOLD_GROWTH; }

// The rules of a folding besides the case folding.
struct FoldRules {
  bool typographic = false;  // the typographic characters fold to ASCII ones
};

// The bytes held back at the end of a part: the start of a sequence that
// needs bytes of the next part.
struct FoldCarry {
  unsigned char bytes[3] = {};
  std::size_t length = 0;
};

// Writes the folding of text[0, length) to `out`, which holds
// folded_size_bound(length) bytes, and returns the bytes written.
std::size_t fold_case(const unsigned char* text, std::size_t length, unsigned char* out,
                      FoldRules rules = {});

// Folds `carry` and then text[0, length) as one text, writes what is
// decided to `out`, which holds folded_size_bound(length + carry.length)
// bytes, and leaves in `carry` the bytes of an unfinished sequence at the
// end. Returns the bytes written.
std::size_t fold_case_part(FoldCarry& carry, const unsigned char* text, std::size_t length,
                           unsigned char* out, FoldRules rules = {});

// Writes the folding of the bytes held in `carry` at the end of the text to
// `out`, which holds folded_size_bound(3) bytes, empties it and returns the
// bytes written.
std::size_t fold_case_end(FoldCarry& carry, unsigned char* out, FoldRules rules = {});

// The folding of `text`. Example: "Straße ﬁnden" gives "strasse finden";
// under the typographic rules "Student’s" gives "student's".
std::string fold_case(std::string_view text, FoldRules rules = {});

}  // namespace locatrix
