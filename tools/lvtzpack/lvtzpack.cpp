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
#include "ToolCli.h"
#include "Win32Api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const lvtool::Tool kTool("lvtzpack",
                         "usage: lvtzpack [--index N] [--key HEX]... INPUT.csv OUTPUT.dat\n"
                         "  --key HEX   a key of the key list (repeatable; default: the zone-file key setting)\n"
                         "  --index N   the key (1-based) that enciphers the file, stored in its last two bytes\n"
                         "              (default 1)\n"
                         "example: lvtzpack resources/timezones/LVTZ.csv LVTZ.dat\n");

} // namespace

int main(int argc, char** argv) {
    if (kTool.VersionCall(argc, argv)) return 0;
    lvtool::ParsedArgs args;
    if (!kTool.ParseArgs(argc, argv, 1, {{"--index", true}, {"--key", true}}, args)) return 2;
    if (args.help) return kTool.Help();
    if (args.operands.size() < 2)
        return kTool.UsageError(args.operands.empty() ? "missing INPUT.csv" : "missing OUTPUT.dat");
    if (args.operands.size() > 2) return kTool.UsageError("unexpected argument", args.operands[2]);
    const std::vector<std::string>& files = args.operands;
    CArray<LVKey> keys;
    for (const std::string& hex : args.All("--key")) {
        std::vector<std::uint8_t> k;
        try {
            k = lvhex::Decode(hex);
        } catch (...) {
            return kTool.UsageError("a key must be hexadecimal digits", hex);
        }
        if (k.empty() || hex.size() % 2 != 0) return kTool.UsageError("a key must be hexadecimal digits", hex);
        keys.Add(LVKey(k.data(), static_cast<int>(k.size())));
    }
    if (keys.IsEmpty()) keys.Add(GetTimeZoneFileKeySetting());
    long long index = 1;
    if (args.Has("--index") && !kTool.Number("--index", args.Get("--index"), 1, 0xFFFF, index)) return 2;
    if (index > keys.GetSize())
        return kTool.UsageError("--index must name one of the " + std::to_string(keys.GetSize()) + " keys",
                                args.Get("--index"));

    std::vector<BYTE> bytes;
    if (!kTool.ReadInput(files[0], bytes, "a zone table")) return 1;
    if (!DecipherTimeZoneFile(bytes.data(), static_cast<int>(bytes.size()), keys[index - 1]))
        return kTool.Fail("the cipher failed", files[0]);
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
    if (!readable) return kTool.Fail("not a valid zone table", files[0]);
    if (!written) return kTool.Fail("cannot write (" + lvtool::OutputErrorText(error) + ")", files[1]);
    return 0;
}
