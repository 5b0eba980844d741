#include "host/lines/telnet_codec.h"

#include <algorithm>
#include <cstring>

#include "machine/ascii.h"

namespace quorvel::host::lines {
namespace {

using namespace telnet;

// What each role agrees to do itself, and what it lets the peer do.
constexpr bool WeWill(TelnetRole role, uint8_t option) {
  if (role == TelnetRole::Client) {
    return option == kBinary || option == kSuppressGoAhead || option == kTerminalType || option == kWindowSize;
  }
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}
constexpr bool WeAccept(TelnetRole role, uint8_t option) {
  if (role == TelnetRole::Client) return option == kBinary || option == kEcho || option == kSuppressGoAhead;
  return option == kBinary || option == kSuppressGoAhead;
}

void AppendCommand(uint8_t verb, uint8_t option, std::string& out) {
  out.push_back(static_cast<char>(kInterpretAsCommand));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

// A subnegotiation's parameter byte, IAC doubled.
void AppendParameter(uint8_t byte, std::string& out) {
  out.push_back(static_cast<char>(byte));
  if (byte == kInterpretAsCommand) out.push_back(static_cast<char>(byte));
}

void AppendSubnegotiationEnd(std::string& out) {
  out.push_back(static_cast<char>(kInterpretAsCommand));
  out.push_back(static_cast<char>(kSubnegotiationEnd));
}

}  // namespace

std::string TelnetCodec::Greeting() {
  std::string offers;
  const auto offer = [this, &offers](uint8_t verb, uint8_t option) {
    (verb == kWill ? local_ : remote_)[option] = OptionState::WantYes;
    AppendCommand(verb, option, offers);
  };
  switch (role_) {
    case TelnetRole::Passive:
      break;
    case TelnetRole::Negotiating:
      for (const uint8_t option : {kEcho, kSuppressGoAhead, kBinary}) offer(kWill, option);
      offer(kDo, kBinary);
      break;
    case TelnetRole::Client:
      offer(kWill, kBinary);
      offer(kDo, kBinary);
      offer(kDo, kSuppressGoAhead);
      offer(kWill, kSuppressGoAhead);
      offer(kDo, kEcho);
      offer(kWill, kTerminalType);
      offer(kWill, kWindowSize);
      break;
  }
  return offers;
}

void TelnetCodec::Receive(std::string_view bytes, std::string& data, std::string& replies) {
  std::size_t next = 0;
  while (next < bytes.size()) {
    if (state_ == State::Data && line_end_ == LineEnd::Plain) {
      // Plain data goes in as one run: a stream of it costs a scan and a copy.
      const std::size_t run = PlainRun(bytes.substr(next));
      data.append(bytes.data() + next, run);
      next += run;
      if (next == bytes.size()) break;
    }
    Step(static_cast<uint8_t>(bytes[next++]), data, replies);
  }
}

std::size_t TelnetCodec::PlainRun(std::string_view bytes) const {
  if (role_ == TelnetRole::Client && RemoteOptionOn(kBinary)) {
    const void* iac = std::memchr(bytes.data(), kInterpretAsCommand, bytes.size());
    return iac == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(iac) - bytes.data());
  }
  const bool client = role_ == TelnetRole::Client;
  const auto special = [client](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte == kInterpretAsCommand || byte == machine::ascii::kCr || (!client && byte == machine::ascii::kLf);
  };
  return static_cast<std::size_t>(std::find_if(bytes.begin(), bytes.end(), special) - bytes.begin());
}

void TelnetCodec::Step(uint8_t byte, std::string& data, std::string& replies) {
  switch (state_) {
    case State::Data:
      if (byte == kInterpretAsCommand) {
        state_ = State::Command;
      } else {
        Deliver(byte, data);
      }
      break;
    case State::Command:
      if (byte == kInterpretAsCommand) {
        state_ = State::Data;
        Deliver(byte, data);  // IAC IAC: a data byte 0xFF
      } else if (byte >= kWill) {
        verb_ = byte;
        state_ = State::Negotiation;
      } else if (byte == kSubnegotiationBegin) {
        subnegotiation_.clear();
        state_ = State::Subnegotiation;
      } else {
        // A command without an option (NOP, GA, data mark, break, interrupt process,
        // are you there, erase character or line...): nothing the door could use.
        state_ = State::Data;
      }
      break;
    case State::Negotiation:
      state_ = State::Data;
      Negotiate(verb_, byte, replies);
      break;
    case State::Subnegotiation:
      if (byte == kInterpretAsCommand) {
        state_ = State::SubnegotiationIac;
      } else if (role_ == TelnetRole::Client && subnegotiation_.size() < kSubnegotiationLimit) {
        subnegotiation_.push_back(static_cast<char>(byte));
      }
      break;
    case State::SubnegotiationIac:
      if (byte == kSubnegotiationEnd) {
        state_ = State::Data;
        SubnegotiationEnded(replies);
      } else if (byte == kInterpretAsCommand) {
        state_ = State::Subnegotiation;  // a doubled IAC inside the parameters
        if (role_ == TelnetRole::Client && subnegotiation_.size() < kSubnegotiationLimit) {
          subnegotiation_.push_back(static_cast<char>(byte));
        }
      } else {
        // A command without the closing SE: the subnegotiation ended unterminated and
        // this byte is a command of its own.
        ++unexpected_after_iac_in_subnegotiation_;
        state_ = State::Command;
        Step(byte, data, replies);
      }
      break;
  }
}

TelnetAnomalies TelnetCodec::AnomaliesAtClose() const {
  const bool open = state_ == State::Subnegotiation || state_ == State::SubnegotiationIac;
  return {unexpected_after_iac_in_subnegotiation_, open ? 1u : 0u};
}

void TelnetCodec::Encode(uint8_t byte, std::string& wire) {
  wire.push_back(static_cast<char>(byte));
  if (byte == kInterpretAsCommand) wire.push_back(static_cast<char>(byte));
}

void TelnetCodec::Encode(std::string_view bytes, std::string& wire) {
  while (!bytes.empty()) {
    const void* iac = std::memchr(bytes.data(), kInterpretAsCommand, bytes.size());
    if (iac == nullptr) {
      wire.append(bytes);
      return;
    }
    const auto run = static_cast<std::size_t>(static_cast<const char*>(iac) - bytes.data()) + 1;
    wire.append(bytes.data(), run);
    wire.push_back(static_cast<char>(kInterpretAsCommand));
    bytes.remove_prefix(run);
  }
}

void TelnetCodec::EncodeData(std::string_view data, std::string& wire) const {
  if (LocalOptionOn(kBinary)) {
    Encode(data, wire);
    return;
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    Encode(static_cast<uint8_t>(data[i]), wire);
    const bool bare_cr = data[i] == machine::ascii::kCr && (i + 1 == data.size() || data[i + 1] != machine::ascii::kLf);
    if (bare_cr) wire.push_back(static_cast<char>(machine::ascii::kNul));
  }
}

std::string TelnetCodec::WindowSizeChanged(TelnetWindowSize size) {
  std::string told;
  if (size == window_size_) return told;
  window_size_ = size;
  if (LocalOptionOn(kWindowSize)) AppendWindowSize(told);
  return told;
}

void TelnetCodec::AppendWindowSize(std::string& replies) const {
  replies.push_back(static_cast<char>(kInterpretAsCommand));
  replies.push_back(static_cast<char>(kSubnegotiationBegin));
  replies.push_back(static_cast<char>(kWindowSize));
  for (const uint16_t value : {window_size_.columns, window_size_.rows}) {
    AppendParameter(static_cast<uint8_t>(value >> 8), replies);
    AppendParameter(static_cast<uint8_t>(value & 0xFF), replies);
  }
  AppendSubnegotiationEnd(replies);
}

// A data byte of the peer. A terminal on a modem sends Enter as one CR; a telnet client
// sends CR LF, CR NUL or a bare LF, so for the door each of those becomes that one CR.
// Commands between the CR and its companion do not separate them. The client passes a
// board's bytes as they are, but for the NUL after a CR outside binary, which only says
// the CR stands alone.
void TelnetCodec::Deliver(uint8_t byte, std::string& data) {
  if (role_ == TelnetRole::Client) {
    if (line_end_ == LineEnd::AfterCr) {
      line_end_ = LineEnd::Plain;
      if (byte == machine::ascii::kNul) return;
    }
    if (byte == machine::ascii::kCr && !RemoteOptionOn(kBinary)) line_end_ = LineEnd::AfterCr;
    data.push_back(static_cast<char>(byte));
    return;
  }
  if (line_end_ == LineEnd::AfterCr) {
    line_end_ = LineEnd::Plain;
    if (byte == machine::ascii::kLf || byte == machine::ascii::kNul) return;
  }
  if (byte == machine::ascii::kCr) {
    line_end_ = LineEnd::AfterCr;
  } else if (byte == machine::ascii::kLf) {
    byte = static_cast<uint8_t>(machine::ascii::kCr);
  }
  data.push_back(static_cast<char>(byte));
}

// Answers one request so that every option ends in a state both ends agree on, and never
// answers a request that only confirms the state in force (which is what keeps two ends
// from acknowledging each other for ever).
void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  if (role_ == TelnetRole::Passive) return;
  const bool about_our_side = verb == kDo || verb == kDont;
  const bool switch_on = verb == kDo || verb == kWill;
  OptionState& side = about_our_side ? local_[option] : remote_[option];
  const bool agreeable = about_our_side ? WeWill(role_, option) : WeAccept(role_, option);
  const uint8_t yes = about_our_side ? kWill : kDo;
  const uint8_t no = about_our_side ? kWont : kDont;

  if (switch_on) {
    switch (side) {
      case OptionState::Yes:
        break;
      case OptionState::WantYes:
        side = OptionState::Yes;  // the answer to our own offer
        if (about_our_side) LocalOptionStarted(option, replies);
        break;
      case OptionState::No:
        if (agreeable) {
          side = OptionState::Yes;
          AppendCommand(yes, option, replies);
          if (about_our_side) LocalOptionStarted(option, replies);
        } else {
          AppendCommand(no, option, replies);
        }
        break;
    }
    return;
  }
  switch (side) {
    case OptionState::Yes:
      side = OptionState::No;
      AppendCommand(no, option, replies);
      break;
    case OptionState::WantYes:
      side = OptionState::No;  // our offer refused
      break;
    case OptionState::No:
      break;
  }
}

// The window size is told as soon as the peer lets us tell it.
void TelnetCodec::LocalOptionStarted(uint8_t option, std::string& replies) {
  if (option == kWindowSize) AppendWindowSize(replies);
}

// The one subnegotiation the client answers: the board's request for our terminal type
// (SB TTYPE SEND), answered with SB TTYPE IS and the type while that option is in force.
// Every other one is dropped, as the door's roles drop them all.
void TelnetCodec::SubnegotiationEnded(std::string& replies) {
  if (role_ != TelnetRole::Client || subnegotiation_.size() != 2) return;
  const auto option = static_cast<uint8_t>(subnegotiation_[0]);
  const auto verb = static_cast<uint8_t>(subnegotiation_[1]);
  if (option != kTerminalType || verb != kTerminalTypeSend || !LocalOptionOn(kTerminalType)) return;
  replies.push_back(static_cast<char>(kInterpretAsCommand));
  replies.push_back(static_cast<char>(kSubnegotiationBegin));
  replies.push_back(static_cast<char>(kTerminalType));
  replies.push_back(static_cast<char>(kTerminalTypeIs));
  for (const char c : terminal_type_) AppendParameter(static_cast<uint8_t>(c), replies);
  AppendSubnegotiationEnd(replies);
}

}  // namespace quorvel::host::lines
