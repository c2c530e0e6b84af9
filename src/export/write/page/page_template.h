// The page's template: named fragments of HTML with {{key}} places, read
// from the page.html embedded at build time. The writer fills them with
// text it has escaped for the place; see page/page.html.
#pragma once

#include <functional>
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
// For the page's Content-Security-Policy, made at build time too: the
// source expression 'sha256-...' of each script and style as it goes into
// its element, and those of the style attributes that a script sets
// (separated by spaces, or empty).
extern const std::string_view PAGE_CSS_HASH;
extern const std::string_view PAGE_JS_HASH;
extern const std::string_view DYGRAPHS_JS_HASH;
extern const std::string_view DYGRAPHS_CSS_HASH;
extern const std::string_view PAGE_JS_STYLE_HASHES;
extern const std::string_view DYGRAPHS_JS_STYLE_HASHES;

class page_template {
 public:
  // Each fragment starts with a line "<!--@name-->" and runs to the next;
  // the text before the first is the template's own comment.
  explicit page_template(std::string_view text);

  using values = std::vector<std::pair<std::string_view, std::string_view>>;
  // Appends fragment `name` to `out` with its {{key}} places filled; a key
  // without a value is left empty.
  void fill(std::string& out, std::string_view name, const values& values) const;
  // The same, but a key without a value is handed to `place`, which
  // appends what goes there to `out` itself: a long text need not be made
  // first and copied.
  void fill(std::string& out, std::string_view name, const values& values,
            const std::function<void(std::string_view key)>& place) const;
  // Hands fragment `name` to `text` in pieces: the text between its
  // places, and for each {{key}} place its value, or where it has none the
  // key to `place`. For a text that goes straight to the output.
  void write(std::string_view name, const values& values,
             const std::function<void(std::string_view text)>& text,
             const std::function<void(std::string_view key)>& place) const;

 private:
  std::map<std::string, std::string, std::less<>> fragments_;
};

}  // namespace rpcsight
