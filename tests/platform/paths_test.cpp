/*
 * Exercises the path helpers, first as pure string operations and then against a temporary folder
 * on disk. Most table-driven tests run each case twice: once on a char buffer and once on a
 * WideChar copy made with Wide, with the wide result compared through Narrow, so both overloads
 * must agree case by case. The disk tests build paths with backslash separators even on this POSIX
 * host. One test changes the process's current folder and restores it before its last checks.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

// Converts a wide string to UTF-8 in a MaxPathSize buffer, so the result can be compared with a
// case's narrow expectation.
std::string Narrow(const WideChar* text) {
  char out[MaxPathSize];
  WideToUtf8(text, out, sizeof(out));
  return out;
}

// Returns a full MaxPathSize vector rather than one sized to the text, so functions that rewrite a
// path in place have room to work.
std::vector<WideChar> Wide(const std::string& text) {
  std::vector<WideChar> out(MaxPathSize);
  Utf8ToWide(text.c_str(), out.data(), out.size());
  return out;
}

TEST(Paths, NameParts) {
  struct Case {
    const char* path;
    const char* name;
    const char* cut;
  } cases[] = {
      {"C:name.txt", "name.txt", "C:"},
      {"dir/sub\\file", "file", "dir/sub"},
      {"a\\b/c", "c", "a\\b"},
      {"", "", ""},
      {"C:\\file.txt", "file.txt", "C:\\"},
      {"C:\\dir\\file.txt", "file.txt", "C:\\dir"},
      {"file.txt", "file.txt", ""},
      {"\\file", "file", "\\"},
  };
  // Both '/' and '\\' count as separators. The cut keeps a root but not a trailing separator, so
  // "C:\\file.txt" leaves "C:\\" while "C:\\dir\\file.txt" leaves "C:\\dir".
  for (const Case& c : cases) {
    EXPECT_STREQ(FileNamePart(c.path), c.name) << c.path;
    char cut[64];
    CopyText(cut, sizeof(cut), c.path);
    CutFileNamePart(cut);
    EXPECT_STREQ(cut, c.cut) << c.path;
    auto wide = Wide(c.path);
    EXPECT_EQ(Narrow(FileNamePart(wide.data())), c.name) << c.path;
    CutFileNamePart(wide.data());
    EXPECT_EQ(Narrow(wide.data()), c.cut) << c.path;
  }
  char folder[64];
  // Unlike CutFileNamePart, the copied folder part keeps its trailing separator.
  CopyFolderPart("a\\b\\c.txt", folder, sizeof(folder));
  EXPECT_STREQ(folder, "a\\b\\");
  EXPECT_STREQ(LastCharOf("abc"), "c");
}

TEST(Paths, Extensions) {
  // A dot in a folder name gives no extension; "a.tar.gz" shows that the last dot decides.
  EXPECT_EQ(ExtensionOf("dir.d\\name"), nullptr);
  EXPECT_STREQ(ExtensionOf("a.tar.gz"), ".gz");
  EXPECT_TRUE(HasExtension("X.QIZ", "qiz"));
  // The extension must match whole and ignores case: ".QIZ" matches "qiz", but ".qiz2" does not.
  EXPECT_FALSE(HasExtension("x.qiz2", "qiz"));
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  EXPECT_FALSE(HasWildcards("a*", u"plain"));  // the wide form decides when present
  EXPECT_TRUE(HasDriveLetter("c:\\x"));
  // Only a letter before the colon counts as a drive.
  EXPECT_FALSE(HasDriveLetter("1:\\x"));
}

TEST(Paths, Roots) {
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"c:\\dir\\x", "c:\\"},
      {"\\\\server\\share\\dir", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server", ""},
      {"dir\\x", ""},
  };
  // A UNC root needs both the server and the share. A bare server name gives an empty root, as
  // does a relative path.
  for (const Case& c : cases) {
    char root[64];
    PathRootOf(c.path, root, sizeof(root));
    EXPECT_STREQ(root, c.root) << c.path;
  }
  // Four bytes hold three characters and the terminator. "a/b" fits, but "a/bc" needs five bytes
  // and yields an empty string instead of a cut one.
  char dest[4];
  ToBackslashes("a/b", dest, sizeof(dest));
  EXPECT_STREQ(dest, "a\\b");
  ToBackslashes("a/bc", dest, sizeof(dest));
  EXPECT_STREQ(dest, "");  // does not fit
}

TEST(Paths, StripUnsafePrefixKeepsNamesInsideTheDestination) {
  struct Case {
    const char* name;
    const char* result;
  } cases[] = {
      {"dir\\..\\..\\file", "file"},
      {"a/b/../../../etc/passwd", "etc/passwd"},
      {"..\\..\\x", "x"},
      {"C:\\Windows\\x", "Windows\\x"},
      {"C:x", "x"},
      {"\\\\server\\share\\dir\\f", "dir\\f"},
      {"\\\\server", "server"},  // no share: the server name stays
      {"\\root\\f", "root\\f"},
      {"./x", "x"},
      {"/abs/path", "abs/path"},
      {"C:\\..\\..\\x", "x"},
      {"\\\\srv\\share\\C:\\..\\y", "y"},
      {"...", "..."},
      {".hidden", ".hidden"},
      {"a\\..b\\c", "a\\..b\\c"},
      {"..", ""},
      {"x\\..\\..", ""},
      {"plain", "plain"},
  };
  // The result drops drive letters, the UNC server and share, leading separators and everything up
  // to the last ".." component, so "a/b/../../../etc/passwd" becomes "etc/passwd". Only a whole
  // ".." component counts, which is why "...", ".hidden" and "..b" are kept. The returned pointer
  // and the output buffer both hold the result.
  for (const Case& c : cases) {
    char out[MaxPathSize];
    EXPECT_STREQ(StripUnsafePrefix(c.name, out), c.result) << c.name;
    EXPECT_STREQ(out, c.result) << c.name;
    auto wide = Wide(c.name);
    WideChar wideOut[MaxPathSize];
    EXPECT_EQ(Narrow(StripUnsafePrefix(wide.data(), wideOut)), c.result) << c.name;
    EXPECT_EQ(Narrow(wideOut), c.result) << c.name;
  }
  // A null output buffer still yields the stripped name through the return value.
  EXPECT_STREQ(StripUnsafePrefix("..\\x", nullptr), "x");
}

TEST(Paths, ValidNamesAndReplacement) {
  // A colon is accepted as the drive colon in the second position, while "ab:c" is rejected.
  EXPECT_TRUE(IsValidFileName("c:name"));
  for (const char* bad : {"a?b", "ab:c", "a\tb", "", "a<b", "a|b", "a\"b"}) {
    EXPECT_FALSE(IsValidFileName(bad)) << bad;
  }

  struct Case {
    const char* name;
    bool strict;
    const char* result;
  } cases[] = {
      {"c:a:b*?<", false, "c:a_b__<"},
      {"c:a:b*?<", true, "c:a_b___"},
      {"x\x01y\"|>", true, "x_y___"},
      {"x\x01y", false, "x\x01y"},
  };
  // Non-strict mode keeps the drive colon, '<' and control bytes, but turns later ':', '*' and '?'
  // into '_'. Strict mode also replaces '<', '>', '|', '"' and control bytes, so "x\x01y\"|>"
  // becomes "x_y___".
  for (const Case& c : cases) {
    char name[32];
    CopyText(name, sizeof(name), c.name);
    ReplaceBadChars(name, c.strict);
    EXPECT_STREQ(name, c.result) << c.name;
    auto wide = Wide(c.name);
    ReplaceBadChars(wide.data(), c.strict);
    EXPECT_EQ(Narrow(wide.data()), c.result) << c.name;
  }
}

TEST(Paths, VersionSuffix) {
  char name[32] = "file.txt;12";
  WideChar wide[32] = u"file.txt;7";
  // With the last argument false, the number is only read and the name keeps its ";12".
  EXPECT_EQ(SplitVersionSuffix(name, wide, false), 12u);
  EXPECT_STREQ(name, "file.txt;12");
  char noNumber[32] = "file;x";
  // With true, the suffix is cut off both names. The narrow name has no number after ';', so the
  // wide "7" supplies the result and "file.txt;7" loses its ";7".
  EXPECT_EQ(SplitVersionSuffix(noNumber, wide, true), 7u);  // the wide one is read when ANSI gives 0
  EXPECT_STREQ(noNumber, "file");
  EXPECT_EQ(Narrow(wide), "file.txt");
  char none[8] = "plain";
  // A null wide name is allowed, and a name without ';' gives 0.
  EXPECT_EQ(SplitVersionSuffix(none, nullptr, true), 0u);
}

// A stream name is appended to the path this gives; a lone letter must not become a drive.
TEST(Paths, StreamBasePath) {
  struct Case {
    const char* name;
    const char* nameW;  // null: no wide name
    const char* path;
  } cases[] = {
      {"a", nullptr, ".\\a"},
      {"x", "\xc3\xa9", ".\\\xc3\xa9"},  // the wide name decides
      {"ab", nullptr, "ab"},
      {"dir\\b", nullptr, "dir\\b"},
      {"a", "longer", "longer"},
      {"\xc3\xa9t\xc3\xa9", "", "\xc3\xa9t\xc3\xa9"},  // an empty wide name counts as none
  };
  // A lone character gets ".\\" in front, so a stream name appended after a colon cannot turn it
  // into a drive. Longer names pass through unchanged, and a non-empty wide name is used instead
  // of the narrow one.
  for (const Case& c : cases) {
    WideChar path[MaxPathSize];
    auto wide = Wide(c.nameW ? c.nameW : "");
    ASSERT_TRUE(StreamBasePath(c.name, c.nameW ? wide.data() : nullptr, path, MaxPathSize)) << c.name;
    EXPECT_EQ(Narrow(path), c.path) << c.name;
  }
}

class PathsOnDisk : public SessionTest {
 protected:
  TempFolder folder;
};

TEST_F(PathsOnDisk, MakeFolderPathCreatesEveryFolder) {
  std::string base = folder.path();
  // Backslashes are folder separators for the logic on every platform.
  std::string withFile = base + "\\one\\two\\file.txt";
  // With the last argument true, the last component is taken as a file name and only its parents
  // are made. With false, it becomes a folder too.
  MakeFolderPath(withFile.c_str(), nullptr, true);
  EXPECT_TRUE(IsFolderAttr(GetPathAttributes((base + "/one/two").c_str(), nullptr)));
  EXPECT_FALSE(PathExists((base + "/one/two/file.txt").c_str(), nullptr));
  MakeFolderPath(withFile.c_str(), nullptr, false);
  EXPECT_TRUE(IsFolderAttr(GetPathAttributes((base + "/one/two/file.txt").c_str(), nullptr)));

  // A trailing separator leaves no empty last component to create.
  std::string deep = base + "/a/b/c/";
  MakeFolderPath(deep.c_str(), nullptr, false);
  EXPECT_TRUE(IsFolderAttr(GetPathAttributes((base + "/a/b/c").c_str(), nullptr)));

  // The wide form names the folders (as UTF-8 on disk).
  std::string accented = base + "\\\xc3\xa9t\xc3\xa9\\x";
  auto wide = Wide(accented);
  // When a wide path is given, the narrow one is not used at all.
  MakeFolderPath("ignored", wide.data(), true);
  EXPECT_TRUE(PathExists((base + "/\xc3\xa9t\xc3\xa9").c_str(), nullptr));
  EXPECT_FALSE(PathExists("ignored", nullptr));

  // MakeFolder reports an existing folder as a failure and reports a missing parent separately,
  // without creating that parent.
  EXPECT_EQ(MakeFolder((base + "/a").c_str(), nullptr, 0), FolderFailed);  // exists
  EXPECT_EQ(MakeFolder((base + "/missing/x").c_str(), nullptr, 0), FolderNoParent);
}

TEST_F(PathsOnDisk, AttributesMapToPermissions) {
  std::string file = folder.path("f.txt");
  WriteWholeFile(file, "data");
  EXPECT_EQ(GetPathAttributes(file.c_str(), nullptr) & AttrReadOnly, 0u);
  ASSERT_TRUE(SetPathAttributes(file.c_str(), nullptr, AttrReadOnly | AttrArchive));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Setting AttrReadOnly removes the owner, group and other write bits.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_NE(GetPathAttributes(file.c_str(), nullptr) & AttrReadOnly, 0u);
  ASSERT_TRUE(ClearPathAttributes(file.c_str(), nullptr));
  EXPECT_EQ(GetPathAttributes(file.c_str(), nullptr) & AttrReadOnly, 0u);
  // A missing path gives InvalidAttributes, and IsFolderAttr treats that value as not a folder.
  EXPECT_EQ(GetPathAttributes(folder.path("none").c_str(), nullptr), InvalidAttributes);
  EXPECT_FALSE(IsFolderAttr(InvalidAttributes));
  // A read-only folder stays usable: extraction must still write into it.
  ASSERT_EQ(MakeFolder(folder.path("ro").c_str(), nullptr, AttrReadOnly | AttrFolder), FolderCreated);
  WriteWholeFile(folder.path("ro/inside"), "x");
  EXPECT_TRUE(FileExists(folder.path("ro/inside")));
  EXPECT_TRUE(RemoveFile(file.c_str(), nullptr));
  EXPECT_FALSE(FileExists(file));
}

TEST_F(PathsOnDisk, SearchListsMatchesWithTheirFolderPart) {
  WriteWholeFile(folder.path("a.txt"), "12345");
  WriteWholeFile(folder.path("b.txt"), "");
  WriteWholeFile(folder.path("c.dat"), "");
  WriteWholeFile(folder.path("\xc3\xa9.txt"), "");
  MakeFolder(folder.path("sub.txt").c_str(), nullptr, 0);

  FileSearch search;
  std::string mask = folder.path() + "\\*.txt";
  search.SetMask(mask.c_str());
  FoundFile found;
  std::vector<std::string> names;
  // The mask matches folders as well as files. Each found name is the mask's folder part joined by
  // a backslash to the entry name.
  while (search.Next(found)) {
    std::string name = found.name;
    names.push_back(name.substr(folder.path().size() + 1));
    EXPECT_EQ(name.substr(0, folder.path().size() + 1), folder.path() + "\\");
    if (names.back() == "a.txt") {
      EXPECT_EQ(found.size, 5u);
      EXPECT_FALSE(found.isFolder);
      EXPECT_EQ(found.nameW[0], 0);  // plain ASCII: no wide form
    }
    if (names.back() == "sub.txt") {
      EXPECT_TRUE(found.isFolder);
    }
    if (names.back() == "\xc3\xa9.txt") {
      EXPECT_NE(found.nameW[0], 0);
    }
  }
  EXPECT_FALSE(found.searchFailed);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "sub.txt", "\xc3\xa9.txt"}));

  // A search in a folder that does not exist ends at once and is not reported as a failure.
  FileSearch missing;
  missing.SetMask(folder.path("nowhere/*").c_str());
  EXPECT_FALSE(missing.Next(found));
  EXPECT_FALSE(found.searchFailed);  // nothing there is no failure

  EXPECT_TRUE(FindOne(folder.path("sub.txt").c_str(), nullptr, found));
  EXPECT_TRUE(found.isFolder);
  // A wildcard mask and a missing file both give false here.
  EXPECT_FALSE(FindOne(folder.path("*.txt").c_str(), nullptr, found));
  EXPECT_FALSE(FindOne(folder.path("x").c_str(), nullptr, found));
}

TEST_F(PathsOnDisk, CurrentFolderAndFullPaths) {
  char saved[MaxPathSize];
  ASSERT_TRUE(GetCurrentFolder(saved, sizeof(saved)));
  ASSERT_TRUE(SetCurrentFolder(folder.path().c_str(), nullptr));
  char full[MaxPathSize];
  // A relative name is resolved against the current folder, joined with '/'.
  FullPathOf("x.txt", full, sizeof(full));
  char here[MaxPathSize];
  GetCurrentFolder(here, sizeof(here));
  EXPECT_EQ(std::string(full), std::string(here) + "/x.txt");
  // The current folder belongs to the whole process, so it is put back before the remaining
  // checks.
  ASSERT_TRUE(SetCurrentFolder(saved, nullptr));
  char temp[MaxPathSize];
  ASSERT_TRUE(GetTempFolder(temp, sizeof(temp)));
  // The temporary folder ends with a separator, so a file name can be appended to it directly.
  EXPECT_TRUE(IsSeparator(uint8_t(*LastCharOf(temp))));
}

}  // namespace
}  // namespace qiz
