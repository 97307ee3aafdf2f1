#include <gtest/gtest.h>

#include <chrono>

#include "http_client/network_connection.h"
#include "tests/http_client/http_test_support.h"
#include "tests/support/fake_camera.h"
#include "tests/support/wait_helpers.h"

namespace {

using namespace fake_camera;
using http_test::CameraRecord;

TEST(HttpConnection, ConnectSendsTheRequestAndTracksItsState)
{
    FakeCamera camera([](int) { return Script{{}, {Delay(50), Send("HTTP/1.0 200 OK\r\n\r\n"), Stall()}}; });
    HRESULT hr = E_FAIL;
    CNetworkConnection connection(CameraRecord(camera.Port(), u"/a", u"b=1"), nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(connection.GetState(), 0);
    ASSERT_EQ(connection.Connect(1000), 0);
    EXPECT_TRUE(PollUntil([&] { return connection.GetState() == 2; }, std::chrono::seconds(5)));
    // A second connect closes the first connection before it opens a new one.
    ASSERT_EQ(connection.Connect(1000), 0);
    EXPECT_TRUE(camera.WaitForConnections(2, 2000));
    PollUntil([&] { return camera.Requests().size() >= 2; }, std::chrono::seconds(5));
    EXPECT_EQ(connection.Close(), 0);
    EXPECT_EQ(connection.GetState(), 0);
    EXPECT_EQ(connection.Close(), 0);
    const auto requests = camera.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET /a?b=1 HTTP/1.0\r\n\r\n");
}

TEST(HttpConnection, FailuresReturnTheirCodes)
{
    uint16_t port = 0;
    {
        FakeCamera gone([](int) { return Script{}; });
        port = gone.Port();
    }
    HRESULT hr = E_FAIL;
    CNetworkConnection refused(CameraRecord(port), nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(refused.Connect(1000), WSAECONNREFUSED);
    EXPECT_EQ(refused.GetState(), 0);

    IPCameraConnectParams bad = CameraRecord(port);
    StringCchCopyW(bad.szIPAddress, u"not an address");
    CNetworkConnection unusable(bad, nullptr, &hr);
    EXPECT_NE(unusable.Connect(1000), 0);

    CNetworkConnection idle(CameraRecord(port), nullptr, &hr);
    EXPECT_EQ(idle.Close(), 0);
    EXPECT_EQ(idle.GetState(), 0);
}

} // namespace
