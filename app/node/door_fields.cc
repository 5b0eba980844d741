#include "app/node/door_fields.h"

#include <array>
#include <utility>

#include "app/node/blank_words.h"
#include "host/lines/quoted_text.h"

namespace quorvel::app::node {
namespace {

constexpr char kBlankInValue = '_';
constexpr std::string_view kEmptyValue = "-";
constexpr size_t kMinimumFields = 2;  // the door's FIELD3 and FIELD4

// Names match exactly, case included. A new placeholder also needs adding to the list in
// ExpandField's error text.
constexpr std::array<std::pair<std::string_view, std::string CallFacts::*>, 8> kPlaceholders = {{
    {"node", &CallFacts::node},
    {"handle", &CallFacts::handle},
    {"name", &CallFacts::name},
    {"first", &CallFacts::first},
    {"last", &CallFacts::last},
    {"record", &CallFacts::record},
    {"rate", &CallFacts::rate},
    {"bbs", &CallFacts::bbs},
}};

// Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
// letters would count as control bytes.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// The member a placeholder's name stands for, or nothing.
std::string CallFacts::* PlaceholderOf(std::string_view name) {
  for (const auto& [known, member] : kPlaceholders) {
    if (known == name) return member;
  }
  return nullptr;
}

// One field with its placeholders replaced (from `facts`, or by nothing when `facts` is
// null, to check the field); the reason it cannot be made otherwise.
std::variant<std::string, std::string> ExpandField(std::string_view field, const CallFacts* facts) {
  std::string out;
  size_t at = 0;
  while (at < field.size()) {
    const size_t open = field.find('{', at);
    out.append(field.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
    if (open == std::string_view::npos) break;
    const size_t close = field.find('}', open);
    if (close == std::string_view::npos) {
      return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                    "the --fields template has a '{' without its '}'");
    }
    const std::string_view name = field.substr(open + 1, close - open - 1);
    const auto member = PlaceholderOf(name);
    if (member == nullptr) {
      return std::variant<std::string, std::string>(
          std::in_place_index<1>, "the --fields template names " + host::lines::Quoted(field.substr(open, close - open + 1)) +
                                      "; it may name {node} {handle} {name} {first} {last} {record} {rate} {bbs}");
    }
    if (facts != nullptr) {
      const std::string& value = facts->*member;
      for (const char c : value) {
        if (c != '\t' && IsControl(c)) {
          return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                        "the caller's {" + std::string(name) + "} holds a control byte");
        }
      }
      if (value.empty()) out.append(kEmptyValue);
      for (const char c : value) out.push_back(kBlanks.find(c) == std::string_view::npos ? c : kBlankInValue);
    }
    at = close + 1;
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(out));
}

std::variant<std::vector<std::string>, std::string> Expand(std::string_view fields_template, const CallFacts* facts) {
  const std::vector<std::string_view> words = BlankSeparatedWords(fields_template);
  // Each word makes exactly one field, so counting the words before expansion is enough.
  if (words.size() < kMinimumFields) return std::string("the --fields template must give the door two fields at least");
  std::vector<std::string> fields;
  for (const std::string_view word : words) {
    auto expanded = ExpandField(word, facts);
    if (expanded.index() == 1) return std::get<1>(std::move(expanded));
    fields.push_back(std::get<0>(std::move(expanded)));
  }
  return fields;
}

}  // namespace

std::optional<std::string> FieldsTemplateProblem(std::string_view fields_template) {
  auto checked = Expand(fields_template, nullptr);
  if (auto* reason = std::get_if<std::string>(&checked)) return std::move(*reason);
  return std::nullopt;
}

std::variant<std::vector<std::string>, std::string> ExpandFields(std::string_view fields_template,
                                                                 const CallFacts& facts) {
  return Expand(fields_template, &facts);
}

}  // namespace quorvel::app::node
