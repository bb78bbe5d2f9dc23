// The plug-in's process-wide state and the helpers its parts share: below the lifecycle
// (DigSigPlugin.cpp), which includes the parts.
#include "DigSigState.h"

#include "LVMessageManager.h"
#include "DigSigStrings.h"
#include "FoundationStrings.h"

#include <initializer_list>
#include <string>

namespace digsigplugin {

// Built on the first call, so it can be used whatever order the static objects of the different
// source files are built in.
PluginState& State() {
    static PluginState state;
    return state;
}

// Depends on DigSigGetExtensionName having run; before that the name is still kNullAtom.
void* ExtensionOwner() { return lvplugin::OwnerOf(State().extensionName); }

host::Atom DigSigGetExtensionName() {
    State().extensionName = host::AtomFromString("VESKO:LVStamperEX");
    return State().extensionName;
}

// "%s: %d%%" with "A" and "5" gives "A: 5%". Arguments are copied without being scanned, so a "%s"
// inside one stays as text. A null argument is used up but adds nothing, and a lone "%" at the end
// is copied.
CString FormatResourceText(UINT id, std::initializer_list<const char*> args) {
    CString format;
    LoadResourceString(static_cast<int>(id), format);
    std::string out;
    auto next = args.begin();
    for (const char* p = format.GetString(); *p != '\0'; ++p) {
        // %d takes its number already written as text.
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            if (next != args.end()) {
                if (*next != nullptr) out += *next;
                ++next;
            }
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return CString(out.c_str());
}

int ShowMessage(HWND owner, UINT id, UINT type, std::initializer_list<const char*> args) {
    return ShowProductMessage(owner, FormatResourceText(id, args), type);
}

void LogStoppedException(int code) { lvplugin::LogStoppedException(IDS_ERROR_OCCURRED, code); }

} // namespace digsigplugin
