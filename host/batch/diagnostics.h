// What owconv says on standard error. A file name is data, not text: it
// may hold a newline that would forge a line of its own, an escape that
// drives the terminal, or bytes that are not UTF-8; so every name is made
// printable before it is shown.
#ifndef VUDIR_HOST_BATCH_DIAGNOSTICS_H
#define VUDIR_HOST_BATCH_DIAGNOSTICS_H

#include <string>
#include <string_view>

#include "host/request/request.h"

namespace owconv {

// `name` as valid, printable UTF-8 (host/request/request.h).
using vwrequest::Printable;

// "owconv: WHO: MESSAGE" on standard error; `who` is made printable here,
// names inside `message` by the caller.
void Diagnose(std::string_view who, std::string_view message);

// That line, newline included, for saying elsewhere.
std::string DiagnosticLine(std::string_view who, std::string_view message);

}  // namespace owconv

#endif
