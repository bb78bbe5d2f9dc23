// Test plug-in 3: needs a table nobody serves, so its import fails and the host leaves it out.
#include "TestPlugin.h"

const char* const testplugin::kName = "TestVerifier";

bool testplugin::ExportHFTs() {
    Event("export");
    return true;
}
bool testplugin::ImportReplaceAndRegister() {
    Event("import");
    if (GetHFT("NoSuchHFT") == nullptr) {
        Event("missing NoSuchHFT");
        return false;
    }
    return true;
}
bool testplugin::Init() {
    Event("init");
    return true;
}
bool testplugin::Unload() {
    Event("unload");
    return true;
}
