// A document paragraph by paragraph: each one as the JSON view shows it,
// however the document ends, and from a resume place.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "testkit/big_document.h"
#include "tests/api/api_test.h"

namespace {

using namespace apitest;
using nlohmann::json;
using Document = std::unique_ptr<vwhost_document, decltype(&vwhost_document_close)>;

// A paragraph in the JSON view's terms, leaving out what the view alone
// has (mark_after).
// What a reader may cut a paragraph's text by: its runs tile it, and a
// NUL ends it.
void ExpectRunsTileTheText(const vwhost_paragraph& p) {
  // Each run must start where the one before it ended. Runs of 5, 1 and 4 bytes have to sit at 0,
  // 5 and 6 and add up to 10; a gap or an overlap fails at the run where it occurs, and text after
  // the last run fails at the sum.
  size_t at = 0;
  for (size_t i = 0; i < p.run_count; ++i) {
    EXPECT_EQ(p.runs[i].text_offset, at) << "run " << i << " of paragraph " << p.number;
    at += p.runs[i].text_size;
  }
  EXPECT_EQ(at, p.text_size) << "paragraph " << p.number;
  // No NUL may lie within the counted text, so a reader that stops at the first NUL and one that
  // goes by text_size see the same text.
  EXPECT_EQ(std::string_view(p.text, p.text_size).find('\0'), std::string_view::npos);
}

// The result is compared as a whole with an object from the JSON view, so the keys, their types
// and the null for a missing resume place must all match it. A field added to the view has to be
// added here, or erased from the expected side as mark_after is.
json AsJson(const vwhost_paragraph& p) {
  ExpectRunsTileTheText(p);
  json runs = json::array();
  for (size_t i = 0; i < p.run_count; ++i) {
    const vwhost_run& r = p.runs[i];
    if (r.kind == VWHOST_RUN_TAB) {
      runs.push_back({{"kind", "tab"}, {"cells", r.cells}});
    } else if (r.kind == VWHOST_RUN_SPECIAL) {
      runs.push_back({{"kind", "special"}, {"code", r.code}});
    } else {
      json attributes = json::array();
      // Each set bit is listed by its number, so attributes of 0x5 become [0, 2].
      for (unsigned n = 0; n < 16; ++n) {
        if (r.attributes & (1u << n)) attributes.push_back(n);
      }
      runs.push_back({{"kind", "text"},
                      {"attributes", attributes},
                      {"font", r.font},
                      {"height", r.height},
                      {"text", std::string(p.text + r.text_offset, r.text_size)}});
    }
  }
  json resume = nullptr;
  if (p.has_resume) resume = {{"offset", p.resume_offset}, {"record", p.resume_record}};
  // The comparisons with 0 turn flags into JSON booleans; a number 1 would not equal true.
  return {{"resume", resume},
          {"start_column", p.start_column},
          {"spacing", p.spacing},
          {"tab_stops", std::vector<uint32_t>(p.tab_stops, p.tab_stops + p.tab_stop_count)},
          {"runs", runs},
          {"text", std::string(p.text, p.text_size)},
          {"region", p.in_region != 0},
          {"hanging_indent", p.hanging_indent},
          {"property12", p.property12},
          {"complete", p.complete != 0}};
}

class DocumentTest : public InSourceTree {};

TEST_F(DocumentTest, ItsParagraphsAreTheJsonViews) {
  for (const char* example : {"letter", "styles", "region", "long", "damaged"}) {
    SCOPED_TRACE(example);
    json expected = json::parse(Golden(example, "json"))["paragraphs"];
    // The paragraph record has no such field, so it is dropped from the expected side before the
    // two are compared.
    for (json& p : expected) p.erase("mark_after");
    Source source(vwhost_source_path((std::string("examples/") + example + ".ow").c_str(), nullptr),
                  vwhost_source_close);
    vwhost_result result = VWHOST_RESULT_INIT;
    Document document(vwhost_document_open(TheFilter(), source.get(), nullptr, &result),
                      vwhost_document_close);
    ASSERT_NE(document, nullptr) << result.message;
    json got = json::array();
    uint64_t number = 1;
    // A null pointer ends the loop both at the end of the document and on a failure; only result
    // tells which. Each paragraph is copied into JSON before the next one is asked for.
    while (const vwhost_paragraph* p = vwhost_document_next(document.get(), &result)) {
      // Numbers start at 1 and have no gaps, so a skipped or repeated paragraph shows up here.
      EXPECT_EQ(p->number, number++);
      EXPECT_EQ(p->text[p->text_size], '\0');
      EXPECT_FALSE(p->truncated);
      got.push_back(AsJson(*p));
    }
    EXPECT_EQ(got, expected);
    if (std::string(example) == "damaged") {
      EXPECT_EQ(result.status, VWHOST_ENDED_EARLY);
      EXPECT_EQ(result.offset, 1541u);
    } else {
      EXPECT_EQ(result.status, VWHOST_OK) << result.message;
    }
    // The end stays the end.
    vwhost_result again = VWHOST_RESULT_INIT;
    // Asking again after the end must give null and the same status, also when the document ended
    // early.
    EXPECT_EQ(vwhost_document_next(document.get(), &again), nullptr);
    EXPECT_EQ(again.status, result.status);
  }
}

TEST_F(DocumentTest, AResumedDocumentStartsAtItsPlace) {
  Source source(vwhost_source_path("examples/long.ow", nullptr), vwhost_source_close);
  std::vector<std::string> all, records;
  {
    // The first reading has a block of its own, so this document is closed before another is
    // opened on the same source.
    Document document(vwhost_document_open(TheFilter(), source.get(), nullptr, nullptr),
                      vwhost_document_close);
    while (const vwhost_paragraph* p = vwhost_document_next(document.get(), nullptr)) {
      all.emplace_back(p->text, p->text_size);
      // The two lists grow together, so records[i] is the place of paragraph all[i]; a paragraph
      // without one gets an empty string.
      records.emplace_back(p->has_resume ? p->resume_record : "");
    }
  }
  ASSERT_GT(all.size(), 100u);
  const size_t from = all.size() / 2;
  // Without a record in the middle there would be no place to resume from, and the rest would test
  // nothing.
  ASSERT_FALSE(records[from].empty());
  Options options(vwhost_options_new(), vwhost_options_free);
  vwhost_options_set_from(options.get(), records[from].c_str(), nullptr);
  Document document(vwhost_document_open(TheFilter(), source.get(), options.get(), nullptr),
                    vwhost_document_close);
  std::vector<std::string> tail;
  vwhost_result result = VWHOST_RESULT_INIT;
  while (const vwhost_paragraph* p = vwhost_document_next(document.get(), &result)) {
    tail.emplace_back(p->text, p->text_size);
  }
  EXPECT_EQ(result.status, VWHOST_OK);
  // The paragraph that carries the record is itself the first one read again. With 200 paragraphs,
  // from is 100 and the tail must be the last 100, beginning with all[100].
  EXPECT_EQ(tail, std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(from), all.end()));
}

// Caller-owned room for vwhost_document_read, `paragraphs` of them with
// `runs`, `text` bytes and `stops` between them.
struct Room {
  // The vectors get their final sizes before Point takes their addresses. Resizing one later, or
  // copying a Room, leaves room pointing at the old storage until Point is called again.
  Room(size_t paragraphs, size_t runs, size_t text, size_t stops)
      : p(paragraphs), r(runs), t(text), s(stops) {
    Point();
  }
  void Point() {
    // Sizes are counts of elements, not bytes, except that for text the two are the same. An empty
    // vector may give a null pointer, which is accepted as long as its room is 0.
    room.paragraphs = p.data();
    room.paragraph_room = p.size();
    room.runs = r.data();
    room.run_room = r.size();
    room.text = t.data();
    room.text_room = t.size();
    room.tab_stops = s.data();
    room.tab_stop_room = s.size();
  }
  std::vector<vwhost_paragraph> p;
  std::vector<vwhost_run> r;
  std::vector<char> t;
  std::vector<uint32_t> s;
  // Point sets only the buffers and their sizes; everything else, struct_size among it, stays as
  // the initializer left it.
  vwhost_paragraphs room = VWHOST_PARAGRAPHS_INIT;
};

// Every paragraph of `example` and how it ended, read in calls of
// vwhost_document_read with `room`.
std::pair<json, vwhost_result> ReadInto(const char* example, Room& room, size_t* calls = nullptr) {
  Source source(vwhost_source_path((std::string("examples/") + example + ".ow").c_str(), nullptr),
                vwhost_source_close);
  vwhost_result result = VWHOST_RESULT_INIT;
  Document document(vwhost_document_open(TheFilter(), source.get(), nullptr, &result),
                    vwhost_document_close);
  json got = json::array();
  // An OK with no paragraphs is the end. Paragraphs are taken only from calls that return OK, so
  // those of a damaged document must all be handed out before the call that reports the early end.
  while (vwhost_document_read(document.get(), &room.room, &result) == VWHOST_OK &&
         room.room.paragraph_count > 0) {
    if (calls) ++*calls;
    EXPECT_LE(room.room.run_count, room.r.size());
    EXPECT_LE(room.room.text_size, room.t.size());
    for (size_t i = 0; i < room.room.paragraph_count; ++i) {
      const vwhost_paragraph& p = room.p[i];
      EXPECT_EQ(p.text[p.text_size], '\0');
      json one = AsJson(p);
      // The number is added here and on the expected side, so paragraphs lost or repeated between
      // two calls are noticed even if their text is alike.
      one["number"] = p.number;
      got.push_back(one);
    }
  }
  return {got, result};
}

TEST_F(DocumentTest, ManyParagraphsAtOnceAreTheOnesNextHandsOut) {
  // Each room but the last is short of something different, so calls stop for different reasons
  // and must still join up without a seam. Even the tight ones must hold the largest single
  // paragraph of every example: one that does not fit is refused, and the reading would stop
  // there.
  const struct {
    const char* name;
    size_t paragraphs, runs, text, stops;
  } rooms[] = {
      {"one at a time", 1, 4096, 1 << 16, 256},
      {"runs run out first", 4096, 64, 1 << 20, 4096},
      {"text runs out first", 4096, 65536, 512, 4096},
      {"plenty", 4096, 65536, 1 << 20, 4096},
  };
  for (const char* example : {"letter", "styles", "region", "long", "damaged"}) {
    json expected = json::array();
    vwhost_result ended = VWHOST_RESULT_INIT;
    {
      Source source(
          vwhost_source_path((std::string("examples/") + example + ".ow").c_str(), nullptr),
          vwhost_source_close);
      Document document(vwhost_document_open(TheFilter(), source.get(), nullptr, nullptr),
                        vwhost_document_close);
      // The same document read one paragraph at a time gives both the expected paragraphs and the
      // expected end.
      while (const vwhost_paragraph* p = vwhost_document_next(document.get(), &ended)) {
        json one = AsJson(*p);
        one["number"] = p->number;
        expected.push_back(one);
      }
    }
    for (const auto& r : rooms) {
      SCOPED_TRACE(std::string(example) + ", " + r.name);
      Room room(r.paragraphs, r.runs, r.text, r.stops);
      size_t calls = 0;
      auto [got, result] = ReadInto(example, room, &calls);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(result.status, ended.status) << result.message;
      EXPECT_EQ(result.offset, ended.offset);
      EXPECT_STREQ(result.message, ended.message);
      if (std::string(r.name) == "plenty") {
        // With room for 4096 paragraphs, a document of 150 must come in one call and one of 5000
        // in at most two, so the library may not stop early while there is room.
        EXPECT_LE(calls, 1u + expected.size() / 4096);
      }
    }
  }
}

TEST_F(DocumentTest, AParagraphTooBigForTheRoomWaitsForMore) {
  Source source(vwhost_source_path("examples/letter.ow", nullptr), vwhost_source_close);
  Document document(vwhost_document_open(TheFilter(), source.get(), nullptr, nullptr),
                    vwhost_document_close);
  // Four paragraph slots but no runs, one byte of text and no tab stops: what is missing is room
  // for the contents, not for the paragraph itself.
  Room small(4, 0, 1, 0);
  vwhost_result result = VWHOST_RESULT_INIT;
  ASSERT_EQ(vwhost_document_read(document.get(), &small.room, &result), VWHOST_BAD_ARGUMENT);
  EXPECT_EQ(small.room.paragraph_count, 0u);
  EXPECT_GT(small.room.text_needed, 1u);
  EXPECT_GT(small.room.runs_needed, 0u);
  // rfind with position 0 can match only at the very start, so this checks how the message begins.
  EXPECT_EQ(std::string(result.message).rfind("paragraph 1 needs room", 0), 0u) << result.message;
  // Exactly the room it asked for takes it, and the first paragraph is
  // still the first.
  Room enough(1, small.room.runs_needed, small.room.text_needed, small.room.tab_stops_needed);
  ASSERT_EQ(vwhost_document_read(document.get(), &enough.room, &result), VWHOST_OK)
      << result.message;
  ASSERT_EQ(enough.room.paragraph_count, 1u);
  EXPECT_EQ(enough.p[0].number, 1u);
  // The amount asked for is exactly the amount used, so a caller can allocate it as it stands,
  // without adding a margin.
  EXPECT_EQ(enough.room.text_size, small.room.text_needed);
  // After a call that succeeds the needed counts are back at 0, so an old demand is not mistaken
  // for a new one.
  EXPECT_EQ(enough.room.runs_needed, 0u);
}

TEST_F(DocumentTest, RoomThatCannotBeFilledIsRefused) {
  Source source(vwhost_source_path("examples/letter.ow", nullptr), vwhost_source_close);
  Document document(vwhost_document_open(TheFilter(), source.get(), nullptr, nullptr),
                    vwhost_document_close);
  Room room(4, 64, 4096, 64);
  // Both copies share the buffers of room and differ from it in one field each. Here text becomes
  // null while text_room still says 4096, which is what sets it apart from an empty buffer.
  vwhost_paragraphs nulls = room.room;
  nulls.text = nullptr;
  vwhost_paragraphs short_record = room.room;
  // Four size_t are less than the whole record, as a caller with a wrong struct_size would pass.
  short_record.struct_size = sizeof(size_t) * 4;
  const struct {
    const char* name;
    vwhost_paragraphs* into;
    const char* says;
  } cases[] = {
      {"no room", nullptr, "no room for paragraphs (NULL)"},
      {"a record of no version", &short_record,
       "the paragraphs' struct_size is below this version's"},
      {"a NULL buffer with room", &nulls, "a buffer for paragraphs is NULL but has room"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vwhost_result result = VWHOST_RESULT_INIT;
    EXPECT_EQ(vwhost_document_read(document.get(), c.into, &result), VWHOST_BAD_ARGUMENT);
    EXPECT_STREQ(result.message, c.says);
  }
  EXPECT_EQ(short_record.paragraph_count, 0u);
  vwhost_result result = VWHOST_RESULT_INIT;
  EXPECT_EQ(vwhost_document_read(nullptr, &room.room, &result), VWHOST_BAD_ARGUMENT);
  // None of it cost the document a paragraph.
  ASSERT_EQ(vwhost_document_read(document.get(), &room.room, &result), VWHOST_OK);
  EXPECT_EQ(room.p[0].number, 1u);
}

TEST_F(DocumentTest, WhatIsNotADocumentIsNotOpened) {
  Source notes(vwhost_source_path("CMakeLists.txt", nullptr), vwhost_source_close);
  vwhost_result result = VWHOST_RESULT_INIT;
  // The check is made on opening, so the caller learns of it before asking for a first paragraph.
  EXPECT_EQ(vwhost_document_open(TheFilter(), notes.get(), nullptr, &result), nullptr);
  EXPECT_EQ(result.status, VWHOST_NOT_A_DOCUMENT);
  EXPECT_EQ(vwhost_document_open(TheFilter(), nullptr, nullptr, &result), nullptr);
  EXPECT_EQ(result.status, VWHOST_BAD_ARGUMENT);
  // Null is also what the end of a document returns; the status is what keeps a missing document
  // from looking like an empty one.
  EXPECT_EQ(vwhost_document_next(nullptr, &result), nullptr);
  EXPECT_EQ(result.status, VWHOST_BAD_ARGUMENT);
}

TEST(DocumentBounds, AParagraphPastTheMaximaIsCutAndTheDocumentGoesOn) {
  // One case goes over the limit on text by 1 MiB, the other has three times the runs allowed;
  // byRuns chooses which limit is checked below.
  const struct {
    const char* kind;
    uint64_t size;
    bool byRuns;
  } cases[] = {
      {"paragraph", VWHOST_PARAGRAPH_TEXT_MAX + (1u << 20), false},
      {"toggles", 3 * VWHOST_PARAGRAPH_RUNS_MAX, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string bytes = owtest::BigDocument(c.kind, c.size);
    Source source(vwhost_source_memory(bytes.data(), bytes.size(), nullptr), vwhost_source_close);
    Document document(vwhost_document_open(TheFilter(), source.get(), nullptr, nullptr),
                      vwhost_document_close);
    vwhost_result result = VWHOST_RESULT_INIT;
    const vwhost_paragraph* first = vwhost_document_next(document.get(), &result);
    ASSERT_NE(first, nullptr) << result.message;
    EXPECT_TRUE(first->truncated);
    ExpectRunsTileTheText(*first);
    if (c.byRuns) {
      EXPECT_EQ(first->run_count, VWHOST_PARAGRAPH_RUNS_MAX);
    } else {
      EXPECT_LE(first->text_size, VWHOST_PARAGRAPH_TEXT_MAX);
      // The cut may fall up to 3 bytes short of the maximum, as it must when the next UTF-8
      // character needs 4 bytes and only 3 are left.
      EXPECT_GT(first->text_size, VWHOST_PARAGRAPH_TEXT_MAX - 4);
    }
    // The rest is read to its end, because a cut paragraph must neither stop the document nor turn
    // its final status into a failure.
    while (vwhost_document_next(document.get(), &result) != nullptr) {
    }
    EXPECT_EQ(result.status, VWHOST_OK) << result.message;
  }
}

}  // namespace

namespace {

// The address space in use, in bytes.
size_t AddressSpace() {
  // The first number in statm is the size of the whole address space in pages, so 2500 pages of
  // 4096 bytes give 10240000. If it cannot be read, the result is 0.
  long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm != nullptr) {
    if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
    fclose(statm);
  }
  return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
#define VWHOST_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines a macro of its own for the sanitizer, while Clang is asked through __has_feature.
// That question needs an #if of its own, since a compiler without __has_feature could not parse it
// in the same condition.
#define VWHOST_TEST_SANITIZED 1
#endif
#endif

// In a child whose address space is nearly full, so that the paragraph's
// text or the output buffer cannot grow: a status, not an exception
// through the filter and not a crash.
TEST(DocumentBounds, RunningOutOfMemoryIsAStatus) {
#ifdef VWHOST_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#endif
#ifdef VWHOST_TEST_EMULATED
  GTEST_SKIP() << "the emulator's own mappings need the address space";
#endif
  const std::string bytes = owtest::BigDocument("paragraph", VWHOST_PARAGRAPH_TEXT_MAX);
  Source source(vwhost_source_memory(bytes.data(), bytes.size(), nullptr), vwhost_source_close);
  // The filter is loaded here in the parent, so that loading it does not use up the little room
  // the child is given.
  TheFilter();
  const struct {
    const char* name;
    std::function<vwhost_status()> run;
  } cases[] = {
      {"paragraph",
       [&] {
         vwhost_result result = VWHOST_RESULT_INIT;
         Document document(vwhost_document_open(TheFilter(), source.get(), nullptr, &result),
                           vwhost_document_close);
         // Memory may run out as early as the opening, and then the status comes from there.
         if (!document) return result.status;
         while (vwhost_document_next(document.get(), &result) != nullptr) {
         }
         return result.status;
       }},
      {"buffer",
       [&] {
         Options json = ForView("json");
         char* data = nullptr;
         size_t size = 0;
         // The buffer is not freed here: the call runs only in a child that exits at once.
         return vwhost_convert_to_buffer(TheFilter(), source.get(), json.get(), &data, &size,
                                         nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit is set in a child of its own for each case, so it binds neither the other case nor
    // the rest of the tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The size is measured in the child itself, and 8 MiB on top leave enough to start with but
      // not enough for the growing text.
      const rlimit limit{AddressSpace() + (8u << 20), RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
      // _exit leaves without running exit handlers or flushing the streams inherited from the
      // parent, so the child does not repeat the parent's output. The status travels as the exit
      // code, which keeps only 8 bits.
      _exit(static_cast<int>(c.run()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exception that nobody catches ends in abort, so it would be seen here as a signal and not
    // as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), VWHOST_NO_MEMORY);
  }
}

}  // namespace
