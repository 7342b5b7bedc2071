// Starting programs on POSIX: the only file of the tool tests besides
// tool_runner_win32.cpp that calls the process functions.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/cli/tool_runner.h"
#include "tests/support/temp_dir.h"

// Passed to posix_spawn so that the child inherits the variables SetVariable sets in this process.
extern char** environ;

namespace qef::test {

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
  TempDir io;
  WriteFileBytes(io.Sub("in"), input);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, io.Sub("in").Str(), O_RDONLY, 0);
  // Output and error go to fresh files, truncated, mode 0600. No reader has to drain them while
  // waitpid blocks.
  posix_spawn_file_actions_addopen(&files, 1, io.Sub("out").Str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, io.Sub("err").Str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A new session has no controlling terminal, so a prompt that opens the terminal finds none.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // no controlling terminal
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  RunResult result;
  pid_t pid = 0;
  // posix_spawn returns its error number rather than setting errno, hence strerror(spawned) below.
  int spawned = posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
  int status = 0;
  if (spawned == 0) {
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  result.out = ReadFileBytes(io.Sub("out"));
  result.err = ReadFileBytes(io.Sub("err"));
  if (spawned != 0) {
    // This replaces anything read from the err file, so err holds only the reason.
    result.err = program + " never ran: " + std::strerror(spawned);
    ADD_FAILURE() << result.err;
  } else if (WIFSIGNALED(status)) {
    result.err += "(ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  }
  return result;
}

// On POSIX the path CMake gives is used unchanged.
std::string BuiltPath(const char* path) { return path; }

void SetVariable(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

}  // namespace qef::test
