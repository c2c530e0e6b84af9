// The state's text: written from the run's figures and place, and read back
// strictly, every line in its order, or not at all.
#include "export/run/follow_state.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

namespace rpcsight {

namespace {

// Turns a run's place and figures into lines of space-separated fields and back. state_body writes
// all but the last two lines, and sealed_state adds how far the metrics had come and a checksum
// over everything before it, so that one body can be sealed again with a later number. read_state
// goes the other way: first line, checksum, then the remaining lines through a state_lines cursor,
// in exactly the order state_body writes them. A line added, moved or widened on one side must
// change on the other too.
constexpr std::string_view FIRST_WORDS = "rpcsight-export state ";
// Upper case for escaped bytes, while hex_of writes lower case; each reader accepts only the case
// of its own writer.
constexpr char HEX[] = "0123456789ABCDEF";

// The leading '=' keeps an empty text from being an empty field and tells a text from the bare
// word none. Spaces, control bytes, backslashes and bytes from 0x7f up are escaped, so no text can
// hold the space or line feed that the reader splits at: "a b" becomes =a\x20b.
void add_text(std::string& out, std::string_view bytes) {
  out += '=';
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte < 0x7f && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xf];
    }
  }
}

// Brings its own leading space, so callers write a key without one after it.
void add_number(std::string& out, std::uint64_t n) {
  out += ' ';
  out += std::to_string(n);
}

std::string hex_of(std::uint64_t n) {
  // Sixteen digits and the closing NUL.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, n);
  return text;
}

// The key's line carries how many counters follow; each then has a line without a key, made of its
// name, its total and its count per procedure.
void add_counters(std::string& out, std::string_view key, const counter_table& table) {
  out += key;
  add_number(out, table.used);
  out += '\n';
  for (std::size_t i = 0; i < table.used; ++i) {
    const named_counter& counter = table.slots[i];
    add_text(out, counter.name);
    add_number(out, counter.total);
    for (const std::uint64_t count : counter.proc_counts) add_number(out, count);
    out += '\n';
  }
}

// The word none cannot be mistaken for a date, since a date's text begins with '='.
void add_date(std::string& out, std::string_view key, const std::optional<std::string>& date) {
  out += key;
  out += ' ';
  if (date) {
    add_text(out, *date);
  } else {
    out += "none";
  }
  out += '\n';
}

// The lines of a state, taken one by one, each split into its key and the
// fields after it.
class state_lines {
 public:
  explicit state_lines(std::string_view text) : rest_(text) {}

  // The next line, which must have `key` and `count` fields after it, or
  // any number of them with ANY_COUNT; an empty key is none, the fields
  // counted from the line's start.
  static constexpr std::size_t ANY_COUNT = SIZE_MAX;
  bool next(std::string_view key, std::size_t count) {
    const std::size_t feed = rest_.find('\n');
    // A last line without its line feed counts as cut short and is refused.
    if (feed == std::string_view::npos) return false;
    std::string_view line = rest_.substr(0, feed);
    rest_.remove_prefix(feed + 1);
    fields_.clear();
    for (;;) {
      // Two spaces in a row, or one at the line's end, give an empty field, which both number()
      // and text() refuse; loose spacing therefore never passes.
      const std::size_t space = line.find(' ');
      fields_.push_back(line.substr(0, space));
      if (space == std::string_view::npos) break;
      line.remove_prefix(space + 1);
    }
    if (!key.empty()) {
      if (fields_[0] != key) return false;
      fields_.erase(fields_.begin());
    }
    return count == ANY_COUNT || fields_.size() == count;
  }
  std::size_t size() const { return fields_.size(); }
  std::string_view field(std::size_t i) const { return fields_[i]; }
  bool at_end() const { return rest_.empty(); }

  // A number in decimal without leading zeros, or with base 16 in sixteen
  // lower-case hexadecimal digits: each number has one spelling.
  bool number(std::size_t i, std::uint64_t& n, unsigned base = 10) const {
    constexpr std::string_view DIGITS = "0123456789abcdef";
    const std::string_view text = fields_[i];
    if (base == 16 ? text.size() != 16 : text.empty() || (text.size() > 1 && text[0] == '0')) {
      return false;
    }
    n = 0;
    for (const char c : text) {
      const std::size_t digit = DIGITS.substr(0, base).find(c);
      // Checked before multiplying, so n never wraps. In base 10 with n at 1844674407370955161, a
      // digit 5 gives exactly UINT64_MAX and passes, while a 6 lowers the limit to
      // 1844674407370955160 and is refused.
      if (digit == std::string_view::npos || n > (UINT64_MAX - digit) / base) return false;
      n = n * base + digit;
    }
    return true;
  }

  // A text of at most `most` bytes, none of them NUL.
  bool text(std::size_t i, std::string& out, std::size_t most) const {
    std::string_view field = fields_[i];
    if (field.empty() || field[0] != '=') return false;
    field.remove_prefix(1);
    out.clear();
    while (!field.empty()) {
      const auto byte = static_cast<unsigned char>(field[0]);
      if (byte != '\\') {
        if (byte <= ' ' || byte >= 0x7f) return false;
        out += field[0];
        field.remove_prefix(1);
      } else {
        constexpr std::string_view DIGITS = HEX;
        // The size is checked before the digits are looked at, so a cut-off escape is not read
        // past its end. A digit not found gives npos, which fails the tests against 16 just as the
        // 16 does.
        const std::size_t hi = field.size() >= 4 && field[1] == 'x' ? DIGITS.find(field[2]) : 16;
        const std::size_t lo = hi < 16 ? DIGITS.find(field[3]) : 16;
        if (lo >= 16) return false;
        // For \x20, hi is 2 and lo is 0, giving 32, a space, which is accepted; \x41 gives 'A',
        // which must be written plainly and is refused.
        const auto value = static_cast<unsigned char>(hi * 16 + lo);
        // Each byte has one spelling, and a text holds no NUL.
        if (value == 0 || (value > ' ' && value < 0x7f && value != '\\')) return false;
        out += static_cast<char>(value);
        field.remove_prefix(4);
      }
      // Tested after each byte, so out grows at most one byte beyond the limit before the text is
      // refused.
      if (out.size() > most) return false;
    }
    return true;
  }

 private:
  std::string_view rest_;
  std::vector<std::string_view> fields_;
};

// Adds to the table as it stands, so the table must have been reset before; on failure it is left
// partly filled, and read_state clears it.
bool read_counters(state_lines& lines, std::string_view key, counter_table& table) {
  std::uint64_t count;
  if (!lines.next(key, 1) || !lines.number(0, count) || count > NAMED_COUNTER_SLOTS) return false;
  std::string name;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!lines.next("", 2 + NFS_PROC_COUNT) || !lines.text(0, name, LINE_BUFFER_SIZE)) return false;
    // A name already in the table would be found rather than added, leaving the used count where
    // it was; comparing it with this value shows the duplicate.
    const std::size_t before = table.used;
    named_counter* counter = find_or_add_counter(table, name);
    // Names within a table are distinct.
    if (counter == nullptr || table.used != before + 1) return false;
    if (!lines.number(1, counter->total)) return false;
    for (std::size_t k = 0; k < NFS_PROC_COUNT; ++k) {
      if (!lines.number(2 + k, counter->proc_counts[k])) return false;
    }
  }
  return true;
}

bool read_date(state_lines& lines, std::string_view key, std::optional<std::string>& date) {
  if (!lines.next(key, 1)) return false;
  if (lines.field(0) == "none") {
    date.reset();
    return true;
  }
  std::string text;
  if (!lines.text(0, text, LINE_BUFFER_SIZE)) return false;
  date = std::move(text);
  return true;
}

// The limit of one byte less than the array, with the fill before the copy, leaves a NUL after the
// longest host, which state_body relies on when it writes the array as a C string.
bool read_host(state_lines& lines, std::string_view key, std::array<char, HOST_TEXT_SIZE>& host) {
  std::string text;
  if (!lines.next(key, 1) || !lines.text(0, text, HOST_TEXT_SIZE - 1)) return false;
  host.fill('\0');
  std::memcpy(host.data(), text.data(), text.size());
  return true;
}

bool read_place(state_lines& lines, follow_state& state) {
  log_place& place = state.place;
  std::uint64_t in_file, device, inode;
  if (!lines.next("place", 6) || !lines.number(0, in_file) || in_file > 1 ||
      !lines.number(1, device) || !lines.number(2, inode) || !lines.number(3, place.offset) ||
      !lines.number(4, place.tail_size) || !lines.number(5, place.tail_sum, 16)) {
    return false;
  }
  place.in_file = in_file == 1;
  place.device = static_cast<dev_t>(device);
  place.inode = static_cast<ino_t>(inode);
  // Neither the tail nor the head may be longer than the bytes before the place: an offset of 10
  // with a tail size of 20 contradicts itself and is refused even when the checksum is right.
  return lines.next("head", 1) && lines.text(0, place.head, log_place::HEAD_KEPT) &&
         place.tail_size <= log_place::TAIL_SUMMED && place.tail_size <= place.offset &&
         place.head.size() <= place.offset;
}

bool read_follower(state_lines& lines, follow_state& state) {
  std::uint64_t reported;
  follow_health& health = state.health;
  return lines.next("followed", 1) && lines.number(0, state.followed) && lines.next("health", 3) &&
         lines.number(0, health.rotations) && lines.number(1, health.truncations) &&
         lines.number(2, health.errors) && lines.next("reported", 1) && lines.number(0, reported) &&
         reported <= 1 && (state.reported = reported == 1, true);
}

bool read_figures(state_lines& lines, log_stats& stats) {
  std::uint64_t entries;
  if (!lines.next("entries", 1) || !lines.number(0, entries) || entries > UINT32_MAX) return false;
  // Undoes the cast in state_body: the signed count is written as its unsigned 32-bit value, so -1
  // goes out as 4294967295 and comes back as -1.
  stats.entry_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(entries));
  if (!lines.next("packets", 3) || !lines.number(0, stats.network_packets) ||
      !lines.number(1, stats.host_packets) || !lines.number(2, stats.dropped_packets) ||
      !read_date(lines, "start", stats.start_time) || !read_date(lines, "end", stats.end_time) ||
      stats.start_time.has_value() != stats.end_time.has_value() ||
      !read_host(lines, "from", stats.packets_from) || !read_host(lines, "to", stats.packets_to) ||
      !lines.next("categories", PACKET_COUNTER_COUNT)) {
    return false;
  }
  for (std::size_t i = 0; i < PACKET_COUNTER_COUNT; ++i) {
    if (!lines.number(i, stats.packet_counters[i].total)) return false;
  }
  return read_counters(lines, "nfs", stats.nfs_counters) &&
         read_counters(lines, "files", stats.file_counters);
}

}  // namespace

// Leaves the text unsealed, ending in a line feed, so that sealed_state can append its lines
// directly; read_state refuses a body alone.
std::string state_body(const follow_state& state, const log_stats& stats) {
  std::string out(STATE_FIRST_LINE);
  // From here to the packets line each piece opens with the line feed that ends the line before
  // it. The dates and counters write whole lines, so the feed is closed by hand before them.
  out += "\nlogs";
  for (const std::string& log : state.logs) {
    out += ' ';
    add_text(out, log);
  }
  const log_place& place = state.place;
  out += "\nplace";
  add_number(out, place.in_file ? 1 : 0);
  add_number(out, static_cast<std::uint64_t>(place.device));
  add_number(out, static_cast<std::uint64_t>(place.inode));
  add_number(out, place.offset);
  add_number(out, place.tail_size);
  out += ' ' + hex_of(place.tail_sum) + "\nhead ";
  add_text(out, place.head);
  out += "\nfollowed";
  add_number(out, state.followed);
  out += "\nhealth";
  add_number(out, state.health.rotations);
  add_number(out, state.health.truncations);
  add_number(out, state.health.errors);
  out += "\nreported";
  add_number(out, state.reported ? 1 : 0);
  out += "\nentries";
  add_number(out, static_cast<std::uint32_t>(stats.entry_count));
  out += "\npackets";
  add_number(out, stats.network_packets);
  add_number(out, stats.host_packets);
  add_number(out, stats.dropped_packets);
  out += '\n';
  add_date(out, "start", stats.start_time);
  add_date(out, "end", stats.end_time);
  out += "from ";
  add_text(out, stats.packets_from.data());
  out += "\nto ";
  add_text(out, stats.packets_to.data());
  out += "\ncategories";
  for (const packet_counter& category : stats.packet_counters) add_number(out, category.total);
  out += '\n';
  add_counters(out, "nfs", stats.nfs_counters);
  add_counters(out, "files", stats.file_counters);
  return out;
}

std::string sealed_state(std::string_view body, std::uint64_t published) {
  std::string out(body);
  out += "published";
  add_number(out, published);
  out += '\n';
  // The sum is taken before this line is appended, so it covers all the text up to and including
  // the line feed after the published number, the same bytes that read_state sums.
  out += "checksum " + hex_of(log_place_sum(out.data(), out.size())) + "\n";
  return out;
}

// Returns an empty string on success and otherwise the reason in words for the user. After a
// reason, state and published may be untouched or half filled, so the caller must not use them;
// this is why follow_keeper reads into a separate store and copies it only at the end.
std::string read_state(std::string_view text, follow_state& state, log_stats& stats,
                       std::uint64_t& published) {
  const std::size_t first_end = text.find('\n');
  const std::string_view first = text.substr(0, first_end);
  // The opening words are compared before the whole line, so a foreign file and a state with a
  // different first line get different reasons.
  if (first.substr(0, FIRST_WORDS.size()) != FIRST_WORDS) return "it is no state of this program";
  if (first != STATE_FIRST_LINE) return "it was written by another version";
  const char* const damaged = "it is damaged";
  // The checksum first, on the last line: the lines of a damaged text are
  // not worth reading.
  if (first_end == std::string_view::npos || text.size() < 2 || text.back() != '\n') return damaged;
  // Starts the search before the final line feed to find the one that ends the line above: in
  // "A\nB\n" it looks back from index 2, finds the feed at 1 and gives 2. With no such feed, npos
  // + 1 wraps to 0, which the test against first_end refuses.
  const std::size_t sum_at = text.rfind('\n', text.size() - 2) + 1;
  state_lines sum_line(text.substr(sum_at));
  std::uint64_t sum;
  if (sum_at <= first_end || !sum_line.next("checksum", 1) || !sum_line.number(0, sum, 16) ||
      sum != log_place_sum(text.data(), sum_at)) {
    return damaged;
  }
  // Just the lines between the first and the checksum, so at_end() below can show that nothing
  // follows the published number.
  state_lines lines(text.substr(first_end + 1, sum_at - first_end - 1));
  state = follow_state{};
  reset_stats(stats);
  // A key with no fields after it is refused here: a state names at least one log.
  if (!lines.next("logs", state_lines::ANY_COUNT) || lines.size() == 0) return damaged;
  state.logs.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines.text(i, state.logs[i], SIZE_MAX)) return damaged;
  }
  if (!read_place(lines, state) || !read_follower(lines, state) || !read_figures(lines, stats) ||
      !lines.next("published", 1) || !lines.number(0, published) || !lines.at_end()) {
    // The counters may be partly read by now; a refused state leaves no figures behind in the
    // store.
    reset_stats(stats);
    return damaged;
  }
  return "";
}

}  // namespace rpcsight
