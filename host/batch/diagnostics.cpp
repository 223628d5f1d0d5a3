/*
 * Builds the whole line as one string and writes it to standard error with a single fputs call.
 */
#include "diagnostics.h"

#include <stdio.h>

namespace owconv {

std::string DiagnosticLine(std::string_view who, std::string_view message) {
  return "owconv: " + Printable(who) + ": " + std::string(message) + "\n";
}

void Diagnose(std::string_view who, std::string_view message) {
  fputs(DiagnosticLine(who, message).c_str(), stderr);
}

}  // namespace owconv
