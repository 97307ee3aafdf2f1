// vormel_host: the container that shows a camera through the camera control in a window of its own
// (see host_options.cpp for the command line and the exit codes).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/control_server.h"
#include "host/dispatch_by_name.h"
#include "host/host_options.h"
#include "host/host_text.h"
#include "host/host_window.h"
#include "host/window_title.h"
#include "platform/com/client_site.h"
#include "platform/com/control_interfaces.h"
#include "platform/com/persist.h"
#include "platform/window/display_backend.h"
#include "platform/window/paint.h"
#include "platform/window/png_writer.h"
#include "platform/window/window.h"

namespace {

// Every diagnostic goes to stderr with the program's name, which keeps stdout for the --print
// lines.
void Say(const std::string& line) { std::fprintf(stderr, "vormel_host: %s\n", line.c_str()); }

// A string VARIANT that frees itself.
struct CStringArgument : CVariant {
    explicit CStringArgument(const std::u16string& text)
    {
        vt = VT_BSTR;
        // The length is passed, so the BSTR holds the whole text, embedded zero characters
        // included.
        bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
};

// What --print reads, in order: the printed name, the member's name, printed in hex.
struct PrintedMember {
    const char* pszName;
    const char16_t* pszMember;
    bool bHex;
};
// A member that cannot be read costs only its own line, but it turns the run's exit code into
// kExitRunFailed.
constexpr PrintedMember kPrinted[] = {
    {"URL", u"URL", false},
    {"Caption", u"Caption", false},
    {"EnableResize", u"EnableResize", false},
    {"VideoWidth", u"GetVideoWidth", false},
    {"VideoHeight", u"GetVideoHeight", false},
    {"Version", u"GetControlVersion", true},
    {"Formats", u"GetSupportedFormats", false},
    {"HWND", u"HWND", false},
};

// One run: the control in the host's window, from activation to the orderly end.
class CHostRun {
public:
    // pDisplay: the display the window is shown on; null offscreen.
    CHostRun(const HostOptions& options, CDisplayWindowBackend* pDisplay) : m_options(options), m_pDisplay(pDisplay) {}

    int Run();

private:
    bool Create();
    bool Activate();
    bool SetProperties();
    HWND PaintControl();
    void Loop();
    bool PrintProperties();
    bool WritePicture();
    bool PictureCame();
    bool EndInOrder();

    const HostOptions& m_options;
    CDisplayWindowBackend* const m_pDisplay;
    CHostWindow m_window;
    std::unique_ptr<CControlServer> m_pServer;
    ComPtr<IUnknown> m_pControl;
    ComPtr<IOleObject> m_pOleObject;
    ComPtr<IOleInPlaceObject> m_pInPlaceObject;
    ComPtr<IDispatch> m_pDispatch;
    ComPtr<IOleInPlaceSite> m_pSite;
};

// A window that cannot be made gives kExitRunFailed, and a control that cannot be created gives
// kExitNotCreated with no end at all. A failed activation also gives kExitNotCreated, and refused
// properties or a failed check after the loop give kExitRunFailed. A disorderly end replaces any
// of these with kExitNotOrderly.
int CHostRun::Run()
{
    if (!m_window.Create(m_options.nWidth, m_options.nHeight)) {
        Say("the host window cannot be made");
        return kExitRunFailed;
    }
    // Nothing was created, so EndInOrder has nothing to take down; the window goes with m_window's
    // destructor.
    if (!Create())
        return kExitNotCreated;
    int nExit = kExitOrderly;
    if (!Activate()) {
        nExit = kExitNotCreated;
    } else if (SetProperties()) {
        Loop();
        // Each of these runs, whatever the others gave.
        bool bDone = !m_options.bPrint || PrintProperties();
        bDone = (m_options.strPng.empty() || WritePicture()) && bDone;
        bDone = PictureCame() && bDone;
        if (!bDone)
            nExit = kExitRunFailed;
    } else {
        nExit = kExitRunFailed;
    }
    if (!EndInOrder())
        nExit = kExitNotOrderly;
    m_window.Destroy();
    return nExit;
}

// A library path, when given, wins over the ProgID. The server object is kept because EndInOrder
// later asks it to unload the library.
bool CHostRun::Create()
{
    std::string error;
    if (!m_options.strLibrary.empty())
        m_pServer = CControlServer::FromLibrary(m_options.strLibrary, m_pControl, error);
    else
        m_pServer = CControlServer::FromProgId(FromUtf8(m_options.strProgId), m_pControl, error);
    if (!m_pServer)
        Say(error);
    return m_pServer != nullptr;
}

bool CHostRun::Activate()
{
    ComPtr<IQuickActivate> pQuickActivate;
    ComPtr<IPersistStreamInit> pPersist;
    // Each query runs only if the ones before it succeeded, so the HRESULT reported is that of the
    // first missing interface.
    HRESULT hr = m_pControl.As(m_pOleObject);
    if (SUCCEEDED(hr))
        hr = m_pControl.As(m_pInPlaceObject);
    if (SUCCEEDED(hr))
        hr = m_pControl.As(m_pDispatch);
    if (SUCCEEDED(hr))
        hr = m_pControl.As(pQuickActivate);
    if (SUCCEEDED(hr))
        hr = m_pControl.As(pPersist);
    if (FAILED(hr)) {
        Say("the object is not a control with a dispatch interface: " + HexResult(hr));
        return false;
    }
    // The same client rectangle goes to the site and to DoVerb, so the control starts exactly over
    // the client area.
    const RECT rcClient = m_window.ClientRect();
    ComPtr<IOleClientSite> pClientSite;
    hr = CreateSimpleClientSite(m_window.Handle(), rcClient, IID_IOleClientSite,
                                reinterpret_cast<void**>(pClientSite.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr))
        hr = pClientSite.As(m_pSite);
    if (FAILED(hr)) {
        Say("the control's site cannot be made: " + HexResult(hr));
        return false;
    }

    // Quick activation hands over the site and the background colour in one call.
    QACONTAINER container{};
    container.cbSize = sizeof container;
    container.pClientSite = pClientSite.Get();
    container.colorBack = m_options.clrBack;
    QACONTROL control{};
    control.cbSize = sizeof control;
    hr = pQuickActivate->QuickActivate(&container, &control);
    if (FAILED(hr)) {
        Say("quick activation failed: " + HexResult(hr));
        return false;
    }
    hr = pPersist->InitNew();
    if (FAILED(hr)) {
        Say("InitNew failed: " + HexResult(hr));
        return false;
    }
    hr = m_pOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, pClientSite.Get(), 0, m_window.Handle(), &rcClient);
    if (FAILED(hr)) {
        Say("in-place activation failed: " + HexResult(hr));
        return false;
    }
    // Only from here on does a WM_SIZE move the control; before this the window holds no control
    // pointers.
    m_window.SetControl(m_pInPlaceObject.Get(), m_pSite.Get());
    return true;
}

bool CHostRun::SetProperties()
{
    if (m_options.caption) {
        const HRESULT hr = PutByName(m_pDispatch.Get(), u"Caption", CStringArgument(FromUtf8(*m_options.caption)));
        if (FAILED(hr)) {
            Say("the control refused the caption: " + HexResult(hr));
            return false;
        }
    }
    VARIANT resize{};
    resize.vt = VT_BOOL;
    // EnableResize is written on every run: VARIANT_FALSE with --crop and VARIANT_TRUE without it.
    resize.boolVal = m_options.bCrop ? VARIANT_FALSE : VARIANT_TRUE;
    HRESULT hr = PutByName(m_pDispatch.Get(), u"EnableResize", resize);
    if (FAILED(hr)) {
        Say("the control refused EnableResize: " + HexResult(hr));
        return false;
    }
    // Without an address the control keeps its idle picture, and PictureCame does not ask for
    // video.
    if (m_options.strUrl.empty())
        return true;
    // Setting URL holds this thread while the camera is probed: the window is on the screen with
    // the control's idle picture first, so that a person sees at once that the viewer started.
    PaintControl();
    if (m_pDisplay != nullptr)
        m_pDisplay->Present();
    hr = PutByName(m_pDispatch.Get(), u"URL", CStringArgument(FromUtf8(m_options.strUrl)));
    if (FAILED(hr)) {
        Say("the control refused the camera address: " + HexResult(hr));
        return false;
    }
    return true;
}

// Posts WM_CLOSE to the window once the time is up, unless it ends first.
class CRunDeadline {
public:
    CRunDeadline(HWND hWnd, std::chrono::seconds duration)
        : m_thread([this, hWnd, duration] {
              std::unique_lock lock(m_mutex);
              // The predicate is checked before waiting, so an end signalled before the thread
              // waits is still seen. A zero duration posts WM_CLOSE at once, and the procedure's
              // PostQuitMessage then ends the loop.
              if (!m_cvEnded.wait_for(lock, duration, [this] { return m_bEnded; }))
                  PostMessageW(hWnd, WM_CLOSE, 0, 0);
          })
    {
    }
    // Once the flag is set under the lock the thread can no longer post, and join makes the
    // destructor wait for it, so the deadline ends together with Loop.
    ~CRunDeadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bEnded = true;
        }
        m_cvEnded.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cvEnded;
    bool m_bEnded = false;
    // Declared last because members are built in order, so the mutex, condition and flag exist
    // before this thread starts using them.
    std::thread m_thread;
};

void CHostRun::Loop()
{
    std::optional<CRunDeadline> deadline;
    if (m_options.nSeconds)
        deadline.emplace(m_window.Handle(), std::chrono::seconds(*m_options.nSeconds));
    MSG msg{};
    // GetMessageW gives 0 for WM_QUIT and -1 on an error, and both end the loop. When Loop
    // returns, the deadline is destroyed and its thread stops.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
}

bool CHostRun::PrintProperties()
{
    bool bRead = true;
    for (const PrintedMember& member : kPrinted) {
        CVariant value;
        const HRESULT hr = GetByName(m_pDispatch.Get(), member.pszMember, value);
        if (FAILED(hr)) {
            Say(std::string("cannot read ") + member.pszName + " through dispatch: " + HexResult(hr));
            bRead = false;
            continue;
        }
        std::printf("%s\n", FormatNameValue(member.pszName, value, member.bHex).c_str());
    }
    std::string names;
    // The names come from the type information, a second path besides the dispatch reads above; a
    // failure here also makes the result false.
    const HRESULT hr = ReadMemberNames(m_pDispatch.Get(), names);
    if (SUCCEEDED(hr))
        std::printf("Members=%s\n", names.c_str());
    else
        Say("cannot read the members through the type information: " + HexResult(hr));
    bRead = SUCCEEDED(hr) && bRead;
    // Flushed so that these lines are out before the end's diagnostics and the library unload.
    std::fflush(stdout);
    return bRead;
}

// The control's window, with what is due painted; null when it has none.
HWND CHostRun::PaintControl()
{
    HWND hControl = nullptr;
    // UpdateWindow paints any invalid part of the control's window at once, without waiting for
    // the loop's WM_PAINT.
    if (SUCCEEDED(m_pInPlaceObject->GetWindow(&hControl)))
        UpdateWindow(hControl);
    return hControl;
}

bool CHostRun::WritePicture()
{
    // A run may end before the loop came to a paint (with --seconds 0 the end is posted at once):
    // what is due is painted first, so that the file holds what the window shows.
    const HWND hControl = PaintControl();
    const std::shared_ptr<Surface> pSurface = hControl != nullptr ? GetWindowSurface(hControl) : nullptr;
    if (!pSurface || !WritePng(*pSurface, m_options.strPng)) {
        Say("cannot write " + m_options.strPng);
        return false;
    }
    return true;
}

bool CHostRun::PictureCame()
{
    if (m_options.strUrl.empty())
        return true;
    CVariant width;
    // A picture counts as having come only when the control reports a positive width as a VT_I4.
    // Any other type or a failed read counts as no picture.
    if (SUCCEEDED(GetByName(m_pDispatch.Get(), u"GetVideoWidth", width)) && width.vt == VT_I4 && width.lVal > 0)
        return true;
    Say("no picture came from the camera");
    return false;
}

// Takes the run down in reverse order of building. The window lets go of the control, an empty URL
// stops the camera, and the control is closed without saving and loses its site. Every interface
// is then released and the server is asked to unload. A failing step is reported, and the steps
// after it still run.
bool CHostRun::EndInOrder()
{
    bool bOrderly = true;
    const auto step = [&](const char* pszWhat, HRESULT hr) {
        if (FAILED(hr)) {
            Say(std::string(pszWhat) + " failed: " + HexResult(hr));
            bOrderly = false;
        }
    };
    // This comes first, so a resize during teardown no longer reaches a closing control.
    m_window.SetControl(nullptr, nullptr);
    if (m_pDispatch)
        step("setting URL to \"\"", PutByName(m_pDispatch.Get(), u"URL", CStringArgument(u"")));
    if (m_pOleObject) {
        step("Close", m_pOleObject->Close(OLECLOSE_NOSAVE));
        step("SetClientSite(null)", m_pOleObject->SetClientSite(nullptr));
    }
    m_pOleObject.Reset();
    m_pInPlaceObject.Reset();
    m_pDispatch.Reset();
    m_pSite.Reset();
    // The host's own reference goes last and by hand, so the count Release returns tells how many
    // references are still held elsewhere; for example, 2 means two remain.
    const ULONG nLeft = m_pControl.Detach()->Release();
    const HRESULT hr = m_pServer->Unload();
    // Only S_OK counts as unloaded; S_FALSE and any failure both make the end disorderly.
    if (hr == S_OK)
        return bOrderly;
    Say(m_pServer->LibraryPath() + " is still in use: DllCanUnloadNow returned " + HexResult(hr) + "; " +
        (nLeft != 0 ? std::to_string(nLeft) + " reference(s) to the control remain after the host's last Release"
                    : "an object or a server lock of the library is still alive"));
    return false;
}

} // namespace

// The display library's message bus keeps an allocation for the life of the process, which a
// leak-checking build would otherwise report at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
// print_suppressions=0 keeps the list of matched suppressions out of the leak report.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

// The display is installed as window backend and message wait source before the run creates any
// window. It is removed only after the CHostRun temporary, with its window and control server, is
// destroyed at the end of its statement.
int main(int argc, char** argv)
{
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(argc, argv, options, error)) {
        Say(error + " (see --help)");
        return kExitBadCommandLine;
    }
    if (options.bHelp) {
        std::fputs(kHostUsage, stdout);
        return kExitOrderly;
    }
    std::shared_ptr<CDisplayWindowBackend> pDisplay;
    if (!options.bOffscreen) {
        // The title comes from WindowTitle, so the address's user information never appears on the
        // display.
        pDisplay = CDisplayWindowBackend::Open(WindowTitle(options.strUrl), error);
        if (!pDisplay) {
            Say("no display (" + error +
                "); run with --offscreen --seconds N --png FILE to write the picture to a file");
            return kExitRunFailed;
        }
        SetWindowBackend(pDisplay);
        SetMessageWaitSource(pDisplay);
    }
    const int nExit = CHostRun(options, pDisplay.get()).Run();
    if (pDisplay) {
        SetMessageWaitSource(nullptr);
        SetWindowBackend(nullptr);
    }
    return nExit;
}
