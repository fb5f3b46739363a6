#include "archive/comments.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/service_data_reader.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace qiz {

// Bit 0 of a comment block's sub-flags: the text is UTF-16, low byte first.
constexpr uint32_t CommentUnicode = 0x1;

bool ReadArchiveComment(ArchiveReader& archive, DynArray<uint8_t>& text) {
  if (!archive.hasComment) return false;
  SavedPosition keep(&archive);
  if (archive.archiveHead.flags & MainHasComment) {
    // The old-style comment block sits right behind the main header. Its header is read so the
    // reader's state is the same as for any other block, but its text is not used as a script.
    archive.Seek(int64_t(archive.archiveOffset) + sizeof archive.marker + MainHeadSize, SeekFromStart);
    archive.ReadBlockHeader();
    return false;
  }
  archive.Seek(int64_t(archive.archiveOffset) + sizeof archive.marker + archive.archiveHead.headerSize, SeekFromStart);
  if (archive.FindServiceBlock("CMT") == 0) return false;
  return ReadCommentText(archive, text) > 0;
}

uint32_t ReadCommentText(ArchiveReader& archive, DynArray<uint8_t>& text) {
  const bool unicode = (archive.serviceHead.attributes & CommentUnicode) != 0;
  if (!ReadServiceData(archive, &text, nullptr)) return 0;
  if (!unicode) return text.count;

  // Each UTF-16 unit becomes at most 4 ANSI bytes (UTF-8 on systems without a code page).
  const uint32_t units = text.count / 2;
  if (units > (UINT32_MAX - 1) / 4) return ReportOutOfMemory(archive.run), 0;
  WideChar* wide = static_cast<WideChar*>(AllocMemory((size_t(units) + 1) * sizeof(WideChar)));
  if (wide == nullptr) return ReportOutOfMemory(archive.run), 0;
  BytesToWide(text.data(), wide, units);  // stops after a zero unit
  wide[units] = 0;
  const size_t room = size_t(units) * 4;
  text.count = 0;
  if (!text.Add(uint32_t(room + 1))) {
    ReportOutOfMemory(archive.run);
    FreeMemory(wide);
    return 0;
  }
  char* ansi = reinterpret_cast<char*>(text.data());
  if (!WideToAnsi(wide, ansi, room + 1)) ansi[0] = 0;
  ansi[room] = 0;
  FreeMemory(wide);
  text.count = uint32_t(strlen(ansi));
  return text.count;
}

}  // namespace qiz
