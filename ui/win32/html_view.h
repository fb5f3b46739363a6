// The HTML view: a child window laid over a dialog's text control that hosts the system's web
// browser control as an in-place OLE object and loads a text into it from memory. Where the
// browser cannot be used, the text control shows the text with the markup removed.
#pragma once
#include <windows.h>

struct IWebBrowser2;

namespace qiz {

class HtmlSite;

class HtmlView {
 public:
  HINSTANCE instance = nullptr;
  HWND window = nullptr;       // the hosting window, null when none
  HtmlSite* site = nullptr;    // the COM site object, null when none
  IWebBrowser2* browser = nullptr;
  const char* text = nullptr;  // the text being shown (not owned)
  bool oleStarted = false;
  bool loaded = false;
};

// Shows `text` over `textControl`, replacing whatever the view showed before.
void ShowHtml(HtmlView& view, HINSTANCE instance, HWND textControl, const char* text);
// Destroys the hosting window; the text control underneath is left unchanged.
void HideHtml(HtmlView& view);
// At the end of the run: hides the view and ends OLE when this view started it.
void DestroyHtmlView(HtmlView& view);

}  // namespace qiz
