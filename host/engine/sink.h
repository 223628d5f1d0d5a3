// What a renderer implements to receive a document: one method per output
// routine the filter calls, with the filter's own arguments, and the places
// at which the engine recorded the filter's position.
//
// Renderers derive from Sink and are declared `final`: the engine installs
// routines specialised for the concrete type, so each call from the filter
// lands in the renderer's method directly, without a second indirect call.
#ifndef VUDIR_HOST_ENGINE_SINK_H
#define VUDIR_HOST_ENGINE_SINK_H

#include <stddef.h>
#include <stdint.h>

#include "frame/vudir_ev.h"
#include "host/engine/save_record.h"

namespace vwengine {

namespace detail {
struct Session;
}

class Sink {
 public:
  virtual ~Sink() = default;

  virtual void Char(uint32_t /*byte*/) {}
  // A sink that declares
  //     static constexpr bool kTakesRuns = true;
  // has its characters gathered by the engine and handed over here, a few
  // hundred at a time, instead of one Char call each: its bookkeeping then
  // runs over the run in registers, where one call per character waits on
  // what the call before stored. They come in the order the filter sent
  // them, all of them before any other call or place, so that a change of
  // state never lands inside a run it does not belong to.
  virtual void Chars(const uint8_t* /*bytes*/, size_t /*n*/) {}
  virtual void SpecialChar(uint32_t /*kind*/) {}
  virtual void CharHeight(uint32_t /*halfPoints*/) {}
  // The record is the filter's and lives only for this call.
  virtual void TabStop(const VwTabStop& /*stop*/) {}
  virtual void Break(uint32_t /*kind*/, uint32_t /*extra*/) {}
  virtual void Section(uint32_t /*a*/, uint32_t /*b*/, uint32_t /*c*/) {}
  // The engine leaves the filter right after this returns.
  virtual void Abort(uint32_t /*code*/) {}
  virtual void Font(uint32_t /*font*/) {}
  virtual void Spacing(uint32_t /*kind*/, uint32_t /*twips*/, uint32_t /*a*/, uint32_t /*b*/) {}
  virtual void RegionBegin(uint32_t /*tag*/, uint32_t /*offset*/, uint64_t /*extra*/) {}
  virtual void RegionEnd(uint32_t /*tag*/, uint32_t /*all*/) {}
  virtual void Property(uint32_t /*code*/, uint32_t /*v1*/, uint32_t /*v2*/, uint32_t /*v3*/) {}

  // The next chunk of the document starts at this place; handing the
  // record back through DriveOptions::from resumes decoding here.
  virtual void Place(const SaveRecord& /*record*/) {}

  // Asked right after each paragraph break when the engine drives with
  // Stops::kWhenAsked: true has the filter stop there, so that the next
  // paragraph's place reaches Place(). Stopping costs the filter a fresh
  // announcement of its state, so a sink asks only where it needs a place.
  virtual bool WantsPlace() { return false; }

 protected:
  // Leaves the filter at once, as its abort routine does, for a sink whose
  // output can no longer be written: decoding the rest would be work for
  // nobody. Called from inside an output call, it does not return, so
  // nothing with a destructor may be live in the sink's own frames; called
  // while the filter is not decoding (at open, from Place) it returns and
  // the engine stops at the next chunk.
  void StopDecoding();

 private:
  friend struct detail::Session;
  detail::Session* session_ = nullptr;
};

}  // namespace vwengine

#endif
