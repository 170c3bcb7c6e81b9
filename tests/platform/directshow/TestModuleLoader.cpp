/*
 * Loads the test module and looks up its four COM entry points, which may be called only after
 * Load has returned true.
 */
#include "tests/platform/directshow/TestModuleLoader.h"

#include "tests/platform/directshow/TestModuleIds.h"

namespace {

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *function != nullptr;
}

}  // namespace

CTestModuleLoader::~CTestModuleLoader()
{
    // Objects made by the module must be released before this, because their code goes with it.
    if (module != nullptr)
        FreeLibrary(module);
}

bool CTestModuleLoader::Load()
{
    module = LoadLibraryW(kModuleName);
    // Stops at the first missing export, leaving the later pointers null.
    return module != nullptr && Resolve(module, "DllGetClassObject", &getClassObject) &&
           Resolve(module, "DllCanUnloadNow", &canUnloadNow) && Resolve(module, "DllRegisterServer", &registerServer) &&
           Resolve(module, "DllUnregisterServer", &unregisterServer);
}
