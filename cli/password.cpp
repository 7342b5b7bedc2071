/*
 * Obtains a password for the command line from a hidden terminal prompt, a file or standard input,
 * an environment variable, or a caller-given line reader. ObtainPassword picks the source in that
 * order of checks. ReadPasswordFile opens the stream and hands it to ReadFirstLine, and AskTwice
 * asks twice when confirmation is requested. Whatever the source, an empty password is refused,
 * and on any failure the password is cleared and `message` says why.
 */
#include "cli/password.h"

#include "cli/console.h"
#include "core/heap.h"
#include "core/hold.h"
#include "core/result.h"
#include "fs/fs.h"
#include "fs/path.h"

namespace qef {

namespace {

const size_t kMaxLine = 4096;

// "-" means standard input, which is left open afterwards; any other path is opened here and
// closed before returning.
int32_t ReadPasswordFile(const char* path, Text& password, Text& message) {
  bool standard_input = path[0] == '-' && path[1] == 0;
  // A folder opens like a file on some systems and then reads as nothing.
  if (!standard_input && FolderExists(AddTrailingSeparator(Text(path)))) {
    message.Format("the password file %s is a folder", path);
    return kCannotOpen;
  }
  std::FILE* f = standard_input ? stdin : OpenFileStream(Text(path), false);
  if (f == nullptr) {
    message.Format("cannot open the password file %s: %s", path, SystemErrorText(LastNativeError()).Str());
    return kCannotOpen;
  }
  HoldPoint("password-read");
  int32_t r = ReadFirstLine(f, password, message);
  // A signal that ends the run while the line is awaited cuts the read short: what was
  // read then is no password, and the run says it was cancelled.
  if (WasInterrupted()) {
    password = "";
    message.Format("cancelled while the password was read from %s", standard_input ? "standard input" : path);
    r = kCancelled;
  } else if (r == kOk && std::ferror(f)) {
    message.Format("cannot read the password from %s: %s", standard_input ? "standard input" : path,
                   SystemErrorText(LastNativeError()).Str());
    r = kShortRead;
  }
  if (!standard_input) std::fclose(f);
  return r;
}

// The message a failing reader sets is kept. When the answers differ, `password` still holds the
// first one; ObtainPassword then clears it.
int32_t AskTwice(HiddenLineReader reader, Text& password, Text& message) {
  int32_t r = reader("Password: ", password, message);
  if (r != kOk) return r;
  Text again;
  r = reader("Password again: ", again, message);
  if (r == kOk && Text::Compare(password.Str(), again.Str()) != 0) {
    message = "the two passwords differ";
    r = kBadArgument;
  }
  return r;
}

}  // namespace

// Reads up to the first '\n' or the end of the stream, keeping at most kMaxLine - 1 = 4095 bytes.
// A zero byte is refused because Assign is given a zero-terminated string and would stop there.
int32_t ReadFirstLine(std::FILE* stream, Text& line, Text& message) {
  char buffer[kMaxLine];
  size_t n = 0;
  int32_t r = kOk;
  for (;;) {
    int c = std::fgetc(stream);
    if (c == EOF || c == '\n') break;
    // With n = 4095, the next byte fails, which leaves room for the terminator at buffer[4095].
    if (n + 1 >= kMaxLine || c == 0) {
      message = c == 0 ? "the password line holds a zero byte" : "the password is too long (4096 bytes or more)";
      r = kBadArgument;
      break;
    }
    buffer[n++] = static_cast<char>(c);
  }
  if (r == kOk) {
    // One trailing '\r' is dropped for "\r\n" files. Then a leading UTF-8 byte order mark (EF BB
    // BF) is skipped.
    if (n > 0 && buffer[n - 1] == '\r') --n;
    buffer[n] = 0;
    size_t skip = n >= 3 && static_cast<unsigned char>(buffer[0]) == 0xEF &&
                          static_cast<unsigned char>(buffer[1]) == 0xBB && static_cast<unsigned char>(buffer[2]) == 0xBF
                      ? 3
                      : 0;
    if (!line.Assign(buffer + skip)) r = kOutOfMemory;
  }
  // The copy on the stack is wiped on every path, errors included.
  SecureWipe(buffer, sizeof buffer);
  return r;
}

int32_t ObtainPassword(const PasswordRequest& request, Text& password, Text& message) {
  password = "";
  int32_t r = kOk;
  // The hidden prompt is used only when "-" is given, no reader is supplied and standard input is
  // a terminal; otherwise "-" is read as a piped file.
  bool from_terminal = request.password_file != nullptr && Text::Compare(request.password_file, "-") == 0 &&
                       request.reader == nullptr && StandardInputIsTerminal();
  if (from_terminal) {
    // "-" read from a terminal is typed: it is asked for as the prompt asks, without echo.
    r = request.confirm ? AskTwice(ReadHiddenLine, password, message) : ReadHiddenLine("Password: ", password, message);
  } else if (request.password_file != nullptr) {
    r = ReadPasswordFile(request.password_file, password, message);
  } else if (request.variable == nullptr || !ReadEnvironment(request.variable, password)) {
    HiddenLineReader reader = request.reader != nullptr ? request.reader : ReadHiddenLine;
    if (request.confirm)
      r = AskTwice(reader, password, message);
    else
      r = reader("Password: ", password, message);
    if (r == kCannotOpen) message.Append("; give --password-file or set QEF_PASSWORD");
  }
  // This catches an empty line in a file or an empty variable just as it catches an empty answer
  // at the prompt.
  if (r == kOk && password.IsEmpty()) {
    message = "the password is empty";
    r = kBadArgument;
  }
  if (r != kOk) password = "";
  return r;
}

}  // namespace qef
