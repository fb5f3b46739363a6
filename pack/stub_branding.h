// The publisher's branding of the self-extractor stub: its icon, the start dialog's side
// picture, the version information and the execution level its manifest requests, written
// into the stub's resources by `qiz create --sfx` on any platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qiz {

// The stub's resources the branding replaces (resources/qizsfx.rc).
constexpr uint16_t StubIconGroupId = 100;
constexpr uint16_t StubBitmapId = 101;
constexpr uint16_t StubManifestId = 1;
constexpr uint16_t StubVersionId = 1;
constexpr uint16_t StubLanguage = 0x0409;  // English (United States), as the stub's other resources

// Largest icon or bitmap file taken: the stub must stay well within the part of the installer
// that the stub searches for its archive, and an installer's picture needs far less.
constexpr size_t MaxBrandingFileSize = 256 * 1024;
// Largest branded module: the stub finds its archive only within the first 512 KB of its file,
// and a messages block of up to 64 KB may follow the module.
constexpr size_t MaxBrandedModuleSize = 384 * 1024;
// Images in one icon file (real ones hold up to about ten sizes).
constexpr size_t MaxIconImages = 32;
// Longest version information value, in characters.
constexpr size_t MaxVersionValueLength = 256;

struct StubBranding {
  std::string iconFile;    // --icon FILE.ico
  std::string bitmapFile;  // --bitmap FILE.bmp
  std::vector<std::pair<std::string, std::string>> versionInfo;  // --version-info KEY=VALUE
  std::string executionLevel;  // --execution-level, empty: as the stub has it

  bool empty() const {
    return iconFile.empty() && bitmapFile.empty() && versionInfo.empty() && executionLevel.empty();
  }
};

// Takes one --version-info KEY=VALUE (UTF-8); false with `error` set for an unknown key, a
// missing '=', a value too long, or a key given twice.
bool AddVersionInfo(StubBranding* branding, const std::string& keyValue, std::string* error);
// Takes --execution-level; false with `error` set for anything but the three levels.
bool SetExecutionLevel(StubBranding* branding, const std::string& level, std::string* error);

// Writes the branding into `module` (the stub image), reading the icon and bitmap files.
// On failure `module` is unchanged and `error` names the problem.
bool ApplyStubBranding(std::vector<uint8_t>& module, const StubBranding& branding, std::string* error);

// The pieces, each checking its input: the images of an icon file with the group directory
// that lists them under ids firstId, firstId + 1, ...
struct IconResources {
  std::vector<std::vector<uint8_t>> images;
  std::vector<uint8_t> group;
};
bool IconResourcesFromFile(const std::vector<uint8_t>& file, uint16_t firstId, IconResources* out, std::string* error);
// The bitmap resource of a .bmp file: the file without its 14-byte file header, the pixels
// directly behind the colour table.
bool BitmapResourceFromFile(const std::vector<uint8_t>& file, std::vector<uint8_t>* out, std::string* error);
// The version resource of the given strings; the fixed version numbers follow FileVersion and
// ProductVersion ("1.2.3.4", missing parts 0).
std::vector<uint8_t> VersionResource(const std::vector<std::pair<std::string, std::string>>& strings);
// `manifest` with the execution level set (the level attribute of requestedExecutionLevel);
// false when the manifest has no such element.
bool ManifestWithLevel(const std::vector<uint8_t>& manifest, const std::string& level, std::vector<uint8_t>* out);

}  // namespace qiz
