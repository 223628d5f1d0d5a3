/*
 * Decides whether earlier work can be relied on, and stores what new work came to. An input is
 * done when its record matches its present content and the output it wrote still exists. Archives
 * are asked for as a whole first and member by member after that, tied together by the container
 * string made from the archive's identity. Without a journal the lookups find nothing and Remember
 * does nothing, so callers need no test of their own.
 */
#include "tree_journal.h"

#include <string.h>
#include <sys/stat.h>

#include "host/inputs/content_hash.h"
#include "host/inputs/names.h"
#include "journal_place.h"

namespace vwbatch {

namespace {

using vwinputs::Identity;
using vwinputs::Outcome;
using vwinputs::Record;

// Any failure of stat counts as absent, a dangling link or a directory that may not be searched
// included; the input is then converted again.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The container is left out; it matters only for members, where the lookups compare it themselves.
bool Same(const Identity& a, const Identity& b) {
  return a.size == b.size && a.mtimeNs == b.mtimeNs && a.hash == b.hash;
}

}  // namespace

// Paths are made absolute, so a rerun from another working directory gives the same header. Names
// may hold any bytes while JSON text must be UTF-8, hence the escaping.
nlohmann::json JournalHeader(const Options& o, const std::string& dir) {
  // Made before the output directory is: its path is the same then as
  // on every rerun.
  const auto absolute = [](const std::string& path) {
    return vwinputs::EscapedUtf8(AbsolutePath(path));
  };
  nlohmann::json sources = nlohmann::json::array();
  for (const std::string& input : o.inputs) sources.push_back(absolute(input));
  nlohmann::json include = nlohmann::json::array(), exclude = nlohmann::json::array();
  for (const std::string& g : o.tree.include) include.push_back(vwinputs::EscapedUtf8(g));
  for (const std::string& g : o.tree.exclude) exclude.push_back(vwinputs::EscapedUtf8(g));
  return {{"owconv_journal", 1},
          {"sources", sources},
          {"output", absolute(dir)},
          {"format", std::string(vwrequest::NameOf(o.settings.format))},
          {"encoding", std::string(o.settings.codepage->Name())},
          {"layout", o.settings.layout},
          {"strict", o.settings.strict},
          {"force", o.settings.force},
          {"recurse", o.tree.recurse},
          {"follow", o.tree.follow},
          {"include", include},
          {"exclude", exclude},
          {"max_output", o.tree.archives.maxUnpacked},
          {"max_depth", o.tree.archives.maxDepth},
          {"hash", vwinputs::ContentHashName()}};
}

const Record* TreeJournal::DoneFile(const std::string& path, const Identity& identity,
                                    const std::string& output) const {
  if (!journal_) return nullptr;
  const Record* r = journal_->Done(path);
  // The file looked for is the output as named now, not the one in the record. A record without an
  // output, as for an input that was no document, needs no file.
  if (r && Same(r->identity, identity) && (r->output.empty() || Exists(output))) return r;
  return nullptr;
}

const Record* TreeJournal::DoneArchive(const std::string& path, const Identity& identity,
                                       const std::string& container) const {
  if (!journal_) return nullptr;
  const Record* r = journal_->Done(path);
  if (!r || r->outcome != Outcome::kArchive || !Same(r->identity, identity)) return nullptr;
  bool all = true;
  journal_->ForEachMember(path, [&](const Record& member) {
    // Members recorded for other content of the same archive have another container and do not
    // count. One missing output of the present content is enough to have the archive read again.
    all = all && (member.identity.container != container || member.output.empty() ||
                  Exists(member.output));
  });
  return all ? r : nullptr;
}

const Record* TreeJournal::DoneMember(const std::string& name, const std::string& container,
                                      const std::string& output) const {
  if (!journal_) return nullptr;
  const Record* r = journal_->Done(name);
  // The container stands for the whole archive, so a change anywhere in it makes its members be
  // converted anew.
  if (r && r->outcome != Outcome::kArchive && r->identity.container == container &&
      (r->output.empty() || Exists(output))) {
    return r;
  }
  return nullptr;
}

// Without a hash, a size of 2048 and a time of 5 give "2048:5".
std::string TreeJournal::Container(const Identity& identity) {
  return !identity.hash.empty()
             ? identity.hash
             : std::to_string(identity.size) + ":" + std::to_string(identity.mtimeNs);
}

void TreeJournal::Remember(Item& item, const Record& record) const {
  if (!journal_) return;
  // When collecting, the journal is not written here: the line travels with the item.
  if (collect_) {
    item.records.push_back(vwinputs::RecordLine(record));
    return;
  }
  if (const int error = journal_->Append(record); error != 0) {
    item.Say(path_, std::string("cannot write the journal: ") + strerror(error));
  }
}

std::vector<std::string> TreeJournal::Known(const Item& item) const {
  std::vector<std::string> records;
  if (!journal_) return records;
  // The item's own record goes before those of its members.
  if (const Record* r = journal_->Done(item.found.path)) records.push_back(RecordLine(*r));
  if (item.archive) {
    journal_->ForEachMember(item.found.path,
                            [&](const Record& r) { records.push_back(RecordLine(r)); });
  }
  return records;
}

}  // namespace vwbatch
