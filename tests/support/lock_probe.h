// What another process could lock on a file now: how the lock tests see
// the locks this process holds without taking part in them.
#pragma once

#include <string>

namespace vt {

// 'w' when another process may take the write lock on path, 'r' when only
// a read lock, '-' when neither.
char others_may_take(const std::string& path);

}  // namespace vt
