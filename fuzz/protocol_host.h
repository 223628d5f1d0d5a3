// A host engine for fuzzing: it loads the built filter with dlopen, as a
// real host does, and drives one document through the whole call order.
// The input is both the document and the host's behaviour:
//
//   [ header: kHeaderSize control bytes ][ the document ]
//
// An input shorter than the header is read as if padded with zeros, with
// an empty document. Every rule the host can see broken (a crash is caught
// by the sanitizers) ends the process with a message on stderr: a finding.
#ifndef VUDIR_FUZZ_PROTOCOL_HOST_H
#define VUDIR_FUZZ_PROTOCOL_HOST_H

#include <stddef.h>
#include <stdint.h>

namespace vwfuzz {

// Places in the header.
enum HeaderByte : size_t {
  kFlags,          // kFlag... below
  kOptionKiB,      // option 112 in KiB; 255 stands for 0xFFFFFFFF
  kFaultOp,        // % kFaultCount: which host operation fails (FaultOp)
  kFaultAt,        // the failing call is the (1 + this)-th of that operation
  kFaultTimes,     // 1 + (low 3 bits) calls fail; bit 7: every call from then on
  kShortRead,      // with kFlagShortReads: reads deliver at most 1 + this bytes
  kBreakScript,    // 8 bytes, used in turn for the break routine's answers
  kRecordMask = kBreakScript + 8,  // chunk i is recorded if bit i % 8 is set
  kReturnMask,     // after chunk i the host returns if bit i % 8 is set
  kReturns,        // low 4 bits: returns at most; high 4: which record first
  kGetRtnsCount,   // the count passed to VwGetRtns (raised to 19 if lower)
  kRecord,         // 20 bytes: a record of the host's own, see kFlagOwnRecord
  kHeaderSize = kRecord + 20
};

enum Flag : uint8_t {
  kFlagSeek64 = 1,       // HostIO entry 7 set
  kFlagTell64 = 2,       // HostIO entry 8 set
  kFlagQuery24No = 4,    // query 24 answers 1: the 64-bit pair is not to be used
  kFlagAbortReturns = 8, // SOAbort returns to the filter instead of leaving the call
  kFlagNoBreak = 16,     // no break routine installed: SODummy answers
  kFlagShortReads = 32,  // reads deliver at most 1 + header[kShortRead] bytes
  kFlagNoOption = 64,    // option 112 absent
  kFlagOwnRecord = 128,  // returns may hand back the header's own 20 bytes
};

enum FaultOp : uint8_t {
  kFaultNone,
  kFaultRead,
  kFaultSeek,
  kFaultTell,
  kFaultInfo,
  kFaultSeek64,
  kFaultTell64,
  kFaultAlloc,
  kFaultLock,
  kFaultCount
};

// Drives the filter through one whole document as the input says.
void RunProtocol(const uint8_t* data, size_t size);

}  // namespace vwfuzz

#endif
