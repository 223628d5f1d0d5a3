// make_library_pages HEADER TEMPLATE OUTPUT_DIR VERSION: writes
// the manual page of one group of libvwhost's functions, made from the
// header's own declarations and comments, so that the pages say what the
// header says and cannot drift from it. The template names the header's
// sections it covers (a line `.\" header: the filter; options`) and holds
// the page's own words around these:
//   @NAMES@        the functions of those sections, for NAME
//   @SYNOPSIS@     their declarations (types, macros, functions)
//   @DESCRIPTION@  each declaration's comment, as a paragraph
//   @INTRO@        the header's opening comment
//   @PROJECT_VERSION@  the version the pages document
// Beside the page it writes, for each other function of NAME, a page that
// points to it (`.so man3/PAGE.3`), so that `man FUNCTION` finds it. An
// unknown @NAME@ or section is an error, so a page cannot ship a hole.
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One comment of the header and the declarations it describes.
struct Item {
  std::string section;
  std::vector<std::string> comment;  // its lines, without the markers
  std::string declarations;          // as written, VWHOST_API left out
  std::vector<std::string> functions;
  std::vector<std::string> names;  // the types and macros it declares
};

struct Header {
  std::vector<std::string> intro;
  std::vector<Item> items;
};

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A comment's line without " * " and the markers.
std::string CommentLine(std::string line) {
  line = Trim(line);
  if (line.rfind("/*", 0) == 0) line.erase(0, 2);
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "*/") == 0) line.erase(line.size() - 2);
  line = Trim(line);
  if (line.rfind("* ", 0) == 0) line.erase(0, 2);
  if (line == "*") line.clear();
  return line;
}

void Declared(Item& item, const std::string& text) {
  static const std::regex function(R"(VWHOST_API[^(]*?\b(\w+)\s*\()");
  static const std::regex type(R"(\}\s*(\w+)\s*;)");
  static const std::regex opaque(R"(^typedef\s+struct\s+\w+\s+(\w+)\s*;)");
  static const std::regex pointer(R"(^typedef[^(]*\(\s*\*\s*(\w+)\))");
  static const std::regex macro(R"(^#define\s+(\w+))");
  std::smatch m;
  if (std::regex_search(text, m, function))
    item.functions.push_back(m[1]);
  else if (std::regex_search(text, m, macro) || std::regex_search(text, m, opaque) ||
           std::regex_search(text, m, pointer) || std::regex_search(text, m, type))
    item.names.push_back(m[1]);
}

Header Parse(std::istream& in) {
  Header header;
  std::string line, section;
  bool inside = false, intro = true;
  Item item;
  std::string declaration, raw;
  int depth = 0;
  bool commentOpen = false, commentFresh = false;
  const auto flush = [&] {
    if (!item.declarations.empty() || !item.comment.empty()) header.items.push_back(item);
    item = Item{section, {}, {}, {}, {}};
  };
  static const std::regex sectionLine(R"(^/\* ---- (.*?) -+ \*/$)");
  while (std::getline(in, line)) {
    if (intro) {
      if (line.rfind("#ifndef", 0) == 0) {
        intro = false;
        continue;
      }
      header.intro.push_back(CommentLine(line));
      continue;
    }
    if (!inside) {
      inside = line == "extern \"C\" {";
      continue;
    }
    if (line == "#ifdef __cplusplus") break;
    std::smatch m;
    if (std::regex_match(line, m, sectionLine)) {
      flush();
      section = m[1];
      item.section = section;
      continue;
    }
    const std::string trimmed = Trim(line);
    // The formatter's switches, the guard's #endif and the like are not
    // the API's.
    if (trimmed.rfind("/* clang-format ", 0) == 0) continue;
    if (trimmed.rfind('#', 0) == 0 && trimmed.rfind("#define", 0) != 0) continue;
    if (depth == 0 && declaration.empty() && (commentOpen || trimmed.rfind("/*", 0) == 0)) {
      // A comment after declarations begins the next item.
      if (!commentOpen && !commentFresh) flush();
      commentOpen = trimmed.find("*/") == std::string::npos;
      commentFresh = true;
      item.comment.push_back(CommentLine(line));
      continue;
    }
    if (trimmed.empty()) {
      if (declaration.empty()) commentFresh = false;
      continue;
    }
    commentFresh = false;
    // Without VWHOST_API, which says nothing to a reader; the lines that
    // continue the declaration move left with it.
    std::string shown = line;
    const std::string api = "VWHOST_API ";
    if (shown.rfind(api, 0) == 0 ||
        (raw.rfind(api, 0) == 0 && Trim(shown.substr(0, api.size())).empty()))
      shown.erase(0, api.size());
    declaration += shown + "\n";
    raw += line + "\n";
    for (char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    const bool continued = !line.empty() && line.back() == '\\';
    const bool ends =
        depth == 0 && !continued && (trimmed.back() == ';' || raw.rfind("#define", 0) == 0);
    if (ends) {
      Declared(item, raw);
      item.declarations += declaration;
      declaration.clear();
      raw.clear();
    }
  }
  flush();
  return header;
}

// Text as roff takes it: backslashes shown, `names` in italics, and no
// line that roff would take for a request.
std::string Roff(const std::string& text) {
  std::string out;
  bool italic = false;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '`') {
      out += italic ? "\\fP" : "\\fI";
      italic = !italic;
    } else
      out += c;
  }
  if (italic) out += "\\fP";
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string Paragraphs(const std::vector<std::string>& lines) {
  std::string out = ".PP\n";
  bool listed = false;  // within a "- " item, whose lines go on indented
  for (const std::string& line : lines) {
    if (line.empty()) {
      out += ".PP\n";
      listed = false;
    } else if (line.rfind("- ", 0) == 0) {
      out += ".IP \\(bu 2\n" + Roff(line.substr(2)) + "\n";
      listed = true;
    } else if (line.rfind("  ", 0) == 0 && !listed) {
      out += ".RS\n.nf\n" + Roff(Trim(line)) + "\n.fi\n.RE\n";
    } else {
      out += Roff(Trim(line)) + "\n";
    }
  }
  return out;
}

// A comment without its first paragraph, the file's title line.
std::vector<std::string> Body(const std::vector<std::string>& lines) {
  auto blank = std::find(lines.begin(), lines.end(), std::string());
  if (blank != lines.end()) ++blank;
  return {blank, lines.end()};
}

std::string Join(const std::vector<std::string>& words, const std::string& between) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: make_library_pages HEADER TEMPLATE OUTPUT_DIR VERSION\n");
    return 2;
  }
  std::ifstream headerFile(argv[1]);
  std::ifstream templateFile(argv[2]);
  if (!headerFile || !templateFile) {
    fprintf(stderr, "make_library_pages: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  const Header header = Parse(headerFile);
  std::stringstream page;
  page << templateFile.rdbuf();
  std::string text = page.str();

  std::vector<std::string> sections;
  static const std::regex sectionsLine(R"(\.\\" header: ([^\n]*))");
  std::smatch m;
  if (std::regex_search(text, m, sectionsLine)) {
    std::stringstream list(m[1]);
    for (std::string s; std::getline(list, s, ';');) sections.push_back(Trim(s));
  }
  std::vector<std::string> functions;
  std::string synopsis = ".nf\n.B #include <vudir/vwhost.h>\n", description;
  for (const std::string& section : sections) {
    bool found = false;
    for (const Item& item : header.items) {
      if (item.section != section) continue;
      found = true;
      functions.insert(functions.end(), item.functions.begin(), item.functions.end());
      if (!item.declarations.empty()) {
        synopsis += ".PP\n";
        std::stringstream lines(item.declarations);
        for (std::string line; std::getline(lines, line);) synopsis += Roff(line) + "\n";
      }
      if (item.comment.empty()) continue;
      std::vector<std::string> named;
      for (const std::string& f : item.functions) named.push_back(".BR " + f + " ()");
      for (const std::string& n : item.names) named.push_back(".B " + n);
      description += Paragraphs(item.comment);
      if (!named.empty()) {
        // The names first, then what the comment says of them.
        const size_t at = description.rfind(".PP\n") + 4;
        description.insert(at, Join(named, ",\n") + ":\n");
      }
    }
    if (!found) {
      fprintf(stderr, "make_library_pages: %s: no section \"%s\" in %s\n", argv[2], section.c_str(),
              argv[1]);
      return 1;
    }
  }
  synopsis += ".fi";
  if (!description.empty()) description.pop_back();

  std::map<std::string, std::string> words = {
      {"NAMES", Join(functions, ", ")},
      {"SYNOPSIS", synopsis},
      {"DESCRIPTION", description},
      {"INTRO", Paragraphs(Body(header.intro))},
  };
  words["INTRO"].pop_back();
  words["PROJECT_VERSION"] = argv[4];
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t open = text.find('@', at);
    const size_t close = open == std::string::npos ? open : text.find('@', open + 1);
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    const std::string name = text.substr(open + 1, close - open - 1);
    const auto word = words.find(name);
    if (word == words.end()) {
      fprintf(stderr, "make_library_pages: %s: unknown @%s@\n", argv[2], name.c_str());
      return 1;
    }
    out += text.substr(at, open - at) + word->second;
    at = close + 1;
  }

  std::string base = argv[2];
  base = base.substr(base.find_last_of('/') + 1);
  base = base.substr(0, base.size() - 3);  // without ".in"
  const std::string dir = argv[3];
  std::ofstream(dir + "/" + base) << out;
  for (const std::string& f : functions) {
    if (f + ".3" != base) std::ofstream(dir + "/" + f + ".3") << ".so man3/" << base << "\n";
  }
  return 0;
}
