#pragma once
// POSIX only: starts the built qef with standard streams the test chooses, optionally
// held at a hold point, for the tests that stop or signal a run midway.
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/hold.h"
#include "tests/cli/tool_runner.h"

namespace qef {
namespace test {

// Starts qef with the given standard streams; 0 when it could not be started. With
// `hold`, the run stops itself at that hold point and waits for SIGCONT.
inline pid_t StartTool(const std::vector<std::string>& args, posix_spawn_file_actions_t* files,
                       const char* hold = nullptr) {
  std::string tool = BuiltPath(QEF_TOOL_PATH);
  std::vector<std::string> all = {tool};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::string hold_setting = std::string(kHoldVariable) + "=" + (hold != nullptr ? hold : "");
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, kHoldVariable, std::strlen(kHoldVariable)) != 0) env.push_back(*e);
  if (hold != nullptr) env.push_back(&hold_setting[0]);
  env.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, tool.c_str(), files, nullptr, argv.data(), env.data()) == 0 ? pid : 0;
}

}  // namespace test
}  // namespace qef
