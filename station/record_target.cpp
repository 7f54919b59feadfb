/*
 * Sorts a --log or --records name by its leading scheme. SchemeOf finds a scheme of two letters or
 * more. ParseRecordTarget maps a name with no scheme to a JSON Lines path, sqlite: to a database
 * path, and postgresql or postgres followed by :// to a server URI, and it refuses any other
 * scheme. WithoutPassword strips credentials from a URI for messages and for naming a spool's
 * server.
 */
#include "station/record_target.h"

#include <cctype>

namespace vobisk {

namespace {

// "NAME:" at the start, NAME a URI scheme of two letters or more (a single letter is a Windows
// drive: C:\records.jsonl).
std::optional<std::string> SchemeOf(const std::string& text) {
  // A name that starts with a non-letter, such as "./x:y", has no scheme.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  std::size_t end = 1;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '+' ||
                               text[end] == '-' || text[end] == '.'))
    ++end;
  // "C:\records.jsonl" stops at end 1 and stays a path; "SQLite:/a" gives "sqlite", lower-cased
  // below.
  if (end >= text.size() || text[end] != ':' || end < 2) return std::nullopt;
  std::string scheme = text.substr(0, end);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

}  // namespace

std::optional<RecordTarget> ParseRecordTarget(const std::string& text, std::string& problem) {
  if (text.empty()) {
    problem = "an empty name";
    return std::nullopt;
  }
  const std::optional<std::string> scheme = SchemeOf(text);
  if (!scheme) return RecordTarget{RecordTarget::Kind::kJsonLines, text};
  if (*scheme == "sqlite") {
    // Seven is the length of "sqlite:", so nothing follows the scheme; substr(7) below strips the
    // prefix whatever its case.
    if (text.size() == 7) {
      problem = "sqlite: wants the database's path, such as sqlite:/var/log/vobisk/records.sqlite";
      return std::nullopt;
    }
    return RecordTarget{RecordTarget::Kind::kSqlite, text.substr(7)};
  }
  if (*scheme == "postgresql" || *scheme == "postgres") {
    // The scheme must be followed by "://", so "postgres:db" is refused; the URI is kept whole as
    // location.
    if (text.compare(scheme->size(), 3, "://") != 0) {
      problem = "a PostgreSQL server is named by a URI: postgresql://[USER@]HOST[:PORT]/DATABASE";
      return std::nullopt;
    }
    return RecordTarget{RecordTarget::Kind::kPostgres, text};
  }
  problem = "unknown scheme \"" + *scheme +
            ":\"; records go to a file (PATH), sqlite:PATH or postgresql://... (a file whose name has a colon: ./" +
            "NAME)";
  return std::nullopt;
}

std::string WithoutPassword(const std::string& uri) {
  std::string text = uri;
  // user:password@ in the authority (before the first '/' after "://").
  const std::size_t authority = text.find("://");
  if (authority != std::string::npos) {
    const std::size_t begin = authority + 3;
    // npos is the largest value, so min picks whichever of '/' or '?' comes first, or npos when
    // neither is there.
    const std::size_t end = std::min(text.find('/', begin), text.find('?', begin));
    const std::size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
    if (at != std::string::npos && at >= begin) {
      const std::size_t colon = text.find(':', begin);
      if (colon != std::string::npos && colon < at) text.erase(colon, at - colon);
    }
  }
  // password=... among the parameters.
  const std::size_t query = text.find('?');
  if (query != std::string::npos) {
    std::string kept;
    // The `<=` lets the last parameter, which has no '&' after it, be read.
    for (std::size_t begin = query + 1; begin <= text.size();) {
      std::size_t end = text.find('&', begin);
      if (end == std::string::npos) end = text.size();
      const std::string parameter = text.substr(begin, end - begin);
      // Empty parameters and any starting with "password=" are dropped: "?a=1&password=x&&b=2"
      // leaves "?a=1&b=2", and a query left empty loses its '?'.
      if (!parameter.empty() && parameter.rfind("password=", 0) != 0) kept += (kept.empty() ? "" : "&") + parameter;
      begin = end + 1;
    }
    text = text.substr(0, query) + (kept.empty() ? "" : "?" + kept);
  }
  return text;
}

}  // namespace vobisk
