/*
 * Wraps one sqlite3 prepared statement: the constructor prepares it, the Bind overloads set
 * parameters, Step advances and keeps its code in code_, the column getters read the current row,
 * and Reset rewinds it for reuse. A failed prepare leaves a null statement and the error code in
 * code_.
 */
#include "station/sqlite_statement.h"

namespace vobisk {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
  code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  if (code_ != SQLITE_OK) {
    // On a failed prepare the handle may be left set or NULL, and finalizing NULL does nothing, so
    // this runs either way.
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

void SqliteStatement::Bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before Step, and the
  // explicit size keeps embedded zero bytes.
  sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
void SqliteStatement::Bind(int index, std::int64_t number) { sqlite3_bind_int64(statement_, index, number); }
void SqliteStatement::Bind(int index, double number) { sqlite3_bind_double(statement_, index, number); }
void SqliteStatement::BindNull(int index) { sqlite3_bind_null(statement_, index); }
void SqliteStatement::Bind(int index, const std::optional<std::string>& text) {
  if (text)
    Bind(index, *text);
  else
    BindNull(index);
}

int SqliteStatement::Step() {
  code_ = sqlite3_step(statement_);
  return code_;
}

void SqliteStatement::Reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset keeps bindings, so they are cleared too, and a reused statement then starts with
  // every parameter NULL.
  sqlite3_clear_bindings(statement_);
}

std::string SqliteStatement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // A NULL column gives an empty string here; IsNull tells it apart from empty text.
  return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                         : std::string();
}
bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
std::int64_t SqliteStatement::Integer(int column) const { return sqlite3_column_int64(statement_, column); }
double SqliteStatement::Real(int column) const { return sqlite3_column_double(statement_, column); }

}  // namespace vobisk
