#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace vobisk {

// Where the token reader takes its characters from, one at a time, with one of push-back.
class TokenSource {
 public:
  virtual int Get() = 0;  // the next byte (0-255), or EOF at the end
  virtual void Unget(int c) = 0;

 protected:
  ~TokenSource() = default;
};

// An open file, read as raw bytes.
class FileTokenSource final : public TokenSource {
 public:
  explicit FileTokenSource(std::FILE* file) : file_(file) {}
  int Get() override { return std::getc(file_); }
  void Unget(int c) override { std::ungetc(c, file_); }

 private:
  std::FILE* file_;
};

// Bytes in memory: a file read whole before it is parsed.
class TextTokenSource final : public TokenSource {
 public:
  explicit TextTokenSource(std::string_view text) : text_(text) {}
  int Get() override { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : EOF; }
  void Unget(int c) override {
    if (c != EOF && at_ > 0) --at_;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Reads the tokens of a firmware file: each a hexadecimal field of at most two characters,
// in front of which any white space (0x09-0x0D, 0x20) is skipped. A token is an optional sign
// and hex digits in either case; "0x" without a sign is a prefix that makes up the whole token
// (worth 0). The value is taken modulo 256, negated after '-'. A token ends after its second
// character or in front of the first character that is no digit; that character is left for the
// next token. A token without a digit (end of file, any other character, a sign without a
// digit after it) yields nothing: the sign is consumed, any other character is left unread.
class HexTokenReader {
 public:
  explicit HexTokenReader(TokenSource& source) : source_(source) {}

  std::optional<std::uint8_t> Next();

 private:
  TokenSource& source_;
};

}  // namespace vobisk
