// The date and time an index is stamped with: the local time taken at
// program start, which the index's header shows.
#pragma once

namespace locatrix {

struct Stamp {
  int year = 0;   // e.g. 1994
  int month = 0;  // 1-12
  int day = 0;
  int hours = 0;  // 0-23
  int minutes = 0;
  int seconds = 0;
};

}  // namespace locatrix
