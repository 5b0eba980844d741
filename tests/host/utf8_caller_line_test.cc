// The line of a caller on a UTF-8 terminal, around a scripted line: the UART's CP437 bytes
// leave as UTF-8, the caller's UTF-8 arrives as CP437 bytes, one byte per character taken,
// and the rest of the line passes through.
#include "host/lines/utf8_caller_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/simulated_line.h"

namespace quorvel::host {
namespace {

struct Utf8Line {
  Utf8Line() {
    auto scripted = std::make_unique<sim::SimulatedLine>();
    bound = scripted.get();
    line = std::make_unique<lines::Utf8CallerLine>(std::move(scripted));
  }
  // Every byte the UART would take now.
  std::string TakeAll() {
    std::string taken;
    while (const std::optional<uint8_t> byte = line->TakeByte()) taken.push_back(static_cast<char>(*byte));
    return taken;
  }

  sim::SimulatedLine* bound;
  std::unique_ptr<lines::Utf8CallerLine> line;
};

TEST(Utf8CallerLine, TheUartsBytesLeaveAsUtf8) {
  Utf8Line l;
  for (const char c : std::string("\xC9\xCD\xBB\r\n\x1B[0m\x82t\x82\x7F")) l.line->SendByte(static_cast<uint8_t>(c));
  EXPECT_EQ(l.bound->Sent(), "╔═╗\r\n\x1B[0mété\x7F");
}

TEST(Utf8CallerLine, TheCallersCharactersArriveAsCp437Bytes) {
  Utf8Line l;
  l.bound->Arrive("2é€\xE2\x95");  // a character without a byte, one cut short by the read
  EXPECT_EQ(l.TakeAll(), "2\x82");
  l.bound->Arrive("\x90\r");
  EXPECT_EQ(l.TakeAll(), "\xCD\r");  // ═
  EXPECT_EQ(l.line->DroppedCharacters(), 1u);
}

TEST(Utf8CallerLine, WhatWaitsIsDroppedWithACharacterBegun) {
  Utf8Line l;
  l.bound->Arrive("x\xC3");
  EXPECT_EQ(l.TakeAll(), "x");
  l.line->DropWaitingInput();
  l.bound->Arrive("\xA9" "5");  // the rest of the dropped character is a stray byte now
  EXPECT_EQ(l.TakeAll(), "5");
  EXPECT_EQ(l.line->DroppedCharacters(), 1u);
}

TEST(Utf8CallerLine, ModemLinesAndFramingPassThrough) {
  Utf8Line l;
  l.line->SetModemOutputs({.data_terminal_ready = true, .request_to_send = true});
  l.line->SetLineParameters(12, 0x03);
  l.line->Flush();
  l.bound->SetCarrier(false);
  EXPECT_EQ(l.bound->Outputs(), (machine::ModemOutputs{true, true}));
  EXPECT_EQ(l.bound->Divisor(), 12);
  EXPECT_EQ(l.bound->LineControl(), 0x03);
  EXPECT_EQ(l.bound->FlushCount(), 1);
  EXPECT_FALSE(l.line->ReadModemInputs().carrier_detect);
  l.bound->SetReady(false);
  EXPECT_FALSE(l.line->ReadyForByte());
}

}  // namespace
}  // namespace quorvel::host
