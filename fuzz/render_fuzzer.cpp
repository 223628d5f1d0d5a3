// libFuzzer's entry for the converter: any document, through the filter and
// the host engine, must give valid JSON and well-formed HTML (and text and
// index views that do not crash). The first input byte picks the encoding;
// the rest is the document.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "document.h"
#include "host/engine/filter.h"
#include "host/engine/session.h"
#include "host/engine/source.h"
#include "render.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& output) {
  fprintf(stderr, "vudir render fuzz: %s\n---- output ----\n%s\n----\n", what, output.c_str());
  abort();
}

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n;
  }
  return true;
}

// Well-formed as XML: tags nest and close, attribute values are quoted,
// every & starts an entity, and one element holds everything.
const char* XmlProblem(std::string_view s) {
  std::vector<std::string_view> open;
  int roots = 0;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '&') {
      size_t j = i + 1;
      if (j < s.size() && s[j] == '#') ++j;
      const size_t from = j;
      while (j < s.size() && isalnum(static_cast<unsigned char>(s[j]))) ++j;
      if (j == from || j >= s.size() || s[j] != ';') return "a bare &";
      i = j + 1;
      continue;
    }
    if (c == '>') return "a bare >";
    if (c != '<') {
      ++i;
      continue;
    }
    if (s.compare(i, 4, "<!--") == 0) {
      const size_t end = s.find("-->", i + 4);
      if (end == std::string_view::npos) return "an unclosed comment";
      i = end + 3;
      continue;
    }
    if (s.compare(i, 2, "<!") == 0 || s.compare(i, 2, "<?") == 0) {
      if (!open.empty()) return "a declaration inside an element";
      const size_t end = s.find('>', i);
      if (end == std::string_view::npos) return "an unclosed declaration";
      i = end + 1;
      continue;
    }
    const bool closing = i + 1 < s.size() && s[i + 1] == '/';
    size_t j = i + (closing ? 2 : 1);
    const size_t nameFrom = j;
    while (j < s.size() && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == '-')) ++j;
    const std::string_view name = s.substr(nameFrom, j - nameFrom);
    if (name.empty()) return "a < that starts no tag";
    bool selfClosing = false;
    while (j < s.size() && s[j] != '>') {
      if (s[j] == '"' || s[j] == '\'') {
        const size_t end = s.find(s[j], j + 1);
        if (end == std::string_view::npos) return "an unclosed attribute value";
        if (s.substr(j, end - j).find('<') != std::string_view::npos) return "a < in an attribute";
        j = end + 1;
        continue;
      }
      if (s[j] == '<') return "a < inside a tag";
      if (s[j] == '/') selfClosing = true;
      ++j;
    }
    if (j >= s.size()) return "an unclosed tag";
    if (closing) {
      if (open.empty() || open.back() != name) return "a closing tag that matches no open one";
      open.pop_back();
    } else if (!selfClosing) {
      if (open.empty()) ++roots;
      open.push_back(name);
    } else if (open.empty()) {
      ++roots;
    }
    i = j + 1;
  }
  if (!open.empty()) return "elements left open";
  if (roots != 1) return "not exactly one root element";
  return nullptr;
}

const vwhost::Filter& TheFilter() {
  static const std::unique_ptr<vwhost::Filter> filter = [] {
    std::string error;
    auto f = vwhost::Filter::Load(VUDIR_FILTER_PATH, &error);
    if (f == nullptr) {
      fprintf(stderr, "vudir render fuzz: %s\n", error.c_str());
      abort();
    }
    return f;
  }();
  return *filter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kEncodings[] = {"CP437", "CP850", "CP1252", "LATIN1"};
  const char* encoding = kEncodings[data[0] % 4];
  const owconv::Codepage* codepage = owconv::Codepage::Find(encoding);
  if (codepage == nullptr) Finding("unknown encoding", encoding);
  auto source = vwhost::Source::FromBytes(std::vector<uint8_t>(data + 1, data + size));
  owconv::DocumentAssembler assembler(*codepage);
  vwhost::Convert(TheFilter(), *source, assembler);
  const owconv::Document doc = assembler.Finish();
  const owconv::RenderContext context{"fuzz.ow", encoding};

  const std::string json = owconv::RenderJson(doc, context);
  if (!ValidUtf8(json)) Finding("JSON that is not UTF-8", json);
  if (!nlohmann::json::accept(json)) Finding("invalid JSON", json);
  const std::string html = owconv::RenderHtml(doc, context);
  if (!ValidUtf8(html)) Finding("HTML that is not UTF-8", html);
  if (const char* problem = XmlProblem(html)) Finding(problem, html);
  for (bool layout : {false, true}) {
    const std::string text = owconv::RenderText(doc, layout);
    if (!ValidUtf8(text)) Finding("text that is not UTF-8", text);
  }
  owconv::RenderIndex(doc);
  return 0;
}
