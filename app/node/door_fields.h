// The door's fields after RATE PORT, made from a template such as "{node} {handle}" and
// what the drop file says of the call. The door splits its command line on blanks, so the
// template is split into fields on its blanks first and every value is made one word.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::app::node {

// The values a template may name, each as {NAME}.
struct CallFacts {
  std::string node;    // the node the run takes
  std::string handle;  // the caller's handle (alias)
  std::string name;    // the caller's full name
  std::string first;   // its first word
  std::string last;    // the rest
  std::string record;  // the caller's record number on the board
  std::string rate;    // the rate the door is given
  std::string bbs;     // the board's name
};

// Why `fields_template` cannot make the door's fields (an unknown or unclosed placeholder,
// fewer than two fields), or nothing when it can. An unknown placeholder stands in the
// reason quoted, its control bytes as \xHH.
std::optional<std::string> FieldsTemplateProblem(std::string_view fields_template);

// The fields of `fields_template` with each {NAME} replaced by its value from `facts`: a
// blank (space or tab) in a value becomes '_', an empty value '-'. Gives the one-line
// reason when a value that is used holds a control byte (it is not quoted: it may be the
// caller's own text), or the template is one FieldsTemplateProblem refuses.
std::variant<std::vector<std::string>, std::string> ExpandFields(std::string_view fields_template,
                                                                 const CallFacts& facts);

}  // namespace quorvel::app::node
