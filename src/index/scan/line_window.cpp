/*
 * Sets up the ring holding a line's last bytes and copies stretches out across its wrap.
 */
#include "index/scan/line_window.h"

namespace locatrix {

LineWindow make_line_window(unsigned char* bytes, std::size_t size, std::size_t longest) {
  LineWindow window;
  window.bytes = bytes;
  window.size = size;
  // A nonzero size must exceed what is subtracted: with step 0, fill_window would never end.
  if (size > 0) window.step = size - longest - 2 * MAX_CHARACTER_BYTES;
  return window;
}

void copy_from_window(const LineWindow& window, std::uint64_t from, std::size_t length,
                      unsigned char* out) {
  // The modulo needs a nonzero size, even when `length` is 0.
  auto at = static_cast<std::size_t>(from % window.size);
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = window.bytes[at];
    if (++at == window.size) at = 0;
  }
}

}  // namespace locatrix
