// The screen of the terminal view, from the environment, the locale and the
// terminal itself.
#include "export/run/screen_probe.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace rpcsight {

namespace {

// COLUMNS, where it is a whole number of columns a terminal may have.
std::optional<std::size_t> columns_from_environment() {
  const char* text = std::getenv("COLUMNS");
  if (text == nullptr || *text == '\0') return std::nullopt;
  const std::string_view digits(text);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t columns = std::stoul(std::string(digits));
  if (columns == 0) return std::nullopt;
  return columns;
}

// Whether the character set of the user's locale is UTF-8. The locale is
// taken for the question alone: the reading of the logs goes on in the C
// locale, whatever the user's.
bool locale_is_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string before = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    std::string codeset = nl_langinfo(CODESET);
    for (char& c : codeset) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    utf8 = codeset == "UTF-8" || codeset == "UTF8";
  }
  std::setlocale(LC_CTYPE, before.c_str());
  return utf8;
}

}  // namespace

std::function<text_screen()> screen_of_output(int output_fd) {
  text_screen facts;
  facts.terminal = ::isatty(output_fd) == 1;
  // NO_COLOR set at all, to anything, even nothing, means no colour.
  facts.colour = facts.terminal && std::getenv("NO_COLOR") == nullptr;
  facts.utf8 = locale_is_utf8();
  const std::optional<std::size_t> columns = columns_from_environment();
  return [facts, columns]() {
    text_screen screen = facts;
    winsize size{};
    const bool sized = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    screen.columns = columns ? *columns : sized && size.ws_col > 0 ? size.ws_col : 80;
    screen.rows = facts.terminal && sized ? size.ws_row : 0;
    return screen;
  };
}

}  // namespace rpcsight
