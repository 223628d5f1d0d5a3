// libFuzzer's entry for the converter: any document, through the filter,
// the host engine and the writers owconv ships, must give valid UTF-8 in
// every view, JSON that parses, well-formed HTML, Markdown without a
// control byte but its line ends, an index of places and whole ODT and
// DOCX packages, each within its output bound. The first input byte picks
// the encoding; its high bit has the rest repeated until every view
// crosses its writer's buffers (Output::kBlockBytes, Spill::kMemoryBytes
// for the longest paragraphs). The rest is the document, taken whatever it
// looks like (ConversionRequest::force).
//
// Built with VUDIR_RENDER_REPLAY, main() runs the examples, the seeds and
// the generated shapes through the same checks (the ctest replay).
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "host/convert/codepage.h"
#include "host/convert/convert.h"
#include "host/convert/output.h"
#include "host/engine/filter.h"
#include "host/engine/source.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& view, std::string_view output) {
  fprintf(stderr, "vudir render fuzz: %s: %s\n---- output (start) ----\n%.*s\n----\n", view.c_str(),
          what, static_cast<int>(output.size() < 4096 ? output.size() : 4096), output.data());
  abort();
}

// Strict: no overlong form, no surrogate, nothing past U+10FFFF.
bool ValidUtf8(std::string_view s) {
  uint32_t code;
  while (!s.empty()) {
    const size_t n = vwconvert::Utf8SequenceAt(s, &code);
    if (n == 0) return false;
    s.remove_prefix(n);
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

// Every line "PARAGRAPH OFFSET RECORD", the paragraphs rising.
const char* IndexProblem(std::string_view s) {
  unsigned long long last = 0;
  while (!s.empty()) {
    const size_t end = s.find('\n');
    if (end == std::string_view::npos) return "an unended line";
    const std::string line(s.substr(0, end));
    unsigned long long paragraph, offset;
    char record[41];
    if (sscanf(line.c_str(), "%llu %llu %40[0-9a-f]", &paragraph, &offset, record) != 3 ||
        std::string_view(record).size() != 40) {
      return "a line that is not PARAGRAPH OFFSET RECORD";
    }
    if (paragraph <= last) return "paragraphs out of order";
    last = paragraph;
    s.remove_prefix(end + 1);
  }
  return nullptr;
}

const vwengine::Filter& TheFilter() {
  static const std::unique_ptr<vwengine::Filter> filter = [] {
    std::string error;
    auto f = vwengine::Filter::Load(VUDIR_FILTER_PATH, &error);
    if (f == nullptr) {
      fprintf(stderr, "vudir render fuzz: %s\n", error.c_str());
      abort();
    }
    return f;
  }();
  return *filter;
}

struct View {
  const char* name;
  vwconvert::Format format;
  bool layout;
  size_t crossAt;  // input bytes that take the view past its buffers
};

// JSON is the view that grows most per byte; it crosses its buffer with
// less input.
const View kViews[] = {
    {"text", vwconvert::Format::kText, false, 160 << 10},
    {"layout", vwconvert::Format::kText, true, 160 << 10},
    {"html", vwconvert::Format::kHtml, false, 160 << 10},
    {"md", vwconvert::Format::kMarkdown, false, 160 << 10},
    {"json", vwconvert::Format::kJson, false, 40 << 10},
    {"index", vwconvert::Format::kIndex, false, 160 << 10},
    {"raw", vwconvert::Format::kRaw, false, 160 << 10},
    {"odt", vwconvert::Format::kOdt, false, 160 << 10},
    {"docx", vwconvert::Format::kDocx, false, 160 << 10},
};

// A package's members are checked by the readers in tests/formats; here
// it must come out whole: a ZIP from its first local header to the end of
// its central directory (22 bytes, no comment).
const char* ZipProblem(std::string_view s) {
  if (!s.starts_with("PK\x03\x04")) return "no ZIP local header at the start";
  if (s.size() < 22 || s.substr(s.size() - 22, 4) != "PK\x05\x06") {
    return "no end of the ZIP central directory at the end";
  }
  return nullptr;
}

void Check(const View& v, std::string_view output) {
  if (vwrequest::IsPackage(v.format)) {
    if (const char* problem = ZipProblem(output)) Finding(problem, v.name, output);
    return;
  }
  if (!ValidUtf8(output)) Finding("not UTF-8", v.name, output);
  switch (v.format) {
    case vwconvert::Format::kJson:
      if (!nlohmann::json::accept(output)) Finding("invalid JSON", v.name, output);
      break;
    case vwconvert::Format::kHtml:
      if (const char* problem = XmlProblem(output)) Finding(problem, v.name, output);
      break;
    case vwconvert::Format::kIndex:
      if (const char* problem = IndexProblem(output)) Finding(problem, v.name, output);
      break;
    case vwconvert::Format::kMarkdown:
      // A tab or control byte of its own would be read as markup or lost.
      for (char c : output) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n') {
          Finding("a control byte in Markdown", v.name, output);
        }
      }
      break;
    default: break;
  }
}

void ConvertEveryView(const uint8_t* data, size_t size) {
  if (size == 0) return;
  static const std::vector<std::string_view> kEncodings = vwrequest::EncodingNames();
  const std::string_view encoding = kEncodings[data[0] % kEncodings.size()];
  const bool cross = (data[0] & 0x80) != 0;
  const std::vector<uint8_t> document(data + 1, data + size);
  for (const View& v : kViews) {
    if (vwrequest::IsPackage(v.format) && !vwrequest::HasPackages()) continue;
    std::vector<uint8_t> bytes = document;
    // Block 0 once, the text again and again.
    if (cross && document.size() > 512) {
      while (bytes.size() < v.crossAt)
        bytes.insert(bytes.end(), document.begin() + 512, document.end());
    }
    auto source = vwengine::Source::FromBytes(bytes);
    vwconvert::ConversionRequest settings;
    settings.format = v.format;
    settings.layout = v.layout;
    settings.force = true;
    settings.codepage = vwconvert::Codepage::Find(encoding);
    vwconvert::Output out;
    const vwconvert::ConversionResult c =
        vwconvert::ConvertSource(TheFilter(), settings, "fuzz.ow", *source, out);
    const std::string output = out.Take();
    if (!c.kept) continue;
    Check(v, output);
    const double bound = vwconvert::MostBytesPerByte(settings) * static_cast<double>(bytes.size()) +
                         vwrequest::kFixedOutputBytes;
    if (static_cast<double>(output.size()) > bound)
      Finding("past its output bound", v.name, output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConvertEveryView(data, size);
  return 0;
}

#ifdef VUDIR_RENDER_REPLAY
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fuzz/protocol_host.h"
#include "fuzz/seeds.h"
#include "testkit/big_document.h"

// render_replay [DIR...]: the *.ow files of each DIR, the fuzzer's seeds
// and the generated shapes, each small and crossing the buffers.
int main(int argc, char** argv) {
  // The seeds carry the same documents behind different host headers.
  std::set<std::vector<uint8_t>> documents;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (entry.path().extension() != ".ow") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      documents.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const vwfuzz::Seed& seed : vwfuzz::MakeSeeds()) {
    if (seed.bytes.size() > vwfuzz::kHeaderSize) {
      documents.emplace(seed.bytes.begin() + vwfuzz::kHeaderSize, seed.bytes.end());
    }
  }
  size_t runs = 0;
  auto run = [&](const std::vector<uint8_t>& doc, uint8_t first) {
    std::vector<uint8_t> input{first};
    input.insert(input.end(), doc.begin(), doc.end());
    ConvertEveryView(input.data(), input.size());
    ++runs;
  };
  for (const std::vector<uint8_t>& doc : documents) {
    run(doc, 0x00);
    run(doc, 0x83);  // crossing the buffers
  }
  // The shapes cross their buffers in the bounds test; here they are
  // checked at a small size, where every view is quick.
  for (const owtest::BigKind& kind : owtest::BigKinds()) {
    std::vector<uint8_t> bytes;
    owtest::WriteBigDocument(kind, 2048, [&](const uint8_t* p, size_t n) {
      bytes.insert(bytes.end(), p, p + n);
      return true;
    });
    run(bytes, 0x01);
  }
  printf("render_replay: %zu inputs in every view, no findings\n", runs);
  return 0;
}
#endif
