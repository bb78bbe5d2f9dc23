// lvtzpack: enciphers a time-zone CSV into the time-zone definition file.
//
//   lvtzpack [--index N] [--key HEX]... INPUT.csv OUTPUT.dat
//
// The keys form the key list (default: the zone-file key setting); --index (default 1) names the
// key that enciphers the file and is stored in its last two bytes. The result is read back with
// the same reader the plug-ins use; the file is written only when that reading succeeds, and its
// messages (warnings too) are printed.
#include "BinaryTextConverter.h"
#include "TimeZoneManager.h"
#include "Win32Api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int Usage() {
    std::cerr << "usage: lvtzpack [--index N] [--key HEX]... INPUT.csv OUTPUT.dat\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    long index = 1;
    CArray<LVKey> keys;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--index" && i + 1 < argc) {
            index = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--key" && i + 1 < argc) {
            std::vector<std::uint8_t> k;
            try {
                k = lvhex::Decode(argv[++i]);
            } catch (...) {
                std::cerr << "lvtzpack: a key must be hexadecimal digits\n";
                return 2;
            }
            if (k.empty()) return Usage();
            keys.Add(LVKey(k.data(), static_cast<int>(k.size())));
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return Usage();
    if (keys.IsEmpty()) keys.Add(GetTimeZoneFileKeySetting());
    if (index < 1 || index > keys.GetSize() || index > 0xFFFF) {
        std::cerr << "lvtzpack: --index must name one of the " << keys.GetSize() << " keys\n";
        return 2;
    }

    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        std::cerr << "lvtzpack: cannot read " << files[0] << "\n";
        return 1;
    }
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!DecipherTimeZoneFile(bytes.data(), static_cast<int>(bytes.size()), keys[index - 1])) {
        std::cerr << "lvtzpack: the cipher failed\n";
        return 1;
    }
    bytes.push_back(static_cast<BYTE>(index & 0xFF));
    bytes.push_back(static_cast<BYTE>((index >> 8) & 0xFF));

    // The enciphered file is read back before it takes OUTPUT's name; an old OUTPUT stays whole
    // unless the new one was written and read back in full.
    bool readable = true;
    CString messages;
    auto readBack = [&](const std::string& written) {
        TimeZoneManager check;
        readable = ReadTimeZoneFile(written.c_str(), true, &check, messages, TimeZoneReadOptions{}, &keys);
        return readable;
    };
    int error = 0;
    const bool written = lvwin32::ReplaceFileContents(files[1], bytes.data(), bytes.size(), 0644, &error, readBack);
    if (!messages.IsEmpty()) std::cerr << messages.GetString();
    if (!readable) {
        std::cerr << "lvtzpack: " << files[0] << " is not a valid zone table\n";
        return 1;
    }
    if (!written) {
        std::cerr << "lvtzpack: cannot write " << files[1] << ": " << std::strerror(error) << "\n";
        return 1;
    }
    return 0;
}
