// The caller errors the library survives: a handle used after its close
// or passed as another kind, a document that outlives its filter and
// source, a filter closed while it converts, and one source or document
// used by two calls at once.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "testkit/big_document.h"
#include "tests/api/api_test.h"

namespace {

using namespace apitest;
using Document = std::unique_ptr<vwhost_document, decltype(&vwhost_document_close)>;

class HandleTest : public InSourceTree {};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(HandleTest, AHandleUsedAfterItsCloseIsRefused) {
  vwhost_result r = VWHOST_RESULT_INIT;
  vwhost_filter* filter = vwhost_filter_open(nullptr, &r);
  ASSERT_NE(filter, nullptr) << r.message;
  vwhost_options* options = vwhost_options_new();
  vwhost_source* source = vwhost_source_path("examples/letter.ow", &r);
  vwhost_document* document = vwhost_document_open(filter, source, nullptr, &r);
  ASSERT_NE(document, nullptr) << r.message;
  // Freed at the end: a close here would push one of the closed out of
  // those the library keeps.
  vwhost_batch* batch = vwhost_batch_new();
  vwhost_batch_set(batch, "recursive", nullptr, &r);
  vwhost_batch_set_output(batch, "unwritten/", &r);
  vwhost_batch_add_source(batch, "examples", &r);
  // Each twice: the second close finds the handle closed and leaves it.
  for (int twice = 0; twice < 2; ++twice) {
    vwhost_document_close(document);
    vwhost_source_close(source);
    vwhost_options_free(options);
    vwhost_filter_close(filter);
  }
  // The four stay caught while they are among the newest closed.
  for (int i = 4; i < VWHOST_CLOSED_KEPT; ++i) vwhost_options_free(vwhost_options_new());

  Source letter(vwhost_source_path("examples/letter.ow", nullptr), vwhost_source_close);
  std::string out;
  char* data = nullptr;
  size_t size = 0;
  const auto paragraph = [&](vwhost_document* d) {
    return vwhost_document_next(d, &r) != nullptr ? VWHOST_OK : r.status;
  };
  const auto opened = [&](vwhost_filter* f, vwhost_source* s) {
    Document d(vwhost_document_open(f, s, nullptr, &r), vwhost_document_close);
    return d ? VWHOST_OK : r.status;
  };
  const std::vector<Refusal> cases = {
      {"converting with the filter",
       [&] { return vwhost_convert(filter, letter.get(), nullptr, Append, &out, &r); },
       "the filter is closed"},
      {"converting a path with the filter",
       [&] { return vwhost_convert_path(filter, "examples/letter.ow", nullptr, Append, &out, &r); },
       "the filter is closed"},
      {"opening a document with the filter", [&] { return opened(filter, letter.get()); },
       "the filter is closed"},
      {"running a batch's items with the filter",
       [&] { return vwhost_batch_run(filter, batch, nullptr, "", 0, Append, &out, &r); },
       "the filter is closed"},
      {"setting a format", [&] { return vwhost_options_set_format(options, "html", &r); },
       "the options are freed"},
      {"setting a font", [&] { return vwhost_options_set_font(options, 1, "Serif", &r); },
       "the options are freed"},
      {"converting with the options",
       [&] { return vwhost_convert(TheFilter(), letter.get(), options, Append, &out, &r); },
       "the options are freed"},
      {"converting the source",
       [&] { return vwhost_convert(TheFilter(), source, nullptr, Append, &out, &r); },
       "the source is closed"},
      {"converting the source to a buffer",
       [&] { return vwhost_convert_to_buffer(TheFilter(), source, nullptr, &data, &size, &r); },
       "the source is closed"},
      {"opening a document of the source", [&] { return opened(TheFilter(), source); },
       "the source is closed"},
      {"reading the document", [&] { return paragraph(document); }, "the document is closed"},
      // The kind is checked too: a handle of one kind is not taken for another.
      {"a source as a filter",
       [&] {
         return vwhost_convert(reinterpret_cast<vwhost_filter*>(letter.get()), letter.get(),
                               nullptr, Append, &out, &r);
       },
       "the filter is closed"},
      {"a filter as a document",
       [&] { return paragraph(reinterpret_cast<vwhost_document*>(TheFilter())); },
       "the document is closed"},
  };
  ExpectRefused(cases, r);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(data, nullptr);
  vwhost_filter_info info = VWHOST_FILTER_INFO_INIT;
  EXPECT_EQ(vwhost_filter_get_info(filter, &info), VWHOST_BAD_ARGUMENT);
  EXPECT_EQ(vwhost_options_set_layout(options, 1), VWHOST_BAD_ARGUMENT);
  EXPECT_EQ(vwhost_options_set_strict(options, 1), VWHOST_BAD_ARGUMENT);
  EXPECT_EQ(vwhost_options_set_force(options, 1), VWHOST_BAD_ARGUMENT);
  vwhost_batch_free(batch);
}

TEST_F(HandleTest, ADocumentOutlivesTheFilterAndSourceItReads) {
  const std::string bytes = ReadFile("examples/long.ow");
  Reader stream{bytes, 0, 512};
  const struct {
    const char* name;
    std::function<vwhost_source*()> open;
  } cases[] = {
      {"a file", [] { return vwhost_source_path("examples/long.ow", nullptr); }},
      // The read function's context must outlive the handle too.
      {"a read function", [&] { return vwhost_source_callback(Reader::Read, &stream, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vwhost_result result = VWHOST_RESULT_INIT;
    vwhost_filter* filter = vwhost_filter_open(nullptr, &result);
    ASSERT_NE(filter, nullptr) << result.message;
    vwhost_source* source = c.open();
    ASSERT_NE(source, nullptr);
    Document document(vwhost_document_open(filter, source, nullptr, &result),
                      vwhost_document_close);
    ASSERT_NE(document, nullptr) << result.message;
    const vwhost_paragraph* first = vwhost_document_next(document.get(), &result);
    ASSERT_NE(first, nullptr) << result.message;
    std::vector<std::string> texts{std::string(first->text, first->text_size)};
    vwhost_source_close(source);
    vwhost_filter_close(filter);
    while (const vwhost_paragraph* p = vwhost_document_next(document.get(), &result))
      texts.emplace_back(p->text, p->text_size);
    EXPECT_EQ(result.status, VWHOST_OK) << result.message;
    EXPECT_EQ(texts, Lines(Golden("long", "txt")));
  }
}

// A write function that holds the first piece until the test lets it go,
// so that the test acts while a conversion is inside the library.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool inside = false, open = false;
  std::string out;

  static int Write(void* opaque, const void* data, size_t size) {
    Gate& g = *static_cast<Gate*>(opaque);
    std::unique_lock<std::mutex> hold(g.lock);
    if (!g.inside) {
      g.inside = true;
      g.changed.notify_all();
      if (!g.changed.wait_for(hold, std::chrono::seconds(60), [&] { return g.open; })) return 1;
    }
    g.out.append(static_cast<const char*>(data), size);
    return 0;
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(60), [&] { return inside; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
};

// A conversion on a thread of its own, through a gate; let go and joined
// however the test ends.
struct GatedConversion {
  GatedConversion(vwhost_filter* filter, vwhost_source* source)
      : thread([=, this] {
          status = vwhost_convert(filter, source, nullptr, Gate::Write, &gate, &result);
        }) {}
  ~GatedConversion() { Finish(); }
  void Finish() {
    gate.Open();
    if (thread.joinable()) thread.join();
  }

  Gate gate;
  vwhost_status status = VWHOST_INTERNAL_ERROR;
  vwhost_result result = VWHOST_RESULT_INIT;
  std::thread thread;
};

TEST_F(HandleTest, AFilterClosedWhileItConvertsGoesOnToTheEnd) {
  // Past the first piece of output, so that the gate holds it mid-document.
  const std::string bytes = owtest::BigDocument("prose", 1u << 20);
  Source source(vwhost_source_memory(bytes.data(), bytes.size(), nullptr), vwhost_source_close);
  // The only filter of the test, so that its close would unload it.
  vwhost_filter* filter = vwhost_filter_open(nullptr, nullptr);
  ASSERT_NE(filter, nullptr);
  char* expected = nullptr;
  size_t size = 0;
  ASSERT_EQ(vwhost_convert_to_buffer(filter, source.get(), nullptr, &expected, &size, nullptr),
            VWHOST_OK);
  const std::string whole(expected, size);
  vwhost_free(expected);

  GatedConversion conversion(filter, source.get());
  ASSERT_TRUE(conversion.gate.WaitInside());
  vwhost_filter_close(filter);
  conversion.Finish();
  EXPECT_EQ(conversion.status, VWHOST_OK) << conversion.result.message;
  EXPECT_EQ(conversion.gate.out, whole);
}

TEST_F(HandleTest, OneSourceUsedFromTwoThreadsAtOnceIsRefused) {
  Source letter(vwhost_source_path("examples/letter.ow", nullptr), vwhost_source_close);
  Document document(vwhost_document_open(TheFilter(), letter.get(), nullptr, nullptr),
                    vwhost_document_close);
  ASSERT_NE(document, nullptr);
  const char* const inUse =
      "examples/letter.ow: the source is in use by another call (one thread at a time)";
  {
    GatedConversion conversion(TheFilter(), letter.get());
    ASSERT_TRUE(conversion.gate.WaitInside());
    vwhost_result r = VWHOST_RESULT_INIT;
    std::string out;
    EXPECT_EQ(vwhost_convert(TheFilter(), letter.get(), nullptr, Append, &out, &r),
              VWHOST_BAD_ARGUMENT);
    EXPECT_STREQ(r.message, inUse);
    EXPECT_EQ(vwhost_document_open(TheFilter(), letter.get(), nullptr, &r), nullptr);
    EXPECT_STREQ(r.message, inUse);
    // A document of the source reads it too.
    EXPECT_EQ(vwhost_document_next(document.get(), &r), nullptr);
    EXPECT_STREQ(r.message, inUse);
    conversion.Finish();
    EXPECT_EQ(conversion.status, VWHOST_OK) << conversion.result.message;
    EXPECT_EQ(conversion.gate.out, Golden("letter", "txt"));
  }
  // One at a time again, each goes on.
  EXPECT_EQ(Convert(letter.get(), nullptr).out, Golden("letter", "txt"));
  EXPECT_NE(vwhost_document_next(document.get(), nullptr), nullptr);
}

// A stream whose read function, called while a document is read from it,
// calls in again on the same document and source.
struct Reentrant {
  Reader reader;
  vwhost_document* document = nullptr;
  vwhost_source* source = nullptr;
  vwhost_result again = VWHOST_RESULT_INIT, convert = VWHOST_RESULT_INIT;
  bool tried = false;

  static ptrdiff_t Read(void* opaque, void* buffer, size_t size) {
    Reentrant& r = *static_cast<Reentrant*>(opaque);
    if (r.document != nullptr && !r.tried) {
      r.tried = true;
      vwhost_document_next(r.document, &r.again);
      std::string out;
      vwhost_convert(TheFilter(), r.source, nullptr, Append, &out, &r.convert);
    }
    return Reader::Read(&r.reader, buffer, size);
  }
};

TEST_F(HandleTest, ADocumentUsedByTwoCallsAtOnceIsRefused) {
  // Longer than the look at its start, so that reading it reads on.
  const std::string bytes = owtest::BigDocument("prose", 1u << 20);
  Reentrant reentrant{{bytes, 0, 4096}};
  Source source(vwhost_source_callback(Reentrant::Read, &reentrant, nullptr), vwhost_source_close);
  Document document(vwhost_document_open(TheFilter(), source.get(), nullptr, nullptr),
                    vwhost_document_close);
  ASSERT_NE(document, nullptr);
  reentrant.document = document.get();
  reentrant.source = source.get();
  std::vector<std::string> texts;
  vwhost_result result = VWHOST_RESULT_INIT;
  while (const vwhost_paragraph* p = vwhost_document_next(document.get(), &result))
    texts.emplace_back(p->text, p->text_size);
  ASSERT_TRUE(reentrant.tried);
  EXPECT_EQ(reentrant.again.status, VWHOST_BAD_ARGUMENT);
  EXPECT_STREQ(reentrant.again.message,
               "the document is in use by another call (one thread at a time)");
  EXPECT_EQ(reentrant.convert.status, VWHOST_BAD_ARGUMENT);
  EXPECT_STREQ(reentrant.convert.message,
               "stream: the source is in use by another call (one thread at a time)");
  // The calls refused, the document read on undisturbed.
  EXPECT_EQ(result.status, VWHOST_OK) << result.message;
  Source whole(vwhost_source_memory(bytes.data(), bytes.size(), nullptr), vwhost_source_close);
  EXPECT_EQ(texts, Lines(Convert(whole.get(), nullptr).out));
}

}  // namespace
