// make_option_pages TEMPLATE OUTPUT [NAME=VALUE]...: writes TEMPLATE to
// OUTPUT with each @NAME@ replaced: the option table's manual entries and
// completion lists (render.h), and the NAME=VALUE pairs given (the
// version). A @NAME@ left unknown is an error, so a template cannot ship a
// hole. Run at build time, through the emulator when cross-compiling.
#include <stdio.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/request/request.h"
#include "options/render.h"

// Fills a template from a map of words: the generated texts go in first, then the command line's
// pairs, and one pass over the template copies plain text and swaps in the words. The result is
// built whole in memory before the output is opened, so a template that cannot be read or that
// names an unknown word leaves an existing output as it was. It returns 2 for wrong arguments and
// 1 for trouble with the files or the template.
int main(int argc, char** argv) {
  using namespace owconv::options;
  if (argc < 3) {
    fprintf(stderr, "usage: make_option_pages TEMPLATE OUTPUT [NAME=VALUE]...\n");
    return 2;
  }
  std::map<std::string, std::string> words = {
      {"OWCONV_OPTIONS", ManualEntries(kOwconvOptions)},
      {"SERVE_OPTIONS", ManualEntries(kServeOptions)},
      {"COMPLETION_OPTIONS", CompletionOptions()},
      {"COMPLETION_FORMATS", CompletionFormats()},
      {"COMPLETION_ENCODINGS", CompletionEncodings()},
      {"COMPLETION_FORMAT_OPTIONS", CompletionValues(Value::kFormat)},
      {"COMPLETION_ENCODING_OPTIONS", CompletionValues(Value::kEncoding)},
      {"COMPLETION_NAME_RULES", CompletionNameRules()},
      {"COMPLETION_NAME_RULE_OPTIONS", CompletionValues(Value::kNameRule)},
      {"COMPLETION_FILE_OPTIONS", CompletionValues(Value::kFile)},
      {"COMPLETION_VALUE_OPTIONS", CompletionValues(Value::kOther)},
      {"SIZE_FORMS", std::string(vwrequest::kSizeForms)},
      {"ZSH_OWCONV_ARGUMENTS", ZshArguments(kOwconvOptions)},
      {"ZSH_SERVE_ARGUMENTS", ZshArguments(kServeOptions)},
      {"FISH_COMPLETIONS", FishCompletions()},
  };
  for (int i = 3; i < argc; ++i) {
    const std::string pair = argv[i];
    const size_t equals = pair.find('=');
    if (equals == std::string::npos) {
      fprintf(stderr, "make_option_pages: '%s' is not NAME=VALUE\n", argv[i]);
      return 2;
    }
    // Split at the first equals sign, so A=B=C sets A to B=C. A pair given here replaces a
    // generated word, or an earlier pair, of the same name.
    words[pair.substr(0, equals)] = pair.substr(equals + 1);
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "make_option_pages: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  std::string out;
  for (size_t at = 0; at < source.size();) {
    const size_t open = source.find('@', at);
    // Without an opening sign the second search is skipped, since npos + 1 would wrap to 0 and
    // search from the start again.
    const size_t close = open == std::string::npos ? open : source.find('@', open + 1);
    const std::string name =
        close == std::string::npos ? "" : source.substr(open + 1, close - open - 1);
    const bool isWord =
        !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos;
    if (!isWord) {
      // Only the text through the opening sign is copied, because the closing one may open a real
      // word: in "a@b @VERSION@" the first try yields "b ", and the scan goes on from the b to
      // find VERSION. With no sign left, the rest is copied and the loop ends.
      const size_t end = open == std::string::npos ? source.size() : open + 1;
      out += source.substr(at, end - at);
      at = end;
      continue;
    }
    const auto word = words.find(name);
    if (word == words.end()) {
      fprintf(stderr, "make_option_pages: %s: nothing for @%s@\n", argv[1], name.c_str());
      return 1;
    }
    // The scan moves on in the template, not in the value, so an @ inside a value is written as it
    // stands.
    out += source.substr(at, open - at) + word->second;
    at = close + 1;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  file.close();
  // Checked after the close, which flushes, so that a failed open, write or flush is noticed here
  // alike.
  if (!file) {
    fprintf(stderr, "make_option_pages: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
