// No freed memory holds the credentials of an RTSP session: neither the user information of its
// address nor the user name and password given to Connect. This executable replaces the global
// operator new and delete so that every block freed while a session runs is searched for them.

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "tests/rtsp_client/rtsp_driver_support.h"
#include "tests/support/fake_rtsp_server.h"

namespace {

// Secrets that appear nowhere but in what the test hands to the driver.
constexpr const char* kSecrets[] = {"Ur1Pa55w0rd", "Ur1V1ewer", "ArgPa55w0rd", "ArgV1ewer"};

// A header in front of every block keeps its size (and max_align_t alignment).
constexpr size_t kHeader = 16;
std::atomic<bool> g_bSearching{false};
std::atomic<int> g_nBlocksWithSecrets{0};

void SearchFreedBlock(const void* pBlock, size_t nSize)
{
    for (const char* pSecret : kSecrets) {
        if (memmem(pBlock, nSize, pSecret, strlen(pSecret)) != nullptr) {
            g_nBlocksWithSecrets.fetch_add(1);
            return;
        }
    }
}

void* Allocate(size_t nSize) noexcept
{
    void* const pBase = std::malloc(nSize + kHeader);
    if (pBase == nullptr)
        return nullptr;
    *static_cast<size_t*>(pBase) = nSize;
    return static_cast<char*>(pBase) + kHeader;
}

void* AllocateOrThrow(size_t nSize)
{
    void* const pBlock = Allocate(nSize);
    if (pBlock == nullptr)
        throw std::bad_alloc();
    return pBlock;
}

void Release(void* pBlock) noexcept
{
    if (pBlock == nullptr)
        return;
    char* const pBase = static_cast<char*>(pBlock) - kHeader;
    if (g_bSearching.load())
        SearchFreedBlock(pBlock, *reinterpret_cast<const size_t*>(pBase));
    std::free(pBase);
}

} // namespace

void* operator new(size_t nSize) { return AllocateOrThrow(nSize); }
void* operator new[](size_t nSize) { return AllocateOrThrow(nSize); }
void* operator new(size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void* operator new[](size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void operator delete(void* pBlock) noexcept { Release(pBlock); }
void operator delete[](void* pBlock) noexcept { Release(pBlock); }
void operator delete(void* pBlock, size_t) noexcept { Release(pBlock); }
void operator delete[](void* pBlock, size_t) noexcept { Release(pBlock); }
void operator delete(void* pBlock, const std::nothrow_t&) noexcept { Release(pBlock); }
void operator delete[](void* pBlock, const std::nothrow_t&) noexcept { Release(pBlock); }

namespace {

using namespace rtsp_test;
using fake_rtsp::FakeRtspServer;

// Built in one allocation, so that no copy of the secrets is freed on the way.
std::string WithCredentials(uint16_t nPort, const char* pPath)
{
    std::string url;
    url.reserve(128);
    url.append("rtsp://Ur1V1ewer:Ur1Pa55w0rd@127.0.0.1:").append(std::to_string(nPort)).append(pPath);
    return url;
}

std::string Owned(const char* pText)
{
    std::string text;
    text.reserve(64);
    text.append(pText);
    return text;
}

// Two sessions on one driver object (the second replaces the first's copies), then its
// destruction: no block freed meanwhile holds a secret.
TEST(RtspWipe, CredentialsAreWipedWhenReplacedAndAtTheEnd)
{
    FakeRtspServer server;
    server.SetSdp("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
                  "a=range:npt=0-\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n");
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(100000));
    auto pConnection = std::make_unique<CRTSPClientConnection>();
    pConnection->m_pFifo = &fifo;

    const int nBefore = g_nBlocksWithSecrets.load();
    g_bSearching.store(true);
    for (const char* pPath : {"/first", "/second"}) {
        SCOPED_TRACE(pPath);
        pConnection->Connect(WithCredentials(server.Port(), pPath), Owned("ArgV1ewer"), Owned("ArgPa55w0rd"));
        ASSERT_NE(pConnection->m_hThread, 0u);
        EXPECT_TRUE(PollUntil([&] { return pConnection->m_bPlaying.load() != 0; }, std::chrono::seconds(5)));
        pConnection->m_cStopFlag.store(1);
        EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(pConnection->m_hThread), 3000), WAIT_OBJECT_0);
    }
    pConnection.reset();
    g_bSearching.store(false);
    EXPECT_EQ(g_nBlocksWithSecrets.load() - nBefore, 0);
    // The server never heard them: the address's user information stays out of every request.
    for (const fake_rtsp::Request& request : server.Requests()) {
        EXPECT_EQ(request.raw.find("Pa55w0rd"), std::string::npos);
        EXPECT_EQ(request.raw.find("V1ewer"), std::string::npos);
    }
}

// The search itself works: a block freed with a secret in it is found.
TEST(RtspWipe, ASecretInAFreedBlockIsFound)
{
    const int nBefore = g_nBlocksWithSecrets.load();
    g_bSearching.store(true);
    delete new std::string(Owned("prefix Ur1Pa55w0rd suffix"));
    {
        std::string text = Owned("ArgV1ewer in a longer text that lives on the heap");
    }
    g_bSearching.store(false);
    EXPECT_EQ(g_nBlocksWithSecrets.load() - nBefore, 2);
}

} // namespace
