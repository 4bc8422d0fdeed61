// The collation of headings done with ICU: the functions of the table of
// collate_module.h, as heading_collation.h says what they give. They stand
// in the collation module, whose entry gives them; the tests link them in.
#pragma once

#include "index/book/collate_module.h"

namespace locatrix {

// The table of the functions; the same table at every call.
const CollateFunctions* icu_collate_functions();

}  // namespace locatrix
