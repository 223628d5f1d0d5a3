// A NUL in a form part's head is seen however the form is cut into the
// pieces it arrives in, and a NUL in a part's content or after the form's
// close is none of the heads' business.
#include "serve/form_heads.h"

#include <string>

#include <gtest/gtest.h>

namespace owserve {
namespace {

using namespace std::string_literals;

// Whether the heads take `form` whole, and cut in two at every place, and
// one byte at a time: each way must say the same.
bool TakenEveryWay(const std::string& form) {
  FormHeads whole("XX");
  const bool taken = whole.Take(form);
  for (size_t cut = 0; cut <= form.size(); ++cut) {
    FormHeads heads("XX");
    const bool first = heads.Take(std::string_view(form).substr(0, cut));
    EXPECT_EQ(first && heads.Take(std::string_view(form).substr(cut)), taken) << "cut at " << cut;
  }
  FormHeads bytes("XX");
  bool each = true;
  for (char c : form) each = each && bytes.Take(std::string_view(&c, 1));
  EXPECT_EQ(each, taken);
  return taken;
}

TEST(FormHeads, ANulInAHeadIsSeenWhereverTheFormIsCut) {
  const std::string head = "Content-Disposition: form-data; name=\"file\"; filename=\"a.ow\"";
  const struct {
    std::string form;
    bool taken;
  } cases[] = {
      {"--XX\r\n" + head + "\r\n\r\nbody\0with NUL\r\n--XX--\r\n"s, true},
      {"preamble\0\r\n--XX\r\n"s + head + "\r\n\r\nbody\r\n--XX--\r\n", true},
      {"--XX\r\n" + head + "\r\n\r\nbody\r\n--XX--\r\nepilogue\0"s, true},
      // A body that holds the boundary's text without the line break
      // before it goes on.
      {"--XX\r\n" + head + "\r\n\r\nbody --XX\0 on\r\n--XX--\r\n"s, true},
      {"--XX\r\nContent-Disposition: form-data; name=\"fi\0le\"\r\n\r\nx\r\n--XX--\r\n"s, false},
      {"--XX\r\n" + head + "\r\n\r\nfirst\r\n--XX\r\nContent-Type: a\0b\r\n\r\nx\r\n--XX--\r\n"s,
       false},
      // The head's end split from a NUL right after it: the NUL is content.
      {"--XX\r\n" + head + "\r\n\r\n\0\r\n--XX--\r\n"s, true},
  };
  for (const auto& c : cases) EXPECT_EQ(TakenEveryWay(c.form), c.taken) << c.form;
}

}  // namespace
}  // namespace owserve
