// Process entry of the self-extractor stub and the Windows front end of the main sequence:
// resources, control libraries, HTML views and the start dialog.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>

#include "driver/main_sequence.h"
#include "driver/run_end.h"
#include "driver/script.h"
#include "driver/setup_actions.h"
#include "driver/sfx_session.h"
#include "extract/extractor.h"
#include "platform/text.h"
#include "ui/dialog_ids.h"
#include "ui/message_table.h"
#include "ui/win32/dialog_ui.h"
#include "ui/win32/html_view.h"
#include "ui/win32/start_windows.h"

namespace qiz {

HINSTANCE ModuleInstance() { return GetModuleHandleA(nullptr); }

namespace {

const int IconId = 100;
const int BitmapId = 101;

// What the start dialog reaches outside its window.
class SfxProgram : public StartDialogProgram {
 public:
  explicit SfxProgram(SfxSession& session) : session_(session) {}

  // The script is the comment of the archive behind the stub's own image.
  ScriptRead readScript() override { return ReadScript(session_, session_.modulePath); }
  void storeSavePath(const char* path) override { StoreSavePath(session_, path); }
  // A fatal case (a failed read or write, out of memory, a cancel) ends the run here, the
  // documented way: outputs deleted, the user's close awaited, the stop code as exit code.
  void runExtraction() override {
    if (RunExtraction(session_, session_.modulePath, &session_.installedFiles) != ExitCode::Ok) ExitProcess(EndStoppedRun(session_));
  }
  void removeTempFolder() override { RemoveTempFolder(session_); }

 private:
  SfxSession& session_;
};

class Win32FrontEnd : public StartFrontEnd {
 public:
  void prepare(SfxSession& session) override {
    HINSTANCE instance = ModuleInstance();
    StartWindows& windows = TheStartWindows();
    windows.icon = LoadIconA(instance, MAKEINTRESOURCEA(IconId));
    windows.bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(BitmapId));

    // The rich-edit classes must exist before the start dialog makes its log.
    richEdit1_ = LoadLibraryA("riched32.dll");
    richEdit2_ = LoadLibraryA("riched20.dll");
    InitCommonControls();
    if (HMODULE comctl = LoadLibraryA("COMCTL32.DLL")) {
      typedef BOOL(WINAPI * InitEx)(const INITCOMMONCONTROLSEX*);
      InitEx initEx = reinterpret_cast<InitEx>(
          reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
      if (initEx != nullptr) {
        INITCOMMONCONTROLSEX controls;
        controls.dwSize = sizeof controls;
        controls.dwICC = 0x7FF;  // every class up to the cool bars
        initEx(&controls);
      }
      FreeLibrary(comctl);
    }
    session.userInterface = &ui_;
    windows.startView = &startView_;
    windows.licenseView = &licenseView_;
  }

  bool runStartDialog(SfxSession& session) override {
    SfxProgram program(session);
    // DialogBoxParam gives -1 when the dialog cannot be created.
    return RunStartDialog(program) != -1;
  }

  void destroyViews(SfxSession& /*session*/) override {
    DestroyHtmlView(startView_);
    DestroyHtmlView(licenseView_);
    TheStartWindows().startView = nullptr;
    TheStartWindows().licenseView = nullptr;
    if (richEdit1_ != nullptr) FreeLibrary(richEdit1_);
    if (richEdit2_ != nullptr) FreeLibrary(richEdit2_);
    richEdit1_ = richEdit2_ = nullptr;
  }

  void releaseResources(SfxSession& /*session*/) override {
    StartWindows& windows = TheStartWindows();
    if (windows.icon != nullptr) DestroyIcon(windows.icon);
    if (windows.bitmap != nullptr) DeleteObject(windows.bitmap);
    windows.icon = nullptr;
    windows.bitmap = nullptr;
  }

 private:
  DialogUserInterface ui_;
  HtmlView startView_;
  HtmlView licenseView_;
  HMODULE richEdit1_ = nullptr;
  HMODULE richEdit2_ = nullptr;
};

}  // namespace

}  // namespace qiz

// The process starts in WinMainCRTStartup below, without the C runtime's start-up code (the
// stub links with -nostartfiles). That code would only set up what the stub never uses: it reads
// its command line from the system, ends every run through ExitProcess, has no thread-local data
// and imports no data from a DLL (the link refuses auto-imports). The system C runtime DLL sets
// itself up when it is loaded.

// Static objects register their destructors here. Every run ends through ExitProcess, which runs
// none of them (nor did it with the runtime's start-up code), so none is kept.
extern "C" int atexit(void (*)()) { return 0; }

// The static constructors: the linker lists them between a -1 and a null entry, and they run from
// the last to the first, as the runtime runs them before main.
typedef void (*StaticConstructor)();
extern "C" StaticConstructor __CTOR_LIST__[];

// Only the linker refers to the entry point: `used` and `externally_visible` keep the link-time
// optimisation from dropping it.
extern "C" __attribute__((force_align_arg_pointer, used, externally_visible)) void WinMainCRTStartup() {
  size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (; count > 0; --count) __CTOR_LIST__[count]();
  qiz::InstallMessageTable();
  qiz::Win32FrontEnd frontEnd;
  uint32_t code = qiz::RunMainSequence(qiz::Session(), GetCommandLineA(), frontEnd);
  ExitProcess(code);
}
