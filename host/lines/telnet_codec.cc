#include "host/lines/telnet_codec.h"

#include "machine/ascii.h"

namespace quorvel::host::lines {
namespace {

using namespace telnet;

// What we agree to do ourselves, and what we let the caller do.
constexpr bool WeWill(uint8_t option) {
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}
constexpr bool WeAccept(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

void AppendCommand(uint8_t verb, uint8_t option, std::string& out) {
  out.push_back(static_cast<char>(kInterpretAsCommand));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetCodec::Greeting() {
  std::string offers;
  if (role_ == TelnetRole::Passive) return offers;
  for (const uint8_t option : {kEcho, kSuppressGoAhead, kBinary}) {
    local_[option] = OptionState::WantYes;
    AppendCommand(kWill, option, offers);
  }
  remote_[kBinary] = OptionState::WantYes;
  AppendCommand(kDo, kBinary, offers);
  return offers;
}

void TelnetCodec::Receive(std::string_view bytes, std::string& data, std::string& replies) {
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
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
        if (byte == kInterpretAsCommand) state_ = State::SubnegotiationIac;
        break;
      case State::SubnegotiationIac:
        if (byte == kSubnegotiationEnd) {
          state_ = State::Data;
        } else if (byte == kInterpretAsCommand) {
          state_ = State::Subnegotiation;  // a doubled IAC inside the parameters
        } else {
          // A command without the closing SE: the subnegotiation ended unterminated and
          // this byte is a command of its own.
          ++unexpected_after_iac_in_subnegotiation_;
          state_ = State::Command;
          Receive(std::string_view(&c, 1), data, replies);
        }
        break;
    }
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

// A data byte of the caller. A terminal on a modem sends Enter as one CR; a telnet
// client sends CR LF, CR NUL or a bare LF, so each of those becomes that one CR. Commands
// between the CR and its companion do not separate them.
void TelnetCodec::Deliver(uint8_t byte, std::string& data) {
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
  const bool agreeable = about_our_side ? WeWill(option) : WeAccept(option);
  const uint8_t yes = about_our_side ? kWill : kDo;
  const uint8_t no = about_our_side ? kWont : kDont;

  if (switch_on) {
    switch (side) {
      case OptionState::Yes:
        break;
      case OptionState::WantYes:
        side = OptionState::Yes;  // the answer to our own offer
        break;
      case OptionState::No:
        if (agreeable) {
          side = OptionState::Yes;
          AppendCommand(yes, option, replies);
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

}  // namespace quorvel::host::lines
