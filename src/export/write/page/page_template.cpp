// The page's template read into its named fragments (page_template.h).
#include "export/write/page/page_template.h"

namespace rpcsight {

// Cuts a template text at its marker lines into a map of named fragments, once, in the
// constructor; after that the map is only read. Writing a fragment is a single left-to-right scan
// in write, which hands out plain pieces, given values and unfilled keys in their order. Both fill
// overloads rest on that scan: one turns pieces into appends, the other adds a place that does
// nothing.
page_template::page_template(std::string_view text) {
  // A marker is a line of its own: "<!--@name-->" where a line begins.
  constexpr std::string_view OPEN = "<!--@", CLOSE = "-->";
  auto marker_at = [&](std::size_t from) {
    for (std::size_t at = text.find(OPEN, from); at != std::string_view::npos;
         at = text.find(OPEN, at + 1)) {
      const std::size_t close = text.find(CLOSE, at);
      const bool line_start = at == 0 || text[at - 1] == '\n';
      // Without a close this sum wraps round to a small number; the test for npos comes first
      // below, so that number is never used as an index.
      const std::size_t after = close + CLOSE.size();
      const bool line_end = close != std::string_view::npos &&
                            (after == text.size() || text[after] == '\n') &&
                            text.substr(at, close - at).find('\n') == std::string_view::npos;
      if (line_start && line_end) return at;
    }
    return std::string_view::npos;
  };
  std::size_t at = marker_at(0);
  while (at != std::string_view::npos) {
    const std::size_t name_end = text.find(CLOSE, at);
    const std::string name(text.substr(at + OPEN.size(), name_end - at - OPEN.size()));
    std::size_t begin = name_end + CLOSE.size();
    // The marker's own newline is dropped, while the one before the next marker stays:
    // "<!--@a-->\nx\n<!--@b-->" gives a = "x\n" and b = "".
    if (begin < text.size() && text[begin] == '\n') ++begin;
    const std::size_t next = marker_at(begin);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    // A name that comes twice keeps its last text.
    fragments_[name] = std::string(text.substr(begin, end - begin));
    at = next;
  }
}

void page_template::write(std::string_view name, const values& values,
                          const std::function<void(std::string_view text)>& text,
                          const std::function<void(std::string_view key)>& place) const {
  const auto fragment = fragments_.find(name);
  if (fragment == fragments_.end()) return;
  const std::string_view whole = fragment->second;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = whole.find("{{", at);
    if (open == std::string_view::npos) break;
    const std::size_t close = whole.find("}}", open + 2);
    // An opening without its "}}" is no place: the rest, braces included, goes out as text after
    // the loop.
    if (close == std::string_view::npos) break;
    if (open > at) text(whole.substr(at, open - at));
    const std::string_view key = whole.substr(open + 2, close - open - 2);
    bool given = false;
    for (const auto& [k, value] : values) {
      if (k == key) {
        // An empty value still counts as given, so place is not asked for its key.
        if (!value.empty()) text(value);
        given = true;
        break;
      }
    }
    if (!given) place(key);
    // The scan goes on in the fragment, not in the value, so braces inside a value stay text.
    at = close + 2;
  }
  if (at < whole.size()) text(whole.substr(at));
}

void page_template::fill(std::string& out, std::string_view name, const values& values,
                         const std::function<void(std::string_view key)>& place) const {
  write(
      name, values, [&](std::string_view text) { out += text; }, place);
}

void page_template::fill(std::string& out, std::string_view name, const values& values) const {
  fill(out, name, values, [](std::string_view) {});
}

}  // namespace rpcsight
