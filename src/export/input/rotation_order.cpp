// The names of a rotation family read back into its order: each name is a
// base name with the place a rotation gave it, and the places sort.
#include "export/input/rotation_order.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace rpcsight {

namespace {

// The suffixes the compressed copies of a rotated log get.
constexpr std::string_view COMPRESSED_SUFFIXES[] = {".gz", ".xz", ".zst", ".bz2", ".lz4"};

// The shortest and longest dates of dateext: -%Y%m%d and -%Y%m%d%H%M%S.
constexpr std::size_t SHORTEST_DATE = 8;
constexpr std::size_t LONGEST_DATE = 14;

enum class scheme { base, number, date };

// Where a rotation put a log: its base name, its scheme, and the digits of
// its number or its date.
struct rotated_name {
  std::string_view base;
  scheme kind = scheme::base;
  std::string_view digits;
};

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// name := base ("." number | "-" date) [compressed-suffix]
// A number has no leading zero, so that one number has one name.
std::optional<rotated_name> rotated(std::string_view name) {
  for (const std::string_view suffix : COMPRESSED_SUFFIXES) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  const std::size_t mark = name.find_last_of(".-/");
  if (mark == std::string_view::npos || mark == 0 || name[mark] == '/') return std::nullopt;
  const std::string_view digits = name.substr(mark + 1);
  const std::string_view base = name.substr(0, mark);
  if (!all_digits(digits) || base.back() == '/') return std::nullopt;
  if (name[mark] == '.') {
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    return rotated_name{base, scheme::number, digits};
  }
  if (digits.size() < SHORTEST_DATE || digits.size() > LONGEST_DATE) return std::nullopt;
  return rotated_name{base, scheme::date, digits};
}

// Whether the numbers or dates `a` come before `b` in the order written:
// higher numbers are older, dates of one length sort as text.
bool written_before(const rotated_name& a, const rotated_name& b) {
  if (a.kind == scheme::base || b.kind == scheme::base) return b.kind == scheme::base;
  if (a.kind == scheme::date) return a.digits < b.digits;
  if (a.digits.size() != b.digits.size()) return a.digits.size() > b.digits.size();
  return a.digits > b.digits;
}

// Each log as a member of the family of `base`, where all of them are.
std::optional<std::vector<rotated_name>> members_of(std::string_view base,
                                                    const std::vector<std::string>& logs) {
  std::vector<rotated_name> members;
  for (const std::string& log : logs) {
    if (log == base) {
      members.push_back(rotated_name{base, scheme::base, {}});
      continue;
    }
    const std::optional<rotated_name> name = rotated(log);
    if (!name || name->base != base) return std::nullopt;
    members.push_back(*name);
  }
  return members;
}

// One scheme, dates of one length, and no place twice.
bool one_order(const std::vector<rotated_name>& members) {
  std::optional<scheme> kind;
  std::size_t date_length = 0;
  for (const rotated_name& member : members) {
    if (member.kind == scheme::base) continue;
    if (kind && *kind != member.kind) return false;
    kind = member.kind;
    if (member.kind == scheme::date && date_length != 0 && member.digits.size() != date_length) {
      return false;
    }
    if (member.kind == scheme::date) date_length = member.digits.size();
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (std::size_t j = i + 1; j < members.size(); ++j) {
      if (members[i].kind == members[j].kind && members[i].digits == members[j].digits) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> rotation_order(std::vector<std::string> logs) {
  if (logs.size() < 2 || std::find(logs.begin(), logs.end(), "-") != logs.end()) return logs;
  // The base is the shortest name where it was named itself, and otherwise
  // what the rotated names share.
  const auto shortest = std::min_element(
      logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
  std::optional<std::vector<rotated_name>> members = members_of(*shortest, logs);
  if (!members) {
    const std::optional<rotated_name> first = rotated(logs.front());
    if (first) members = members_of(first->base, logs);
  }
  if (!members || !one_order(*members)) return logs;
  std::vector<std::size_t> order(logs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return written_before((*members)[a], (*members)[b]);
  });
  std::vector<std::string> ordered;
  ordered.reserve(logs.size());
  for (const std::size_t i : order) ordered.push_back(std::move(logs[i]));
  return ordered;
}

}  // namespace rpcsight
