// The heads of a form's parts, watched for a NUL byte as the form goes
// by. The library's post processor reads a head as C strings and passes
// over a part whose head a NUL cuts short, without a word: the form would
// be taken as if that part were not there, and a name that is not what
// it seems would go unseen.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_FORM_HEADS_H
#define VUDIR_TOOLS_OWCONV_SERVE_FORM_HEADS_H

#include <stddef.h>

#include <string>
#include <string_view>

namespace owserve {

class FormHeads {
 public:
  // The heads of a form whose parts `boundary` divides.
  explicit FormHeads(std::string_view boundary);

  // The form's next bytes; false once a part's head has held a NUL.
  bool Take(std::string_view data);

 private:
  std::string delimiter_;
  // What an earlier piece left that a delimiter or a head's end may
  // begin with.
  std::string carry_;
  bool inHead_ = false, closed_ = false;
};

}  // namespace owserve

#endif
