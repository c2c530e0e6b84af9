// --output PATH, as an administrator's timer and a metrics collector need
// it. What PATH names decides how it is written:
//
// - A regular file, or nothing yet: the export goes to a new file in the
//   same folder, which takes PATH's place by rename only when everything
//   has succeeded. A failed run leaves the old file as it was, and a reader
//   never sees half a file. The new file keeps the old one's mode, and its
//   owner and group where the system allows.
// - A symbolic link: followed to its final target, which is then written as
//   above in the target's own folder; the link stays.
// - A device, a named pipe or a socket: written straight to, as the shell's
//   redirection would.
// - A folder: an error.
//
// The new file has no name until it is complete (O_TMPFILE), so nothing is
// left behind whatever ends the run, but for the instant between its
// linking under a temporary name and the rename. Only where the file
// system refuses such a file does it get a name at once; that one is
// removed on every error, out of memory included, but a run killed by a
// signal leaves it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace rpcsight {

class output_file {
 public:
  output_file() = default;
  // A file not committed is closed and, if it has a name, removed.
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Whether a file, by device and inode number, is one of the run's inputs.
  using input_check = std::function<bool(dev_t, ino_t)>;

  // Opens PATH for writing as said above. False, with `error` set to one
  // line without the program's name, when it cannot be, or when PATH is one
  // of the inputs (a terminal or another character device may be both).
  bool open(const std::string& path, const input_check& is_input, std::string& error);
  int fd() const { return fd_; }
  // Makes the written file PATH's, durably. False with `error` set on
  // failure; a file being replaced then stays as it was, unless only the
  // sync of its folder failed after the rename.
  bool commit(std::string& error);

 private:
  bool open_straight(struct stat& st, const input_check& is_input, std::string& error);
  bool open_replacement(const std::string& target, const struct stat* old, std::string& error);
  bool make_named(mode_t mode, std::string& error);
  bool give_name(std::string& error);
  template <typename Make>
  bool under_free_name(Make make, std::string& error);
  void forget_temporary();
  std::string failure(int error) const;
  // The file the given path ends at through its links, or false with the
  // failure in `error`.
  bool link_target(std::string& target, std::string& error) const;

  std::string path_;       // as given, for messages
  std::string folder_;     // the folder of the file replaced
  std::string base_;       // its name there
  std::string target_;     // the two together
  std::string temporary_;  // the new file's path while it has a name
  int fd_ = -1;
  bool straight_ = false;  // written to PATH itself
};

// Replaces PATH, as open() and commit() do, with `text`: the way the run
// writes an output whose document is one whole text, made anew each time.
// Empty when all went well; otherwise the message, without the program's
// name, and PATH stays as it was.
std::string replace_with_text(const std::string& path, const output_file::input_check& is_input,
                              std::string_view text);

}  // namespace rpcsight
