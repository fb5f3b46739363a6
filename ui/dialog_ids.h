// Control ids of the start dialog (STARTDLG) and the license dialog (LICENSEDLG), as the
// resource script defines them.
#pragma once
#include <cstdint>

namespace qiz {

enum : int32_t {
  StartInstall = 1,
  StartCancel = 2,
  StartDestination = 101,
  StartBrowse = 102,
  StartTextArea = 103,
  StartProgress = 104,
  StartBitmap = 105,
  StartRunProgram = 106,  // the finish state's "Start PROGRAM" check box, hidden until then
  StartProgressLabel = 107,  // above the progress bar; names the file being extracted

  LicenseAccept = 1,
  LicenseDecline = 2,
  LicenseText = 101,
  LicenseBitmap = 102,
};

}  // namespace qiz
