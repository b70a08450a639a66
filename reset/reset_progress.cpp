/*
 * Formats kesmer numbers for reports: {4, 2} gives "4, 2", an empty list "none".
 */
#include "reset/reset_progress.h"

namespace kesmaint {

std::string kesmerList(const std::vector<int>& kesmers) {
  std::string list;
  for (int n : kesmers) list += (list.empty() ? "" : ", ") + std::to_string(n);
  return list.empty() ? "none" : list;
}

}  // namespace kesmaint
