// The examples of docs/installer-script.md, read from the document itself and run through
// `qiz script --json`, and the text form of the script report: quoting, blocks, the state shown
// where it changes, and the notes on lines the run ignores, cuts or refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/archive_fixtures.h"
#include "tests/support/qiz_tool_runner.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::QizRun;
using testing::RunQiz;
using testing::WriteFile;

// The blocks behind "<!-- example: NAME -->" lines, by name, with CR LF line ends as a script
// written on Windows has them.
std::map<std::string, std::string> DocumentExamples() {
  std::ifstream document(std::string(QIZ_SOURCE_DIR) + "/docs/installer-script.md");
  std::map<std::string, std::string> examples;
  std::string line, name;
  bool inBlock = false;
  while (std::getline(document, line)) {
    const std::string marker = "<!-- example: ";
    if (line.rfind(marker, 0) == 0) {
      name = line.substr(marker.size(), line.find(" -->") - marker.size());
    } else if (!name.empty() && line.rfind("```", 0) == 0) {
      if (inBlock) name.clear();
      inBlock = !inBlock;
    } else if (inBlock) {
      examples[name] += line + "\r\n";
    }
  }
  return examples;
}

class ScriptDocs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(std::string(QIZ_BINARY_DIR) + "/qiz")) GTEST_SKIP() << "the qiz program is not built";
    fs::create_directories(scratch / "start");
    WriteFile(scratch / "start/notes.exe", "program");
    WriteFile(scratch / "module.bin", std::string(4096, 'M'));
  }
  std::string q(const std::string& name) const { return "'" + (scratch / name) + "'"; }
  // The installation root and the user's folders of the stand-in machine.
  std::string Machine() const {
    return "export QIZ_INSTALL_ROOT=" + q("programs") + " HOME=" + q("home") + " TMPDIR=" + q("temp") + "; ";
  }
  testing::ScratchFolder scratch;
};

TEST_F(ScriptDocs, ExamplesRunAsDescribed) {
  const std::map<std::string, std::string> examples = DocumentExamples();
  ASSERT_EQ(examples.size(), 3u);
  struct Case {
    const char* name;
    bool installer;  // run on an installer made from the example, else on the text
    std::vector<std::string> expected;
  } cases[] = {
      {"plain",
       false,
       {R"({"action": "Title", "title": "Acme Notes 2.1"})", R"({"action": "License", "title": "Licence agreement"})",
        R"("licenseText": "You may use Acme Notes on any number of computers.\r\nThe software comes without any warranty.\r\n")",
        R"("dialogText": "<b>Acme Notes 2.1</b><br>\r\nThis installs Acme Notes and puts it on your desktop.\r\n")",
        R"(programs/Acme/Notes", "scriptPath": ")", R"("savePath": true)", R"("overwrite": "overwrite")",
        R"("location": "desktop", "target": ")", R"(/Acme/Notes/notes.exe", "arguments": "")",
        R"("location": "programs")", R"("arguments": " /firstrun", "linkFolder": ")",
        R"("description": "Acme Notes, first run", "icon": "")"}},
      {"silent",
       true,
       {R"("silentMode": 1)", R"("overwrite": "skip")",
        R"("action": "Delete", "folder": ")", R"(", "value": "logs\\*.log", )", R"("allowed": true)",
        R"("action": "Setup", "command": ")", R"("parameters": " /from=\")" + scratch / "setup.exe" + R"(\"")",
        R"("wait": false)", R"("notes": []
})"}},
      {"tempmode",
       false,
       {R"({"action": "Question", "question": "Update Acme Notes now?\nThe program will restart.", "title": "Acme Updater", "answer": true})",
        R"("action": "TempMode", "folder": ")", R"(QizSFX0"})", R"("tempMode": true)",
        R"("file": "update.exe", "parameters": "/quiet")", R"("wait": true)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(examples.count(c.name), 1u);
    const std::string script = std::string(c.name) + ".txt";
    WriteFile(scratch / script, examples.at(c.name));
    std::string input = script;
    if (c.installer) {
      input = "setup.exe";
      QizRun made = RunQiz("create --sfx=" + q("module.bin") + " --comment " + q(script) + " " + q(input) + " " +
                           q("start/notes.exe"));
      ASSERT_EQ(made.code, 0) << made.output;
    }
    const QizRun r = RunQiz("script --json --tail '' --from " + q("start") + " " + q(input), Machine());
    ASSERT_EQ(r.code, 0) << r.output;
    for (const std::string& expected : c.expected) EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
  }
}

TEST_F(ScriptDocs, TextReport) {
  std::string script =
      "Title=Demo\r\n"
      "Setup=\"notes.exe\" /firstrun\r\n"
      "  Path=Acme\r\n"
      "Delete=..\\..\\*.*\r\n"
      "Text=%QIZ_DOCS_UNSET%\r\n"
      "License=Terms\r\n"
      "{\r\n";
  for (int i = 1; i <= 700; i++) script += "Licence line " + std::to_string(i) + std::string(90, '.') + "\r\n";
  script += "}\r\n" + std::string(5000, 'x') + "\r\n";
  WriteFile(scratch / "s.txt", script);
  const QizRun r = RunQiz("script --tail '' --from " + q("start") + " " + q("s.txt"), Machine());
  ASSERT_EQ(r.code, 0) << r.output;
  const std::string& out = r.output;
  // A quote inside a value is escaped.
  EXPECT_NE(out.find(R"(Setup: command="\"notes.exe" file=")"), std::string::npos) << out;
  // The license is a block: its first lines, then a count of the rest.
  EXPECT_NE(out.find("  license text ("), std::string::npos) << out;
  EXPECT_NE(out.find("    | Licence line 1...."), std::string::npos) << out;
  EXPECT_NE(out.find("more lines"), std::string::npos) << out;
  EXPECT_EQ(out.find("Licence line 600"), std::string::npos) << out;
  // The state is printed where it changed only: fewer state lines than passes.
  size_t states = 0, passes = 0;
  for (size_t at = out.find("  state: "); at != std::string::npos; at = out.find("  state: ", at + 1)) states++;
  for (size_t at = out.find(" (pass "); at != std::string::npos; at = out.find(" (pass ", at + 1)) passes++;
  EXPECT_GE(passes, 8u) << out;
  EXPECT_LT(states, passes) << out;
  EXPECT_GE(states, 2u) << out;  // the first pass, and Install entering the destination
  // The notes name each line that is ignored, cut or refused.
  for (const char* note : {"line 3: \"  Path\" has blanks around the keyword: no command, ignored",
                           "line 4: Delete=..\\..\\*.* reaches outside the destination folder: refused",
                           "line 5: %QIZ_DOCS_UNSET% is not defined here: left as written",
                           "line 6: the License block passes 65531 characters: line 615 and the rest",
                           "line 709: longer than 4095 characters: cut"})
    EXPECT_NE(out.find(note), std::string::npos) << note << "\n" << out;
}

}  // namespace
}  // namespace qiz
