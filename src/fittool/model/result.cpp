/*
 * Gives each fit status its fixed word, spelled as its enumerator.
 */
#include "fittool/model/result.h"

namespace quillmere::fittool {

const char* status_word(FitStatus status) {
  switch (status) {
    case FitStatus::converged: return "converged";
    case FitStatus::theta_at_zero: return "theta_at_zero";
    case FitStatus::theta_not_identifiable: return "theta_not_identifiable";
    case FitStatus::p_at_boundary: return "p_at_boundary";
    case FitStatus::not_converged: return "not_converged";
    case FitStatus::rejected: return "rejected";
    case FitStatus::generated: return "generated";
    case FitStatus::theta_at_infinity: return "theta_at_infinity";
    case FitStatus::failed: return "failed";
  }
  // Reached only by a value that matches no case; without a default label, compilers can warn when
  // a new enumerator lacks its case.
  return "rejected";
}

}  // namespace quillmere::fittool
