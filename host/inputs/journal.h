// The record of a batch that lets a rerun skip what is done: JSON Lines,
// a header naming the sources, the output directory and the settings,
// then one record per input as it completes, each written whole and
// durable (fdatasync) before Append returns; records that several jobs
// append at once share one sync. A kill at any moment leaves at most a partial
// last line, which the next run drops. The records are held in memory,
// by name, while the batch runs.
//
// A journal never destroys a file: only a file that is missing, empty or
// begun by a journal's header is used; anything else is refused before
// a byte is written. One run at a time holds it (an exclusive flock,
// taken as it opens): runs on one journal at once would interleave their
// headers and records.
#ifndef VUDIR_HOST_INPUTS_JOURNAL_H
#define VUDIR_HOST_INPUTS_JOURNAL_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal_parts.h"

namespace vwinputs {

// What became of an input. kNotWritten (its output could not be
// written) is recorded, to say which documents did not complete, but is
// not done: a rerun tries it again.
enum class Outcome { kConverted, kFailed, kNotDocument, kNotWritten, kArchive };

// What a rerun tells an unchanged input by.
struct Identity {
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  std::string hash;       // content_hash.h; empty without one
  std::string container;  // a member's: the hash of the archive file it is in
};

struct Record {
  std::string name;  // as named in the run
  Identity identity;
  Outcome outcome = Outcome::kFailed;
  std::string output;  // empty: none written
  // An archive's: what its members came to.
  uint64_t converted = 0, failed = 0, notDocuments = 0;
  // A member's: what its archive's limits (--max-output) had left once it
  // was done, on what the members unpack to and on what they write. A
  // rerun that passes over the member starts the rest from there.
  bool hasLeft = false;
  uint64_t unpackedLeft = 0, outputLeft = 0;
  bool unpackSpent = false;
};

// `record` as a line of the journal, newline included.
std::string RecordLine(const Record& record);

class Journal {
 public:
  // Opens `path` and takes its lock, checks that it was written with
  // `header` (its records say nothing about another batch) and reads its
  // records. Null with `error` said on refusal, before anything is
  // written: a path that is not a regular file, a journal another run
  // holds, a file that is neither empty nor begun by a journal's header,
  // a journal of another batch. A record that cannot be read is dropped
  // and said in Warnings; a line cut short, dropped. A missing journal is
  // left for Begin to create.
  static std::unique_ptr<Journal> Open(const std::string& path, const nlohmann::json& header,
                                       std::string* error);
  // Creates the journal if it is missing, and writes the header into one
  // that is new or empty: for once every check of the batch has passed.
  bool Begin(std::string* error);
  // One with no file and no records: Take gives it those it needs.
  static std::unique_ptr<Journal> InMemory();
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The last record for `name` that is done, if any.
  const Record* Done(const std::string& name) const;
  // Takes a record line (RecordLine's) as if read from the file; false
  // for one that is not a record.
  bool Take(std::string_view line);
  // Each done record of a member of the archive `name`.
  void ForEachMember(const std::string& name, const std::function<void(const Record&)>& f) const;
  // Appends and syncs; 0, or the errno of the write. Safe from any thread.
  int Append(const Record& record);
  // Appends record lines (RecordLine's, already taken) with one sync; 0,
  // or the errno of the write.
  int AppendLines(std::string_view lines);

  // Takes each whole line of `lines` as a record, as Open does those of
  // the file `file` after its header, `firstLine` being the first's
  // number: a line that is not a record is dropped, said in Warnings, and
  // its input is done again. Returns the bytes taken; what follows the
  // last newline is a line cut short.
  size_t TakeRecords(std::string_view lines, const std::string& file, size_t firstLine);
  // What the reading and the merge of parts dropped or left alone: the
  // file, and what is said of it.
  const JournalWarnings& Warnings() const { return warnings_; }

  // The journal's file, which the walk passes over; 0 and 0 for none yet.
  dev_t Device() const { return device_; }
  ino_t Inode() const { return inode_; }
  // Gives up the descriptor, which goes on holding the lock for the
  // caller's run until it is closed; -1 for none.
  int Release();

 private:
  Journal() = default;
  // Opens the file (creating it with `create`) and takes its lock; a
  // missing file without `create` is left for Begin.
  bool Hold(bool create, std::string* error);
  // Checks the header, takes the records and drops a cut last line.
  bool Read(std::string* error);
  bool TakeRecord(const nlohmann::json& line);

  std::string path_;
  nlohmann::json header_;
  int fd_ = -1;
  bool empty_ = false;  // opened with nothing in it: Begin writes the header
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::map<std::string, Record> done_;
  std::mutex mutex_;                   // the file's end and written_
  std::mutex syncMutex_;               // one sync at a time, and synced_
  uint64_t written_ = 0, synced_ = 0;  // records appended, and made durable
  JournalWarnings warnings_;
};

}  // namespace vwinputs

#endif
