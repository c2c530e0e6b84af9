// A path cut where its last slash is, into the folder it names a file in
// and the file's name there, as the system reads the path.
#pragma once

#include <string>
#include <string_view>

namespace rpcsight {

struct path_parts {
  std::string folder;  // "." for a bare name, "/" for a file of the root
  std::string name;    // empty for a path that ends in a slash
};

// "a/b/c" is "a/b" and "c", "c" is "." and "c", "/c" is "/" and "c".
path_parts split_path(std::string_view path);

}  // namespace rpcsight
