/* vwhost.h: converting OfficeWriter documents from C.
 *
 * The whole contract of libvwhost (C99, usable from C++). A program loads
 * the filter once, then converts any number of documents with it:
 *
 *   vwhost_result result = VWHOST_RESULT_INIT;
 *   vwhost_filter* filter = vwhost_filter_open(NULL, &result);
 *   if (filter == NULL) { report(result.message); return; }
 *   vwhost_convert_path(filter, "letter.ow", NULL, write_fn, stdout, &result);
 *   vwhost_filter_close(filter);
 *
 * Conventions that hold for every function below:
 * - Handles (vwhost_filter, vwhost_options, vwhost_source, vwhost_document,
 *   vwhost_batch) are opaque, made and released by the library's own
 *   functions.
 * - A function that can fail returns a vwhost_status (or NULL for a handle)
 *   and fills the caller's vwhost_result, when one is given, with the
 *   status, a message and, for a document that ends early, the offset.
 * - Records the caller allocates (vwhost_result, vwhost_filter_info,
 *   vwhost_batch_counts, vwhost_paragraphs) begin with `struct_size`, which the caller sets
 *   to sizeof the record as its header declares it (the *_INIT macros do).
 *   The library reads and writes only those bytes, so that a program
 *   built against this header keeps working with a later library whose
 *   records have grown fields at their ends. A record shorter than this
 *   version's first fields is refused as each function says.
 * - No C++ exception leaves the library; running out of memory is
 *   VWHOST_NO_MEMORY.
 * - Threads: one filter serves any number of threads at once, one
 *   document per call. An options handle may be read by many conversions
 *   at once but not changed while one runs. A source or a document is used
 *   by one call at a time. Callbacks run on the thread that called in.
 * - A document keeps what it reads of its filter and source: either may be
 *   closed before it (or while a conversion with it runs on another
 *   thread), which ends the handle at once; the filter unloads when the
 *   last document and conversion with it are done.
 *
 * Caller errors, and what the library does with them:
 * - A handle used after its close, or a handle of one kind passed as
 *   another, is VWHOST_BAD_ARGUMENT ("the source is closed"), and a second
 *   close is ignored, while it is among the last VWHOST_CLOSED_KEPT
 *   handles the process closed, whose memory the library keeps. Past
 *   those it is freed memory, and the use undefined, as is a pointer that
 *   never was a handle.
 * - A source or a document used by two calls at once (from two threads,
 *   or by a callback calling in) is VWHOST_BAD_ARGUMENT for the call that
 *   comes second ("... is in use by another call"); the first goes on.
 * - Not caught: closing a document or freeing options while another
 *   thread is inside a call with them, and changing options while a
 *   conversion reads them.
 */
#ifndef VWHOST_H
#define VWHOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(VWHOST_BUILDING) && defined(__GNUC__)
#define VWHOST_API __attribute__((visibility("default")))
#else
#define VWHOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- version ---------------------------------------------------------- */

/* The version this header declares; vwhost_version() says the one
 * running, which may be a later one of the same major version. */
#define VWHOST_VERSION_MAJOR 1
#define VWHOST_VERSION_MINOR 0
#define VWHOST_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH, for #if comparisons. */
#define VWHOST_VERSION_NUMBER \
  (VWHOST_VERSION_MAJOR * 10000 + VWHOST_VERSION_MINOR * 100 + VWHOST_VERSION_PATCH)
/* The same as "MAJOR.MINOR.PATCH". */
#define VWHOST_VERSION_STRING "1.0.0"

/* ---- status ----------------------------------------------------------- */

typedef enum vwhost_status {
  VWHOST_OK = 0,
  /* The file ended inside the text: what came before it was delivered
   * (unless strict); vwhost_result.offset says where the filter wanted its
   * next byte. */
  VWHOST_ENDED_EARLY = 1,
  /* The input does not look like a document; nothing was written. */
  VWHOST_NOT_A_DOCUMENT = 2,
  /* The filter could not decode it (or a record does not belong to it). */
  VWHOST_DECODE_FAILED = 3,
  /* The input could not be opened or read (a read callback failed). */
  VWHOST_READ_FAILED = 4,
  /* The write callback returned non-zero; decoding stopped. */
  VWHOST_WRITE_FAILED = 5,
  /* The filter library could not be loaded or is not the filter. */
  VWHOST_FILTER_LOAD_FAILED = 6,
  /* A NULL or closed handle, a source or document in use by another
   * call, an unknown format or encoding, a malformed record, a buffer
   * size out of range, options that do not go together. */
  VWHOST_BAD_ARGUMENT = 7,
  VWHOST_NO_MEMORY = 8,
  /* A fault of the library's own. */
  VWHOST_INTERNAL_ERROR = 9
} vwhost_status;

#define VWHOST_MESSAGE_SIZE 256

/* How many closed handles, the newest, keep their memory (see above). */
#define VWHOST_CLOSED_KEPT 64

/* What a call came to; owned by the caller, filled by the library. The
 * message is NUL-terminated UTF-8, empty for VWHOST_OK, cut to fit. A
 * result whose struct_size is below sizeof this one is left unwritten, as
 * NULL is; the call still returns its status. */
typedef struct vwhost_result {
  size_t struct_size; /* the caller's sizeof(vwhost_result) */
  vwhost_status status;
  uint64_t offset; /* VWHOST_ENDED_EARLY: where the file ended; else 0 */
  char message[VWHOST_MESSAGE_SIZE];
} vwhost_result;

/* A result ready to pass: `vwhost_result result = VWHOST_RESULT_INIT;`. */
/* clang-format off */
#define VWHOST_RESULT_INIT {sizeof(vwhost_result), VWHOST_OK, 0, {0}}
/* clang-format on */

/* A static English name of `status` ("ended early"). Any thread. */
VWHOST_API const char* vwhost_status_name(vwhost_status status);

/* The running library's version, "MAJOR.MINOR.PATCH"; a static string.
 * Any thread. */
VWHOST_API const char* vwhost_version(void);

/* ---- the filter ------------------------------------------------------- */

typedef struct vwhost_filter vwhost_filter;

/* Loads the filter library at `path`, or with NULL the installed default
 * (lib/vudir/vudir_ev.so beside this library), and checks that it is the
 * OfficeWriter filter. Returns the handle, which the caller closes, or NULL
 * with VWHOST_FILTER_LOAD_FAILED (VWHOST_NO_MEMORY) in `result`. Any
 * thread. */
VWHOST_API vwhost_filter* vwhost_filter_open(const char* path, vwhost_result* result);

/* Ends the handle and unloads the filter, once the documents opened with
 * it are closed and the conversions with it have returned. NULL is
 * ignored. */
VWHOST_API void vwhost_filter_close(vwhost_filter* filter);

/* The filter's identity, as owconv --info shows it; strings are
 * NUL-terminated, cut to fit. */
typedef struct vwhost_filter_info {
  size_t struct_size; /* the caller's sizeof(vwhost_filter_info) */
  char path[1024];
  uint16_t id;
  char format[32];
  char build_date[16]; /* "Mmm dd yyyy" */
  char build_time[16]; /* "hh:mm:ss" */
  uint16_t save_size;  /* bytes of a resume record */
  uint16_t state_size; /* bytes of the document state */
} vwhost_filter_info;

/* clang-format off */
#define VWHOST_FILTER_INFO_INIT {sizeof(vwhost_filter_info), {0}, 0, {0}, {0}, {0}, 0, 0}
/* clang-format on */

/* Fills the caller's `info`, its first struct_size bytes.
 * VWHOST_BAD_ARGUMENT for a NULL argument or a struct_size below sizeof
 * this version's record. Any thread. */
VWHOST_API vwhost_status vwhost_filter_get_info(const vwhost_filter* filter,
                                                vwhost_filter_info* info);

/* The filter's read buffer in KiB, 1 to 65536: a process-wide host option
 * (option 112) that every document started afterwards takes, in every
 * thread and with every filter. VWHOST_BAD_ARGUMENT out of range or when
 * the option service refuses it. */
VWHOST_API vwhost_status vwhost_set_read_buffer_kib(uint32_t kib, vwhost_result* result);

/* ---- options ---------------------------------------------------------- */

/* How to convert; made with the defaults (text, CP437, no layout, not
 * strict, not forced, from the start). NULL options anywhere mean those. */
typedef struct vwhost_options vwhost_options;

/* A new options handle, which the caller frees; NULL when out of memory. */
VWHOST_API vwhost_options* vwhost_options_new(void);
/* NULL is ignored. */
VWHOST_API void vwhost_options_free(vwhost_options* options);

/* The output format by name or alias, in any case: "text", "html", "md",
 * "json", "odt", "docx" (ZIP packages, where the build has them), "raw",
 * "index" (the places decoding can resume from, one "PARAGRAPH OFFSET
 * RECORD" line each), and the others vwhost_format lists.
 * VWHOST_BAD_ARGUMENT for another name, the options left as they were. */
VWHOST_API vwhost_status vwhost_options_set_format(vwhost_options* options, const char* name,
                                                   vwhost_result* result);
/* The font family for the document's font `number` (0 to 255) in the
 * packages "odt" and "docx", which otherwise give every font a monospaced
 * family; other formats show no families. `family` is UTF-8, 1 to 100
 * bytes, no control characters; it is copied. VWHOST_BAD_ARGUMENT for
 * another number or name, the options left as they were. */
VWHOST_API vwhost_status vwhost_options_set_font(vwhost_options* options, uint32_t number,
                                                 const char* family, vwhost_result* result);
/* How the document's 8-bit characters read: "CP437", "CP850", "CP1252" or
 * "LATIN1", in any case. VWHOST_BAD_ARGUMENT for another name. */
VWHOST_API vwhost_status vwhost_options_set_encoding(vwhost_options* options, const char* name,
                                                     vwhost_result* result);
/* Text only: tabs expanded to their stops, lines at their indent. A
 * conversion to another format with it is VWHOST_BAD_ARGUMENT. `on` is 0
 * or 1; another value is VWHOST_BAD_ARGUMENT, as for the next two. */
VWHOST_API vwhost_status vwhost_options_set_layout(vwhost_options* options, int on);
/* Writes nothing for a document that ends early (still VWHOST_ENDED_EARLY):
 * the output waits in memory until the end is known. */
VWHOST_API vwhost_status vwhost_options_set_strict(vwhost_options* options, int on);
/* Converts even what does not look like a document. */
VWHOST_API vwhost_status vwhost_options_set_force(vwhost_options* options, int on);
/* Decodes from a resume place: the 40 hex digits of a record that the
 * index or a paragraph gave; NULL goes back to the start. A malformed
 * record is VWHOST_BAD_ARGUMENT; one of another document fails its
 * conversion with VWHOST_DECODE_FAILED. */
VWHOST_API vwhost_status vwhost_options_set_from(vwhost_options* options, const char* record,
                                                 vwhost_result* result);
/* Any of the above from text, as owconv's options and the HTTP query
 * take it, with the same rules and the same words for a refusal:
 * `field` is "format", "encoding", "layout", "strict" or "force" ("0" or
 * "1"), "from" (a record) or "font" ("N=NAME"); the value is the `size`
 * bytes at `value`, a NUL among them refused like any other control
 * character. VWHOST_BAD_ARGUMENT with the reason, the options left as
 * they were. */
VWHOST_API vwhost_status vwhost_options_set_text(vwhost_options* options, const char* field,
                                                 const char* value, size_t size,
                                                 vwhost_result* result);

/* ---- the formats and encodings ---------------------------------------- */

/* One output format, as the converter knows it; static, any thread. */
typedef struct vwhost_format_info {
  const char* name;
  const char* const* aliases;    /* other names it goes by; NULL ends them */
  const char* const* extensions; /* ".html", ...; the first is its outputs'; NULL ends them */
  const char* content_type;      /* "text/html; charset=utf-8" */
  int streams;                   /* its output can be used as it comes */
  int package;                   /* a ZIP package (bytes, not text) */
  int available;                 /* this build makes it */
} vwhost_format_info;

/* The formats in order from 0; NULL past the last. */
VWHOST_API const vwhost_format_info* vwhost_format(size_t index);
/* The encodings' names in order from 0 ("CP437" first, the default); NULL
 * past the last. */
VWHOST_API const char* vwhost_encoding(size_t index);

/* ---- sources ---------------------------------------------------------- */

/* Receives output: `size` bytes at `data`, valid for this call only.
 * Returns 0 to go on, anything else to stop the conversion, which then
 * returns VWHOST_WRITE_FAILED. */
typedef int (*vwhost_write_fn)(void* opaque, const void* data, size_t size);

/* Yields input: up to `size` bytes into `buffer`. Returns the count read,
 * 0 at the end of the document, negative on an error (the conversion then
 * says VWHOST_READ_FAILED, or VWHOST_ENDED_EARLY with what was decoded). */
typedef ptrdiff_t (*vwhost_read_fn)(void* opaque, void* buffer, size_t size);

/* One document's bytes. A file or memory source can be converted any
 * number of times; a pipe, a device or a read callback is read once, as a
 * stream (the library keeps a window of 1 MiB and spills to an unnamed
 * temporary file what the filter will come back to). */
typedef struct vwhost_source vwhost_source;

/* Each returns a source the caller closes, or NULL with the reason in
 * `result` (VWHOST_READ_FAILED: missing, unreadable, empty, a directory;
 * VWHOST_BAD_ARGUMENT for NULL). */
/* A file by name; "-" is standard input. */
VWHOST_API vwhost_source* vwhost_source_path(const char* path, vwhost_result* result);
/* An open descriptor, which stays the caller's (it must stay open while
 * the source lives). A regular file is read whole from its start with
 * pread, without moving its offset; anything else from where it stands. */
VWHOST_API vwhost_source* vwhost_source_fd(int fd, vwhost_result* result);
/* `size` bytes at `data`, read in place: they must outlive the source
 * and every document reading it. */
VWHOST_API vwhost_source* vwhost_source_memory(const void* data, size_t size,
                                               vwhost_result* result);
/* A stream that `read` yields; its first byte is read here. `opaque`
 * must stay valid as long as the source and every document reading it. */
VWHOST_API vwhost_source* vwhost_source_callback(vwhost_read_fn read, void* opaque,
                                                 vwhost_result* result);
/* NULL is ignored. A document reading it keeps what it needs of it. */
VWHOST_API void vwhost_source_close(vwhost_source* source);

/* ---- converting ------------------------------------------------------- */

/* Converts the document to the options' format, handing the output to
 * `write` as it is made (mostly in pieces of 128 KiB). Returns VWHOST_OK for
 * a complete document, VWHOST_ENDED_EARLY when its file ended inside the
 * text (the output, which says so in HTML and JSON, was written unless
 * strict), or another status with nothing of use written. The same status
 * is in `result`, which may be NULL. */
VWHOST_API vwhost_status vwhost_convert(vwhost_filter* filter, vwhost_source* source,
                                        const vwhost_options* options, vwhost_write_fn write,
                                        void* opaque, vwhost_result* result);

/* The same for a file by name. */
VWHOST_API vwhost_status vwhost_convert_path(vwhost_filter* filter, const char* path,
                                             const vwhost_options* options, vwhost_write_fn write,
                                             void* opaque, vwhost_result* result);

/* The same into a buffer the library allocates: on VWHOST_OK and
 * VWHOST_ENDED_EARLY, *data (NUL-terminated, not counted in *size) is the
 * caller's to release with vwhost_free; on any other status *data is NULL
 * and *size 0. The output of a document can be many times its size (see
 * the README's bounds): prefer vwhost_convert for large ones. */
VWHOST_API vwhost_status vwhost_convert_to_buffer(vwhost_filter* filter, vwhost_source* source,
                                                  const vwhost_options* options, char** data,
                                                  size_t* size, vwhost_result* result);

/* Releases a buffer of vwhost_convert_to_buffer. NULL is ignored. */
VWHOST_API void vwhost_free(void* data);

/* ---- paragraph by paragraph ------------------------------------------- */

typedef enum vwhost_run_kind {
  VWHOST_RUN_TEXT = 0,   /* characters in one style */
  VWHOST_RUN_TAB = 1,    /* a tab, `cells` wide at its place */
  VWHOST_RUN_SPECIAL = 2 /* a special character, `code` */
} vwhost_run_kind;

typedef struct vwhost_run {
  vwhost_run_kind kind;
  uint32_t attributes; /* bit n set while the filter's attribute n is on */
  uint32_t font;
  uint32_t height;    /* half points */
  size_t text_offset; /* its UTF-8 bytes in the paragraph's text */
  size_t text_size;
  uint32_t cells; /* VWHOST_RUN_TAB */
  uint32_t code;  /* VWHOST_RUN_SPECIAL */
} vwhost_run;

/* Longest text a paragraph hands out, and most runs: beyond them the rest
 * of the paragraph is left out and `truncated` set, so that a paragraph of
 * any length costs bounded memory (vwhost_convert streams it whole). */
#define VWHOST_PARAGRAPH_TEXT_MAX (16u << 20)
#define VWHOST_PARAGRAPH_RUNS_MAX 65536u

/* One paragraph, as the JSON view shows it; owned by its document and
 * valid until the next vwhost_document_next or vwhost_document_close. Its
 * runs, one after another, are its text: each starts where the one before
 * it ends, the first at 0, and the last ends with the text. */
typedef struct vwhost_paragraph {
  uint64_t number;  /* counted from 1, as owconv's index counts */
  const char* text; /* UTF-8, tabs as \t, NUL-terminated, no other NUL */
  size_t text_size;
  const vwhost_run* runs;
  size_t run_count;
  const uint32_t* tab_stops; /* twips, in force */
  size_t tab_stop_count;
  uint32_t start_column;   /* character cells */
  uint32_t spacing;        /* line spacing, twips */
  uint32_t hanging_indent; /* twips; 0 for none */
  uint32_t property12;     /* the paragraph setting */
  int in_region;           /* some of it lies in the marked region */
  int complete;            /* 0: the file ended inside it */
  int truncated;           /* text or runs past the maxima were left out */
  int has_resume;          /* 0 inside the marked region */
  uint64_t resume_offset;
  char resume_record[41]; /* 40 hex digits for vwhost_options_set_from */
} vwhost_paragraph;

typedef struct vwhost_document vwhost_document;

/* Starts decoding `source` with `filter` (and the options' encoding,
 * from, force; format, layout and strict do not apply). Returns the
 * document, which the caller closes (before or after the source and the
 * filter), or NULL with the reason (VWHOST_NOT_A_DOCUMENT,
 * VWHOST_BAD_ARGUMENT, ...).
 * Memory stays bounded by one paragraph, whatever the document's size. */
VWHOST_API vwhost_document* vwhost_document_open(vwhost_filter* filter, vwhost_source* source,
                                                 const vwhost_options* options,
                                                 vwhost_result* result);

/* The next paragraph, or NULL at the end: `result` then says how the
 * document ended, VWHOST_OK for complete, VWHOST_ENDED_EARLY with the
 * offset, or another failure; later calls return NULL with the same. A
 * call while another reads the document or its source returns NULL with
 * VWHOST_BAD_ARGUMENT and leaves the document as it was. */
VWHOST_API const vwhost_paragraph* vwhost_document_next(vwhost_document* document,
                                                        vwhost_result* result);

/* Room the caller owns for many paragraphs at once, which
 * vwhost_document_read fills: one call, not one a paragraph, for a
 * program that pays for each call it makes (an interpreter's). The
 * caller sets struct_size and the four buffers with their room; the
 * library sets the counts, and the *_needed fields when the next
 * paragraph alone does not fit. */
typedef struct vwhost_paragraphs {
  size_t struct_size;          /* the caller's sizeof(vwhost_paragraphs) */
  vwhost_paragraph* paragraphs; /* room for paragraph_room of them */
  size_t paragraph_room;
  vwhost_run* runs; /* every paragraph's runs, one after another */
  size_t run_room;
  char* text; /* every paragraph's text, each NUL-terminated */
  size_t text_room; /* bytes */
  uint32_t* tab_stops;
  size_t tab_stop_room;
  size_t paragraph_count; /* filled: paragraphs[0 .. paragraph_count) */
  size_t run_count;       /* of runs used */
  size_t text_size;       /* bytes of text used, NULs included */
  size_t tab_stop_count;  /* of tab_stops used */
  size_t runs_needed;     /* the room the next paragraph alone needs */
  size_t text_needed;     /* bytes, its NUL included */
  size_t tab_stops_needed;
} vwhost_paragraphs;

/* No room yet: `vwhost_paragraphs into = VWHOST_PARAGRAPHS_INIT;`. */
/* clang-format off */
#define VWHOST_PARAGRAPHS_INIT \
  {sizeof(vwhost_paragraphs), NULL, 0, NULL, 0, NULL, 0, NULL, 0, 0, 0, 0, 0, 0, 0, 0}
/* clang-format on */

/* Fills `into` with as many of the next paragraphs as its room holds,
 * the same paragraphs vwhost_document_next hands out one at a time, in
 * order, each whole: their text, runs and tab_stops point into the
 * caller's buffers, valid until the caller changes them. Returns
 * VWHOST_OK with at least one paragraph; at the end, none, with the
 * status and `result` saying how the document ended as for
 * vwhost_document_next. When the next paragraph does not fit in the
 * room at all: none, VWHOST_BAD_ARGUMENT, and the *_needed fields say
 * the room it needs; it stays next, for a call with more room.
 * VWHOST_BAD_ARGUMENT also for a NULL buffer with room, a struct_size
 * below this version's record, and a document another call is reading.
 * Memory stays bounded by one paragraph, whatever the room. */
VWHOST_API vwhost_status vwhost_document_read(vwhost_document* document, vwhost_paragraphs* into,
                                              vwhost_result* result);

/* Releases the document and its paragraphs. NULL is ignored. */
VWHOST_API void vwhost_document_close(vwhost_document* document);

/* ---- batches over trees and archives, in pieces ------------------------ */

/* For running `owconv -r` on many machines: one call walks the inputs,
 * others convert pieces of what it found, anywhere the output directory
 * is shared; together they make the tree, the messages and the summary
 * that owconv makes on one machine, because they are owconv's own walk,
 * naming, hostile-member rules and journal. A batch is asked for with a
 * batch handle (its sources, output directory and own settings) and an
 * options handle (the conversion; NULL for the defaults), the same for
 * every call of one batch. Each call hands its output to `write` as
 * lines, one JSON object (UTF-8) and a newline per call of `write`; a
 * non-zero return ends the lines (VWHOST_WRITE_FAILED). A call that
 * refuses (VWHOST_BAD_ARGUMENT) writes as its last line {"error": what
 * owconv would say, whole and ending in a newline, "status": the exit
 * status owconv would end with, "usage": whether it is wrong usage, for
 * which owconv would also point at --help}: `result` holds only the
 * first VWHOST_MESSAGE_SIZE bytes. Any thread; the calls share nothing
 * but the handles, which they only read. */
typedef struct vwhost_batch vwhost_batch;

/* A new batch handle, which the caller frees: no sources, no output
 * directory, not recursive, one job; NULL when out of memory. */
VWHOST_API vwhost_batch* vwhost_batch_new(void);
/* NULL is ignored. */
VWHOST_API void vwhost_batch_free(vwhost_batch* batch);

/* A source to walk, a file or a directory (owconv's FILE...), after those
 * added before. VWHOST_BAD_ARGUMENT for NULL. */
VWHOST_API vwhost_status vwhost_batch_add_source(vwhost_batch* batch, const char* path,
                                                 vwhost_result* result);
/* The output directory (owconv's -o DIRECTORY/). */
VWHOST_API vwhost_status vwhost_batch_set_output(vwhost_batch* batch, const char* directory,
                                                 vwhost_result* result);
/* One of the batch's own settings by the name of owconv's flag, `value`
 * as the flag takes it, through the same parser: "recursive", "follow"
 * (flags: `value` NULL), "include" and "exclude" (a glob, added to those
 * before), "journal" (a file), "max-output" (a size: "64M"), "max-depth"
 * (1 to 8), "names" ("replace" or "append": how outputs are named, as
 * owconv's --names), "jobs" (documents vwhost_batch_run converts at once,
 * 1 to 256). VWHOST_BAD_ARGUMENT, in owconv's words ("invalid --max-output:
 * 'lots' (...)"), for a value it refuses or another name; the batch is
 * left as it was. */
VWHOST_API vwhost_status vwhost_batch_set(vwhost_batch* batch, const char* name, const char* value,
                                          vwhost_result* result);

/* Makes the output directory, starts the journal (refused as owconv
 * refuses it: one of another batch, a file that is no journal, one that
 * another run holds; held against other runs while the call runs),
 * walks, and writes one line per input in the walk's order: {"path",
 * "name" (as messages show it), "relative", "size", "archive", "done",
 * ...}, an archive one input whose members are read where it is
 * converted. A line is to be passed back unchanged; "done": true marks
 * one the walk already settled (a loop, a name another input takes);
 * with a journal, "records" holds its records of the input (an
 * archive's members' included). Before those, one line {"warning":
 * owconv's diagnostic line, whole} for each journal part that opening
 * the journal left alone or merged only in part; it is not an input.
 * With `journal` non-NULL the journal is held for the caller's whole run
 * (one run per journal, a lock that any other run is refused by, naming
 * this process) past the call, through `*journal`, a descriptor of it
 * open for appending records, until the caller closes it; -1 without a
 * journal or when the call fails. VWHOST_BAD_ARGUMENT for a batch that
 * is not one over trees (no "recursive" nor "journal", no output
 * directory, no source) or that cannot start, the diagnostic in
 * `result`. */
VWHOST_API vwhost_status vwhost_batch_plan(const vwhost_batch* batch, const vwhost_options* options,
                                           int* journal, vwhost_write_fn write, void* opaque,
                                           vwhost_result* result);

/* Converts the inputs of `items` (`size` bytes of lines of
 * vwhost_batch_plan, in their order) with `filter`, each output written
 * whole under its own name or not at all, so that a piece run again
 * after its process was lost writes the same files over themselves. The
 * journal file is not read: what it knew of each input, to skip what is
 * done, came in the input's line ("records"); for each item one line
 * {"messages": [owconv's diagnostic lines], "tally": {"converted",
 * "failed", "skipped"}, "journal": [the journal's record lines]}, which
 * the caller says, adds up and appends (with vwhost_batch_plan's header
 * already in the journal) in the walk's order. Outputs are made beneath
 * the output directory only, through no link planted there, as owconv -r
 * makes them. VWHOST_BAD_ARGUMENT for bad arguments or items, and for
 * an item whose names the walk would not have made (a relative name with
 * "..", a path outside the sources, another output): every item is
 * checked before anything is written. */
VWHOST_API vwhost_status vwhost_batch_run(vwhost_filter* filter, const vwhost_batch* batch,
                                          const vwhost_options* options, const char* items,
                                          size_t size, vwhost_write_fn write, void* opaque,
                                          vwhost_result* result);

/* Removes, anywhere under the output directory, the temporary files that
 * pieces whose process was lost left behind. Pieces leave them to this
 * call because a file's process number says nothing on another machine:
 * call it once every piece has run, when nothing writes there any more.
 * VWHOST_BAD_ARGUMENT for a batch that is not one over trees. */
VWHOST_API vwhost_status vwhost_batch_finish(const vwhost_batch* batch, vwhost_result* result);

/* What a batch has come to, for its progress and summary lines. */
typedef struct vwhost_batch_counts {
  size_t struct_size; /* the caller's sizeof(vwhost_batch_counts) */
  uint64_t converted, failed, skipped;
  uint64_t bytes; /* of the inputs these came from */
} vwhost_batch_counts;

/* Counts of nothing yet; fields past a record's struct_size read as 0. */
/* clang-format off */
#define VWHOST_BATCH_COUNTS_INIT {sizeof(vwhost_batch_counts), 0, 0, 0, 0}
/* clang-format on */

/* Walks the batch's sources and converts what the walk meets, in one
 * call: a piece that is a directory of the tree, walked whole where it is
 * converted, with owconv's walk, names and outputs as vwhost_batch_plan
 * and vwhost_batch_run make them. The output directory is made if it is
 * missing, and removed again if the walk found nothing to convert there.
 * `counts` (its struct_size set) gets the inputs' tally and bytes; every
 * input's messages, owconv's diagnostic lines in the walk's order, go to
 * `write` in one call, none when there are none. A batch with a
 * "journal" is refused (VWHOST_BAD_ARGUMENT, and its {"error"} line):
 * plan and run it instead. */
VWHOST_API vwhost_status vwhost_batch_run_tree(vwhost_filter* filter, const vwhost_batch* batch,
                                               const vwhost_options* options,
                                               vwhost_batch_counts* counts, vwhost_write_fn write,
                                               void* opaque, vwhost_result* result);

/* owconv's progress line for `counts` after `seconds` ("12 converted, 1
 * failed, 3 skipped; 1.5 MiB in 2 s, 8 files/s, 0.7 MiB/s"), and its
 * summary of a batch over trees ("12 converted, 1 failed, 3 skipped: not
 * documents"), without a newline, into `line` (`size` bytes, NUL-
 * terminated, cut to fit). Return the line's whole length, as snprintf
 * does. Any thread. */
VWHOST_API size_t vwhost_batch_progress_line(const vwhost_batch_counts* counts, double seconds,
                                             char* line, size_t size);
VWHOST_API size_t vwhost_batch_summary_line(const vwhost_batch_counts* counts, char* line,
                                            size_t size);

#ifdef __cplusplus
}
#endif

#endif
