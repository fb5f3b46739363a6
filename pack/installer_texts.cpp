/*
 * Turns the stub's comment and messages files into the bytes the stub reads. Each public function
 * first tries to decode the file as strict UTF-8, skipping a leading byte order mark. A file that
 * is not UTF-8, or is entirely ASCII, is kept as it is. Otherwise a comment is re-encoded as
 * UTF-16 low byte first, and a messages file is mapped into the single-byte code page named by its
 * "codepage=" line.
 */
#include "pack/installer_texts.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack/code_pages.h"

namespace qiz {

namespace {

const uint8_t Utf8Bom[] = {0xEF, 0xBB, 0xBF};

bool HasUtf8Bom(const std::vector<uint8_t>& file) {
  // The size test comes first so memcmp never reads past a file shorter than three bytes.
  return file.size() >= 3 && memcmp(file.data(), Utf8Bom, 3) == 0;
}

// Scans the whole file, mark included; the mark's bytes are all 0x80 or above, so a file with a
// mark never counts as ASCII.
bool AllAscii(const std::vector<uint8_t>& file) {
  for (uint8_t b : file) {
    if (b >= 0x80) return false;
  }
  return true;
}

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above 0x10FFFF) from
// `file[from..]` into code points; false when the bytes are not UTF-8.
bool DecodeUtf8(const std::vector<uint8_t>& file, size_t from, std::vector<uint32_t>* codePoints) {
  codePoints->clear();
  for (size_t i = from; i < file.size();) {
    const uint8_t lead = file[i];
    uint32_t cp;
    size_t extra;
    if (lead < 0x80) {
      cp = lead, extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      cp = lead & 0x1F, extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      cp = lead & 0x0F, extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      cp = lead & 0x07, extra = 3;
    } else {
      return false;
    }
    // Compares the bytes left after the lead with `extra` so the subtraction cannot wrap; e.g.
    // size 5, i 4: 0 left, so a two-byte lead fails.
    if (file.size() - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const uint8_t next = file[i + k];
      if ((next & 0xC0) != 0x80) return false;
      cp = cp << 6 | (next & 0x3F);
    }
    // The smallest code point each length may hold; E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    codePoints->push_back(cp);
    i += 1 + extra;
  }
  return true;
}

// The number of a "codepage=NUMBER" line (any letter case, blanks around allowed) in the file
// from byte `from` on; 0 when the file has none.
uint32_t NamedCodePage(const std::vector<uint8_t>& file, size_t from) {
  // Works on a copy from `from` on, so a byte order mark never hides a "codepage" on the first
  // line.
  const std::string text(file.begin() + static_cast<ptrdiff_t>(from), file.end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos) line = line.substr(first);
    std::string lower;
    for (char c : line) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // A line shorter than eight characters compares unequal, so it is skipped.
    if (lower.compare(0, 8, "codepage") == 0) {
      size_t at = lower.find_first_not_of(" \t", 8);
      if (at != std::string::npos && lower[at] == '=') {
        at = lower.find_first_not_of(" \t", at + 1);
        if (at != std::string::npos && lower[at] >= '0' && lower[at] <= '9') {
          const unsigned long number = strtoul(lower.c_str() + at, nullptr, 10);
          // Zero and values of 100000 or more are ignored, since 0 is the "none" result.
          if (number > 0 && number < 100000) return static_cast<uint32_t>(number);
        }
      }
    }
    // A CR LF pair yields one empty line between them, which matches nothing.
    start = end + 1;
  }
  return 0;
}

}  // namespace

bool PrepareCommentText(const std::vector<uint8_t>& file, bool forceUtf16, std::vector<uint8_t>* text,
                        uint32_t* flags, std::string* error) {
  *flags = 0;
  std::vector<uint32_t> codePoints;
  const size_t from = HasUtf8Bom(file) ? 3 : 0;
  const bool utf8 = DecodeUtf8(file, from, &codePoints);
  if (!utf8) {
    if (forceUtf16) {
      *error = "is not UTF-8 text";
      return false;
    }
    *text = file;  // already in a code page
    return true;
  }
  if (!forceUtf16 && AllAscii(file)) {
    *text = file;
    return true;
  }
  text->clear();
  for (uint32_t cp : codePoints) {
    // Output stops at the first U+0000, so the text after it is dropped.
    if (cp == 0) break;  // the stub stops at a zero unit as well
    if (cp > 0xFFFF) {
      // Example U+1F600: 0xF600 >> 10 is 0x3D, giving high 0xD83D; the low ten bits 0x200 give low
      // 0xDE00.
      const uint32_t high = 0xD800 + ((cp - 0x10000) >> 10), low = 0xDC00 + (cp & 0x3FF);
      text->push_back(static_cast<uint8_t>(high & 0xFF)), text->push_back(static_cast<uint8_t>(high >> 8));
      text->push_back(static_cast<uint8_t>(low & 0xFF)), text->push_back(static_cast<uint8_t>(low >> 8));
    } else {
      text->push_back(static_cast<uint8_t>(cp & 0xFF)), text->push_back(static_cast<uint8_t>(cp >> 8));
    }
  }
  *flags = CommentUtf16;
  return true;
}

bool PrepareMessagesText(const std::vector<uint8_t>& file, std::vector<uint8_t>* text, std::string* error) {
  std::vector<uint32_t> codePoints;
  const size_t from = HasUtf8Bom(file) ? 3 : 0;
  // The ASCII test is short-circuited first, so pure ASCII is never decoded.
  if (AllAscii(file) || !DecodeUtf8(file, from, &codePoints)) {
    *text = file;  // ASCII, or already in a code page
    return true;
  }
  const uint32_t number = NamedCodePage(file, from);
  if (number == 0) {
    *error = "is UTF-8 with characters beyond ASCII: name the code page the translation is for "
             "in a line \"codepage=NUMBER\" (874, 1250 to 1258), or save it in that code page";
    return false;
  }
  const uint16_t* page = SingleByteCodePage(number);
  if (page == nullptr) {
    *error = "names code page " + std::to_string(number) + ", which is not one of 874 and 1250 to 1258";
    return false;
  }
  text->clear();
  size_t line = 1;
  for (uint32_t cp : codePoints) {
    if (cp == '\n') ++line;
    // ASCII, the "codepage=" line included, passes through unchanged.
    if (cp < 0x80) {
      text->push_back(static_cast<uint8_t>(cp));
      continue;
    }
    int byte = -1;
    // page[k] holds the code point of byte 0x80 + k; the first entry equal to cp is used.
    for (int k = 0; k < 128 && byte < 0; ++k) {
      if (page[k] == cp) byte = 0x80 + k;
    }
    if (byte < 0) {
      char hex[16];
      snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
      *error = "line " + std::to_string(line) + ": " + hex + " is not in code page " + std::to_string(number);
      return false;
    }
    text->push_back(static_cast<uint8_t>(byte));
  }
  return true;
}

}  // namespace qiz
