// POSIX only: runs of the real qef binary that stop early or meet what they cannot
// read: a FIFO named like an archive, a file the user may not read, a signal while the
// password is awaited. Each run ends, says what happened and names the file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/password.h"
#include "container/writer.h"
#include "fs/fs.h"
#include "fs/temp_file.h"
#include "tests/cli/start_tool_posix.h"
#include "tests/cli/tool_runner.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace qef {
namespace {

const char kPassword[] = "correct horse battery staple";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ToolStops : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetVariable(kPasswordVariable, nullptr);
    test::WriteFileBytes(dir_.Sub("pw.txt"), std::string(kPassword) + "\n");
    ASSERT_EQ(CreateFolder(dir_.Sub("doc/")), 0);
    test::WriteFileBytes(dir_.Sub("doc/a.txt"), "a");
    ASSERT_EQ(Run({"pack", At("doc"), "-o", At("doc.qef"), "--password-file", At("pw.txt")}).status, 0);
  }

  std::string At(const char* relative) const { return dir_.Sub(relative).Str(); }
  test::RunResult Run(const std::vector<std::string>& args) {
    return test::RunProgram(test::BuiltPath(QEF_TOOL_PATH), args);
  }

  test::TempDir dir_;
};

// What cannot be read as an archive is refused before anything waits on it, and the
// message names the file with the system's reason. The rows that need a file the user
// cannot read are left out for root, who reads everything.
TEST_F(ToolStops, WhatCannotBeReadIsNamedWithTheReason) {
  ASSERT_EQ(mkfifo(At("fifo.qef").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo.qef", At("to-fifo.qef").c_str()), 0);
  std::string noise;
  for (int i = 0; i < 300; ++i) noise += static_cast<char>((i * 151 + 7) % 251);
  test::WriteFileBytes(dir_.Sub("noise.qef"), noise);
  test::WriteFileBytes(dir_.Sub("locked.qef"), test::ReadFileBytes(dir_.Sub("doc.qef")));
  ASSERT_EQ(chmod(At("locked.qef").c_str(), 0), 0);
  ASSERT_EQ(CreateFolder(dir_.Sub("shut/")), 0);
  test::WriteFileBytes(dir_.Sub("shut/in.qef"), test::ReadFileBytes(dir_.Sub("doc.qef")));
  ASSERT_EQ(chmod(At("shut").c_str(), 0600), 0);
  bool root = geteuid() == 0;

  struct Row {
    const char* command;
    const char* file;
    std::string said;
    bool needs_a_user = false;
  };
  const std::string not_regular = ": not a regular file (a device, pipe or socket) (code 204)";
  const Row rows[] = {
      {"list", "fifo.qef", "cannot open " + At("fifo.qef") + not_regular},
      {"info", "fifo.qef", "cannot open " + At("fifo.qef") + not_regular},
      {"extract", "to-fifo.qef", "cannot open " + At("to-fifo.qef") + not_regular},
      {"info", "noise.qef", At("noise.qef") + " is not a qef archive, or its header is damaged"},
      {"list", "locked.qef", "cannot open " + At("locked.qef") + ": Permission denied (code 204)", true},
      {"info", "locked.qef", "cannot open " + At("locked.qef") + ": Permission denied (code 204)", true},
      {"test", "shut/in.qef", "cannot open " + At("shut/in.qef") + ": Permission denied (code 204)", true},
      {"pack", "fifo.qef", At("fifo.qef") + " skipped: not a regular file"},
      {"pack", "shut/in.qef", At("shut/in.qef") + ": cannot open it: Permission denied (code 204)", true},
  };
  for (const Row& row : rows) {
    if (row.needs_a_user && root) continue;
    SCOPED_TRACE(std::string(row.command) + " " + row.file);
    std::vector<std::string> args = {row.command, At(row.file)};
    if (std::strcmp(row.command, "info") != 0) args.insert(args.end(), {"--password-file", At("pw.txt")});
    if (std::strcmp(row.command, "extract") == 0) args.insert(args.end(), {"-C", At("out")});
    if (std::strcmp(row.command, "pack") == 0) args.insert(args.end(), {"-o", At("o.qef")});
    test::RunResult r = Run(args);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Contains(r.err, row.said)) << r.err;
  }
  EXPECT_FALSE(FolderExists(dir_.Sub("out/")));
  chmod(At("shut").c_str(), 0700);
}

// A run that fails before its first item, or whose pattern chooses nothing, leaves no
// folder it made: not the one named after the archive, not the chain of -C's missing
// folders, also when salvaging. A folder that was there before stays.
TEST_F(ToolStops, ARunThatKeepsNothingLeavesNoFolderItMade) {
  test::WriteFileBytes(dir_.Sub("wrong.txt"), "not the password\n");
  ASSERT_EQ(CreateFolder(dir_.Sub("old/")), 0);
  const test::Snapshot before = test::TakeSnapshot(dir_.Path());
  struct Row {
    std::vector<std::string> args;
    std::string said;
  };
  const Row rows[] = {
      {{"nomatch*", "--password-file", At("pw.txt")}, "nothing in the archive matches 'nomatch*'"},
      {{"nomatch*", "-C", At("brand/new"), "--password-file", At("pw.txt")}, "nothing in the archive matches"},
      {{"nomatch*", "-C", At("old/new"), "--password-file", At("pw.txt")}, "nothing in the archive matches"},
      {{"--salvage", "--password-file", At("wrong.txt")}, "wrong password"},
      {{"--salvage", "-C", At("brand/new/dir"), "--password-file", At("wrong.txt")}, "wrong password"},
      {{"--salvage", "-C", At("old/new/dir"), "--password-file", At("wrong.txt")}, "wrong password"},
      {{"-C", At("brand/new"), "--password-file", At("wrong.txt")}, "wrong password"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"extract", At("doc.qef")};
    args.insert(args.end(), row.args.begin(), row.args.end());
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    test::RunResult r = Run(args);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Contains(r.err, row.said)) << r.err;
    EXPECT_FALSE(Contains(r.out, "Salvaged")) << r.out;
    EXPECT_EQ(test::TakeSnapshot(dir_.Path()), before) << test::Describe(test::TakeSnapshot(dir_.Path()));
  }
}

// A file or a link (also one leading nowhere) named like the archive's title takes a
// number, as a folder does: the run goes on into "tool (1)". So does the one file of an
// archive extracted a second time.
TEST_F(ToolStops, ANameTakenByAFileOrLinkGetsANumber) {
  ASSERT_EQ(CreateFolder(dir_.Sub("in/")), 0);
  test::WriteFileBytes(dir_.Sub("in/a"), "a");
  test::WriteFileBytes(dir_.Sub("in/b"), "b");
  ASSERT_EQ(Run({"pack", At("in/a"), At("in/b"), "-o", At("tool.qef"), "--password-file", At("pw.txt")}).status, 0);
  ASSERT_EQ(Run({"pack", At("in/a"), "-o", At("a.qef"), "--password-file", At("pw.txt")}).status, 0);
  struct Row {
    const char* what;
    const char* archive;
    const char* placed;  // where the items must be
  };
  const Row rows[] = {
      {"file", "tool.qef", "tool (1)/a"},
      {"dangling link", "tool.qef", "tool (1)/b"},
      {"link to a folder", "tool.qef", "tool (1)/a"},
      {"the file extracted before", "a.qef", "a (1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string what = row.what;
    if (what == "file") test::WriteFileBytes(dir_.Sub("tool"), "mine");
    int made = 0;
    if (what == "dangling link") made = symlink("nowhere", At("tool").c_str());
    if (what == "link to a folder") made = symlink("in", At("tool").c_str());
    if (what == "the file extracted before")
      made = Run({"extract", At("a.qef"), "--password-file", At("pw.txt")}).status;
    ASSERT_EQ(made, 0);
    test::RunResult r = Run({"extract", At(row.archive), "--password-file", At("pw.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(FileExists(dir_.Sub(row.placed))) << r.err;
    EXPECT_TRUE(Contains(r.err, "exists, so the items went to")) << r.err;
    if (what == "file") {
      EXPECT_EQ(test::ReadFileBytes(dir_.Sub("tool")), "mine");
    }
    unlink(At("tool").c_str());
    test::RemoveTree(dir_.Sub("tool (1)/"));
  }
}

// An archive whose header holds no progress total (one too large for it) shows on a
// terminal the bytes of its items as they are through, never a percentage of 0 B.
TEST_F(ToolStops, WithoutAProgressTotalTheBarCountsBytes) {
  test::WriteFileBytes(dir_.Sub("doc/big.txt"), std::string(300000, 'b'));
  PropertyList content;
  ASSERT_EQ(CollectSources({dir_.Sub("doc/")}, content, nullptr, nullptr), 0);
  PackOptions options;
  options.progress_total = false;
  ASSERT_EQ(WriteContainer(dir_.Sub("big.qef"), Text(kPassword), content, options), 0);

  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  int other_end = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(other_end, 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&files, other_end, 2);
  pid_t pid = test::StartTool({"extract", At("big.qef"), "-C", At("t"), "--password-file", At("pw.txt")}, &files);
  posix_spawn_file_actions_destroy(&files);
  close(other_end);
  ASSERT_NE(pid, 0);
  std::string drawn;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // the other end closed
    drawn.append(buffer, static_cast<size_t>(n));
  }
  close(terminal);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << drawn;
  EXPECT_TRUE(Contains(drawn, "\r293.0 KiB done, ")) << drawn;
  EXPECT_FALSE(Contains(drawn, "%")) << drawn;
  EXPECT_FALSE(Contains(drawn, "0 B of 0 B")) << drawn;
}

// A signal that ends the run while the password line is awaited from a pipe is told
// as a cancelled run with the signal's status, not as an empty password. The run holds
// before its read; the test then signals it and closes the pipe, whose end the read
// would otherwise take for an empty line.
TEST_F(ToolStops, ASignalWhileThePasswordIsReadCancelsTheRun) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, input[0], 0);
  posix_spawn_file_actions_addclose(&files, input[1]);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, At("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = test::StartTool({"list", At("doc.qef"), "--password-file", "-"}, &files, "password-read");
  posix_spawn_file_actions_destroy(&files);
  close(input[0]);
  ASSERT_NE(pid, 0);

  int status = 0;
  pid_t r;
  while ((r = waitpid(pid, &status, WUNTRACED)) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(r == pid && WIFSTOPPED(status)) << "the run ended before it read the password";
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
  close(input[1]);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  std::string err = test::ReadFileBytes(dir_.Sub("err"));
  EXPECT_TRUE(Contains(err, "cancelled while the password was read from standard input")) << err;
  EXPECT_FALSE(Contains(err, "empty")) << err;
}

// Standard output that does not arrive fails an extraction with 205, and the run is
// undone as any failed one is: nothing it made stays, a file it replaced is back. The
// test closes the pipe's reading end while the run is held inside its first file's
// data, so that items are written by the time the loss is found. A listing or check
// whose reader closed the pipe (`| head`) ends quietly with 141, as tar does.
TEST_F(ToolStops, OutputThatDoesNotArriveUndoesTheRun) {
  ASSERT_EQ(CreateFolder(dir_.Sub("old/")), 0);
  ASSERT_EQ(CreateFolder(dir_.Sub("old/doc/")), 0);
  test::WriteFileBytes(dir_.Sub("old/doc/a.txt"), "the old a");
  const test::Snapshot before = test::TakeSnapshot(dir_.Path());
  test::TempDir logs;
  const std::string broken = "qef: cannot write to standard output: Broken pipe (code 205)\n";
  struct Row {
    std::vector<std::string> args;
    bool closed_pipe;  // else a full disk
    const char* hold;
    int status;
    std::string said;
  };
  const Row rows[] = {
      {{"extract", "-v", "-C", At("t")}, true, "file-data", 1, broken},
      {{"extract", "-v"}, true, "file-data", 1, broken},
      {{"extract", "-v", "-C", At("old")}, true, "file-data", 1, broken},
      {{"extract", "-v", "-C", At("old")}, false, nullptr, 1, "No space left on device (code 205)\n"},
      // Without -v, only the summary is told: it too must arrive for the run to stay.
      {{"extract", "-C", At("old")}, false, nullptr, 1, "No space left on device (code 205)\n"},
      {{"extract", "-C", At("t")}, true, nullptr, 1, broken},
      {{"extract"}, false, nullptr, 1, "No space left on device; nothing was kept (code 205)\n"},
      {{"list"}, true, nullptr, 128 + SIGPIPE, ""},
      {{"list", "--json"}, true, nullptr, 128 + SIGPIPE, ""},
      {{"test"}, true, nullptr, 128 + SIGPIPE, ""},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.args;
    args.insert(args.begin() + 1, At("doc.qef"));
    args.insert(args.end(), {"--password-file", At("pw.txt")});
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line + (row.closed_pipe ? "| closed pipe" : "> /dev/full"));
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    if (row.closed_pipe)
      posix_spawn_file_actions_adddup2(&files, output[1], 1);
    else
      posix_spawn_file_actions_addopen(&files, 1, "/dev/full", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&files, output[0]);
    posix_spawn_file_actions_addclose(&files, output[1]);
    posix_spawn_file_actions_addopen(&files, 2, logs.Sub("err").Str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = test::StartTool(args, &files, row.hold);
    posix_spawn_file_actions_destroy(&files);
    close(output[1]);
    ASSERT_NE(pid, 0);
    int status = 0;
    if (row.hold != nullptr) {
      pid_t r;
      while ((r = waitpid(pid, &status, WUNTRACED)) < 0 && errno == EINTR) {
      }
      ASSERT_TRUE(r == pid && WIFSTOPPED(status)) << "the run ended before it wrote a file's data";
      close(output[0]);
      kill(pid, SIGCONT);
    } else {
      close(output[0]);
    }
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "a signal ended the run: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    std::string err = test::ReadFileBytes(logs.Sub("err"));
    EXPECT_EQ(WEXITSTATUS(status), row.status) << err;
    if (row.said.empty())
      EXPECT_EQ(err, "");
    else
      EXPECT_TRUE(Contains(err, row.said)) << err;
    EXPECT_EQ(test::TakeSnapshot(dir_.Path()), before) << test::Describe(test::TakeSnapshot(dir_.Path()));
  }
}

// An archive whose title cannot name a folder, or whose numbered names grow too long,
// still gets a folder of a name that works; no item stays under a temporary name.
TEST_F(ToolStops, TheFolderNamedAfterTheArchiveAlwaysGetsAName) {
  test::WriteFileBytes(dir_.Sub("b.txt"), "b");
  ASSERT_EQ(Run({"pack", At("doc"), At("b.txt"), "-o", At("two.qef"), "--password-file", At("pw.txt")}).status, 0);
  const std::string t251(251, 'T');
  struct Row {
    std::string archive;
    std::vector<std::string> taken;
    std::string folder;
  };
  std::vector<std::string> nine = {t251};
  for (int i = 1; i <= 9; ++i) nine.push_back(t251 + " (" + std::to_string(i) + ")");
  const Row rows[] = {
      {".qef", {}, "extracted"},
      {".qef", {"extracted"}, "extracted (1)"},
      {"..qef", {}, "extracted"},
      {t251 + ".qef", nine, std::string(250, 'T') + " (10)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.archive.substr(0, 12) + " -> " + row.folder.substr(0, 12));
    test::TempDir at;
    std::string archive = at.Sub(row.archive.c_str()).Str();
    test::WriteFileBytes(Text(archive.c_str()), test::ReadFileBytes(dir_.Sub("two.qef")));
    for (const std::string& name : row.taken) ASSERT_EQ(CreateFolder(at.Sub((name + "/").c_str())), 0);
    test::RunResult r = Run({"extract", archive, "--password-file", At("pw.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, std::string("into ") + at.Sub((row.folder + "/").c_str()).Str())) << r.out;
    EXPECT_EQ(test::ReadFileBytes(at.Sub((row.folder + "/b.txt").c_str())), "b");
    EXPECT_EQ(test::ReadFileBytes(at.Sub((row.folder + "/doc/a.txt").c_str())), "a");
    std::vector<Text> subfolders;
    EXPECT_TRUE(FindTemporaryFiles(at.Path(), &subfolders).empty());
    EXPECT_TRUE(subfolders.empty()) << "a folder of a temporary name stays";
  }
}

}  // namespace
}  // namespace qef
