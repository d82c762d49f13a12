#pragma once
// File access of the screenplay model: whole-file reads and atomic replacement.
#include <optional>
#include <string>
#include <string_view>

namespace spfile {

// The bytes of a regular file; nothing when it cannot be opened or read.
std::optional<std::string> readFile(const std::string& path);
// Writes the bytes to a temporary file beside the target and renames it over the target, so a
// failure leaves the target as it was. A symbolic link is followed (the link stays a link); an
// existing file keeps its permissions.
bool writeFileAtomically(const std::string& path, std::string_view bytes);
// The path of a "file:" URL ("file:///a/b", "file://localhost/a/b"), percent-decoded; nothing
// for any other URL.
std::optional<std::string> pathFromFileURL(std::string_view url);
// The last path component ("pilot.fountain" of "/a/b/pilot.fountain").
std::string lastPathComponent(std::string_view path);

}  // namespace spfile
