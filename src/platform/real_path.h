#pragma once
// Where a path really leads, for checks that must not be fooled by
// symbolic links.

#include <string>

// [path] (absolute, cleaned, in the system's form) with every symbolic link
// resolved as far as the path exists; the components past the longest
// existing prefix are appended as they are, so a file not yet created is
// placed in its real directory. A dangling link is followed to where a file
// created through it would go. A trailing "/" is kept. When links loop,
// [path] itself is returned.
std::string plat_real_path(const std::string& path);
