/*
 * Hosts the system web browser control as an in-place OLE object inside a child window laid over a
 * dialog's text control, and loads a text into it from memory. ShowHtml creates the host window
 * with the view as its creation parameter. The window procedure then builds the browser on
 * WM_CREATE (SetUpBrowser, which ends in LoadText), resizes it on WM_SIZE and tears it down on
 * WM_DESTROY. Because setup runs inside CreateWindowExA, view.loaded is already settled when that
 * call returns; when loading failed, ShowHtml destroys the window and shows the markup-free text
 * in the text control instead. HtmlSite is the one COM object serving as the control's site and
 * frame, and it is reached through view.site.
 */
#include "ui/win32/html_view.h"

#include <windows.h>
#include <commctrl.h>
#include <exdisp.h>
#include <ole2.h>
#include <oleidl.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/sfx_session.h"
#include "platform/process.h"
#include "platform/user_interface.h"
#include "ui/html_text.h"

namespace qiz {

namespace {

// Registered by RegisterHostClass and named again by CreateWindowExA in ShowHtml, so both must use
// this same string.
const char HostClassName[] = "QizHtmlClassName";
// Longest wait in LoadText for the blank page's document, in milliseconds, measured against
// GetTickCount differences.
const DWORD DocumentWaitMs = 10000;

// Interface ids, spelled out so that the stub does not need the uuid library's full tables.
const IID IidOleClientSite = {0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidOleInPlaceSite = {0x00000119, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidOleInPlaceFrame = {0x00000116, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidOleInPlaceObject = {0x00000113, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidPersistStreamInit = {
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
const IID IidWebBrowser2 = {
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};

}  // namespace

// The container side the browser control talks to: client site, in-place site and frame, and an
// empty automation interface. One object, one reference count.
class HtmlSite final : public IOleClientSite,
                 public IOleInPlaceSite,
                 public IOleInPlaceFrame,
                 public IDispatch {
 public:
  explicit HtmlSite(HWND hostWindow) : host(hostWindow) {}

  // Returned by GetWindow; its whole client area is given to the control as position and clip
  // rectangle.
  HWND host;
  // The control's IUnknown from CoCreateInstance. The site holds this reference; TearDownBrowser
  // releases and nulls it, and Release drops it if it is still set.
  IUnknown* browserObject = nullptr;
  // Passed to DoVerb and SetObjectRects; it stays all zero until ResizeBrowser sets it from
  // WM_SIZE.
  RECT position = {0, 0, 0, 0};

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Each supported id gets the matching base-class pointer plus a reference. A request for
    // IUnknown always goes through IOleClientSite, so every such request yields the same pointer.
    if (IsEqualIID(iid, IidOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IidOleInPlaceSite)) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(iid, IidOleInPlaceFrame)) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (IsEqualIID(iid, IidDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else if (IsEqualIID(iid, IidUnknown)) {
      *out = static_cast<IOleClientSite*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    // When the count reaches zero, any browser reference still held is released before the object
    // deletes itself; the result comes from the local, not from the freed member.
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      if (browserObject != nullptr) browserObject->Release();
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    // The site offers no container, so the out pointer is cleared and the call fails.
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (shared by the in-place site and the frame)
  STDMETHODIMP GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = host;
    // The pointer is written either way; S_FALSE tells the caller the host window no longer
    // exists.
    return IsWindow(host) ? S_OK : S_FALSE;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT positionRect, LPRECT clipRect,
                                LPOLEINPLACEFRAMEINFO info) override {
    // The frame is this same object, with an added reference that the caller releases; there is no
    // separate document window.
    if (frame != nullptr) {
      *frame = static_cast<IOleInPlaceFrame*>(this);
      AddRef();
    }
    if (document != nullptr) *document = nullptr;
    // Position and clip rectangle are both the host's current client area, and the frame declares
    // no accelerators.
    RECT client = {0, 0, 0, 0};
    GetClientRect(host, &client);
    if (positionRect != nullptr) *positionRect = client;
    if (clipRect != nullptr) *clipRect = client;
    if (info != nullptr) {
      info->cb = sizeof(OLEINPLACEFRAMEINFO);
      info->fMDIApp = FALSE;
      info->hwndFrame = host;
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow / IOleInPlaceFrame
  STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    // Marks the first name unknown; together with Invoke this gives an automation interface with
    // no members.
    if (ids != nullptr && count > 0) ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  // Starts at 1 for the reference that view.site holds from creation; site->Release in
  // TearDownBrowser drops it.
  LONG refs_ = 1;
};

namespace {

// Returns the interface with a reference the caller must Release, or null when the object is null
// or does not support the interface.
template <typename T>
T* Query(IUnknown* object, const IID& iid) {
  void* result = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, &result))) return nullptr;
  return static_cast<T*>(result);
}

// False on NT and when GetVersionExA fails; otherwise true only when the low 16 bits of the build
// number are below 1998.
bool IsWindows95() {
  if (IsWinNT() != 0) return false;
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return false;
  return (version.dwBuildNumber & 0xFFFF) < 1998;
}

// Fills `block` (capacity bytes) with the document for the browser; returns its length in bytes.
size_t FillDocument(const char* text, char* block, size_t capacity) {
  // The document is made UTF-8 except where IsWindows95 holds; there it stays in the ANSI code
  // page.
  const bool utf8 = !IsWindows95();
  size_t room = HtmlRoomFor(strlen(text));
  char* document = static_cast<char*>(malloc(room));
  if (document == nullptr) return 0;
  size_t length = 0;
  // If building fails, length stays 0, which LoadText treats as nothing to load.
  if (BuildHtmlDocument(text, utf8, document, room)) {
    length = strlen(document);
    bool converted = false;
    if (utf8) {
      // ANSI code page -> UTF-16 -> UTF-8 behind a byte order mark.
      int wideLength = MultiByteToWideChar(CP_ACP, 0, document, static_cast<int>(length), nullptr, 0);
      WCHAR* wide = wideLength > 0 ? static_cast<WCHAR*>(malloc(wideLength * sizeof(WCHAR))) : nullptr;
      if (wide != nullptr &&
          MultiByteToWideChar(CP_ACP, 0, document, static_cast<int>(length), wide, wideLength) > 0 &&
          capacity > 3) {
        // Returns 0 when the UTF-8 form does not fit in capacity - 3 bytes; converted then stays
        // false, and the ANSI copy below is used.
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, block + 3,
                                        static_cast<int>(capacity - 3), nullptr, nullptr);
        if (bytes > 0) {
          memcpy(block, "\xEF\xBB\xBF", 3);
          length = static_cast<size_t>(bytes) + 3;
          converted = true;
        }
      }
      free(wide);
      if (!converted) {
        // The text stays in the ANSI code page: stop declaring a character set.
        char* charset = strstr(document, "charset=utf-8");
        // Index 8 is the first character after "charset=", so the tag becomes "charset=_tf-8" and
        // no longer says utf-8.
        if (charset != nullptr) charset[8] = '_';
      }
    }
    if (!converted) {
      // Cutting to capacity - 1 keeps at least one zero byte at the end of LoadText's
      // zero-initialised block.
      if (length >= capacity) length = capacity - 1;
      memcpy(block, document, length);
    }
  }
  free(document);
  return length;
}

// Navigating to about:blank makes the control create a document. The text is then built into a
// movable global block, wrapped in a stream and handed to that document's IPersistStreamInit once
// the document appears. view.loaded is set only from the outcome of Load.
void LoadText(HtmlView& view) {
  IWebBrowser2* browser = view.browser;
  if (browser == nullptr || view.text == nullptr) return;

  BSTR blank = SysAllocString(L"about:blank");
  VARIANT empty;
  VariantInit(&empty);
  browser->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);

  // The same room FillDocument allocates internally, so its ANSI copy fits in the block.
  size_t capacity = HtmlRoomFor(strlen(view.text));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, capacity);
  if (block == nullptr) return;
  char* bytes = static_cast<char*>(GlobalLock(block));
  size_t length = bytes != nullptr ? FillDocument(view.text, bytes, capacity) : 0;
  if (bytes != nullptr) GlobalUnlock(block);
  IStream* stream = nullptr;
  // With TRUE the stream owns the block and frees it on its last Release; the block is freed here
  // only when no stream was made.
  if (length == 0 || FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return;
  }
  ULARGE_INTEGER size;
  size.QuadPart = length;
  // Trims the stream to the bytes written, so the zero fill after the document is not loaded.
  stream->SetSize(size);

  // The blank page arrives asynchronously; keep the dialog alive while waiting for it.
  IDispatch* document = nullptr;
  DWORD start = GetTickCount();
  // Each failed poll waits up to 10 ms for input and pumps one message so the dialog keeps
  // responding. The unsigned DWORD difference stays correct across a tick-count wrap. After
  // DocumentWaitMs the loop gives up with document null, and loaded stays false.
  while (FAILED(browser->get_Document(&document)) || document == nullptr) {
    document = nullptr;
    if (GetTickCount() - start > DocumentWaitMs) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    PumpMessage(Session());
  }
  if (document != nullptr) {
    IPersistStreamInit* persist = Query<IPersistStreamInit>(document, IidPersistStreamInit);
    if (persist != nullptr) {
      // InitNew resets the document before Load replaces its content from the stream.
      persist->InitNew();
      view.loaded = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  stream->Release();
}

// view.site is set right after creation so that TearDownBrowser can release the site even when a
// later step fails. The client site is set before InitNew, and the control is then activated in
// place, shown and UI-activated in the host window with the site's position rectangle. The
// IWebBrowser2 holds its own reference in view.browser.
void SetUpBrowser(HtmlView& view, HWND window) {
  int32_t nt = IsWinNT();
  if (nt >= 1 && nt <= 4) return;  // no usable browser control on early NT

  view.window = window;
  HtmlSite* site = new (std::nothrow) HtmlSite(window);
  if (site == nullptr) return;
  view.site = site;

  CLSID classId;
  // On any failure here view.browser stays null, LoadText returns at once, and ShowHtml falls back
  // to plain text.
  if (FAILED(CLSIDFromProgID(L"Shell.Explorer", &classId))) return;
  void* object = nullptr;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IidUnknown, &object)) ||
      object == nullptr) {
    return;
  }
  site->browserObject = static_cast<IUnknown*>(object);
  IOleClientSite* clientSite = static_cast<IOleClientSite*>(site);
  if (IOleObject* ole = Query<IOleObject>(site->browserObject, IidOleObject)) {
    ole->SetClientSite(clientSite);
    ole->Release();
  }
  if (IPersistStreamInit* persist = Query<IPersistStreamInit>(site->browserObject, IidPersistStreamInit)) {
    persist->InitNew();
    persist->Release();
  }
  if (IOleObject* ole = Query<IOleObject>(site->browserObject, IidOleObject)) {
    ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, window, &site->position);
    ole->DoVerb(OLEIVERB_SHOW, nullptr, clientSite, 0, window, &site->position);
    ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, clientSite, 0, window, &site->position);
    ole->Release();
  }
  view.browser = Query<IWebBrowser2>(site->browserObject, IidWebBrowser2);
  // Puts the control in offline mode before any navigation.
  if (view.browser != nullptr) view.browser->put_Offline(VARIANT_TRUE);
  LoadText(view);
}

// The new client size from WM_SIZE becomes both the position and the clip rectangle of the
// in-place control.
void ResizeBrowser(HtmlView& view, int width, int height) {
  if (view.site == nullptr) return;
  SetRect(&view.site->position, 0, 0, width, height);
  if (IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(view.site->browserObject, IidOleInPlaceObject)) {
    inPlace->SetObjectRects(&view.site->position, &view.site->position);
    inPlace->Release();
  }
}

void TearDownBrowser(HtmlView& view) {
  // The browser interface is released first; the control's own reference goes only after it is
  // closed and deactivated.
  if (view.browser != nullptr) {
    view.browser->Release();
    view.browser = nullptr;
  }
  HtmlSite* site = view.site;
  if (site != nullptr) {
    if (IOleObject* ole = Query<IOleObject>(site->browserObject, IidOleObject)) {
      ole->Close(OLECLOSE_NOSAVE);
      // Clearing the client site makes the control drop its pointers to the site before the site's
      // last reference goes.
      ole->SetClientSite(nullptr);
      ole->Release();
    }
    if (IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(site->browserObject, IidOleInPlaceObject)) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    if (site->browserObject != nullptr) {
      site->browserObject->Release();
      // Nulled so that the site's final Release does not release it a second time.
      site->browserObject = nullptr;
    }
    // Drops the creation reference; the object is deleted here unless the control still holds
    // references to it.
    site->Release();
    view.site = nullptr;
  }
  view.window = nullptr;
}

// The view pointer comes from WM_NCCREATE's creation parameter, the HtmlView passed to
// CreateWindowExA. Messages that arrive before it find null and go only to DefWindowProcA, as
// every message also does after handling.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  HtmlView* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (view != nullptr) {
    switch (message) {
      case WM_CREATE:
        SetUpBrowser(*view, window);
        break;
      case WM_SIZE:
        ResizeBrowser(*view, LOWORD(lParam), HIWORD(lParam));
        break;
      case WM_DESTROY:
        TearDownBrowser(*view);
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterHostClass(HINSTANCE instance) {
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.style = CS_SAVEBITS | CS_OWNDC | CS_DBLCLKS;
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = HostClassName;
  RegisterClassA(&windowClass);  // a second registration fails harmlessly
}

// Writes a character of an HTML entity in the ANSI code page, when the code page has it.
size_t WriteAnsiCodePoint(uint32_t codePoint, char* out, size_t room) {
  WCHAR wide[2];
  int units = 1;
  // Code points above 0xFFFF become a surrogate pair. For example, 0x1F600 gives 0xD800 + (0xF600
  // >> 10) = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
  if (codePoint > 0xFFFF) {
    wide[0] = static_cast<WCHAR>(0xD800 + ((codePoint - 0x10000) >> 10));
    wide[1] = static_cast<WCHAR>(0xDC00 + (codePoint & 0x3FF));
    units = 2;
  } else {
    wide[0] = static_cast<WCHAR>(codePoint);
  }
  char bytes[8];
  BOOL replaced = FALSE;
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, bytes, sizeof bytes,
                                   nullptr, &replaced);
  // Returns 0, writing nothing, when conversion fails, a character had to be replaced
  // (WC_NO_BEST_FIT_CHARS rules out look-alike substitutes), or the bytes exceed room.
  if (length <= 0 || replaced || static_cast<size_t>(length) > room) return 0;
  memcpy(out, bytes, static_cast<size_t>(length));
  return static_cast<size_t>(length);
}

// Shows the text in the control itself: HTML with the markup removed, plain text line by line.
void ShowPlain(HWND textControl, const char* text) {
  size_t room = PlainTextRoomFor(strlen(text));
  char* plain = static_cast<char*>(malloc(room));
  if (plain != nullptr) {
    // Characters named by HTML entities are written through WriteAnsiCodePoint, so those the code
    // page lacks are left out.
    PlainTextForControl(text, plain, room, WriteAnsiCodePoint);
    SetWindowTextA(textControl, plain);
  }
  free(plain);
}

}  // namespace

void ShowHtml(HtmlView& view, HINSTANCE instance, HWND textControl, const char* text) {
  // OLE is started once per view; a failed OleInitialize leaves oleStarted false, so the next call
  // tries again.
  if (!view.oleStarted) {
    view.oleStarted = SUCCEEDED(OleInitialize(nullptr));
    InitCommonControls();
  }
  // Reset so that only this call's load decides between the browser and the plain text.
  view.loaded = false;
  ShowWindow(textControl, SW_HIDE);
  RegisterHostClass(instance);
  view.instance = instance;
  // Kept as a pointer, not copied: the caller must keep the text alive while the view may load it.
  view.text = text;

  HWND parent = GetParent(textControl);
  RECT rect;
  GetWindowRect(textControl, &rect);
  // Converts the two corner points from screen to parent-client coordinates, the space
  // CreateWindowExA expects for a child.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  // Destroys any earlier host window, and with it its browser, before a new one is made.
  HideHtml(view);

  // Inset by one pixel on the left and right. &view reaches HostWindowProc as the creation
  // parameter.
  HWND window = CreateWindowExA(0, HostClassName, "", WS_CHILD, rect.left + 1, rect.top,
                                rect.right - rect.left - 2, rect.bottom - rect.top, parent, nullptr,
                                instance, &view);
  if (window != nullptr) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  // loaded was set during CreateWindowExA, when WM_CREATE ran SetUpBrowser and LoadText.
  if (!view.loaded) {
    // DestroyWindow sends WM_DESTROY, which runs TearDownBrowser.
    if (window != nullptr) DestroyWindow(window);
    view.window = nullptr;
    ShowWindow(textControl, SW_SHOW);
    ShowPlain(textControl, text);
  } else {
    view.window = window;
  }
}

void HideHtml(HtmlView& view) {
  if (view.window != nullptr) {
    HWND window = view.window;
    // Also clears view.site and view.browser through TearDownBrowser.
    DestroyWindow(window);  // WM_DESTROY tears the browser down
    view.window = nullptr;
  }
}

void DestroyHtmlView(HtmlView& view) {
  HideHtml(view);
  // Balances only an OleInitialize that this view made and that succeeded.
  if (view.oleStarted) {
    OleUninitialize();
    view.oleStarted = false;
  }
}

}  // namespace qiz
