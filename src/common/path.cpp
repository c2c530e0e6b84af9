// The folder and name of a path, for those who watch, replace or resolve a
// file by its folder.
#include "common/path.h"

namespace rpcsight {

path_parts split_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  return {slash == 0 ? "/" : std::string(path.substr(0, slash)),
          std::string(path.substr(slash + 1))};
}

}  // namespace rpcsight
