#pragma once
// The desktop's table of document types by file-name suffix.

#include <string>

// The type ("text/plain") listed for [suffix] (without its "."; letter
// case ignored) in ~/.mime.types or /etc/mime.types, the first that
// lists it; "" when neither does.
std::string plat_mime_type_for_suffix(const std::string& suffix);
