// What the terminal view is told of its screen, learnt where the run
// starts: the width from COLUMNS, or from the terminal on standard output,
// else 80 columns; colour only where the output is a terminal and NO_COLOR
// is not set; UTF-8 only where the locale's character set is.
#pragma once

#include <functional>

#include "export/write/text_view/lines.h"

namespace rpcsight {

// The facts of the environment and the locale are read once, now; the
// terminal's size at every call, so that a view drawn again follows a
// terminal made wider or narrower. `output_fd` is where the view is
// written.
std::function<text_screen()> screen_of_output(int output_fd);

}  // namespace rpcsight
