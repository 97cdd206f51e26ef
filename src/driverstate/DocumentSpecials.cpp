// The document-wide specials of page 1.
#include "driverstate/DocumentSpecials.hpp"

#include "analysis/InputAnalysis.hpp"

bool DocumentSpecials::PageOneWrittenFirst(const InputAnalysis& Analysis) const {
  return !PageOneOnFirstSheet && Analysis.PageTable[0].BopPos != -1;
}
