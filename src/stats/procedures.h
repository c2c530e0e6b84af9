// The procedures of NFS version 2, in the order of a counter's
// `proc_counts`, in the two spellings the programs write them.
#pragma once

#include <array>
#include <string_view>

#include "stats/log_stats.h"

namespace rpcsight {

struct procedure_name {
  // The report's column heading, right-aligned to the breakdown pages'
  // 8 characters.
  std::string_view heading;
  // The export's key for the procedure's count.
  std::string_view key;
};

inline constexpr std::array<procedure_name, NFS_PROC_COUNT> NFS_PROCEDURES = {{
    {"NULLPROC", "nullproc"},
    {" GETATTR", "getattr"},
    {" SETATTR", "setattr"},
    {" GETROOT", "getroot"},
    {"  LOOKUP", "lookup"},
    {"READLINK", "readlink"},
    {"    READ", "read"},
    {"  WCACHE", "wcache"},
    {"   WRITE", "write"},
    {"  CREATE", "create"},
    {"  REMOVE", "remove"},
    {"  RENAME", "rename"},
    {"    LINK", "link"},
    {" SYMLINK", "symlink"},
    {"   MKDIR", "mkdir"},
    {"   RMDIR", "rmdir"},
    {" READDIR", "readdir"},
    {"  STATFS", "statfs"},
}};

}  // namespace rpcsight
