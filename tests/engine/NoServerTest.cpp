// With no sound server reachable the layer still initialises and simply has no recording
// devices; it never starts a server of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "EngineApi.h"

TEST(NoServer, InitialisationSucceedsWithoutDevices)
{
    // Point clients at a socket that does not exist, with autospawn off.
    const std::string Conf = std::string(ZOR_TEST_BINDIR) + "/no-server-client.conf";
    std::ofstream(Conf) << "autospawn = no\n";
    setenv("PULSE_CLIENTCONFIG", Conf.c_str(), 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/zor-no-server", 1);

    const auto& C = Core();
    const auto Start = std::chrono::steady_clock::now();
    ASSERT_TRUE(C.BASS_Init(0, 44100, 0, 0, nullptr)) << C.BASS_ErrorGetCode();
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3));
    ZorBassDeviceInfo Info;
    EXPECT_FALSE(C.BASS_RecordGetDeviceInfo(0, &Info));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_DEVICE);
    EXPECT_FALSE(C.BASS_RecordInit(0));
    EXPECT_FALSE(C.BASS_RecordInit(-1));
    EXPECT_EQ(C.BASS_RecordStart(44100, 2, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_NOTINIT);
    // Configuration as the audio module sets it.
    EXPECT_TRUE(C.BASS_SetConfig(42, 1));
    EXPECT_TRUE(C.BASS_SetConfig(33, 1));
    EXPECT_TRUE(C.BASS_SetConfig(19, 2000));
    EXPECT_FALSE(C.BASS_SetConfig(999, 1));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_CONFIG);
    // Errors are per thread.
    std::thread([&] { EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_OK); }).join();
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_CONFIG);

    EXPECT_FALSE(C.BASS_Init(0, 44100, 0, 0, nullptr));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_ALREADY);
    EXPECT_FALSE(C.BASS_Init(3, 44100, 0, 0, nullptr));
    EXPECT_TRUE(C.BASS_Free());
    EXPECT_FALSE(C.BASS_Free());
    EXPECT_TRUE(C.BASS_Init(0, 44100, 0, 0, nullptr));  // again after a free
    EXPECT_TRUE(C.BASS_Free());
}
