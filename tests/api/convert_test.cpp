// Whole conversions through the C library against owconv's reviewed
// outputs: every format by name, every kind of source, the buffer, the
// failures a caller must be able to tell apart, and many threads at once.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <thread>
#include <vector>

#include "tests/api/api_test.h"

namespace {

using namespace apitest;

// Only "damaged" stops before its end, and ExpectEnd singles it out by name, so another broken
// example would need a case of its own there. The thread test picks from these two lists modulo 5
// and 6, their lengths, so a longer list needs new numbers there too.
const char* const kExamples[] = {"letter", "styles", "region", "long", "damaged"};
const char* const kViews[] = {"txt", "layout.txt", "html", "json", "raw", "index"};

// The expected message holds the path just as the caller passed it, so this check suits
// conversions that start from a path such as examples/damaged.ow, not from memory or a descriptor.
void ExpectEnd(const std::string& example, const vwhost_result& result) {
  if (example == "damaged") {
    EXPECT_EQ(result.status, VWHOST_ENDED_EARLY);
    EXPECT_EQ(result.offset, 1541u);
    EXPECT_STREQ(result.message, "examples/damaged.ow: ends early at offset 1541");
  } else {
    EXPECT_EQ(result.status, VWHOST_OK) << result.message;
    EXPECT_STREQ(result.message, "");
  }
}

class ConvertTest : public InSourceTree {};

TEST_F(ConvertTest, EveryFormatOfEveryExampleIsOwconvs) {
  for (const char* example : kExamples) {
    for (const char* view : kViews) {
      SCOPED_TRACE(std::string(example) + "." + view);
      const std::string path = std::string("examples/") + example + ".ow";
      std::string out;
      vwhost_result result = VWHOST_RESULT_INIT;
      // The options from ForView are a temporary that lives until the end of this statement, which
      // is long enough for the call. The returned status is dropped because ExpectEnd looks at the
      // one in result.
      vwhost_convert_path(TheFilter(), path.c_str(), ForView(view).get(), Append, &out, &result);
      // For damaged this also shows that what was decoded before the early end still reaches the
      // output.
      EXPECT_EQ(out, Golden(example, view));
      ExpectEnd(example, result);
    }
  }
}

TEST_F(ConvertTest, NullOptionsAndResultMeanTextInCp437) {
  std::string out;
  // With no result record to fill, the returned status is the only report the caller gets.
  EXPECT_EQ(vwhost_convert_path(TheFilter(), "examples/styles.ow", nullptr, Append, &out, nullptr),
            VWHOST_OK);
  EXPECT_EQ(out, Golden("styles", "txt"));
}

TEST_F(ConvertTest, EverySourceGivesTheSameDocument) {
  const std::string bytes = ReadFile("examples/long.ow");
  Reader whole{bytes, 0, SIZE_MAX}, byByte{bytes, 0, 1};
  const int fd = open("examples/long.ow", O_RDONLY);
  ASSERT_GE(fd, 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The pipe is fed from a thread: the document is larger than its buffer.
  std::thread feeder([&] {
    for (size_t at = 0; at < bytes.size();) {
      // A write to a pipe may take only part of what it is offered, so the loop goes on from the
      // first byte not yet taken.
      const ssize_t n = write(pipeFds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // The reader sees the end of the document only once the write end is closed; without this the
    // pipe source would wait for more for ever.
    close(pipeFds[1]);
  });
  vwhost_result result = VWHOST_RESULT_INIT;
  // All six sources are opened before the first is converted. The feeder is already running by
  // then, so a source that pulls bytes while it is being opened finds some in the pipe.
  const struct {
    const char* name;
    vwhost_source* source;
  } cases[] = {
      {"path", vwhost_source_path("examples/long.ow", &result)},
      {"file descriptor", vwhost_source_fd(fd, &result)},
      {"pipe", vwhost_source_fd(pipeFds[0], &result)},
      {"memory", vwhost_source_memory(bytes.data(), bytes.size(), &result)},
      {"read function", vwhost_source_callback(Reader::Read, &whole, &result)},
      {"read function, a byte at a time", vwhost_source_callback(Reader::Read, &byByte, &result)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.source, nullptr);
    // Each format that does not name the file; twice where the source can
    // be read again.
    for (const char* view : {"txt", "raw", "index"}) {
      Converted converted = Convert(c.source, ForView(view).get());
      if (converted.status == VWHOST_BAD_ARGUMENT) {
        // strstr returns the message from the match to its end, so this holds only if the message
        // ends with these words. If they are absent it returns NULL, which EXPECT_STREQ reports as
        // a mismatch instead of crashing.
        EXPECT_STREQ(strstr(converted.result.message, "a stream is read once"),
                     "a stream is read once");
        continue;
      }
      EXPECT_EQ(converted.status, VWHOST_OK) << converted.result.message;
      EXPECT_EQ(converted.out, Golden("long", view)) << view;
    }
    vwhost_source_close(c.source);
  }
  // The feeder is joined while the read end is still open; closing that first could make a pending
  // write raise SIGPIPE and end the test program.
  feeder.join();
  close(pipeFds[0]);
  // The descriptor is the caller's, and its offset untouched.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  EXPECT_EQ(close(fd), 0);
}

TEST_F(ConvertTest, AFailingReadFunctionIsAReadFailure) {
  const std::string bytes = ReadFile("examples/long.ow");
  vwhost_result result = VWHOST_RESULT_INIT;
  Reader atOnce{bytes, 0, 4096, 0};
  // A callback source pulls bytes while it is being opened, so a function that fails at byte 0
  // yields no source at all, and the failure is reported here, not by a conversion.
  EXPECT_EQ(vwhost_source_callback(Reader::Read, &atOnce, &result), nullptr);
  EXPECT_EQ(result.status, VWHOST_READ_FAILED);

  // Inside the text, a few pulls on.
  Reader midway{bytes, 0, 4096, 6000};
  // The failure has to lie inside the file, or the reader would reach the end first and the
  // conversion would succeed.
  ASSERT_GT(bytes.size(), midway.failAt);
  Source source(vwhost_source_callback(Reader::Read, &midway, &result), vwhost_source_close);
  ASSERT_NE(source, nullptr);
  Converted converted = Convert(source.get(), nullptr);
  EXPECT_EQ(converted.status, VWHOST_READ_FAILED);
  EXPECT_STREQ(converted.result.message, "stream: cannot read: the read function failed");
  // What came before the failure was delivered, its last line closed.
  ASSERT_GT(converted.out.size(), 1000u);
  // The final newline was added to close a broken line and need not stand at that place in the
  // full text, so it is left out of the comparison and checked by itself. Of 1200 bytes, the first
  // 1199 must open the golden text and the last must be a newline. The size check above keeps both
  // steps off an empty string.
  EXPECT_TRUE(Golden("long", "txt").starts_with(converted.out.substr(0, converted.out.size() - 1)));
  EXPECT_EQ(converted.out.back(), '\n');
}

TEST_F(ConvertTest, TheBufferHoldsTheOutputAndIsFreedByTheLibrary) {
  for (const char* example : {"letter", "damaged"}) {
    SCOPED_TRACE(example);
    // The path string is gone after this statement, yet ExpectEnd looks for the path in a later
    // message, so the source may not lean on the caller's string.
    Source source(vwhost_source_path((std::string("examples/") + example + ".ow").c_str(), nullptr),
                  vwhost_source_close);
    char* data = nullptr;
    size_t size = 0;
    vwhost_result result = VWHOST_RESULT_INIT;
    // An early end still hands over a buffer: for damaged, the status tells of the end while data
    // holds the JSON of what could be read.
    vwhost_convert_to_buffer(TheFilter(), source.get(), ForView("json").get(), &data, &size,
                             &result);
    ExpectEnd(example, result);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, size), Golden(example, "json"));
    // The terminating NUL lies just past the output and is not counted in size, so the buffer can
    // be used as a C string as well.
    EXPECT_EQ(data[size], '\0');
    vwhost_free(data);
  }
  // Nothing to free after a failure.
  char* data = reinterpret_cast<char*>(1);
  size_t size = 1;
  EXPECT_EQ(vwhost_convert_to_buffer(TheFilter(), nullptr, nullptr, &data, &size, nullptr),
            VWHOST_BAD_ARGUMENT);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(ConvertTest, BadArgumentsAreRefusedWithAMessage) {
  Source letter(vwhost_source_path("examples/letter.ow", nullptr), vwhost_source_close);
  Options options(vwhost_options_new(), vwhost_options_free);
  std::string out;
  vwhost_result r = VWHOST_RESULT_INIT;
  // Each entry pairs a call with words its message must contain, and these may be only a part:
  // "invalid from: '" stops at the quote. The calls write to the shared r, which ExpectRefused is
  // given to look at. Calls that make a source return a pointer, so they are turned into a status
  // by hand. The record that is not hex has 40 characters, two for each of the 20 bytes of a save,
  // so its digits are at fault and not its length.
  const std::vector<Refusal> cases = {
      {"no filter",
       [&] { return vwhost_convert(nullptr, letter.get(), nullptr, Append, &out, &r); },
       "no filter"},
      {"no source", [&] { return vwhost_convert(TheFilter(), nullptr, nullptr, Append, &out, &r); },
       "no source"},
      {"no write function",
       [&] { return vwhost_convert(TheFilter(), letter.get(), nullptr, nullptr, &out, &r); },
       "no write function"},
      {"no path",
       [&] { return vwhost_convert_path(TheFilter(), nullptr, nullptr, Append, &out, &r); },
       "no path"},
      {"unknown format", [&] { return vwhost_options_set_format(options.get(), "pdf", &r); },
       "unknown format 'pdf' (text, html, json, "},
      {"unknown encoding", [&] { return vwhost_options_set_encoding(options.get(), "EBCDIC", &r); },
       "unknown encoding 'EBCDIC' (CP437, CP850, CP1252 or LATIN1)"},
      {"unknown field",
       [&] { return vwhost_options_set_text(options.get(), "colour", "red", 3, &r); },
       "unknown option 'colour'"},
      {"short record", [&] { return vwhost_options_set_from(options.get(), "0002", &r); },
       "invalid from: '"},
      {"not hex",
       [&] { return vwhost_options_set_from(options.get(), std::string(40, 'g').c_str(), &r); },
       "invalid from: '"},
      {"font number past 255",
       [&] { return vwhost_options_set_font(options.get(), 256, "Courier", &r); },
       "font numbers go from 0 to 255"},
      {"empty font family", [&] { return vwhost_options_set_font(options.get(), 1, "", &r); },
       "a family name of 1 to 100 bytes"},
      {"font family with a control character",
       [&] { return vwhost_options_set_font(options.get(), 1, "Mono\tSpace", &r); },
       "a family name is UTF-8 text without control characters"},
      {"buffer of 0 KiB", [&] { return vwhost_set_read_buffer_kib(0, &r); },
       "the read buffer is 1 to 65536 KiB"},
      {"no bytes", [&] { return vwhost_source_memory(nullptr, 5, &r) ? VWHOST_OK : r.status; },
       "no data"},
      {"no read function",
       [&] { return vwhost_source_callback(nullptr, nullptr, &r) ? VWHOST_OK : r.status; },
       "no read function"},
  };
  ExpectRefused(cases, r);
  // The refusals come before any output, so Append was never given a byte.
  EXPECT_TRUE(out.empty());
  // A refused setting leaves the options as they were.
  EXPECT_EQ(Convert(letter.get(), options.get()).out, Golden("letter", "txt"));

  // Format and layout are set by separate calls, and the clash between them is reported by the
  // conversion, when both are known.
  vwhost_options_set_format(options.get(), "html", nullptr);
  vwhost_options_set_layout(options.get(), 1);
  Converted layoutHtml = Convert(letter.get(), options.get());
  EXPECT_EQ(layoutHtml.status, VWHOST_BAD_ARGUMENT);
  EXPECT_STREQ(layoutHtml.result.message, "layout applies to text only, not to html");
}

TEST_F(ConvertTest, FailuresAreToldApart) {
  vwhost_result result = VWHOST_RESULT_INIT;
  // The file is opened when the source is made, so a missing one fails here and leaves nothing to
  // convert.
  EXPECT_EQ(vwhost_source_path("examples/missing.ow", &result), nullptr);
  EXPECT_EQ(result.status, VWHOST_READ_FAILED);
  EXPECT_STREQ(result.message, "examples/missing.ow: cannot open: No such file or directory");

  // Any readable file makes a source; whether it is a document is found out only by the
  // conversion.
  Source notes(vwhost_source_path("CMakeLists.txt", nullptr), vwhost_source_close);
  Converted refused = Convert(notes.get(), nullptr);
  EXPECT_EQ(refused.status, VWHOST_NOT_A_DOCUMENT);
  EXPECT_STREQ(refused.result.message, "CMakeLists.txt: is not an OfficeWriter document");
  EXPECT_TRUE(refused.out.empty());

  // Forced, the filter reads it to some end: whatever it is, not a success
  // and not a crash.
  Options force(vwhost_options_new(), vwhost_options_free);
  vwhost_options_set_force(force.get(), 1);
  EXPECT_NE(Convert(notes.get(), force.get()).status, VWHOST_OK);

  // A record of another document.
  Source letter(vwhost_source_path("examples/letter.ow", nullptr), vwhost_source_close);
  Options far(vwhost_options_new(), vwhost_options_free);
  // An index line is a paragraph number, an offset and a record, parted by spaces. The search for
  // the last space starts at size - 2, before the final newline, and the 40 characters after that
  // space are the record.
  const std::string lastOfLong =
      Golden("long", "index")
          .substr(Golden("long", "index").rfind(' ', Golden("long", "index").size() - 2) + 1, 40);
  // The record is well formed, so the setter takes it. That it belongs elsewhere shows only when
  // it meets the letter.
  ASSERT_EQ(vwhost_options_set_from(far.get(), lastOfLong.c_str(), nullptr), VWHOST_OK);
  Converted misfit = Convert(letter.get(), far.get());
  EXPECT_EQ(misfit.status, VWHOST_DECODE_FAILED);
  EXPECT_NE(strstr(misfit.result.message, "the record does not belong to this document"), nullptr)
      << misfit.result.message;
}

TEST_F(ConvertTest, TheFilterThatCannotBeLoadedSaysWhy) {
  vwhost_result result = VWHOST_RESULT_INIT;
  const struct {
    const char* path;
    const char* says;
  } cases[] = {
      {"/nonexistent/vudir_ev.so", "/nonexistent/vudir_ev.so: "},
      {FAKE_WRONG_ID_PATH, FAKE_WRONG_ID_PATH ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(vwhost_filter_open(c.path, &result), nullptr);
    EXPECT_EQ(result.status, VWHOST_FILTER_LOAD_FAILED);
    // Position 0 means the message opens with the path; the length check that follows makes sure a
    // reason comes after it.
    EXPECT_EQ(std::string(result.message).find(c.says), 0u) << result.message;
    EXPECT_GT(strlen(result.message), strlen(c.says));
  }
  vwhost_filter_info info = VWHOST_FILTER_INFO_INIT;
  ASSERT_EQ(vwhost_filter_get_info(TheFilter(), &info), VWHOST_OK);
  EXPECT_STREQ(info.format, "OfficeWriter");
  EXPECT_EQ(info.save_size, 20);
  EXPECT_NE(strstr(info.path, "lib/vudir/vudir_ev.so"), nullptr) << info.path;
}

// Stops after the first piece it is given.
int Refuse(void* opaque, const void*, size_t) {
  // Counted before refusing, so a library that called again after the 1 would show up as a second
  // call.
  ++*static_cast<int*>(opaque);
  return 1;
}

TEST_F(ConvertTest, AWriteFunctionThatRefusesStopsTheConversion) {
  for (const char* view : {"txt", "json", "raw"}) {
    SCOPED_TRACE(view);
    int calls = 0;
    vwhost_result result = VWHOST_RESULT_INIT;
    EXPECT_EQ(vwhost_convert_path(TheFilter(), "examples/long.ow", ForView(view).get(), Refuse,
                                  &calls, &result),
              VWHOST_WRITE_FAILED);
    // Not one more call may follow the refusal, not even to close a line or finish the JSON.
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(result.message, "examples/long.ow: the output could not be written");
  }
}

TEST_F(ConvertTest, StrictWritesNothingForADocumentThatEndsEarly) {
  Options strict = ForView("html");
  vwhost_options_set_strict(strict.get(), 1);
  // The letter is there for contrast: strict must change nothing for a document that is complete.
  for (const char* example : {"damaged", "letter"}) {
    SCOPED_TRACE(example);
    std::string out;
    vwhost_result result = VWHOST_RESULT_INIT;
    vwhost_convert_path(TheFilter(), (std::string("examples/") + example + ".ow").c_str(),
                        strict.get(), Append, &out, &result);
    // Strict holds back the output, not the report: the status, offset and message are those of an
    // ordinary conversion.
    ExpectEnd(example, result);
    EXPECT_EQ(out, std::string(example) == "damaged" ? "" : Golden(example, "html"));
  }
}

// Decoding from each place the index lists gives the tail of the whole,
// from that place's paragraph on, as owconv --from does.
TEST_F(ConvertTest, FromEachPlaceOfTheIndexComesTheRestOfTheDocument) {
  for (const char* example : {"letter", "styles", "region", "long"}) {
    // This view has one line for each paragraph, so the start of a paragraph can be found by
    // counting newlines.
    const std::string whole = Golden(example, "layout.txt");
    std::istringstream index(Golden(example, "index"));
    Source source(vwhost_source_path((std::string("examples/") + example + ".ow").c_str(), nullptr),
                  vwhost_source_close);
    Options from = ForView("layout.txt");
    size_t paragraph;
    uint64_t offset;
    std::string record;
    int places = 0;
    // The offset is read only to get past it to the record, which is all that resuming needs.
    while (index >> paragraph >> offset >> record) {
      // Every place of the small examples, a sample of the long one.
      if (std::string(example) == "long" && paragraph % 23 != 1) continue;
      SCOPED_TRACE(std::string(example) + " from paragraph " + std::to_string(paragraph));
      ASSERT_EQ(vwhost_options_set_from(from.get(), record.c_str(), nullptr), VWHOST_OK);
      size_t at = 0;
      // Paragraph n starts after n - 1 newlines: for 3 the loop runs twice and stops behind the
      // second one, and for 1 it does not run and leaves at at 0.
      for (size_t line = 1; line < paragraph; ++line) at = whole.find('\n', at) + 1;
      Converted tail = Convert(source.get(), from.get());
      EXPECT_EQ(tail.status, VWHOST_OK) << tail.result.message;
      EXPECT_EQ(tail.out, whole.substr(at));
      ++places;
    }
    // Without a least number, an index that was empty or could not be parsed would pass with
    // nothing compared.
    EXPECT_GE(places, 5) << example;
  }
}

TEST_F(ConvertTest, OneFilterConvertsOnManyThreadsAtOnce) {
  // 8 threads of 6 rounds give n from 0 to 47. Pairs of n % 5 and n % 6 repeat after 30, so every
  // example is converted to every view, and 18 of the pairs twice.
  constexpr int kThreads = 8, kRounds = 6;
  // One string for each thread, all made before the first thread starts: each thread writes only
  // its own, so no lock is needed. The main thread reads them after the joins.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < kRounds; ++round) {
        const int n = t * kRounds + round;
        // With t = 2 and round = 1, n is 13, which picks "long" and "layout.txt".
        const std::string example = kExamples[n % 5], view = kViews[n % 6];
        std::string out;
        vwhost_result result = VWHOST_RESULT_INIT;
        vwhost_convert_path(TheFilter(), ("examples/" + example + ".ow").c_str(),
                            ForView(view).get(), Append, &out, &result);
        if (out != Golden(example, view)) failures[t] += example + "." + view + " differs; ";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

}  // namespace
