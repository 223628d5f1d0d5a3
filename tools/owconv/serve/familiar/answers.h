// The familiar API's answers to a finished conversion, as its documented
// server gives them: the metadata object, an array of it, one field, the
// embedded files or an archive, and a body that is no document of ours
// answered as a type the server has no parser for (200, no content, the
// empty parser named), so that a mixed feed never breaks a client.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_ANSWERS_H
#define VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_ANSWERS_H

#include <string>

#include "serve/familiar/metadata.h"

namespace owserve {

struct FamiliarAnswer {
  int status = 200;
  std::string body;
  std::string type;
};

// Whether the familiar answer replaces the output: a wrapped route, or a
// body that is no document.
bool AnswersFamiliar(const Route& route, const Result& result);

// The answer; `*parsed.content` is the output (empty for no document).
FamiliarAnswer AnswerFamiliar(const Parsed& parsed, MHD_Connection* c);

// What /detect/stream answers for a detect job's result.
const char* DetectedType(const Result& result);

}  // namespace owserve

#endif
