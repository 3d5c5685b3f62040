/*
 * Parses Steam's KeyValues text in two layers. Tokenizer turns the text into texts, braces,
 * bracketed conditions and a final end token, counting lines for error messages, and keeps one
 * token of lookahead. Parser's recursive ReadBlock builds the KeyValues tree from these tokens,
 * uses the lookahead to spot a condition after a value, and drops entries whose condition fails.
 * KeyValuesConditionHolds splits a condition on "||", AllTermsHold splits each part on "&&", and
 * TermHolds judges one name.
 */
#include "games/KeyValues.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "platform/AsciiCase.h"

namespace kestrello {
namespace {

// Only spaces and tabs are trimmed, the only blanks a condition's terms hold.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Token {
  enum Kind { kText, kOpen, kClose, kCondition, kEnd };
  Kind kind = kEnd;
  std::string text;
  int line = 1;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {
    // Skipping the mark keeps its bytes out of the first key.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a UTF-8 byte-order mark
  }

  // The token is read at most once; later Peeks and the following Next return that same token.
  const Token& Peek() {
    if (!peeked_) {
      peeked_ = Read();
    }
    return *peeked_;
  }

  Token Next() {
    Peek();
    Token t = std::move(*peeked_);
    peeked_.reset();
    return t;
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& what) const {
    throw KeyValuesError("line " + std::to_string(line) + ": " + what);
  }

  // A comment runs to the line end, and its newline is left for the next pass so the line count
  // still rises. A single '/' is not a comment and starts a bare text.
  void SkipSpaceAndComments() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  Token Read() {
    SkipSpaceAndComments();
    Token t;
    t.line = line_;
    // At the end the token stays kEnd, carrying the current line, so Parser can tell where the
    // file ended inside a block.
    if (pos_ >= text_.size()) return t;
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      t.kind = Token::kOpen;
    } else if (c == '}') {
      ++pos_;
      t.kind = Token::kClose;
    } else if (c == '"') {
      t.kind = Token::kText;
      t.text = ReadQuoted();
    } else if (c == '[') {
      // A condition must close on its own line, so a "[$WIN32" without its ']' fails instead of
      // swallowing later lines.
      const std::size_t end = text_.find_first_of("]\n", pos_);
      if (end == std::string_view::npos || text_[end] != ']') {
        Fail(line_, "a condition '[' is not closed on its line");
      }
      t.kind = Token::kCondition;
      // Only the text between the brackets is kept: "[$WIN32]" gives "$WIN32".
      t.text = text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
    } else {
      t.kind = Token::kText;
      const std::size_t start = pos_;
      // A bare text ends only at blanks, a quote or a brace; '[' and "//" do not end it, so abc//x
      // stays one text.
      while (pos_ < text_.size()) {
        const char d = text_[pos_];
        if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == '\v' || d == '\f' || d == '"' ||
            d == '{' || d == '}') {
          break;
        }
        ++pos_;
      }
      t.text = text_.substr(start, pos_ - start);
    }
    return t;
  }

  std::string ReadQuoted() {
    // The opening line is kept so an unclosed quote is reported where it began, not at the file's
    // end.
    const int first_line = line_;
    ++pos_;  // the opening quote
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c == '\n') ++line_;
      // Only the four escapes are translated: backslash-n gives a line break, while backslash-x
      // keeps both the backslash and the x. A backslash as the very last byte is kept too.
      if (c == '\\' && pos_ < text_.size()) {
        const char e = text_[pos_];
        switch (e) {
          case '\\':
            out += '\\';
            ++pos_;
            continue;
          case '"':
            out += '"';
            ++pos_;
            continue;
          case 'n':
            out += '\n';
            ++pos_;
            continue;
          case 't':
            out += '\t';
            ++pos_;
            continue;
          default: break;  // any other backslash is kept as written
        }
      }
      out += c;
    }
    Fail(first_line, "a quoted text is not closed (the file ends inside it)");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::optional<Token> peeked_;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : tokens_(text) {}

  // The entries up to the '}' that closes the block opened at `open_line`, or up to the
  // end of the text for the top level (open_line 0).
  std::vector<KeyValues> ReadBlock(int depth, int open_line) {
    // The top level is depth 1, so the limit counts it too; it bounds the recursion on deeply
    // nested text.
    if (depth > kKeyValuesMaxDepth) {
      Fail(open_line, "blocks nest deeper than " + std::to_string(kKeyValuesMaxDepth) + " levels");
    }
    std::vector<KeyValues> entries;
    for (;;) {
      Token t = tokens_.Next();
      switch (t.kind) {
        case Token::kEnd:
          if (open_line > 0) {
            Fail(t.line, "the file ends inside the block opened on line " +
                             std::to_string(open_line) + " (a '}' is missing)");
          }
          return entries;
        case Token::kClose:
          if (open_line == 0) Fail(t.line, "a '}' closes no block");
          return entries;
        case Token::kOpen: Fail(t.line, "a block without a key");
        case Token::kCondition: Fail(t.line, "a condition [" + t.text + "] without a key");
        case Token::kText: break;
      }
      KeyValues entry;
      entry.key = std::move(t.text);
      bool holds = true;
      Token v = tokens_.Next();
      // A condition between key and value, as in "key" [$WIN32] { ... }, is judged before the
      // value is read.
      if (v.kind == Token::kCondition) {  // "key" [$COND] { ... }
        holds = KeyValuesConditionHolds(v.text);
        v = tokens_.Next();
      }
      if (v.kind == Token::kOpen) {
        entry.is_block = true;
        entry.children = ReadBlock(depth + 1, v.line);
      } else if (v.kind == Token::kText) {
        entry.value = std::move(v.text);
      } else {
        Fail(v.line, "the key \"" + entry.key + "\" has no value");
      }
      // A condition may also follow the value, as in "key" "value" [$WIN32]; with both, both must
      // hold.
      if (tokens_.Peek().kind == Token::kCondition) {
        holds = holds && KeyValuesConditionHolds(tokens_.Next().text);
      }
      // An entry whose condition fails is still read in full, block included, so the tokens stay
      // in step with the text.
      if (holds) entries.push_back(std::move(entry));
    }
  }

 private:
  [[noreturn]] static void Fail(int line, const std::string& what) {
    throw KeyValuesError("line " + std::to_string(line) + ": " + what);
  }

  Tokenizer tokens_;
};

bool TermHolds(std::string_view term) {
  term = Trimmed(term);
  bool negated = false;
  // Each '!' flips the result, so "!!$LINUX" holds.
  while (!term.empty() && term.front() == '!') {
    negated = !negated;
    term = Trimmed(term.substr(1));
  }
  // The '$' is optional, so "LINUX" holds too.
  if (!term.empty() && term.front() == '$') term.remove_prefix(1);
  const bool here = EqualsFoldingAsciiCase(term, "LINUX") || EqualsFoldingAsciiCase(term, "POSIX");
  return here != negated;
}

bool AllTermsHold(std::string_view conjunction) {
  for (;;) {
    // Splitting on "||" first and "&&" here makes "&&" bind tighter: "$WIN32&&$LINUX||$POSIX"
    // holds through $POSIX.
    const std::size_t and_at = conjunction.find("&&");
    // An empty term, from an empty condition or a trailing "&&", names no system and fails.
    if (!TermHolds(conjunction.substr(0, and_at))) return false;
    if (and_at == std::string_view::npos) return true;
    conjunction.remove_prefix(and_at + 2);
  }
}

}  // namespace

// Children are scanned in file order, so among duplicate keys the first block wins.
const KeyValues* KeyValues::FindBlock(std::string_view child_key) const {
  for (const KeyValues& child : children) {
    if (child.is_block && EqualsFoldingAsciiCase(child.key, child_key)) return &child;
  }
  return nullptr;
}

const std::string* KeyValues::FindValue(std::string_view child_key) const {
  for (const KeyValues& child : children) {
    if (!child.is_block && EqualsFoldingAsciiCase(child.key, child_key)) return &child.value;
  }
  return nullptr;
}

bool KeyValuesConditionHolds(std::string_view condition) {
  for (;;) {
    const std::size_t or_at = condition.find("||");
    if (AllTermsHold(condition.substr(0, or_at))) return true;
    if (or_at == std::string_view::npos) return false;
    condition.remove_prefix(or_at + 2);
  }
}

KeyValues ReadKeyValues(std::string_view text) {
  KeyValues root;
  root.is_block = true;
  // Depth 1 with open_line 0 marks the top level, which ends at the text's end and rejects a stray
  // '}'.
  root.children = Parser(text).ReadBlock(1, 0);
  return root;
}

}  // namespace kestrello
