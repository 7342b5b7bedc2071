// The signal mask a worker thread starts with: a signal sent to the process must never
// be handled on a worker, so every one a user or the system sends from outside is
// blocked there from the thread's first instruction, and the signals of a fault are not.
#include <signal.h>

#include <gtest/gtest.h>

#include "core/thread.h"

namespace qef {
namespace {

struct Mask {
  sigset_t set;
  int status = -1;
};

// The mask is asked for inside the worker, so that it is the one the thread was
// started with, whatever the starting thread's mask is now.
Mask MaskOfAWorker() {
  Mask m;
  sigemptyset(&m.set);
  Thread worker;
  EXPECT_TRUE(worker.Start(
      [](void* p) {
        auto* m = static_cast<Mask*>(p);
        m->status = pthread_sigmask(SIG_BLOCK, nullptr, &m->set);
      },
      &m));
  worker.Join();
  return m;
}

TEST(ThreadPosix, AWorkerStartsWithTheSignalsFromOutsideBlocked) {
  // The starting thread blocks nothing, so nothing is inherited by chance.
  sigset_t none, old;
  sigemptyset(&none);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &none, &old), 0);
  Mask worker = MaskOfAWorker();
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, &old, &after);
  ASSERT_EQ(worker.status, 0);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD})
    EXPECT_EQ(sigismember(&worker.set, s), 1) << "signal " << s << " is open on a worker";
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
    EXPECT_EQ(sigismember(&worker.set, s), 0) << "fault signal " << s << " is blocked on a worker";
  // Starting a worker leaves the starting thread's own mask as it was.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) EXPECT_EQ(sigismember(&after, s), 0) << "signal " << s;
}

}  // namespace
}  // namespace qef
