// The options that do not go together, once each of them has been read:
// a usage error says why, rather than an output that leaves an option
// without its effect.
#pragma once

#include <string>

#include "export/run/options.h"

namespace rpcsight {

// What the options were given as, where the options alone do not tell.
struct option_words {
  std::string format;
  std::string bucket;
  bool bucket_given = false;
};

// What is wrong with options that each read well, the first rule broken;
// empty when nothing is.
std::string options_problem(const export_options& opts, const option_words& words);

}  // namespace rpcsight
