/*
 * Builds the fuzzer's starting inputs by pairing each sample document with each host header, so
 * one document is run under several host behaviours. Every header starts as zeros, gets the plain
 * settings and is then changed by its choice; the document bytes follow it directly. Two further
 * seeds carry no document. WithPlainHeader() gives a bare document the same plain start.
 */
#include "fuzz/seeds.h"

#include <string.h>

#include "fuzz/protocol_host.h"

namespace vwfuzz {
namespace {

using vwtest::Bytes;
using vwtest::DocBuilder;
using vwtest::FormatLine;

// set() receives a header Plain() has already filled, so it writes only what differs.
struct HeaderChoice {
  const char* name;
  void (*set)(uint8_t* header);
};

// Sets ten bytes and leaves the others alone, so the caller must pass a zeroed header.
void Plain(uint8_t* h) {
  memset(h + kBreakScript, 0x01, 8);  // stop at every break
  h[kRecordMask] = 0xFF;
  h[kGetRtnsCount] = 36;
}

const HeaderChoice kHeaders[] = {
    {"plain", [](uint8_t*) {}},
    {"returns", [](uint8_t* h) {
       // Bits 2 and 5: returns are due after chunks 2, 5, 10, 13 and so on.
       h[kReturnMask] = 0x24;
       // At most 6 returns, with 3 choosing the first record.
       h[kReturns] = 0x36;
     }},
    {"wide-answers", [](uint8_t* h) {
       const uint8_t script[8] = {0x00, 0xFD, 0x02, 0x41, 0x7E, 0xC1, 0x03, 0x80};
       memcpy(h + kBreakScript, script, 8);
     }},
    {"pair64-short-reads", [](uint8_t* h) {
       h[kFlags] = kFlagSeek64 | kFlagTell64 | kFlagShortReads;
       // At most 1 + 6 = 7 bytes a read.
       h[kShortRead] = 6;
     }},
    {"read-fails", [](uint8_t* h) {
       h[kFaultOp] = kFaultRead;
       // The first two reads succeed, then 1 + 1 = 2 fail: the third and fourth.
       h[kFaultAt] = 2;
       h[kFaultTimes] = 1;
       h[kFlags] = kFlagAbortReturns | kFlagShortReads;
       h[kShortRead] = 40;
     }},
    {"seek-fails", [](uint8_t* h) {
       h[kFaultOp] = kFaultSeek;
       h[kFaultAt] = 0;
       // Bit 7 makes every seek fail from the first on.
       h[kFaultTimes] = 0x80;
       h[kOptionKiB] = 1;
     }},
    {"own-record", [](uint8_t* h) {
       h[kFlags] = kFlagOwnRecord | kFlagNoOption;
       h[kReturns] = 0x03;
       // pos 700, rulerPos 514, then the character state.
       const uint8_t record[20] = {0xBC, 0x02, 0, 0, 0x02, 0x02, 0, 0, 0xF0, 0x00,
                                   0x03, 0x00, 0x01, 0x00, 0x16, 0x00, 0x05, 0x00, 0x18, 0x00};
       // Numbers are stored low byte first: 0xBC, 0x02 is 188 + 2 * 256 = 700.
       memcpy(h + kRecord, record, 20);
     }},
};

struct DocumentChoice {
  const char* name;
  Bytes (*make)();
};

const DocumentChoice kDocuments[] = {
    {"letter", [] {
       return DocBuilder()
           .Opening(FormatLine('2', {5, 10, 30}))
           .Text("Dear ").Toggle2().Text("Sir").Toggle2().Para()
           .Tab().Text("a").Tab().Text("b").NextStop().Text("c").Para()
           .EndBlock()
           .Text("note").Para().Para()
           .EndBlock()
           .Text("tail").Toggle4().Text("x").Toggle8().Toggle16().Para()
           .EndText()
           .Data();
     }},
    {"indents", [] {
       return DocBuilder()
           .Opening(FormatLine('W', {4, 8, 12}))
           .Text("ab").HangTab().Prop12().Text("c").HangPara()
           .Text("d").HangTab().Text("e").HangParaSpecial()
           .Text("f").Para().Prop12().Text("g").Para()
           .EndBlock().EndBlock()
           .HangTab().HangTab().Text("h").Para()
           .EndText()
           .Data();
     }},
    {"format-lines", [] {
       return DocBuilder()
           .Opening(FormatLine('H'))
           .Tab().InTextFormat(FormatLine('3', {2, 7, 200, 250})).Tab().Tab().Para()
           .InTextFormat(FormatLine('Q', {1, 2, 3, 4, 5, 6, 7, 8})).Tab().Para()
           .EndBlock()
           .InTextFormat(FormatLine('2', {9})).Text("r").Para()
           .EndBlock()
           .Text("s").Para()
           .EndText()
           .Data();
     }},
    {"bytes", [] {
       DocBuilder doc;
       doc.Opening(FormatLine('-', {3}))
           .Run(0x00, 5).Run(0xFA, 3).Text("x").Literal(0x11).Literal(0xDE).Font(0).Font(7)
           .Byte(0x9F).Byte(0x20).Special().Byte(0x0D).Byte(0x0A).Byte(0x80).Byte(0xFF).Para();
       // Every byte value once, except 0xDE, which would end the block here.
       for (int b = 0; b < 256; ++b) {
         if (b != 0xDE) doc.Byte(static_cast<uint8_t>(b));
       }
       return doc.Para().EndText().Data();
     }},
    {"truncated", [] {
       // Ends in mid-line, with neither a paragraph end nor EndText().
       return DocBuilder().Opening(FormatLine('2', {5})).Text("cut").Tab().Byte(0xB3).Text("2-")
           .Data();
     }},
    {"edges", [] {
       DocBuilder doc;
       doc.Opening(FormatLine('-', {4}));
       doc.PadTo(509).Text("e").Byte(0xDE);  // a block end at 510 counts as block 0
       // This 0xDE is the last byte of the third 512-byte block (3 * 512 - 1 = 1535), so "never"
       // starts at 1536.
       return doc.Text("z").Para().PadTo(1535).Byte(0xDE).Text("never").Data();
     }},
};

// header must point to kHeaderSize readable bytes; an empty document gives the header alone.
Bytes Join(const uint8_t* header, const Bytes& document) {
  Bytes bytes(header, header + kHeaderSize);
  bytes.insert(bytes.end(), document.begin(), document.end());
  return bytes;
}

}  // namespace

Bytes WithPlainHeader(const Bytes& document) {
  uint8_t header[kHeaderSize] = {};
  Plain(header);
  return Join(header, document);
}

std::vector<Seed> MakeSeeds() {
  std::vector<Seed> seeds;
  for (const DocumentChoice& d : kDocuments) {
    const Bytes document = d.make();
    for (const HeaderChoice& h : kHeaders) {
      // A fresh header for each seed keeps one choice's settings out of the next.
      uint8_t header[kHeaderSize] = {};
      Plain(header);
      h.set(header);
      seeds.push_back({std::string(d.name) + "-" + h.name, Join(header, document)});
    }
  }
  // Nothing at all, and a header alone.
  seeds.push_back({"empty", {}});
  uint8_t header[kHeaderSize] = {};
  Plain(header);
  // Exactly kHeaderSize bytes long, so the render replay, which wants more than that, passes over
  // it.
  seeds.push_back({"header-only", Join(header, {})});
  return seeds;
}

}  // namespace vwfuzz
