// The texts an installer carries for its stub, as `qiz create` stores them: the script (the
// archive comment) and the messages block. Editors write UTF-8; the stub reads its texts in the
// system's ANSI code page, or a comment as UTF-16.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qiz {

// Sub-flag of a comment block: the text is UTF-16, low byte first.
constexpr uint32_t CommentUtf16 = 1;

// The comment block's text for the comment file `file`: plain ASCII as it is; UTF-8 with other
// characters (or any UTF-8 when `forceUtf16`) as UTF-16 with `*flags` CommentUtf16, so that the
// stub shows it in whatever code page its system uses; a leading UTF-8 byte order mark is
// dropped. A file that is not UTF-8 is taken as already written in a code page and kept as it is
// (with `forceUtf16`, false with `error` set).
bool PrepareCommentText(const std::vector<uint8_t>& file, bool forceUtf16, std::vector<uint8_t>* text,
                        uint32_t* flags, std::string* error);

// The messages block's text for the messages file `file`. A file that names its code page in a
// line "codepage=NUMBER" (a single-byte Windows page: 874, 1250 to 1258; the stub ignores the
// line) and is UTF-8 is converted to that page; a character the page lacks is an error naming
// its line. UTF-8 with characters beyond ASCII and no such line is an error too: the stub would
// show it as mojibake. Other files (ASCII, or already in a code page) are kept as they are.
bool PrepareMessagesText(const std::vector<uint8_t>& file, std::vector<uint8_t>* text, std::string* error);

}  // namespace qiz
