// Fuzz target: the time-zone definition file reader. The input is read twice: as the file itself
// (enciphered, key index in the last two bytes) and as the comma-separated text that such a file
// deciphers to (the target enciphers it with the default key first), so that the row and field
// checks see text the mutator shapes directly. The CSV splitting also runs on the input's first line.
#include "CExStringArray.h"
#include "FuzzTempFile.h"
#include "TimeZoneManager.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const CArray<LVKey>& Keys() {
    static CArray<LVKey>* keys = [] {
        auto* list = new CArray<LVKey>;
        list->Add(GetTimeZoneFileKeySetting());
        return list;
    }();
    return *keys;
}

void Read(const std::string& fileBytes, const TimeZoneReadOptions& options) {
    const std::string& path = FuzzTempFile::Write(fileBytes);
    TimeZoneManager manager;
    CString messages;
    const bool loaded = ReadTimeZoneFile(path.c_str(), true, &manager, messages, options, &Keys());
    // A load succeeds completely or leaves the table empty.
    if (!loaded && !manager.IsEmpty()) std::abort();
    if (loaded) {
        if (manager.GetOrderedList().GetCount() != manager.GetCount()) std::abort();
        const TimeZoneInfo* previous = nullptr;
        for (POSITION pos = manager.GetOrderedList().GetHeadPosition(); pos;) {
            const TimeZoneInfo* zone = manager.GetOrderedList().GetNext(pos);
            if (previous != nullptr && previous->Compare(zone) > 0) std::abort();
            if (FindTimeZoneInfo(manager, zone->GetId()) != zone) std::abort();
            previous = zone;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 32 * 1024) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    Read(bytes, TimeZoneReadOptions{});

    std::vector<BYTE> enciphered(bytes.begin(), bytes.end());
    if (!DecipherTimeZoneFile(enciphered.data(), static_cast<int>(enciphered.size()), Keys().GetAt(0))) std::abort();
    enciphered.push_back(1); // key index 1, little-endian
    enciphered.push_back(0);
    TimeZoneReadOptions options;
    options.continueAfterErrors = (size & 1) != 0;
    options.checkIdContinuity = (size & 2) != 0;
    Read(std::string(enciphered.begin(), enciphered.end()), options);

    CExStringArray fields;
    fields.SplitCsvLine(bytes.substr(0, bytes.find('\n')).c_str());
    fields.JoinCsv();
    return 0;
}
