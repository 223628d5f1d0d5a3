// Every option of owconv and of owconv serve, written once: its names, its
// value, its range and default (taken from the constants the parsers check
// against), a line for --help and a paragraph for the manual. The help,
// the manual pages' OPTIONS and the bash completion are all made from
// these rows, so none of them can name an option the others miss.
#ifndef VUDIR_TOOLS_OWCONV_OPTIONS_OPTION_TABLE_H
#define VUDIR_TOOLS_OWCONV_OPTIONS_OPTION_TABLE_H

#include <stdint.h>

#include <span>

#include "frame/vudir_ev.h"
#include "host/batch/batch_options.h"
#include "host/batch/tree_options.h"
#include "host/inputs/archive_reader.h"
#include "serve/options.h"

namespace owconv::options {

// What the completion offers for an option's value.
enum class Value { kNone, kFormat, kEncoding, kNameRule, kFile, kOther };
// How a default reads: a count (30), a size (64M), or words of its own.
enum class Default { kNone, kCount, kSize };

// The rows below fill these fields by position, so a field added or moved in the middle shifts the
// values of every row; a new one belongs at the end with a default, as the two flags there have,
// so that only the rows that need it must name it. A row's place counts too: an option without a
// letter takes its getopt_long code from its row number, so inserting a row changes the codes of
// the letterless options after it. Parsers should therefore get codes from CodeOf, which works
// them out from the same table at compile time, and not write them as numbers.
struct Option {
  // Must be unique within its table, because CodeOf stops at the first match and a second row of
  // that name could not be reached through it. The two tables may share names, as they do for
  // help, filter and max-output, since each is searched by itself. LongOptionsOf hands this
  // pointer on without copying the text, so it has to outlive the array made from it; the string
  // literals used here last as long as the program.
  const char* name;  // without the leading --
  // The letter doubles as the code getopt_long returns, for the long name as well as the short
  // one, so --jobs and -j both come back as 'j'. It must be unique within its table, or RowOfCode
  // would return the first of the two rows for both. Neither '?' nor ':' can serve, since
  // getopt_long returns these for an unknown option and a missing value. A row with 0 is left out
  // of the short string and gets 256 plus its row number instead: layout, row 4 of the
  // conversion's table, is 260. The letters of that table give ":t:f:o:e:j:rVh".
  char letter;       // the short form, or 0
  // The value's name in the help (FORMAT, N=NAME), or null for a flag.
  const char* argument;
  // Matters to the completion only: whether the parser expects a value depends on the argument
  // field being non-null, so the two must agree. Each flag in these tables has a null argument and
  // kNone here, and each option with a value has some other kind. Options that take the same sort
  // of value share a kind, as to and format share kFormat, and are then gathered into one
  // completion list. An option whose value fits none of the particular kinds, such as a count or a
  // size, takes kOther.
  Value value;
  // The range of a count, shown where the texts say {range}; 0 to 0 for none.
  uint64_t least, most;
  // Tells how the number in the next field reads, and whether there is one: a plain 0 there could
  // not be told from a default of 0. With kNone the number is 0 and the texts must not say
  // {default}; where such an option has a default after all, they put it in words, as workers does
  // with the number of cores and encoding with the first of its list. kSize suits the byte
  // amounts, where 67108864 reads better as 64M, and kCount the numbers people type as they are,
  // such as seconds, jobs or a port.
  Default kind;
  // Sixty-four bits wide because it also holds sizes in bytes, which 32 bits would cap just below
  // 4 GiB. It only feeds the texts: the arrays made for getopt_long carry nothing of it, so the
  // parser has to apply the default itself, and a row should name the parser's constant where
  // there is one. The jobs row writes its 1 out, so that number has to be kept in step by hand.
  // For listen it is the port alone; the address before it is part of both texts and would have to
  // be changed there.
  uint64_t byDefault;  // shown where the texts say {default}
  // One line of --help, wrapped to the terminal's width as it is printed.
  // {formats}, {aliases}, {extensions}, {encodings} and {sizes} read the
  // converter's tables.
  const char* help;
  // The manual's paragraph, in roff; its first line follows the tag.
  const char* manual;
  // Internal: taken by the parser, never shown (serve's worker processes).
  bool hidden = false;
  // Only for the packages: left out of the help of a build without them.
  bool packagesOnly = false;
};

// The options of a conversion, then those of a batch over trees; in the
// order the help lists them.
inline constexpr Option kOwconvOptions[] = {
    {"to", 't', "FORMAT", Value::kFormat, 0, 0, Default::kNone, 0,
     "{formats} (or an alias: {aliases}); without -t, an output file's name ending in "
     "{extensions} chooses, and text is the default",
     "The output format:\n"
     ".B text\n(UTF-8, one line per paragraph),\n.B html\n(one page),\n.B json\n"
     "(one object per document, on one line),\n.B raw\n"
     "(the filter's output calls, one per line),\n.B md\n(Markdown),\n.B odt\n"
     "(an OpenDocument text file) or\n.B docx\n(an Office Open XML document),\n"
     "in any case, or an alias:\n{aliases}.\n"
     "Without\n.BR \\-t ,\nan output file whose name ends in\n{extensions}\n"
     "chooses the format, and one with another extension is refused;\n"
     "a name without an extension, or no output file, is\n.BR text .\n"
     "An output file named in a directory takes the format's extension."},
    {"format", 'f', "FORMAT", Value::kFormat, 0, 0, Default::kNone, 0, "the same as -t",
     "The same as\n.BR \\-t ."},
    {"output", 'o', "PATH", Value::kFile, 0, 0, Default::kNone, 0,
     "a file for one input, a directory for several (or when PATH ends in /); - or none: "
     "standard output",
     "Where the output goes: a file for one input, a directory (made if need be)\n"
     "for several inputs or when\n.I PATH\nends in\n.BR / .\n.B \\-\nor no\n.B \\-o\n"
     "is standard output, for several inputs one after the other.\n"
     "An existing file is replaced whole, keeping its permissions; a symbolic link\n"
     "is written through; a file with several hard links, a read-only file and an\n"
     "output that is one of the inputs are refused."},
    {"encoding", 'e', "NAME", Value::kEncoding, 0, 0, Default::kNone, 0,
     "the document's 8-bit characters: {encodings} (the first is the default)",
     "How the document's 8-bit characters read, in any case:\n{encodings}\n"
     "(the first is the default)."},
    {"layout", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0,
     "text: expand tabs to their stops, keep indents",
     "Text only (an error with another format or\n.BR \\-\\-index ):\n"
     "expand tabs to the tab stops in force and start each line at its indent."},
    {"font", 0, "N=NAME", Value::kOther, 0, 0, Default::kNone, 0,
     "odt, docx: the family for the document's font number N (default: a monospaced "
     "family); repeatable",
     "The font family for the document's font number\n.I N\n"
     "(0 to 255, digits only) in ODT and DOCX output (by default, a monospaced\n"
     "family, Liberation Mono);\n.I NAME\nis 1 to 100 bytes of UTF-8 without control "
     "characters. May be repeated; the last for a number wins.",
     false, true},
    {"paper", 0, "NAME", Value::kOther, 0, 0, Default::kNone, 0,
     "odt, docx: the page, letter (the default) or a4, with margins of 1 in or 2.5 cm",
     "The page of ODT and DOCX output:\n.B letter\n(the default, 1 in margins) or\n.B a4\n"
     "(2.5 cm margins), in any case. The text is set at the size, 12 points at\n"
     "most, at which the document's widest line (up to 80 columns) fits between\n"
     "the margins.",
     false, true},
    {"index", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0,
     "list the places decoding can resume from: paragraph, offset and record, one per line",
     "Instead of the document, list the places decoding can resume from, one per\n"
     "line: the paragraph (counted from 1), the offset and the 20-byte record in hex.\n"
     "Not with\n.BR \\-f ."},
    {"from", 0, "RECORD", Value::kOther, 0, 0, Default::kNone, 0,
     "decode from a place that --index listed",
     "Decode from a place that\n.B \\-\\-index\nlisted, to the end.\nOne input only."},
    {"strict", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0,
     "write nothing for a document that ends early",
     "Write nothing for a document that ends early."},
    {"force", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0,
     "convert even a file that does not look like a document",
     "Convert even a file that does not look like a document."},
    {"jobs", 'j', "N", Value::kOther, 1, vwbatch::kMaxJobs, Default::kCount, 1,
     "convert N documents at a time, {range} (default {default})",
     "Convert\n.I N\ndocuments at a time, {range} (default {default}).\n"
     "The outputs are the same for any\n.IR N ."},
    {"buffer-kb", 0, "N", Value::kOther, 1, VW_BUFFER_KB_MAX, Default::kNone, 0,
     "the filter's read buffer in KiB, {range}",
     "The filter's read buffer in KiB (host option 112), {range}\n"
     ".RB ( VW_BUFFER_KB_MAX ),\ndigits only. Without it,\n.B VUDIR_BUFFER_KB\n"
     "is read under the same rule; a wrong value there is reported once and the\n"
     "filter's default used."},
    {"filter", 0, "PATH", Value::kFile, 0, 0, Default::kNone, 0,
     "the filter library (default: $OWCONV_FILTER, else ../lib/vudir/vudir_ev.so beside "
     "this program)",
     "The filter library to load; by default\n.BR $OWCONV_FILTER ,\notherwise\n"
     ".I ../lib/vudir/vudir_ev.so\nbeside the\n.B owconv\nprogram (so it works in the build tree "
     "and installed alike)."},
    {"info", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0,
     "show the filter's identity and exit",
     "Show the filter's identity (path, id, format, build date, record sizes) and\nexit."},
    {"recursive", 'r', nullptr, Value::kNone, 0, 0, Default::kNone, 0,
     "walk directories, and ZIP, tar and 7z files as if they were; outputs mirror them "
     "under -o DIR/",
     "Walk the directories among the inputs and convert every file that looks\n"
     "like a document, each output at the file's path relative to its root under\n"
     "the\n.B \\-o\ndirectory, which\n.B \\-r\nneeds; other files are skipped and counted.\n"
     "Hidden entries are passed over unless named, symbolic links inside a tree\n"
     "are not followed, and a ZIP, tar (plain, gzip or xz) or 7z file is read as\n"
     "if it were a directory:\n.I DIR/disks.zip/letters/a.txt\nfor the member\n"
     ".IR letters/a.ow .\nHostile members (names with\n.BR .. ,\n"
     "duplicates, links, encrypted members) are refused with a message.\n"
     "The closing line gives how many were converted, failed and skipped."},
    {"follow", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0,
     "follow symbolic links met inside a tree",
     "Follow symbolic links met inside a tree (a root is always followed); a link\n"
     "back to a directory above is said and not walked again."},
    {"include", 0, "GLOB", Value::kOther, 0, 0, Default::kNone, 0,
     "convert only files whose name matches (repeatable)",
     "Convert only files whose name (a GLOB without a slash) or relative path\n"
     "(one with) matches, where\n.B *\nstops at a slash; may be repeated."},
    {"exclude", 0, "GLOB", Value::kOther, 0, 0, Default::kNone, 0,
     "leave out files and directories that match",
     "Leave out the files and directories that match; may be repeated."},
    {"journal", 0, "FILE", Value::kFile, 0, 0, Default::kNone, 0,
     "record each input as it completes; a rerun skips what is done and unchanged",
     "Record each input as it completes (its path, size, modification time,\n"
     "content hash and outcome), synced as it goes; a rerun with the same journal\n"
     "skips what is done and unchanged, so a batch killed at any moment ends, when\n"
     "run again, as an uninterrupted one would.\n"
     "A journal of another batch (other sources, output or settings) is refused.\n"
     "Only a missing or empty file, or a journal, is used as one; anything else,\n"
     "one of the inputs, or where an output goes, is refused before anything is\n"
     "written. One run at a time holds a journal: another is refused, naming the\n"
     "process that holds it."},
    {"max-output", 0, "SIZE", Value::kOther, 0, 0, Default::kSize, vwinputs::kDefaultMostUnpacked,
     "what one archive may unpack to and write, each all together (default {default}; "
     "{sizes})",
     "What the members of one archive may unpack to, and what their outputs may\n"
     "take, each all together (default {default}; {sizes})."},
    {"max-depth", 0, "N", Value::kOther, 1, vwbatch::kMostArchiveDepth, Default::kCount,
     vwinputs::kDefaultArchiveDepth,
     "expand archives inside archives to N deep, {range} (default {default})",
     "Expand archives inside archives to N deep, counting the outermost as 1,\n"
     "{range} (default {default})."},
    {"names", 0, "RULE", Value::kNameRule, 0, 0, Default::kNone, 0,
     "name outputs in a directory with the extension in place of the input's (replace) or "
     "after it (append); by default in place, but after it for an input whose name another "
     "input's output already has (MEMO.TXT.txt after MEMO.txt)",
     "How an output in a directory is named from its input, in the order the\n"
     "inputs come (the list's, the walk's sorted one, an archive's):\n"
     ".B replace\nputs the format's extension in place of the input's, an output that\n"
     "another input's already has being refused;\n.B append\n"
     "puts it after the input's whole name\n(MEMO.TXT.txt).\n"
     "By default it goes in place, and an input whose output another has taken\n"
     "keeps its extension instead, which is said once for it:\n"
     ".I MEMO.txt\nand\n.I MEMO.TXT.txt\nfor\n.I MEMO\nand\n.IR MEMO.TXT ."},
    {"progress", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0,
     "show counts, bytes and rate on standard error as the batch goes (a line in place on "
     "a terminal)",
     "Show how far the batch has come on standard error: the inputs converted,\n"
     "failed and skipped, their bytes, and the rate. On a terminal this is one\n"
     "line redrawn in place a few times a second; elsewhere a plain line every\n"
     "few seconds. The messages and the closing line are as without it."},
    {"list-formats", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0,
     "list the output formats this build makes, their aliases and extensions, and exit",
     "List the output formats this build makes, one per line: the name, its\n"
     "aliases and the extensions that choose it; then exit."},
    {"list-encodings", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0,
     "list the encodings -e takes, the default first, and exit",
     "List the encodings\n.B \\-e\ntakes, one per line, the default first; then exit."},
    {"version", 'V', nullptr, Value::kNone, 0, 0, Default::kNone, 0, "show the version and exit",
     "Show the version and exit."},
    {"help", 'h', nullptr, Value::kNone, 0, 0, Default::kNone, 0, "show this help and exit",
     "Show a summary of the options and exit."},
};

// Codes count from this table's own first row, so they mean nothing in the other one: 260 is
// header-timeout here and layout there, and a code must be looked up in the table it was made
// from. Only help has a letter, which makes the short string ":h". The two rows at the end have
// empty texts and are marked hidden, yet they must stay in the array, since getopt_long accepts
// only what has a row. The range of queue starts at 0, which is a real lower limit and not the 0
// to 0 that means no range.
inline constexpr Option kServeOptions[] = {
    {"listen", 0, "HOST:PORT", Value::kOther, 0, 0, Default::kCount, owserve::kDefaultPort,
     "where: HOST:PORT, [IPV6]:PORT or a Unix socket's path (default 127.0.0.1:{default})",
     "Where to listen (default 127.0.0.1:{default}: loopback unless told otherwise):\n"
     "a host name or IPv4 address and a port (localhost:9998, 0.0.0.0:9998), an IPv6\n"
     "one in brackets ([::1]:9998, [::]:9998, which takes IPv4 too), or a Unix socket's\n"
     "path (any value with a /). A name listens on the first of its addresses that\n"
     "binds. Started by a service manager with a socket (LISTEN_FDS), serve listens\n"
     "on that one instead, and takes no --listen."},
    {"workers", 0, "N", Value::kOther, 1, owserve::kMostWorkers, Default::kNone, 0,
     "conversion processes, {range} (default: the cores)",
     "Conversion worker processes, {range} (default: the number of cores)."},
    {"max-bytes", 0, "SIZE", Value::kOther, 0, 0, Default::kSize, owserve::kDefaultMaxBytes,
     "the largest body (default {default})",
     "The largest body, {sizes} (default {default}); a larger\n"
     "one is refused with 413."},
    {"timeout", 0, "SECONDS", Value::kOther, 1, owserve::kMostSeconds, Default::kCount,
     owserve::kDefaultTimeout,
     "a conversion's and a stalled connection's limit, {range} (default {default})",
     "A conversion's time limit, and how long a connection may stall or idle, {range}\n"
     "(default {default})."},
    {"header-timeout", 0, "SECONDS", Value::kOther, 1, owserve::kMostSeconds, Default::kCount,
     owserve::kDefaultHeaderTimeout, "for a whole request head, {range} (default {default})",
     "How long the whole head of a request may take to arrive, from the start of\n"
     "its connection or the end of the answer before, {range} (default {default}); a\n"
     "client that sends it more slowly, however often it sends a byte, is dropped."},
    {"min-rate", 0, "SIZE", Value::kOther, 0, 0, Default::kSize, owserve::kDefaultMinRate,
     "the least a body may come at, per second, after --header-timeout of grace "
     "(default {default})",
     "The least a body may arrive at, in bytes per second on average, after\n"
     ".B \\-\\-header\\-timeout\nof grace (default {default}); a slower one is dropped, "
     "with 408 in the log."},
    {"queue", 0, "N", Value::kOther, 0, owserve::kMostQueue, Default::kCount,
     owserve::kDefaultQueue, "requests that may wait for a worker, {range} (default {default})",
     "Requests that may wait for a free worker, {range} (default {default}); more are\n"
     "refused with 503."},
    {"worker-memory", 0, "SIZE", Value::kOther, 0, 0, Default::kSize, owserve::kWorkerAddressSpace,
     "a worker's address space (default {default})",
     "The address space of each worker (RLIMIT_AS, default {default}); a conversion that\n"
     "needs more ends its worker and fails with 500."},
    {"max-output", 0, "SIZE", Value::kOther, 0, 0, Default::kSize, owserve::kMostPackageBytes,
     "the largest ODT or DOCX answer (default {default})",
     "The largest ODT or DOCX answer (default {default}), which a worker keeps in a\n"
     "temporary file until it is sent; a larger one is refused with 507."},
    {"max-connections", 0, "N", Value::kOther, 1, owserve::kMostConnections, Default::kCount,
     owserve::kDefaultConnections,
     "connections at once, {range} (default {default}); when all are open, the one idle "
     "longest makes room for a new one",
     "Connections open at once, {range} (default {default}, fewer if the descriptor\n"
     "limit allows no more; the soft limit is raised as far as the hard one\n"
     "allows). When all are open, a new connection makes the one that has waited\n"
     "longest for a request drop; with none waiting, the new one is closed."},
    {"max-connections-per-client", 0, "N", Value::kOther, 1, owserve::kMostConnections,
     Default::kCount, owserve::kDefaultConnectionsPerClient,
     "from one address, {range} (default {default})",
     "Connections open at once from one client address, {range} (default {default});\n"
     "more are closed as they come."},
    {"help", 'h', nullptr, Value::kNone, 0, 0, Default::kNone, 0, "show this help and exit",
     "Show a summary of the options and exit."},
    {"filter", 0, "PATH", Value::kFile, 0, 0, Default::kNone, 0,
     "the filter library the workers load (default: as owconv's)",
     "The filter library the workers load; by default as for\n.BR owconv (1):\n"
     ".BR $OWCONV_FILTER ,\notherwise\n.I ../lib/vudir/vudir_ev.so\nbeside the program."},
    {"worker", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0, "", "", true},
    {"bench-floor", 0, nullptr, Value::kNone, 0, 0, Default::kNone, 0, "", "", true},
};

}  // namespace owconv::options

#endif
