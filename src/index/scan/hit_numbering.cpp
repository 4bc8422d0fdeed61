/*
 * Line numbers suffice only while no form feeds need counting.
 */
#include "index/scan/hit_numbering.h"

namespace locatrix {

bool numbers_by_line(const NumberingSettings& settings) { return !counts_pages(settings); }

}  // namespace locatrix
