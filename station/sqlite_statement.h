#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vobisk {

// One prepared SQL statement of an SqliteDb: parameters bound from 1, stepped, finalized when it
// goes. A failed step leaves its code for the database's Problem().
class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool prepared() const { return statement_ != nullptr; }
  int code() const { return code_; }

  void Bind(int index, const std::string& text);
  void Bind(int index, std::int64_t number);
  void Bind(int index, double number);
  void BindNull(int index);
  // Binds a text, or NULL when there is none.
  void Bind(int index, const std::optional<std::string>& text);

  // SQLITE_ROW while rows come, SQLITE_DONE at the end, another code on failure.
  int Step();
  void Reset();

  std::string Text(int column) const;
  bool IsNull(int column) const;
  std::int64_t Integer(int column) const;
  double Real(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
  int code_ = SQLITE_OK;
};

}  // namespace vobisk
