/*
 * Checks that the thread locale and the last error are kept per thread, and how HRESULT_FROM_WIN32
 * builds an HRESULT. Each test sets a value on the main thread, reads it from a fresh std::thread
 * and finds that thread's default instead.
 */
#include "platform/win32/thread_locale.h"
#include "platform/win32/win_error.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Win32ThreadLocale, EachThreadHasItsOwnLocale)
{
    const LCID lcidBefore = GetThreadLocale();
    EXPECT_EQ(lcidBefore, LOCALE_DEFAULT_THREAD);
    ASSERT_EQ(SetThreadLocale(LOCALE_SYSTEM_DEFAULT), TRUE);
    EXPECT_EQ(GetThreadLocale(), LOCALE_SYSTEM_DEFAULT);
    LCID lcidOther = 0;
    std::thread other([&lcidOther] {
        lcidOther = GetThreadLocale();
        SetThreadLocale(0x0407);
    });
    other.join();
    EXPECT_EQ(lcidOther, LOCALE_DEFAULT_THREAD);
    EXPECT_EQ(GetThreadLocale(), LOCALE_SYSTEM_DEFAULT);

    SetLastError(0);
    // A rejected locale fails with ERROR_INVALID_PARAMETER and leaves the current locale
    // unchanged.
    EXPECT_EQ(SetThreadLocale(0), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SetThreadLocale(0x00100409), FALSE);
    EXPECT_EQ(GetThreadLocale(), LOCALE_SYSTEM_DEFAULT);
    // Restores the locale so that later tests on this thread start from the default.
    ASSERT_EQ(SetThreadLocale(lcidBefore), TRUE);
}

TEST(Win32LastError, IsPerThreadAndMapsToTheWin32Facility)
{
    SetLastError(ERROR_MOD_NOT_FOUND);
    DWORD dwOther = 1;
    std::thread other([&dwOther] { dwOther = GetLastError(); });
    other.join();
    EXPECT_EQ(dwOther, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    // A Win32 code goes into the low 16 bits under the 0x8007 prefix.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), static_cast<HRESULT>(0x80070002u));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT), static_cast<HRESULT>(0x800703F7u));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), E_INVALIDARG);
    EXPECT_EQ(HRESULT_FROM_WIN32(0x80004005u), E_FAIL); // already an HRESULT
}

} // namespace
