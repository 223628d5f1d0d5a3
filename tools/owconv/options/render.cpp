/*
 * Builds text from the option table and from the tables of formats, encodings and name rules: the
 * two help screens, the manual's entries, shell completion data and plain lists. Help and manual
 * wording goes through Expand, which fills words in braces from those tables, so the names it
 * shows follow what this build makes. The zsh and fish output takes its descriptions from Summary
 * and its values from ValueWords, and quotes the result last. Nothing here keeps state between
 * calls, and hidden options are left out of all that is made from the option table.
 */
#include "options/render.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "host/request/encodings.h"
#include "host/request/formats.h"
#include "host/request/request.h"

namespace owconv::options {
namespace {

// Which marks Listed and Aliases put round a name: none for help and completions, bold for the
// manual.
enum class Markup { kPlain, kRoff };

// The names of a list, as prose: "a, b or c"; in roff each in bold.
std::string Listed(const std::vector<std::string>& words, Markup markup) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    // Only the last word has "or" before it: two words give "a or b", and a single one stands
    // alone.
    if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
    out += markup == Markup::kRoff ? "\\fB" + words[i] + "\\fP" : words[i];
  }
  return out;
}

// The formats -t takes that this build makes (the index has --index of
// its own), and what an output's name ends in to choose each.
std::vector<std::string> Formats(bool extensions) {
  std::vector<std::string> out;
  for (const vwrequest::FormatRow& f : vwrequest::kFormats) {
    if (!f.selectable || !vwrequest::Built(f)) continue;
    // By name a format gives one entry; by extension it gives one for each it has, so perhaps none
    // or several.
    if (!extensions) {
      out.emplace_back(f.name);
      continue;
    }
    for (std::string_view extension : f.extensions) {
      if (!extension.empty()) out.emplace_back(extension);
    }
  }
  return out;
}

// "plain and txt for text, htm and xhtml for html, ...".
std::string Aliases(Markup markup) {
  std::vector<std::string> each;
  for (const vwrequest::FormatRow& f : vwrequest::kFormats) {
    // A row whose first alias is empty counts as having none, so a row's aliases must fill the
    // array from the front.
    if (!f.selectable || !vwrequest::Built(f) || f.aliases[0].empty()) continue;
    std::string names;
    for (size_t i = 0; i < f.aliases.size() && !f.aliases[i].empty(); ++i) {
      // The last alias is at the array's end or just before the first empty place. The size is
      // tested first, so i + 1 is not read past the end.
      if (i > 0) names += i + 1 == f.aliases.size() || f.aliases[i + 1].empty() ? " and " : ", ";
      names += markup == Markup::kRoff ? "\\fB" + std::string(f.aliases[i]) + "\\fP"
                                       : std::string(f.aliases[i]);
    }
    each.push_back(names + " for " + std::string(f.name));
  }
  std::string out;
  // Semicolons part the formats because the aliases of one format may already hold commas.
  for (size_t i = 0; i < each.size(); ++i) out += (i > 0 ? "; " : "") + each[i];
  return out;
}

std::vector<std::string> Encodings() {
  std::vector<std::string> out;
  for (std::string_view name : vwrequest::EncodingNames()) out.emplace_back(name);
  return out;
}

// A size goes through SizeText, so 67108864 reads 64M, while a count stays a plain number. An
// option without a default gives an empty string, and {default} then adds nothing to its text.
std::string DefaultText(const Option& o) {
  switch (o.kind) {
    case Default::kCount: return std::to_string(o.byDefault);
    case Default::kSize: return SizeText(o.byDefault);
    case Default::kNone: break;
  }
  return "";
}

// Copies the text and replaces each {word} on the way. What is put in is not searched again, so a
// brace in an inserted name would stay as it is.
std::string Expand(const Option& o, std::string_view text, Markup markup) {
  std::string out;
  while (!text.empty()) {
    const size_t open = text.find('{');
    // When no brace is left, open is npos and this copies the whole rest before the loop ends.
    out += text.substr(0, open);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('}', open);
    const std::string_view word = text.substr(open + 1, close - open - 1);
    if (word == "range") {
      // An option with least 1 and most 64 gives "1 to 64".
      out += std::to_string(o.least) + " to " + std::to_string(o.most);
    } else if (word == "default") {
      out += DefaultText(o);
    } else if (word == "formats") {
      out += Listed(Formats(false), markup);
    } else if (word == "extensions") {
      out += Listed(Formats(true), markup);
    } else if (word == "encodings") {
      out += Listed(Encodings(), markup);
    } else if (word == "aliases") {
      out += Aliases(markup);
    } else if (word == "sizes") {
      out += vwrequest::kSizeForms;
    } else {
      // A word not known here is kept with its braces, so a text may show braces of its own.
      out += text.substr(open, close - open + 1);
    }
    text.remove_prefix(close + 1);
  }
  return out;
}

// Hyphens in a roff name are minus signs, so they stay hyphens when
// copied from the rendered page.
std::string RoffName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

// Words wrapped to `width` columns, the lines after the first indented by
// `indent`; `column` is where the first line starts.
std::string Wrapped(std::string_view text, size_t column, size_t indent, size_t width) {
  std::string out;
  size_t at = column;
  bool first = true;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // The 1 is the space before the word. At column 70 of 78, a word of 7 fits and one of 8 starts
    // a new line. The first word is never moved and no word is split, so a long one runs over the
    // width. Sizes are in bytes, so the columns are right for ASCII text.
    if (!first && at + 1 + word.size() > width) {
      out += '\n' + std::string(indent, ' ');
      at = indent;
    } else if (!first) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    first = false;
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return out;
}

// owconv --help lists serve's options too, but one --help is enough.
std::vector<Option> ServeEntriesInOwconvHelp() {
  // The entries are copied because a span can't skip one in the middle of the table.
  std::vector<Option> out;
  for (const Option& o : kServeOptions) {
    if (std::string_view(o.name) != "help") out.push_back(o);
  }
  return out;
}

// Between them these leave 54 columns for an entry's text.
constexpr size_t kHelpColumn = 24;
constexpr size_t kHelpWidth = 78;

// A set, so a name that both commands have, such as --help, is offered once. It sorts by byte,
// which puts the long names before the letters.
std::set<std::string> ShownNames() {
  std::set<std::string> names;
  for (std::span<const Option> table :
       {std::span<const Option>(kOwconvOptions), std::span<const Option>(kServeOptions)}) {
    for (const Option& o : table) {
      if (o.hidden) continue;
      if (o.letter) names.insert(std::string("-") + o.letter);
      names.insert(std::string("--") + o.name);
    }
  }
  return names;
}

}  // namespace

// Tries the shifts 40, 30, 20 and 10 in turn and takes the first unit that divides the size
// evenly, so nothing is rounded: 1610612736 gives 1536M, not 1.5G, and 1000 stays 1000. The >=
// test keeps 0, which every unit divides, from becoming 0T.
std::string SizeText(uint64_t bytes) {
  static constexpr char kSuffixes[] = "TGMK";
  for (int i = 0; i < 4; ++i) {
    const unsigned shift = 10 * (4 - i);
    if (bytes >= (uint64_t{1} << shift) && bytes % (uint64_t{1} << shift) == 0) {
      return std::to_string(bytes >> shift) + kSuffixes[i];
    }
  }
  return std::to_string(bytes);
}

std::string HelpEntries(std::span<const Option> options) {
  std::string out;
  for (const Option& o : options) {
    // The help describes this build, so options that need packages go when it has none.
    if (o.hidden || (o.packagesOnly && !vwrequest::HasPackages())) continue;
    // Without a letter, six spaces stand where "  -o, " would be, so the long names line up.
    std::string head = o.letter ? std::string("  -") + o.letter + ", --" : "      --";
    head += o.name;
    if (o.argument) head += std::string(" ") + o.argument;
    out += head;
    // At least two spaces must part the names from the text. A head of 22 columns is padded to 24;
    // a longer one sends its text to the next line, which also keeps the subtraction below from
    // going under zero.
    if (head.size() + 2 > kHelpColumn) {
      out += '\n' + std::string(kHelpColumn, ' ');
    } else {
      out += std::string(kHelpColumn - head.size(), ' ');
    }
    out += Wrapped(Expand(o, o.help, Markup::kPlain), kHelpColumn, kHelpColumn, kHelpWidth);
    out += '\n';
  }
  return out;
}

std::string ManualEntries(std::span<const Option> options) {
  std::string out;
  for (const Option& o : options) {
    // Only hidden options are dropped: unlike the help, the manual keeps those that need packages
    // whatever the build makes.
    if (o.hidden) continue;
    out += ".TP\n";
    const std::string name = "\\-\\-" + RoffName(o.name);
    if (o.letter && o.argument) {
      out += std::string(".BI \\-") + o.letter + " \" " + o.argument + "\" \"\\fR, \\fP" + name +
             " \" " + o.argument + "\n";
    } else if (o.letter) {
      // .BR alternates bold and roman, so the letter and the long name come out bold and the comma
      // between them roman.
      out += std::string(".BR \\-") + o.letter + " \", \" " + name + "\n";
    } else if (o.argument) {
      // .BI joins its arguments without a space, so the space before the italic argument has to be
      // inside the quotes.
      out += ".BI " + name + " \" " + o.argument + "\"\n";
    } else {
      out += ".B " + name + "\n";
    }
    // The manual text is not escaped here, so the table must hold it as ready roff.
    out += Expand(o, o.manual, Markup::kRoff) + "\n";
  }
  return out;
}

std::string CompletionOptions() {
  std::string out;
  for (const std::string& name : ShownNames()) out += (out.empty() ? "" : " ") + name;
  return out;
}

// Offers the formats' own names only, without aliases or extensions.
std::string CompletionFormats() {
  std::string out;
  for (const std::string& name : Formats(false)) out += (out.empty() ? "" : " ") + name;
  return out;
}

std::string CompletionEncodings() {
  std::string out;
  for (const std::string& name : Encodings()) out += (out.empty() ? "" : " ") + name;
  return out;
}

std::string CompletionNameRules() {
  std::string out;
  for (const vwrequest::NameRuleRow& row : vwrequest::kNameRules) {
    out += (out.empty() ? "" : " ") + std::string(row.name);
  }
  return out;
}

std::string CompletionValues(Value value) {
  // Gathers from both commands, and the set drops what they share. An option with a letter gives
  // two alternatives, as in "--output | -o"; if no option takes this kind of value, the result is
  // empty.
  std::set<std::string> names;
  for (std::span<const Option> table :
       {std::span<const Option>(kOwconvOptions), std::span<const Option>(kServeOptions)}) {
    for (const Option& o : table) {
      if (o.hidden || o.value != value) continue;
      if (o.letter) names.insert(std::string("-") + o.letter);
      names.insert(std::string("--") + o.name);
    }
  }
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " | ") + name;
  return out;
}

namespace {

// What a completion shows beside an option: its help up to the first
// clause, which is what it does; the rest is for --help.
std::string Summary(const Option& o) {
  std::string text = Expand(o, o.help, Markup::kPlain);
  // npos is the largest size_t, so min picks whichever mark comes first, or the only one there.
  // The text is expanded before the search, so a mark inside an inserted list cuts it too.
  const size_t end = std::min(text.find("; "), text.find(" ("));
  return end == std::string::npos ? text : text.substr(0, end);
}

// The words a value may be, space-separated, or empty for none to offer.
std::string ValueWords(Value value) {
  // A file value gets no words here; the callers turn to the shell's own file completion for it.
  if (value == Value::kFormat) return CompletionFormats();
  if (value == Value::kEncoding) return CompletionEncodings();
  if (value == Value::kNameRule) return CompletionNameRules();
  return "";
}

// `text` inside single quotes, for zsh (a quote as '\'') and fish (\').
std::string ZshQuoted(std::string_view text) {
  // Nothing can be escaped within a shell's single quotes, so a quote ends the string, adds an
  // escaped quote and starts it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
std::string FishQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Fish does read a backslash before a quote or another backslash here, so both need one.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// An _arguments description: brackets and colons are its own syntax.
std::string ZshDescription(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Without this a bracket would end the description early and a colon in an argument's name
    // would start the next field. It must run before ZshQuoted, which handles only the shell's own
    // quoting.
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string ZshArguments(std::span<const Option> options) {
  std::string out;
  for (const Option& o : options) {
    if (o.hidden) continue;
    std::string action;
    if (o.argument) {
      const std::string words = ValueWords(o.value);
      // The message and action of the option's value. A single space as action tells _arguments
      // that a value is due but has no matches to offer.
      action = ":" + ZshDescription(o.argument) + ":" +
               (o.value == Value::kFile ? "_files"
                : words.empty()         ? " "
                                        : "(" + words + ")");
    }
    const std::string about = "[" + ZshDescription(Summary(o)) + "]" + action;
    // With the "=", zsh takes the value either in the same word or in the next.
    const std::string longName = std::string("--") + o.name + (o.argument ? "=" : "");
    if (o.letter) {
      // Either name, not both: each excludes the other.
      const std::string shortName = std::string("-") + o.letter;
      // The names in parentheses are no longer offered once this one is on the line. The
      // continuation comes before each entry, so the last one ends without a backslash.
      out += " \\\n    " + ZshQuoted("(" + shortName + " --" + o.name + ")" + shortName + about);
      out += " \\\n    " + ZshQuoted("(" + shortName + " --" + o.name + ")" + longName + about);
    } else {
      out += " \\\n    " + ZshQuoted(longName + about);
    }
  }
  return out;
}

std::string FishCompletions() {
  std::string out;
  // Fish tests the condition while completing, so owconv's options give way to serve's once serve
  // has been typed. An option in both tables gets a line for each.
  const struct {
    std::span<const Option> options;
    const char* when;
  } commands[] = {{kOwconvOptions, "not __fish_seen_subcommand_from serve"},
                  {kServeOptions, "__fish_seen_subcommand_from serve"}};
  for (const auto& command : commands) {
    for (const Option& o : command.options) {
      if (o.hidden) continue;
      std::string line = "complete -c owconv -n " + FishQuoted(command.when);
      if (o.letter) line += std::string(" -s ") + o.letter;
      line += std::string(" -l ") + o.name;
      // -r: a value follows; -F: it is a file; -x: it is not.
      if (o.argument) line += o.value == Value::kFile ? " -r -F" : " -x";
      if (const std::string words = ValueWords(o.value); !words.empty()) {
        line += " -a " + FishQuoted(words);
      }
      out += line + " -d " + FishQuoted(Summary(o)) + "\n";
    }
  }
  return out;
}

std::string FormatList() {
  std::string out;
  for (const vwrequest::FormatRow& f : vwrequest::kFormats) {
    if (!f.selectable || !vwrequest::Built(f)) continue;
    std::string aliases, extensions;
    for (std::string_view alias : f.aliases) {
      if (!alias.empty()) aliases += (aliases.empty() ? "" : " ") + std::string(alias);
    }
    for (std::string_view extension : f.extensions) {
      if (!extension.empty())
        extensions += (extensions.empty() ? "" : " ") + std::string(extension);
    }
    std::string line = std::string(f.name);
    // resize cuts as well as pads, so the first column is meant for names of up to 7 characters,
    // which keep a space before the aliases.
    line.resize(8, ' ');
    line += aliases;
    // Extensions start at column 36, or two spaces after aliases that reach further: 9 characters
    // of aliases end at 17 and are padded to 36.
    line.resize(std::max<size_t>(line.size() + 2, 36), ' ');
    out += line + extensions + "\n";
  }
  return out;
}

std::string EncodingList() {
  std::string out = std::string(vwrequest::kDefaultEncoding) + "\n";
  for (std::string_view name : vwrequest::EncodingNames()) {
    // The default was written first, so it is passed over here to appear once.
    if (name != vwrequest::kDefaultEncoding) out += std::string(name) + "\n";
  }
  return out;
}

namespace {

// A build without libmicrohttpd has no serve to offer.
std::string ServePartOfHelp() {
#if OWCONV_SERVE
  // The vector is a temporary that lives until this statement ends, long enough for the span that
  // HelpEntries reads.
  return "owconv serve [OPTION]...: answer conversions over HTTP (owconv serve --help)\n" +
         HelpEntries(ServeEntriesInOwconvHelp()) + "\n";
#else
  return "";
#endif
}

}  // namespace

std::string OwconvHelp() {
  // What this build makes, and no more: a build without libzip has no
  // packages to offer.
  const char* made = vwrequest::HasPackages()
                         ? "text, HTML, Markdown, JSON, ODT, DOCX or\nthe filter's raw calls.\n"
                         : "text, HTML, Markdown, JSON or the\nfilter's raw calls.\n";
  // Only the option entries are wrapped by code; the rest is broken by hand. The list of formats
  // continues the line before it, which is why its two wordings break at different places.
  return std::string(
             "Usage: owconv [OPTION]... FILE...\n"
             "Convert OfficeWriter documents to ") +
         made +
         "FILE - reads standard input; put -- before a FILE that starts with -.\n"
         "\n" +
         HelpEntries(kOwconvOptions) + "\n" + ServePartOfHelp() +
         "An existing output is replaced whole, keeping its permissions; a symbolic\n"
         "link is written through; a hard-linked or read-only output is refused.\n"
         "\n"
         "Exit status: 0 all converted, 1 some document failed or could not be\n"
         "written (or the filter could not be loaded), 2 wrong usage; after\n"
         "SIGINT, SIGTERM or SIGHUP, 128 and the signal's number.\n";
}

std::string ServeHelp() {
  // Takes the table itself, so --help is listed here though owconv's help leaves serve's out.
  return "Usage: owconv serve [OPTION]...\n"
         "Answer conversions over HTTP: PUT /convert?format=FORMAT with the document\n"
         "as the body, converted by a pool of worker processes. SIGTERM stops it after\n"
         "the requests in flight; SIGHUP replaces its workers.\n"
         "\n" +
         HelpEntries(kServeOptions);
}

}  // namespace owconv::options
