#include "index/scan/hit_numbering.h"

namespace locatrix {

bool numbers_by_line(const NumberingSettings& settings) { return !settings.pages; }

}  // namespace locatrix
