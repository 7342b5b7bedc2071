#pragma once
// What the POSIX file layer offers beyond fs.h, to its own tests: the ways it takes
// only on some file systems, callable on any.

namespace qef {

// Moves `from` inside the folder open as `from_folder` to `to` inside `to_folder`,
// never replacing what `to` names (a file, a folder, a link, even one that leads
// nowhere), where renameat2's no-replace flag is refused: the name is looked at
// first, so another process could take it in between. True when it was moved.
bool MoveLookingFirst(int from_folder, const char* from, int to_folder, const char* to);

}  // namespace qef
