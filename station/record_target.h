#pragma once

#include <optional>
#include <string>

namespace vobisk {

// Where records are kept, or read from, as --log and --records name it:
//   PATH                      a JSON Lines file (a record a line);
//   sqlite:PATH               an SQLite database;
//   postgresql://... (or postgres://...)  a PostgreSQL server (a libpq connection URI).
// Any other NAME: or NAME:// before the rest is an unknown scheme, refused; a file whose name
// has such a colon is written ./NAME.
struct RecordTarget {
  enum class Kind { kJsonLines, kSqlite, kPostgres };
  Kind kind = Kind::kJsonLines;
  std::string location;  // the file's path, or the connection URI as given
};

// None, with why, for an empty name or an unknown scheme.
std::optional<RecordTarget> ParseRecordTarget(const std::string& text, std::string& problem);

// The URI without its password (a "password" parameter or the one in user:password@), for a
// message or to name the server a spool's records are for.
std::string WithoutPassword(const std::string& uri);

}  // namespace vobisk
