#include "driver/script.h"

#include <cstring>

#include "platform/setup_services.h"

namespace qiz {

bool ReadScriptLine(const char*& cursor, char* keyword, char* value, size_t size, bool& hasEquals,
                    bool& cut) {
  hasEquals = false;
  cut = false;
  if (cursor == nullptr || *cursor == 0 || size == 0) return false;

  const bool wantValue = value != nullptr;
  const char* p = cursor;
  size_t kept = 0;
  size_t equalsAt = 0;
  for (;;) {
    const char c = *p;
    if (c == 0) break;
    if (c == '\n') {
      ++p;
      break;
    }
    if (c == '\r') {
      // CR ends the line and swallows the next character as its LF; a final CR ends the text.
      p += p[1] == 0 ? 1 : 2;
      break;
    }
    if (kept + 1 >= size) {
      cut = true;
      break;
    }
    ++p;
    if (c == '=' && wantValue && !hasEquals) {
      hasEquals = true;
      equalsAt = kept;
      continue;
    }
    keyword[kept++] = c;
  }
  keyword[kept] = 0;
  cursor = p;

  if (wantValue) {
    value[0] = 0;
    if (hasEquals) {
      char expanded[ScriptLineSize];
      ExpandEnvironment(keyword + equalsAt, expanded, sizeof expanded);
      const size_t room = size - 1;
      size_t n = strlen(expanded);
      if (n > room) n = room;
      memcpy(value, expanded, n);
      value[n] = 0;
      keyword[equalsAt] = 0;
    }
  }
  return true;
}

bool ReadScriptLine(const char*& cursor, ScriptLine& line) {
  return ReadScriptLine(cursor, line.keyword, line.value, ScriptLineSize, line.hasEquals, line.cut);
}

const char* SplitScriptField(const char* cursor, char* field, size_t size) {
  if (size > 0) field[0] = 0;
  if (cursor == nullptr) return nullptr;
  if (*cursor == 0) return cursor;

  const char* start = cursor;
  const char* p = cursor;
  size_t kept = 0;
  bool inQuotes = false;
  auto keep = [&](char c) {
    if (kept + 1 < size) field[kept++] = c;
  };
  while (*p != 0) {
    const char c = *p;
    if (c == '"') {
      if (p[1] == '"') {
        // "" at the start of a field, alone up to the comma or the end: an empty quoted field.
        if (p == start && !inQuotes && (p[2] == ',' || p[2] == 0)) {
          p += 2;
          continue;
        }
        keep('"');
        p += 2;
        continue;
      }
      if (!inQuotes && strchr(p + 1, '"') != nullptr) {
        inQuotes = true;
        ++p;
        continue;
      }
      if (inQuotes) {
        inQuotes = false;
        ++p;
        continue;
      }
      keep(c);  // a lone quote with no partner is an ordinary character
      ++p;
      continue;
    }
    if (c == ',' && !inQuotes) {
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      if (size > 0) field[kept] = 0;
      return p;
    }
    keep(c);
    ++p;
  }
  if (size > 0) field[kept] = 0;
  return p;
}

std::string ReadScriptBlock(const char* cursor) {
  std::string block;
  block.reserve(ScriptBlockLimit + 5);
  char line[ScriptLineSize];
  bool hasEquals = false;
  bool cut = false;
  while (ReadScriptLine(cursor, line, nullptr, sizeof line, hasEquals, cut)) {
    if (block.empty() && line[0] == '{') continue;
    if (line[0] == '}') break;
    const size_t length = strlen(line);
    if (block.size() + length > ScriptBlockLimit) break;
    block.append(line, length);
    while (!block.empty() && block.back() == ' ') block.pop_back();
    if (!cut) block.append("\r\n");
  }
  return block;
}

void UnescapeQuestion(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      ++p;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

}  // namespace qiz
