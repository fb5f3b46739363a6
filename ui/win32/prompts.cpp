// The four prompts of the extraction: password, next volume, replace and rename.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "driver/sfx_session.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/message_table.h"
#include "ui/shown_text.h"
#include "ui/win32/dialog_ui.h"
#include "ui/win32/start_windows.h"

namespace qiz {

namespace {

// Control ids of the prompt dialogs.
enum : int {
  // Ids start again at 101 in each dialog because each group names controls of its own dialog
  // resource.
  PasswordField = 101,
  PasswordName = 102,
  VolumeField = 101,
  VolumeBrowse = 102,
  ReplaceName = 101,
  ReplaceOldIcon = 102,
  ReplaceNewIcon = 103,
  ReplaceOldSize = 104,
  ReplaceNewSize = 105,
  ReplaceOldTime = 106,
  ReplaceNewTime = 107,
  ReplaceYesButton = 108,
  ReplaceNoButton = 109,
  ReplaceRenameButton = 110,
  ReplaceYesAllButton = 111,
  ReplaceNoAllButton = 112,
  ReplaceCancelButton = 113,
  RenameOld = 101,
  RenameNew = 102,
};

// A new name is read with room for 80 characters.
const int RenameRoom = 80;

// The start dialog, or null when there is none, in which case the prompts have no owner.
HWND OwnerWindow() { return TheStartWindows().startDialog; }

template <typename T>
T* DialogData(HWND dialog) {
  // The pointer KeepDialogData stored at WM_INITDIALOG, which is the lParam passed to
  // DialogBoxParamA.
  return reinterpret_cast<T*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void KeepDialogData(HWND dialog, LPARAM data) { SetWindowLongPtrA(dialog, DWLP_USER, data); }

// The OK and Cancel buttons of the dialogs that ask for a text: OK has `takeText` read the field
// and ends the dialog with 1, Cancel ends it with 0. False for every other command.
template <typename TakeText>
bool EndOnOkOrCancel(HWND dialog, WPARAM wParam, TakeText takeText) {
  switch (LOWORD(wParam)) {
    case IDOK:
      takeText();
      EndDialog(dialog, 1);
      return true;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return true;
  }
  return false;
}

// Reads an edit field that was filled with the shown form of `name` (MaxPathSize) back into it:
// left as it was it keeps the name, a typed name is cut to `room` - 1 characters.
void TakeFieldName(HWND dialog, int field, char* name, size_t room) {
  // Sized for the escaped form that ShownText put in the field, which can be longer than
  // MaxPathSize.
  char typed[MaxPathSize * DisplayEscapeGrowth];
  GetDlgItemTextA(dialog, field, typed, sizeof typed);
  TakeEditedName(typed, room, name, MaxPathSize);
}

// --- Password ---

struct PasswordRequest {
  // Name shown in the dialog; password is the caller's buffer of passwordSize bytes.
  const char* displayName;
  char* password;
  uint32_t passwordSize;
};

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, false, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG: {
      KeepDialogData(dialog, lParam);
      const PasswordRequest* request = reinterpret_cast<const PasswordRequest*>(lParam);
      SetDlgItemTextA(dialog, PasswordName, ShownText(request->displayName).c_str());
      return TRUE;
    }
    case WM_COMMAND: {
      PasswordRequest* request = DialogData<PasswordRequest>(dialog);
      const bool ended = EndOnOkOrCancel(dialog, wParam, [&] {
        // Capped at MaxPasswordSize. GetDlgItemTextA writes at most room - 1 characters plus a
        // zero, so a 16-byte buffer takes 15 characters when MaxPasswordSize is larger.
        uint32_t room = request->passwordSize < MaxPasswordSize ? request->passwordSize : MaxPasswordSize;
        GetDlgItemTextA(dialog, PasswordField, request->password, static_cast<int>(room));
        // Nothing of the typed password stays in the control once it has been read.
        SetDlgItemTextA(dialog, PasswordField, "");
      });
      if (ended) return TRUE;
      break;
    }
  }
  return FALSE;
}

// --- Next volume ---

bool BrowseForVolume(HWND owner, const char* title, char* path, const char* pattern) {
  // Filter list: pairs of description and pattern, ended by an empty entry.
  char filters[2 * MaxPathSize + 64];
  size_t at = 0;
  auto add = [&](const char* text) {
    size_t length = strlen(text);
    // The + 2 keeps room for this entry's zero and for the extra zero written at filters[at] after
    // the last entry; an entry that does not fit is skipped.
    if (at + length + 2 > sizeof filters) return;
    memcpy(filters + at, text, length + 1);
    at += length + 1;
  };
  // The volume's file name serves as both description and pattern, so the dialog's first filter
  // matches that name.
  if (pattern != nullptr && *pattern != 0) {
    add(pattern);
    add(pattern);
  }
  add(LoadMessage(MsgAllFiles));
  add("*");
  filters[at] = 0;

  char folder[MaxPathSize] = "";
  OPENFILENAMEA request;
  memset(&request, 0, sizeof request);
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.hInstance = ModuleInstance();
  request.lpstrFilter = filters;
  request.lpstrFile = path;
  request.nMaxFile = MaxPathSize;
  request.lpstrTitle = title;
  request.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  // Only a bare file name starts in the current directory; a path with a separator is left for the
  // dialog to use.
  if (strchr(path, '\\') == nullptr && strchr(path, '/') == nullptr &&
      GetCurrentDirectoryA(sizeof folder, folder) > 0) {
    request.lpstrInitialDir = folder;
  }
  if (GetOpenFileNameA(&request)) return true;
  // When the dialog rejects the initial name, it is cleared and the dialog is shown once more.
  if (CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    path[0] = 0;
    return GetOpenFileNameA(&request) != 0;
  }
  return false;
}

// lParam is the caller's volume name buffer of MaxPathSize bytes. OK reads the field back into it,
// while Browse writes a chosen path into it directly and puts that path in the field.
INT_PTR CALLBACK NextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, false, "ASKNEXTVOL");
  switch (message) {
    case WM_INITDIALOG:
      KeepDialogData(dialog, lParam);
      SetDlgItemTextA(dialog, VolumeField, ShownText(reinterpret_cast<const char*>(lParam)).c_str());
      return TRUE;
    case WM_COMMAND: {
      char* name = DialogData<char>(dialog);
      if (EndOnOkOrCancel(dialog, wParam, [&] { TakeFieldName(dialog, VolumeField, name, MaxPathSize); }))
        return TRUE;
      if (LOWORD(wParam) == VolumeBrowse) {
        char pattern[MaxPathSize];
        // The pattern is copied out first because BrowseForVolume rewrites name.
        CopyText(pattern, sizeof pattern, FileNamePart(name));
        if (BrowseForVolume(dialog, LoadMessage(MsgNextVolume), name, pattern)) {
          SetDlgItemTextA(dialog, VolumeField, name);
        }
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

// --- Replace ---

struct ReplaceRequest {
  // newDosTime holds the DOS date in its high word and the time in its low word.
  const char* existingName;
  uint64_t newSize;
  uint32_t newDosTime;
};

// A size with the user's thousands separator, followed by "bytes".
void FormatSize(uint64_t value, char* out, size_t outSize) {
  // Read once and kept in statics; only the first byte of the separator is kept, and ',' is used
  // when the locale query fails.
  static char separator[8];
  static bool separatorRead = false;
  if (!separatorRead) {
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof separator) == 0) {
      separator[0] = ',';
    }
    separator[1] = 0;
    separatorRead = true;
  }
  // The full 64-bit size: files of 2 GB and more must not show a negative or wrapped number.
  // Written here rather than by "%llu", which the system C runtime's formatting may not know.
  char digits[32];
  char* first = digits + sizeof digits - 1;
  *first = 0;
  uint64_t rest = value;
  // Digits are written backwards from the end of the buffer, then moved to its start with the
  // terminator: 1234567 becomes "1234567".
  do {
    *--first = char('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  memmove(digits, first, size_t(digits + sizeof digits - first));
  char grouped[48];
  NUMBERFMTA format;
  memset(&format, 0, sizeof format);
  format.NumDigits = 0;
  format.LeadingZero = 0;
  // With groups of three and a ',' separator, "1234567" becomes "1,234,567"; NumDigits 0 adds no
  // decimal part.
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  format.NegativeOrder = 1;
  // If formatting fails, the ungrouped digits are shown.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, grouped, sizeof grouped) == 0) {
    CopyText(grouped, sizeof grouped, digits);
  }
  FormatText(out, outSize, "%s %s", grouped, LoadMessage(MsgBytes));
}

void FormatTime(const SYSTEMTIME& time, char* out, size_t outSize) {
  // Buffers start empty, so a failed date or time call leaves its part blank.
  char date[64] = "";
  char clock[64] = "";
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock);
  FormatText(out, outSize, "%s %s %s", LoadMessage(MsgModifiedOn), date, clock);
}

void SetUpReplaceDialog(HWND dialog, const ReplaceRequest& request) {
  char name[MaxPathSize];
  CopyText(name, sizeof name, request.existingName);
  // Slashes become backslashes before the shell and find calls use the name.
  for (char* p = name; *p != 0; ++p) {
    if (*p == '/') *p = '\\';
  }
  SetDlgItemTextA(dialog, ReplaceName, ShownText(name).c_str());

  SHFILEINFOA info;
  memset(&info, 0, sizeof info);
  // The one icon obtained here is shown for both old and new; ReplaceDialogProc detaches it from
  // both and destroys it once.
  SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON);
  SendDlgItemMessageA(dialog, ReplaceOldIcon, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  // When the existing file is not found, only the name and old icon are shown.
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  char text[256];

  FILETIME local;
  SYSTEMTIME time;
  // The existing file's write time is UTC and is converted to local time before it is shown.
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &time)) {
    FormatTime(time, text, sizeof text);
    SetDlgItemTextA(dialog, ReplaceOldTime, text);
  }
  if (!folder) {
    FormatSize((static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow, text, sizeof text);
    SetDlgItemTextA(dialog, ReplaceOldSize, text);
  }
  SendDlgItemMessageA(dialog, ReplaceNewIcon, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  FILETIME newTime;
  // The archive's DOS time is shown as stored, with no time-zone conversion.
  if (DosDateTimeToFileTime(HIWORD(request.newDosTime), LOWORD(request.newDosTime), &newTime) &&
      FileTimeToSystemTime(&newTime, &time)) {
    FormatTime(time, text, sizeof text);
    SetDlgItemTextA(dialog, ReplaceNewTime, text);
  }
  // The new size is omitted only when the existing entry is a folder and the new size is 0.
  if (!(folder && request.newSize == 0)) {
    FormatSize(request.newSize, text, sizeof text);
    SetDlgItemTextA(dialog, ReplaceNewSize, text);
  }
}

// The ReplaceRequest is read only at WM_INITDIALOG, so it is not stored with the dialog.
INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, false, "REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    SetUpReplaceDialog(dialog, *reinterpret_cast<const ReplaceRequest*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int32_t result = -1;
  switch (LOWORD(wParam)) {
    case ReplaceYesButton: result = ReplaceYes; break;
    case ReplaceNoButton: result = ReplaceNo; break;
    case ReplaceYesAllButton: result = ReplaceYesToAll; break;
    case ReplaceRenameButton: result = ReplaceRename; break;
    case ReplaceCancelButton:
    // Esc and the close box end the dialog with the same result as the Cancel button.
    case IDCANCEL: result = ReplaceCancel; break;
    case ReplaceNoAllButton: result = ReplaceNoToAll; break;
  }
  // Any other command leaves result at -1 and is left to the dialog manager.
  if (result < 0) return FALSE;
  // STM_SETICON with 0 detaches and returns the previous icon. Both controls are cleared because
  // they share one handle, which is then destroyed once.
  HICON icon = reinterpret_cast<HICON>(
      SendDlgItemMessageA(dialog, ReplaceOldIcon, STM_SETICON, 0, 0));
  SendDlgItemMessageA(dialog, ReplaceNewIcon, STM_SETICON, 0, 0);
  if (icon != nullptr) DestroyIcon(icon);
  EndDialog(dialog, result);
  return TRUE;
}

// --- Rename ---

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, false, "RENAMEDLG");
  switch (message) {
    case WM_INITDIALOG:
      KeepDialogData(dialog, lParam);
      SetDlgItemTextA(dialog, RenameOld, ShownText(reinterpret_cast<const char*>(lParam)).c_str());
      // Both fields start with the shown name, so OK without edits keeps the name.
      SetDlgItemTextA(dialog, RenameNew, ShownText(reinterpret_cast<const char*>(lParam)).c_str());
      return TRUE;
    case WM_COMMAND: {
      char* name = DialogData<char>(dialog);
      // A room of RenameRoom (80) cuts a typed name to 79 characters.
      auto takeName = [&] { TakeFieldName(dialog, RenameNew, name, RenameRoom); };
      if (EndOnOkOrCancel(dialog, wParam, takeName)) return TRUE;
      break;
    }
  }
  return FALSE;
}

}  // namespace

bool RunPasswordDialog(int32_t kind, const char* displayName, char* password, uint32_t passwordSize) {
  HWND owner = OwnerWindow();
  // For header passwords a hidden start dialog is not used as owner, so the prompt shows on its
  // own.
  if (kind == PasswordForHeaders && owner != nullptr && !IsWindowVisible(owner)) owner = nullptr;
  // Emptied first so that Cancel leaves an empty password.
  if (passwordSize > 0) password[0] = 0;
  PasswordRequest request{displayName, password, passwordSize};
  INT_PTR result = DialogBoxParamA(ModuleInstance(), "GETPASSWORD1", owner, PasswordDialogProc,
                                   reinterpret_cast<LPARAM>(&request));
  // True only for OK: Cancel returns 0, and a dialog that cannot be created returns -1.
  return result == 1;
}

int32_t RunNextVolumeDialog(char* volumeName) {
  INT_PTR result = DialogBoxParamA(ModuleInstance(), "ASKNEXTVOL", OwnerWindow(), NextVolumeDialogProc,
                                   reinterpret_cast<LPARAM>(volumeName));
  // OK gives 1; Cancel and a dialog that could not be created both give 0.
  return result == 1 ? 1 : 0;
}

int32_t RunReplaceDialog(const char* existingName, uint64_t newSize, uint32_t newDosTime) {
  ReplaceRequest request{existingName, newSize, newDosTime};
  INT_PTR result = DialogBoxParamA(ModuleInstance(), "REPLACEFILEDLG", OwnerWindow(), ReplaceDialogProc,
                                   reinterpret_cast<LPARAM>(&request));
  // A value outside ReplaceYes..ReplaceNoToAll, such as -1 when the dialog cannot be created,
  // becomes ReplaceNotShown.
  return result >= ReplaceYes && result <= ReplaceNoToAll ? static_cast<int32_t>(result) : ReplaceNotShown;
}

int32_t RunRenameDialog(char* name) {
  INT_PTR result = DialogBoxParamA(ModuleInstance(), "RENAMEDLG", OwnerWindow(), RenameDialogProc,
                                   reinterpret_cast<LPARAM>(name));
  return result == 1 ? 1 : 0;
}

bool DialogUserInterface::passwordPrompt(int32_t kind, const char* displayName, char* password,
                                         uint32_t passwordSize) {
  return RunPasswordDialog(kind, displayName, password, passwordSize);
}

int32_t DialogUserInterface::nextVolumePrompt(char* volumeName) { return RunNextVolumeDialog(volumeName); }

int32_t DialogUserInterface::replacePrompt(const char* existingName, uint64_t newSize, uint32_t newDosTime) {
  return RunReplaceDialog(existingName, newSize, newDosTime);
}

int32_t DialogUserInterface::renamePrompt(char* name) { return RunRenameDialog(name); }

}  // namespace qiz
