// Resource ids and class ids of the test module, shared with the tests that load it.
#pragma once

#define IDD_TEST_PAGE 201
#define IDS_TEST_PAGE_TITLE 202
#define IDC_MARK_CHANGED 1001

#ifndef RC_INVOKED
#include "platform/directshow/DirectShow.h"

// The module serves CPlainFilter (PlainFilter.h) under its class id, and this page.
constexpr CLSID kModulePageClsid = {0x7f0d3c52, 0x9e4b, 0x4c8a, {0xb1, 0x6e, 0x2d, 0x58, 0xa0, 0x93, 0x4f, 0x17}};
constexpr wchar_t kModuleName[] = L"dshow_test_module.dll";
#endif
