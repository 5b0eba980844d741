// The door's fields from a --fields template and the drop file's values: one word per
// field whatever the caller's name holds, and templates or values that cannot make them.
#include "app/node/door_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::app::node {
namespace {

const CallFacts kFacts{"3", "Johnny B", "John Q Public", "John", "Q Public", "42", "38400", "The Board"};

TEST(ExpandFields, MakesOneWordOfEachValue) {
  const struct {
    const char* fields_template;
    CallFacts facts;
    std::vector<std::string> fields;
  } cases[] = {
      {"{node} {handle}", kFacts, {"3", "Johnny_B"}},
      {"  {first}\t{last}  {record} ", kFacts, {"John", "Q_Public", "42"}},
      {"N{node} {name} {rate}@{bbs}", kFacts, {"N3", "John_Q_Public", "38400@The_Board"}},
      // an empty value
      {"{node} {handle} {record}", CallFacts{"1", "", "", "", "", "", "0", ""}, {"1", "-", "-"}},
      // a tab in a value is a blank too; bytes past ASCII (a CP437 or UTF-8 name) stay
      {"{node} {name}", CallFacts{"1", "", "Ren\xc3\xa9\tX", "", "", "", "", ""}, {"1", "Ren\xc3\xa9_X"}},
  };
  for (const auto& c : cases) {
    const auto fields = ExpandFields(c.fields_template, c.facts);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(fields)) << c.fields_template;
    EXPECT_EQ(std::get<std::vector<std::string>>(fields), c.fields) << c.fields_template;
  }
}

TEST(ExpandFields, RefusesControlBytesOnlyInTheValuesUsed) {
  CallFacts facts = kFacts;
  facts.name = "John\x1b[2J";
  const auto refused = ExpandFields("{node} {name}", facts);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "the caller's {name} holds a control byte");
  EXPECT_TRUE(std::holds_alternative<std::vector<std::string>>(ExpandFields("{node} {handle}", facts)));
}

TEST(FieldsTemplateProblem, SaysWhatIsWrong) {
  const struct {
    const char* fields_template;
    std::optional<std::string> problem;
  } cases[] = {
      {"{node} {handle}", std::nullopt},
      {"A B", std::nullopt},
      {"{node}", "the --fields template must give the door two fields at least"},
      {"  ", "the --fields template must give the door two fields at least"},
      {"{node} {password}",
       "the --fields template names \"{password}\"; it may name {node} {handle} {name} {first} {last} {record} {rate} "
       "{bbs}"},
      // the name's control bytes are not the reader's terminal's
      {"{node} {pass\x1b[2Jword}",
       "the --fields template names \"{pass\\x1B[2Jword}\"; it may name {node} {handle} {name} {first} {last} {record} "
       "{rate} {bbs}"},
      {"{node} {handle", "the --fields template has a '{' without its '}'"},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldsTemplateProblem(c.fields_template), c.problem) << c.fields_template;
}

}  // namespace
}  // namespace quorvel::app::node
