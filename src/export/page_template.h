// The page's template: named fragments of HTML with {{key}} places, read
// from the page.html embedded at build time. The writer fills them with
// text it has escaped for the place; see page/page.html.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rpcsight {

// The files of the page, embedded at build time.
extern const std::string_view PAGE_HTML;
extern const std::string_view PAGE_CSS;
extern const std::string_view PAGE_JS;
extern const std::string_view DYGRAPHS_JS;
extern const std::string_view DYGRAPHS_CSS;

class page_template {
 public:
  // Each fragment starts with a line "<!--@name-->" and runs to the next;
  // the text before the first is the template's own comment.
  explicit page_template(std::string_view text);

  using values = std::vector<std::pair<std::string_view, std::string_view>>;
  // Appends fragment `name` to `out` with its {{key}} places filled; a key
  // without a value is left empty.
  void fill(std::string& out, std::string_view name, const values& values) const;

 private:
  std::map<std::string, std::string, std::less<>> fragments_;
};

// A number with a comma between every three digits: "-1,234,567".
std::string with_separators(std::uint64_t count);

}  // namespace rpcsight
