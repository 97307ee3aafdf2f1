/*
 * Keeps every window as a record in one table, keyed by a 32-bit id that HandleOf turns into an
 * HWND, and guarded by a single mutex. Each public function locks the table, reads or changes the
 * record and copies out its back-end and queue shared_ptrs. It releases the lock before calling
 * the back-end, waking the queue or sending messages, since a window procedure may call these
 * functions again. An update region is one bounding rectangle with an erase flag and an order
 * number. Creation adds the record before the back-end and the messages. Destruction marks the
 * whole subtree, sends WM_DESTROY parents first, and sends WM_NCDESTROY and erases children first.
 */
#include "platform/window/window.h"

#include <algorithm>
#include <utility>

#include "platform/win32/text_conversion.h"
#include "platform/window/message_queue.h"
#include "platform/window/paint.h"
#include "platform/window/window_table.h"

using namespace window_internal;

namespace window_internal {

WindowTable& Table()
{
    // A function-local static is built on first use, so it exists even when windows are made from
    // other static objects' initialisers.
    static WindowTable s_table;
    return s_table;
}

WindowRecord* FindLocked(WindowTable& table, HWND hWnd)
{
    // Id 0 never names a window, so a null or unknown handle gives nullptr. The pointer is only
    // good while the lock is held.
    const uint32_t nId = IdOf(hWnd);
    if (nId == 0)
        return nullptr;
    auto it = table.windows.find(nId);
    return it != table.windows.end() ? &it->second : nullptr;
}

bool IsVisibleLocked(WindowTable& table, const WindowRecord& record)
{
    // Walks up the chain: a window is visible only if it and every ancestor have WS_VISIBLE. For
    // example, a visible child of a hidden parent returns false. A parent record that is gone also
    // ends the walk with false.
    for (const WindowRecord* pRecord = &record; pRecord != nullptr;) {
        if ((pRecord->dwStyle & WS_VISIBLE) == 0)
            return false;
        if (pRecord->nParent == 0)
            return true;
        pRecord = FindLocked(table, HandleOf(pRecord->nParent));
    }
    return false;
}

} // namespace window_internal

namespace {

// Runs f(table, record) with the table locked; fallback when there is no such window.
template <class Result, class Function>
Result WithRecord(HWND hWnd, Result fallback, Function&& f)
{
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    WindowRecord* pRecord = FindLocked(table, hWnd);
    // f runs with the lock held, so it must neither send messages nor call a function that takes
    // the table lock.
    return pRecord != nullptr ? f(table, *pRecord) : fallback;
}

RECT ClientRectOf(const WindowRecord& record)
{
    // The client area has no frame: it is the window's size at origin 0,0. For example, rcWindow
    // {10, 20, 110, 70} gives {0, 0, 100, 50}.
    return {0, 0, record.rcWindow.right - record.rcWindow.left, record.rcWindow.bottom - record.rcWindow.top};
}

bool IsEmpty(const RECT& rc) { return rc.right <= rc.left || rc.bottom <= rc.top; }

RECT Intersection(const RECT& a, const RECT& b)
{
    // Rectangles that do not overlap give an inverted result, which IsEmpty treats as empty.
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

RECT Union(const RECT& a, const RECT& b)
{
    // The union is a bounding box, so two small areas in opposite corners cover everything between
    // them. For example, {0, 0, 10, 10} and {90, 90, 100, 100} give {0, 0, 100, 100}.
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool Covers(const RECT& outer, const RECT& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// The window and its descendants, parents before children. Table mutex held.
void CollectSubtreeLocked(WindowTable& table, uint32_t nId, std::vector<uint32_t>& ids)
{
    // Each id is pushed before its children are, which gives the parent-first order that
    // DestroyWindow's two passes rely on.
    ids.push_back(nId);
    auto it = table.windows.find(nId);
    if (it == table.windows.end())
        return;
    for (uint32_t nChild : it->second.children)
        CollectSubtreeLocked(table, nChild, ids);
}

// Invalidation outside the table lock: the back-end first, then the owner wakes.
struct Invalidation {
    HWND hWnd = nullptr;
    RECT rc{};
    std::shared_ptr<CWindowBackend> pBackend;
    std::shared_ptr<MessageQueue> pQueue;

    void Announce() const
    {
        // A default Invalidation, returned for an empty rectangle, has no queue, so announcing it
        // does nothing.
        if (!pQueue)
            return;
        pBackend->OnInvalidate(hWnd, rc);
        pQueue->Wake();
    }
};

// Adds rc (client coordinates, already clipped) to the update region and gives what to announce
// after the lock; nothing for an empty rc. A window that had nothing to paint takes its place at
// the end of the paint order. Table mutex held.
Invalidation InvalidateLocked(WindowTable& table, HWND hWnd, WindowRecord& record, const RECT& rc, bool bErase)
{
    if (IsEmpty(rc))
        return {};
    // The order number is taken only when the window goes from nothing to paint to having an
    // update. Later invalidations widen the region but keep the window's place.
    if (!record.bUpdate)
        record.nUpdateOrder = ++table.nLastUpdateOrder;
    record.rcUpdate = record.bUpdate ? Union(record.rcUpdate, rc) : rc;
    record.bUpdate = true;
    // The erase flag stays set until the window is validated, even if a later invalidation does
    // not ask for erasing.
    record.bErase = record.bErase || bErase;
    return {hWnd, rc, record.pBackend, record.pQueue};
}

// Whole-window invalidation of a visible window. Table mutex held.
Invalidation InvalidateAllLocked(WindowTable& table, HWND hWnd, WindowRecord& record)
{
    return InvalidateLocked(table, hWnd, record, ClientRectOf(record), true);
}

} // namespace

ATOM RegisterClassW(const WNDCLASSW* lpWndClass)
{
    if (lpWndClass == nullptr || lpWndClass->lpfnWndProc == nullptr || lpWndClass->lpszClassName == nullptr ||
        lpWndClass->lpszClassName[0] == 0)
        return 0;
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Class names are compared after ASCII lower-casing, so the same name in another case counts
    // as a duplicate and registration returns 0.
    const auto [it, bInserted] = table.classes.emplace(AsciiToLower(lpWndClass->lpszClassName),
                                                       lpWndClass->lpfnWndProc);
    if (!bInserted)
        return 0;
    // The atom is 0xC000 plus the class count after the insert, so the first class gets 0xC001.
    return static_cast<ATOM>(0xC000 + table.classes.size());
}

BOOL UnregisterClassW(LPCWSTR lpClassName, void*)
{
    if (lpClassName == nullptr)
        return FALSE;
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Existing windows keep working because each record copied its procedure when it was created.
    return table.classes.erase(AsciiToLower(lpClassName)) != 0;
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, INT X, INT Y,
                     INT nWidth, INT nHeight, HWND hWndParent, void* hMenu, void* hInstance, LPVOID lpParam)
{
    if (lpClassName == nullptr)
        return nullptr;
    // Negative sizes become 0. Right and bottom are clamped rather than wrapping: X = INT32_MAX -
    // 5 with a width of 10 gives right = INT32_MAX.
    nWidth = std::max(nWidth, 0);
    nHeight = std::max(nHeight, 0);
    const RECT rcWindow = {X, Y, static_cast<LONG>(int64_t{X} + nWidth > INT32_MAX ? INT32_MAX : X + nWidth),
                           static_cast<LONG>(int64_t{Y} + nHeight > INT32_MAX ? INT32_MAX : Y + nHeight)};
    // The queue and back-end are looked up before the table lock is taken.
    const std::shared_ptr<MessageQueue> pQueue = CurrentQueue();
    const std::shared_ptr<CWindowBackend> pBackend = GetWindowBackend();
    HWND hWnd = nullptr;
    HWND hParent = nullptr;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        auto itClass = table.classes.find(AsciiToLower(lpClassName));
        if (itClass == table.classes.end())
            return nullptr;
        WindowRecord* pParent = nullptr;
        // hWndParent counts only with WS_CHILD. Without it, the window is top-level whatever
        // parent was passed. A parent that is already being destroyed gets no new children.
        if (dwStyle & WS_CHILD) {
            pParent = FindLocked(table, hWndParent);
            if (pParent == nullptr || pParent->bDestroying)
                return nullptr;
            hParent = hWndParent;
        }
        // Ids are never reused. Once the last id has been handed out, every later creation fails.
        if (table.nLastId == UINT32_MAX)
            return nullptr;
        const uint32_t nId = ++table.nLastId;
        WindowRecord record;
        record.nParent = IdOf(hParent);
        record.owner = std::this_thread::get_id();
        record.pQueue = pQueue;
        record.pBackend = pBackend;
        record.pfnWndProc = itClass->second;
        // WS_VISIBLE is kept off here, so that the ShowWindow call below goes through the full
        // show path: WM_SHOWWINDOW, the back-end's OnShow and a whole-window invalidation.
        record.dwStyle = dwStyle & ~WS_VISIBLE;
        record.dwExStyle = dwExStyle;
        record.rcWindow = rcWindow;
        table.windows.emplace(nId, std::move(record));
        if (pParent != nullptr)
            pParent->children.push_back(nId);
        hWnd = HandleOf(nId);
    }
    // The back-end learns of the window before any message is sent, so the procedure can already
    // get a DC while it handles WM_CREATE.
    pBackend->OnCreate(hWnd, hParent, rcWindow);

    CREATESTRUCTW create{};
    create.lpCreateParams = lpParam;
    create.hInstance = hInstance;
    create.hMenu = hMenu;
    create.hwndParent = hParent;
    create.cx = rcWindow.right - rcWindow.left;
    create.cy = rcWindow.bottom - rcWindow.top;
    create.x = X;
    create.y = Y;
    create.style = static_cast<LONG>(dwStyle);
    create.lpszName = lpWindowName;
    create.lpszClass = lpClassName;
    create.dwExStyle = dwExStyle;
    const LPARAM lCreate = reinterpret_cast<LPARAM>(&create);
    // WM_NCCREATE returning 0, or WM_CREATE returning -1, tears the window down again.
    // DefWindowProcW answers WM_NCCREATE with TRUE.
    if (!SendMessageW(hWnd, WM_NCCREATE, 0, lCreate) || SendMessageW(hWnd, WM_CREATE, 0, lCreate) == -1) {
        DestroyWindow(hWnd);
        return nullptr;
    }
    // The WORD casts keep only the low 16 bits, so a width of 70000 arrives as 4464.
    SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(create.cx), static_cast<WORD>(create.cy)));
    SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(X), static_cast<WORD>(Y)));
    if (dwStyle & WS_VISIBLE)
        ShowWindow(hWnd, SW_SHOW);
    // The procedure may have destroyed the window while handling the messages above, and then null
    // is returned.
    return IsWindow(hWnd) ? hWnd : nullptr;
}

BOOL DestroyWindow(HWND hWnd)
{
    std::vector<uint32_t> ids;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        WindowRecord* pRecord = FindLocked(table, hWnd);
        // Only the owner thread may destroy a window. A window already being destroyed returns
        // FALSE, including a nested DestroyWindow from a WM_DESTROY handler.
        if (pRecord == nullptr || pRecord->bDestroying || pRecord->owner != std::this_thread::get_id())
            return FALSE;
        CollectSubtreeLocked(table, IdOf(hWnd), ids);
        for (uint32_t nId : ids)
            table.windows.at(nId).bDestroying = true;
        // For a top-level window, nParent 0 finds no record, so nothing is unlinked.
        if (WindowRecord* pParent = FindLocked(table, HandleOf(pRecord->nParent))) {
            auto& siblings = pParent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), IdOf(hWnd)), siblings.end());
        }
    }
    // WM_DESTROY goes parent first, while every record in the subtree still exists.
    for (uint32_t nId : ids)
        SendMessageW(HandleOf(nId), WM_DESTROY, 0, 0);
    // Going in reverse sends WM_NCDESTROY to children before their parents and erases them first,
    // so no record outlives its parent.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        const HWND hDoomed = HandleOf(*it);
        SendMessageW(hDoomed, WM_NCDESTROY, 0, 0);
        std::shared_ptr<CWindowBackend> pBackend;
        std::shared_ptr<MessageQueue> pQueue;
        {
            WindowTable& table = Table();
            std::lock_guard lock(table.mutex);
            auto itRecord = table.windows.find(*it);
            pBackend = itRecord->second.pBackend;
            pQueue = itRecord->second.pQueue;
            table.windows.erase(itRecord);
        }
        // Posted messages for the handle are dropped before the back-end drops the window's
        // surface and DCs.
        pQueue->DropPostedFor(hDoomed);
        pBackend->OnDestroy(hDoomed);
    }
    return TRUE;
}

BOOL ShowWindow(HWND hWnd, INT nCmdShow)
{
    // Every command except SW_HIDE shows the window.
    const bool bShow = nCmdShow != SW_HIDE;
    bool bWasVisible = false;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        WindowRecord* pRecord = FindLocked(table, hWnd);
        if (pRecord == nullptr)
            return FALSE;
        bWasVisible = (pRecord->dwStyle & WS_VISIBLE) != 0;
    }
    if (bWasVisible == bShow)
        return bWasVisible;
    // WM_SHOWWINDOW is sent before the style changes, outside the lock.
    SendMessageW(hWnd, WM_SHOWWINDOW, bShow ? TRUE : FALSE, 0);
    std::shared_ptr<CWindowBackend> pBackend;
    Invalidation invalidation;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        WindowRecord* pRecord = FindLocked(table, hWnd);
        // The procedure may have destroyed the window while handling WM_SHOWWINDOW.
        if (pRecord == nullptr)
            return bWasVisible;
        if (bShow)
            pRecord->dwStyle |= WS_VISIBLE;
        else
            pRecord->dwStyle &= ~WS_VISIBLE;
        pBackend = pRecord->pBackend;
        // Showing invalidates the whole client area with erasing. Hiding leaves the update region
        // as it was.
        if (bShow)
            invalidation = InvalidateAllLocked(table, hWnd, *pRecord);
    }
    pBackend->OnShow(hWnd, bShow ? TRUE : FALSE);
    invalidation.Announce();
    // Like Win32, it returns the visibility from before the call, not success.
    return bWasVisible;
}

BOOL MoveWindow(HWND hWnd, INT X, INT Y, INT nWidth, INT nHeight, BOOL bRepaint)
{
    // bRepaint FALSE becomes SWP_NOREDRAW, so a resize then leaves the update region alone.
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                        SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0u : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hWnd, HWND, INT X, INT Y, INT cx, INT cy, UINT uFlags)
{
    bool bMoved = false;
    bool bSized = false;
    bool bVisibilityChanged = false;
    bool bVisible = false;
    RECT rcNew{};
    std::shared_ptr<CWindowBackend> pBackend;
    Invalidation invalidation;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        WindowRecord* pRecord = FindLocked(table, hWnd);
        if (pRecord == nullptr)
            return FALSE;
        const RECT rcOld = pRecord->rcWindow;
        rcNew = rcOld;
        if (!(uFlags & SWP_NOMOVE)) {
            rcNew.left = X;
            rcNew.top = Y;
        }
        // Widths are int64_t so that left + width cannot overflow before it is clamped to
        // INT32_MAX.
        const int64_t nWidth = (uFlags & SWP_NOSIZE) ? rcOld.right - rcOld.left : std::max(cx, 0);
        const int64_t nHeight = (uFlags & SWP_NOSIZE) ? rcOld.bottom - rcOld.top : std::max(cy, 0);
        rcNew.right = static_cast<LONG>(std::min<int64_t>(rcNew.left + nWidth, INT32_MAX));
        rcNew.bottom = static_cast<LONG>(std::min<int64_t>(rcNew.top + nHeight, INT32_MAX));
        bMoved = rcNew.left != rcOld.left || rcNew.top != rcOld.top;
        bSized = rcNew.right - rcNew.left != rcOld.right - rcOld.left ||
                 rcNew.bottom - rcNew.top != rcOld.bottom - rcOld.top;
        pRecord->rcWindow = rcNew;
        // A pending update is cut to the new client area. For example, {0, 0, 100, 100} shrunk to
        // 60x40 becomes {0, 0, 60, 40}.
        if (pRecord->bUpdate)
            pRecord->rcUpdate = Intersection(pRecord->rcUpdate, ClientRectOf(*pRecord));
        const bool bWasVisible = (pRecord->dwStyle & WS_VISIBLE) != 0;
        // When both flags are given, SWP_SHOWWINDOW wins.
        if (uFlags & SWP_SHOWWINDOW)
            pRecord->dwStyle |= WS_VISIBLE;
        else if (uFlags & SWP_HIDEWINDOW)
            pRecord->dwStyle &= ~WS_VISIBLE;
        bVisible = (pRecord->dwStyle & WS_VISIBLE) != 0;
        bVisibilityChanged = bVisible != bWasVisible;
        // The whole window is invalidated after a resize (unless SWP_NOREDRAW is given) or when it
        // becomes visible. A pure move invalidates nothing.
        if ((bSized && !(uFlags & SWP_NOREDRAW)) || (bVisibilityChanged && bVisible))
            invalidation = InvalidateAllLocked(table, hWnd, *pRecord);
        pBackend = pRecord->pBackend;
    }
    if (bMoved || bSized)
        pBackend->OnMove(hWnd, rcNew);
    if (bVisibilityChanged)
        pBackend->OnShow(hWnd, bVisible ? TRUE : FALSE);
    invalidation.Announce();
    // WM_MOVE and WM_SIZE come last, after the back-end has the new rectangle, and outside the
    // lock.
    if (bMoved)
        SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(rcNew.left), static_cast<WORD>(rcNew.top)));
    if (bSized)
        SendMessageW(
            hWnd, WM_SIZE, SIZE_RESTORED,
            MAKELPARAM(static_cast<WORD>(rcNew.right - rcNew.left), static_cast<WORD>(rcNew.bottom - rcNew.top)));
    return TRUE;
}

BOOL IsWindow(HWND hWnd)
{
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    return FindLocked(table, hWnd) != nullptr;
}

BOOL IsWindowVisible(HWND hWnd)
{
    return WithRecord(hWnd, FALSE, [](WindowTable& table, const WindowRecord& record) -> BOOL {
        return IsVisibleLocked(table, record);
    });
}

HWND GetParent(HWND hWnd)
{
    return WithRecord(hWnd, HWND{}, [](WindowTable&, const WindowRecord& record) { return HandleOf(record.nParent); });
}

BOOL GetClientRect(HWND hWnd, RECT* lpRect)
{
    if (lpRect == nullptr)
        return FALSE;
    return WithRecord(hWnd, FALSE, [&](WindowTable&, const WindowRecord& record) {
        *lpRect = ClientRectOf(record);
        return TRUE;
    });
}

BOOL GetWindowRect(HWND hWnd, RECT* lpRect)
{
    if (lpRect == nullptr)
        return FALSE;
    // Ancestor offsets are added up to, but not including, the top-level window, so the result is
    // relative to the top-level window. For example, a grandchild at {5, 5, 25, 25} inside a child
    // at left 10, top 10 gives {15, 15, 35, 35}.
    return WithRecord(hWnd, FALSE, [&](WindowTable& table, const WindowRecord& record) {
        RECT rc = record.rcWindow;
        for (const WindowRecord* pParent = FindLocked(table, HandleOf(record.nParent));
             pParent != nullptr && pParent->nParent != 0; pParent = FindLocked(table, HandleOf(pParent->nParent))) {
            rc.left += pParent->rcWindow.left;
            rc.right += pParent->rcWindow.left;
            rc.top += pParent->rcWindow.top;
            rc.bottom += pParent->rcWindow.top;
        }
        *lpRect = rc;
        return TRUE;
    });
}

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase)
{
    Invalidation invalidation;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        WindowRecord* pRecord = FindLocked(table, hWnd);
        if (pRecord == nullptr)
            return FALSE;
        const RECT rcClient = ClientRectOf(*pRecord);
        // The given rectangle is clipped to the client area, and null means the whole client area.
        // A rectangle wholly outside the client area invalidates nothing and does not wake the
        // owner, yet still returns TRUE.
        const RECT rc = lpRect != nullptr ? Intersection(*lpRect, rcClient) : rcClient;
        invalidation = InvalidateLocked(table, hWnd, *pRecord, rc, bErase != FALSE);
    }
    invalidation.Announce();
    return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* lpRect)
{
    return WithRecord(hWnd, FALSE, [&](WindowTable&, WindowRecord& record) {
        // A given rectangle validates only if it covers the whole update rectangle. A partial
        // validation leaves the region unchanged.
        if (lpRect == nullptr || (record.bUpdate && Covers(*lpRect, record.rcUpdate))) {
            record.bUpdate = false;
            record.bErase = false;
            record.rcUpdate = {};
        }
        return TRUE;
    });
}

BOOL GetUpdateRect(HWND hWnd, RECT* lpRect, BOOL)
{
    return WithRecord(hWnd, FALSE, [&](WindowTable&, const WindowRecord& record) -> BOOL {
        if (lpRect != nullptr)
            *lpRect = record.bUpdate ? record.rcUpdate : RECT{};
        // The return value says whether an update is pending. The erase argument is ignored.
        return record.bUpdate;
    });
}

BOOL UpdateWindow(HWND hWnd)
{
    // The result is -1 for a missing window, 1 when a visible window has an update, and 0
    // otherwise. WM_PAINT is sent directly rather than queued, and a hidden window with an update
    // still returns TRUE.
    const int nState = WithRecord(hWnd, -1, [](WindowTable& table, const WindowRecord& record) {
        return record.bUpdate && IsVisibleLocked(table, record) ? 1 : 0;
    });
    if (nState == 1)
        SendMessageW(hWnd, WM_PAINT, 0, 0);
    return nState >= 0;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, INT nIndex)
{
    return WithRecord(hWnd, LONG_PTR{0}, [&](WindowTable&, const WindowRecord& record) -> LONG_PTR {
        switch (nIndex) {
        case GWLP_USERDATA:
            return record.nUserData;
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(record.pfnWndProc);
        case GWL_STYLE:
            return static_cast<LONG_PTR>(record.dwStyle);
        default:
            return 0;
        }
    });
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, INT nIndex, LONG_PTR dwNewLong)
{
    return WithRecord(hWnd, LONG_PTR{0}, [&](WindowTable&, WindowRecord& record) -> LONG_PTR {
        switch (nIndex) {
        case GWLP_USERDATA:
            return std::exchange(record.nUserData, dwNewLong);
        case GWLP_WNDPROC:
            // A null procedure is refused: the old one stays and the result is 0. GWL_STYLE can be
            // read but not set here.
            if (dwNewLong == 0)
                return 0;
            return reinterpret_cast<LONG_PTR>(std::exchange(record.pfnWndProc, reinterpret_cast<WNDPROC>(dwNewLong)));
        default:
            return 0;
        }
    });
}

LRESULT DefWindowProcW(HWND hWnd, UINT uMsg, WPARAM, LPARAM)
{
    switch (uMsg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_PAINT: {
        // Painting through BeginPaint validates the window. Without that, the queue would keep
        // producing WM_PAINT for the window.
        PAINTSTRUCT ps{};
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_CLOSE:
        // WM_CLOSE destroys the window only if the calling thread owns it, since DestroyWindow
        // refuses any other thread.
        DestroyWindow(hWnd);
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    default:
        return 0;
    }
}
