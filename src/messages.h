// The messages the program prints, each as it is sent, byte for byte.
//
// The manual page must show every one of them; scripts/lint-man checks that
// by reading this file, so each message stays on a line of its own in the
// form
//   inline constexpr std::string_view NAME = "text";
// with no other string on such a line, and a line end (\r\n or \n) only at
// the end of the text. A %s stands for a name put in when it is printed;
// the manual page shows it as DOCUMENT, and a second %s, the reason put in
// after the name, as REASON; every %s shows there as a word in capitals
// (WORDSFILE:LINE: WHY).
#pragma once

#include <string_view>

namespace locatrix {

// clang-format off
inline constexpr std::string_view SAME_AS_DOCUMENT = "Source filename and Index filename must be different!\r\n";
inline constexpr std::string_view SAME_AS_WORDS = "Research file filename and Index filename must be different!\r\n";
inline constexpr std::string_view INDEX_NAME_MISSING = "You left out the Index filename.  Type LOCATRIX /? for help.";
inline constexpr std::string_view DOCUMENT_NOT_OPENED = "ERROR: TEXT FILE NOT FOUND.  Type LOCATRIX /? for help.";
inline constexpr std::string_view WORDS_NOT_OPENED = "ERROR: INDEX FILE NOT FOUND. Type LOCATRIX /? for help.";
inline constexpr std::string_view INDEX_NAME_EMPTY = "ERROR: SEPARATE INDEX FILENAME NOT GIVEN.  Typ LOKATRIX /? for help.";
inline constexpr std::string_view INDEX_NOT_WRITTEN = "ERROR: INDEX FILE COULD NOT BE WRITTEN.  Type LOCATRIX /? for help.";
// On standard error, when standard output cannot take the help or the version.
inline constexpr std::string_view OUTPUT_FAILED = "locatrix: standard output could not be written\n";
// On standard error, before INDEX_NOT_WRITTEN, with the document's name as typed for %s.
inline constexpr std::string_view DOCUMENT_CHANGED = "locatrix: %s changed while it was read\n";
// On standard error, before INDEX_NOT_WRITTEN, with the name of the document or the words file as
// typed for the first %s and the system's text for the read's error number for the second.
inline constexpr std::string_view READ_FAILED = "locatrix: %s: %s\n";
// On standard error, and nothing on standard output, when a value switch's value is not of
// its form: the argument as typed for the first %s, why in a few words for the second.
inline constexpr std::string_view BAD_SWITCH = "locatrix: bad switch %s: %s\n";
// On standard error, before DOCUMENT_NOT_OPENED, with the document's name as typed for %s, when
// /p reads a PDF that cannot be read.
inline constexpr std::string_view PDF_NOT_READABLE = "locatrix: %s: not a readable PDF\n";
// clang-format on

}  // namespace locatrix
