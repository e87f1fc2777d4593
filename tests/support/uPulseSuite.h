// A test suite that shares one private PulseAudio server (PulseFixture.h): started once for
// the suite; when it cannot start, every test of the suite fails with the reason. A suite
// that needs more on the server extends SetUpTestSuite and sets StartError on failure.
//
//   class Service : public TPulseSuite<Service> { ... };
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "PulseFixture.h"

template <class Suite>
class TPulseSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Pulse = new TPulseFixture();
        if (!Pulse->Start())
            StartError = Pulse->LastError();
    }
    static void TearDownTestSuite()
    {
        delete Pulse;
        Pulse = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(StartError.empty()) << StartError; }

    static inline TPulseFixture* Pulse = nullptr;
    static inline std::string StartError;
};
