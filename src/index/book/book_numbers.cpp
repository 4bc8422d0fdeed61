/*
 * Tests whether a number directly follows a run's latest label, held in `first` while the run has
 * one page.
 */
#include "index/book/book_numbers.h"

namespace locatrix {

bool continues_run(const LabelRun& run, std::string_view number) {
  return run.pages > 0 && is_next_label(read_page_label(run.pages == 1 ? run.first : run.last),
                                        read_page_label(number));
}

}  // namespace locatrix
