# Sourced: defines qef_can_run_32bit, the one answer to whether this machine runs
# 32-bit programs. It starts Wine's 32-bit loader, an i386 program: on a kernel
# without 32-bit emulation that fails with "Exec format error", and no Wine can run
# 32-bit Windows code there. The loader must be installed first (scripts/setup.sh):
# a missing loader says nothing about the kernel, and the answer says which it was.
# QEF_NO_32BIT set to anything forces the answer to no. On no, qef_32bit_why says why.
qef_can_run_32bit() {
  local loader=/usr/lib/wine/wine out
  qef_32bit_why=""
  if [ -n "${QEF_NO_32BIT:-}" ]; then
    qef_32bit_why="QEF_NO_32BIT is set"
    return 1
  fi
  if [ ! -e "$loader" ]; then
    qef_32bit_why="the 32-bit Wine is not installed (no $loader; scripts/setup.sh installs it)"
    return 1
  fi
  if out=$("$loader" --version 2>&1); then
    return 0
  fi
  out=$(printf '%s\n' "$out" | head -n 1)
  case "$out" in
    *"Exec format error"*)
      qef_32bit_why="this machine cannot run 32-bit programs: the kernel refuses the 32-bit Wine loader, an i386 program, with \"Exec format error\" (its 32-bit emulation is switched off)"
      ;;
    *)
      qef_32bit_why="the 32-bit Wine is installed but does not start: its loader fails with \"$out\""
      ;;
  esac
  return 1
}
