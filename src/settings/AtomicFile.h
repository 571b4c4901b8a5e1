#pragma once

#include <string>
#include <string_view>

namespace qpt {

// Replaces the file at `path` with `content` so that readers see either the old file or the
// whole new one, never a part: the content goes to a fresh file in the same directory, is flushed
// to the disk and then renamed over the target. A symbolic link at `path` keeps pointing at the
// file it names, and an existing file keeps its permission bits. Gives false, leaving the old
// file as it was, when any step fails or the target is not a regular file.
bool replaceFileAtomically(const std::string& path, std::string_view content);

}  // namespace qpt
