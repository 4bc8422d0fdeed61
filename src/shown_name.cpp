/*
 * Copies a name in one left-to-right pass, judging bytes below 0x80 singly and letting utf8proc
 * measure every other character, and moves on by at least one byte each time, so malformed input
 * still ends the loop.
 */
#include "shown_name.h"

#include <utf8proc.h>

#include <cstddef>

namespace locatrix {
namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;
constexpr utf8proc_int32_t LAST_C1_CONTROL = 0x9F;

// Three digits are written even for small values, so a digit that follows in the name cannot be
// taken into the escape: 0x07 before '1' gives \0071.
void append_octal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// Appends the one ASCII byte `byte`, escaped where it must be.
void append_ascii(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (byte < FIRST_PRINTABLE || byte == DELETE) {
    append_octal(out, byte);
  } else {
    out += static_cast<char>(byte);
  }
}

}  // namespace

std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  std::size_t at = 0;
  while (at < name.size()) {
    if (bytes[at] < 0x80) {
      append_ascii(out, bytes[at++]);
      continue;
    }
    utf8proc_int32_t code_point = -1;
    const utf8proc_ssize_t length =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(name.size() - at), &code_point);
    // An invalid sequence gives a negative length and steps over one byte, while U+0085 decodes
    // with length 2 and its bytes 0xC2 0x85 come out as \302\205.
    if (length <= 0 || code_point <= LAST_C1_CONTROL) {
      // Not valid, or a C1 control: each byte of it on its own.
      const std::size_t count = length > 0 ? static_cast<std::size_t>(length) : 1;
      for (std::size_t i = 0; i < count; ++i) append_octal(out, bytes[at + i]);
      at += count;
      continue;
    }
    out.append(name.substr(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace locatrix
