// The stub's resource string table and the engine's built-in English table must say the same
// thing: the dialogs load texts from the one, the engine and the tool from the other.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ui/message_table.h"

namespace qiz {
namespace {

// Reads the STRINGTABLE of a resource script: `id "text"` lines, "" for a quote, \n escapes.
std::map<uint32_t, std::string> ReadStringTable(const std::string& path) {
  std::ifstream file(path);
  std::map<uint32_t, std::string> table;
  std::string line;
  bool inside = false;
  while (std::getline(file, line)) {
    if (line.rfind("STRINGTABLE", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line == "END") break;
    std::istringstream in(line);
    uint32_t id = 0;
    if (!(in >> id)) continue;
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    if (open == std::string::npos || close <= open) continue;
    std::string raw = line.substr(open + 1, close - open - 1), text;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') {
        text += '"';
        ++i;
      } else if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
        text += '\n';
        ++i;
      } else {
        text += raw[i];
      }
    }
    table[id] = text;
  }
  return table;
}

TEST(ResourceStringTable, MatchesTheBuiltInTable) {
  std::map<uint32_t, std::string> table = ReadStringTable(QIZ_SOURCE_DIR "/resources/qizsfx.rc");
  ASSERT_FALSE(table.empty());
  for (uint32_t id = 100; id <= 155; ++id) {
    auto found = table.find(id);
    std::string resource = found == table.end() ? "" : found->second;
    EXPECT_EQ(resource, BuiltInMessage(id)) << "string id " << id;
  }
  for (const auto& entry : table) {
    EXPECT_TRUE(entry.first >= 100 && entry.first <= 155) << "unexpected id " << entry.first;
  }
}

}  // namespace
}  // namespace qiz
