/*
 * Keeps one window class registered for the life of the process and appends each message its
 * procedure gets, from any window of that class, to one list guarded by a mutex. Tests create
 * windows through Create. They clear the list just before the step they check, then read it back
 * whole with Messages or filtered with Sequence.
 */
#pragma once
// A window class whose procedure records every message it gets, per window, for the window tests.

#include <mutex>
#include <string>
#include <vector>

#include "platform/window/message_queue.h"
#include "platform/window/window.h"

struct RecordedMessage {
    HWND hWnd;
    UINT uMsg;
    WPARAM wParam;
    LPARAM lParam;
};

class WindowRecorder {
public:
    static constexpr char16_t kClassName[] = u"RecordingWindow";

    static WindowRecorder& Instance()
    {
        static WindowRecorder s_recorder;
        return s_recorder;
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }
    std::vector<RecordedMessage> Messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // The messages among uMsgs, in order, as (window, message) pairs.
    std::vector<std::pair<HWND, UINT>> Sequence(std::initializer_list<UINT> uMsgs)
    {
        std::vector<std::pair<HWND, UINT>> sequence;
        // The order follows the recording, not uMsgs. A message listed twice in uMsgs is added
        // twice.
        for (const RecordedMessage& message : Messages())
            for (UINT uMsg : uMsgs)
                if (message.uMsg == uMsg)
                    sequence.emplace_back(message.hWnd, message.uMsg);
        return sequence;
    }

    // Only the constructor registers kClassName, so Instance must have run before this. The size
    // comes from the corners: {30, 40, 350, 280} gives 320 by 240.
    static HWND Create(HWND hParent, DWORD dwStyle, const RECT& rc)
    {
        return CreateWindowExW(0, kClassName, u"", dwStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                               hParent, nullptr, nullptr, nullptr);
    }

private:
    WindowRecorder()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &WindowRecorder::Proc;
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    }

    static LRESULT Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        {
            WindowRecorder& self = Instance();
            std::lock_guard lock(self.m_mutex);
            self.m_messages.push_back({hWnd, uMsg, wParam, lParam});
        }
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }

    std::mutex m_mutex;
    std::vector<RecordedMessage> m_messages;
};
