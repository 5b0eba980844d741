/*
 * Settles a call in two steps: PlanCall reads the drop file, narrows the nodes and picks the
 * binding of the line, then DoorFields builds the door's arguments for one node. Each gives a
 * string in place of its result when it fails. Without given fields, DoorFields dereferences the
 * plan's drop file, so the plan must hold one.
 */
#include "app/node/call_plan.h"

#include <algorithm>
#include <cstdlib>

#include "app/node/door_fields.h"
#include "host/lines/host_endpoint.h"
#include "host/lines/line_settings.h"

namespace quorvel::app::node {
namespace {

constexpr const char* kStdioBinding = "stdio";

}  // namespace

std::variant<CallPlan, std::string> PlanCall(const NodeOptions& options) {
  CallPlan plan;
  plan.nodes_to_try = options.nodes_to_try;
  if (!options.dropfile.empty()) {
    auto read = ReadDropFile(options.dropfile);
    if (auto* reason = std::get_if<std::string>(&read)) return std::move(*reason);
    plan.drop = std::get<DropFile>(std::move(read));
    if (plan.drop->node) {
      const auto& given = options.nodes_to_try;
      // An empty list accepts whatever node the file names; with nodes 1 and 2 given, a file
      // naming 3 ends here.
      if (!given.empty() && std::find(given.begin(), given.end(), *plan.drop->node) == given.end()) {
        return "the drop file names node " + *plan.drop->node + ", which is not " + options.node_text;
      }
      plan.nodes_to_try = {*plan.drop->node};
    }
  }
  plan.port = options.fields.empty() ? std::optional<int>(options.port) : DoorPortNumber(options.fields);
  const std::string setting = plan.port ? host::lines::LineSettingName(*plan.port) : std::string();
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is kept.
  const std::string drop_name = options.dropfile.substr(options.dropfile.rfind('/') + 1);
  if (plan.drop && plan.drop->line.kind == DropFileLine::Kind::Socket) {
    plan.binding = {host::lines::InheritedEndpointValue(plan.drop->line.handle, true), drop_name, plan.drop->line.said};
  } else if (plan.drop && plan.drop->line.kind == DropFileLine::Kind::Local) {
    plan.binding = {std::string(kStdioBinding), drop_name};
  } else if (options.line) {
    plan.binding = {*options.line, "--line"};
  } else if (const char* value = plan.port ? std::getenv(setting.c_str()) : nullptr) {
    // A variable set to an empty string still counts as a value; only an absent one leaves the
    // binding unset.
    plan.binding = {std::string(value), setting};
  } else {
    plan.binding = {std::nullopt, setting};
  }
  return plan;
}

std::variant<std::vector<std::string>, std::string> DoorFields(const NodeOptions& options, const CallPlan& plan,
                                                              const std::string& node) {
  if (!options.fields.empty()) return options.fields;
  const DropFile& drop = *plan.drop;
  // The same rate text serves the template and the door's first field, so the two cannot differ.
  const std::string rate = std::to_string(drop.rate == 0 ? options.local_rate : drop.rate);
  const CallFacts facts{node, drop.handle, drop.name, drop.first, drop.last, drop.record, rate, drop.bbs};
  auto expanded = ExpandFields(options.fields_template, facts);
  if (auto* reason = std::get_if<std::string>(&expanded)) return std::move(*reason);
  std::vector<std::string> fields{rate, std::to_string(options.port)};
  for (std::string& field : std::get<std::vector<std::string>>(expanded)) fields.push_back(std::move(field));
  return fields;
}

}  // namespace quorvel::app::node
