// COM for the whole test program, multithreaded, as the graph's streaming threads
// call back into test objects.
#pragma once

#include <gtest/gtest.h>

#include "platform/directshow/DirectShow.h"

class CComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};
