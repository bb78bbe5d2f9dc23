/*
 * Loads the time zone table from CSV text into a map by ID and an ordered list, checking it on the
 * way. ReadTimeZoneFile drives the work: it reads the bytes, deciphers them with the key that the
 * file's tail selects, checks and adds one row at a time, then sorts and validates the whole
 * table. The steps share one messages text, to which problems are appended. A load that returns
 * false after opening the file has emptied the manager. SetTimeZoneFileKeys must have filled the
 * process key list before a load that relies on it.
 */
#include "TimeZoneManager.h"

#include "BinaryTextConverter.h"
#include "CExStringArray.h"
#include "OpensslCrypt.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kColumns = 14;
constexpr int kMaxAbbreviation = 6;
constexpr int kMaxName = 100;

// The default key of the zone file (16 bytes); a deployment may set its own.
constexpr std::uint8_t kDefaultZoneFileKey[16] = {0x4C, 0x56, 0x54, 0x5A, 0x9E, 0x31, 0xC7, 0x05,
                                                  0x6B, 0xD2, 0x18, 0xA4, 0x73, 0xEF, 0x2C, 0x90};

// The list is built on first use, so code that runs during static initialisation can already reach
// it. Callers get a reference to the one shared list, and nothing here locks it.
CArray<LVKey>& ProcessKeys() {
    static CArray<LVKey> keys;
    return keys;
}

// Digits only, with an optional leading sign, after leading white space; empty counts as numeric.
bool IsNumeric(const CString& field) {
    // Only the left side is trimmed, so a trailing space makes the field non-numeric: " +3600"
    // passes and "3600 " does not.
    CString s = field;
    s.TrimLeft();
    for (int i = 0; i < s.GetLength(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') continue;
        if (i == 0 && (c == '+' || c == '-')) continue;
        return false;
    }
    return true;
}

bool IsBlank(const CString& field) {
    CString s = field;
    s.Trim();
    return s.IsEmpty();
}

// The text itself carries the severity. RowReport::Add marks the row as failed unless the message
// starts with these seven characters, so the wording of a message decides whether the load fails.
bool IsWarning(const char* text) { return std::strncmp(text, "WARNING", 7) == 0; }

// Collects a row's messages and whether one of them was an error.
struct RowReport {
    int line;
    // Stays 0 until CheckRow has found the ID in range, so messages about a bad ID show the line
    // alone.
    WORD id = 0;
    bool failed = false;
    // Refers to the caller's text, so messages from all rows gather in one place and a report must
    // not outlive it.
    CString& messages;
    RowReport(int l, CString& m) : line(l), messages(m) {}
    void Add(const char* text) {
        AppendTimeZoneError(line, id, text, messages);
        if (!IsWarning(text)) failed = true;
    }
};

// The format must contain exactly one int conversion.
CString Formatted(const char* format, int value) {
    CString s;
    s.Format(format, value);
    return s;
}

// A field that fails before its conversion keeps the default given here. With continueAfterErrors,
// a row with a non-numeric offset still enters the table with offset 0, and the failed load clears
// the table at the end.
struct RowValues {
    long id = 0;
    int type = 0;
    CString abbreviation;
    CString name;
    long offset = 0;
    long adjustment = 0;
};

// Checks fields 1 to 6 of a row; each field stops at its first error.
void CheckRow(const CExStringArray& f, TimeZoneManager& manager, RowReport& r, RowValues& v) {
    // ID
    v.id = std::atol(f[0]);
    // The map key is a WORD, so a larger ID would wrap: 65536 would become 0. Text that is not a
    // number reads as 0 and is refused here too.
    if (v.id < 1 || v.id > 65535) {
        r.Add("IDは1以上65535以下で設定してください。");
    } else {
        r.id = static_cast<WORD>(v.id);
        void* earlier = nullptr;
        // ReadTimeZoneFile adds each row after checking it, so the lookup finds rows from earlier
        // lines and the message names the line that used the ID first. The ID is already in the
        // report, so the message shows it as well.
        if (manager.Lookup(r.id, earlier))
            r.Add(Formatted("IDが重複しています。（対象行:%d）", static_cast<TimeZoneInfo*>(earlier)->GetLine()));
    }
    // type
    v.type = std::atoi(f[1]);
    // The blank test has to come first, because a blank field converts to 0, which is a valid
    // type.
    if (IsBlank(f[1]))
        r.Add("種別が未設定です。");
    else if (v.type < 0)
        r.Add("種別の設定が不正です。");
    else if (v.type > 1)
        r.Add("WARNING!　不明な種別が設定されています。");
    // abbreviation
    v.abbreviation = f[2];
    // Only leading white space is removed. A trailing space still in the field counts towards the
    // length and draws the non-letter warning.
    v.abbreviation.TrimLeft();
    if (IsBlank(v.abbreviation)) {
        r.Add("略称が未設定です。");
    } else if (v.abbreviation.GetLength() > kMaxAbbreviation) {
        r.Add(Formatted("略称は%d文字までにしてください。", kMaxAbbreviation));
    } else {
        bool ascii = true, letters = true;
        for (int i = 0; i < v.abbreviation.GetLength(); ++i) {
            auto c = static_cast<unsigned char>(v.abbreviation[i]);
            if (c >= 0x80)
                ascii = false;
            else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                letters = false;
        }
        // A byte of 0x80 or above is an error and hides the milder finding, so a row gets one of
        // the two messages. An abbreviation such as "A1" only draws the warning.
        if (!ascii)
            r.Add("略称にASCII文字列以外の値が使用されています。");
        else if (!letters)
            r.Add("WARNING!! 略称にアルファベット以外の値が使用されています!");
    }
    // name
    v.name = f[3];
    if (IsBlank(v.name))
        r.Add("国名が未設定です。");
    else if (v.name.GetLength() > kMaxName)
        r.Add(Formatted("国名は%d文字までにしてください。", kMaxName));
    // offset
    if (f[4].IsEmpty()) {
        // An empty field must be caught before IsNumeric, which accepts it; the conversion would
        // then give 0, a valid offset.
        r.Add("オフセットが未設定です。");
    } else if (!IsNumeric(f[4])) {
        r.Add("オフセットに数値以外の値が設定されています。");
    } else {
        v.offset = std::atol(f[4]);
        // 32400 leaves no remainder and passes, while 32430 leaves 30 and is refused. Negative
        // offsets leave a negative remainder, so the test is for non-zero rather than above zero.
        if (v.offset % 60 != 0) r.Add("オフセットが分単位になっていません。");
    }
    // adjustment
    const CString& adj = f[5];
    // The type decides which rule applies. Type 0 is standard time and must have no adjustment, so
    // an empty field is accepted and read as 0. Other types must state a non-zero one. A blank
    // type has already been read as 0, so such a row is checked as standard time.
    if (v.type == 0) {
        if (!adj.IsEmpty() && !IsNumeric(adj)) {
            r.Add("調整時間オフセットに数値以外の値が設定されています。");
        } else {
            v.adjustment = std::atol(adj);
            if (v.adjustment != 0) r.Add("標準時の調整時間オフセットに0以外の値が設定されています。");
        }
    } else if (IsBlank(adj)) {
        r.Add("標準時ではないタイムゾーンの調整時間オフセットが未設定です。");
    } else if (!IsNumeric(adj)) {
        r.Add("調整時間オフセットに数値以外の値が設定されています。");
    } else {
        v.adjustment = std::atol(adj);
        // The first matching test gives the only message. For example, 90 fails the whole-minute
        // test, while 7200 passes the range and minute tests and draws just the warning.
        if (v.adjustment == 0)
            r.Add("標準時ではないタイムゾーンの調整時間オフセットに0が設定されています。");
        else if (v.adjustment < -32768 || v.adjustment > 32767)
            r.Add("調整時間オフセットは-32768～32767の範囲で設定してください。");
        else if (v.adjustment % 60 != 0)
            r.Add("調整時間オフセットが分単位になっていません。");
        else if (v.adjustment > 3600 || v.adjustment < -3600)
            r.Add("WARNING!! 調整時間オフセットに1時間以上の値が設定されています。");
    }
}

// Reads the whole file; false with the message already appended.
bool ReadAll(const char* path, std::vector<BYTE>& bytes, CString& messages, bool& openFailed) {
    // Tells the caller which failure occurred: ReadTimeZoneFile leaves the manager untouched when
    // the file cannot be opened, but clears it when reading fails.
    openFailed = false;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary | CFile::shareDenyWrite)) {
        AppendTimeZoneError(0, 0, "入力ファイルのオープンに失敗しました。", messages);
        openFailed = true;
        return false;
    }
    try {
        ULONGLONG length = file.GetLength();
        bytes.resize(static_cast<std::size_t>(length));
        // An empty file skips the read and succeeds with no bytes. When deciphering is asked for,
        // the caller then rejects it as too short to hold a key index.
        if (length > 0 && file.Read(bytes.data(), static_cast<UINT>(length)) != length) {
            AppendTimeZoneError(0, 0, "タイムゾーン定義ファイルの読み込み中に異常が発生しました。", messages);
            return false;
        }
    } catch (const std::bad_alloc&) {
        AppendTimeZoneError(0, 0, "メモリ不足。", messages);
        return false;
    } catch (const CException&) {
        AppendTimeZoneError(0, 0, "タイムゾーン定義ファイルの読み込み中に異常が発生しました。", messages);
        return false;
    }
    return true;
}

} // namespace

// ---- TimeZoneInfo ----

TimeZoneInfo::TimeZoneInfo(int line, int id, int type, const char* abbreviation, const char* name, int offset,
                           int adjustment)
    : m_line(line),
      m_id(id),
      m_type(type),
      m_abbreviation(abbreviation),
      m_name(name),
      m_offset(offset),
      m_adjustment(adjustment) {}

TimeZoneInfo::~TimeZoneInfo() = default;

int TimeZoneInfo::Compare(const TimeZoneInfo* other) const {
    if (other == nullptr) return 0;
    auto cmp = [](long a, long b) { return a < b ? -1 : (a > b ? 1 : 0); };
    // The total decides first and the later keys only break ties. Offset 0 with adjustment 3600
    // and offset 3600 with adjustment 0 both total 3600, so the one with offset 0 comes first.
    // Zones in one manager have different IDs, so the last key settles whatever remains.
    if (int c = cmp(GetTotalOffset(), other->GetTotalOffset())) return c;
    if (int c = cmp(m_offset, other->m_offset)) return c;
    if (int c = cmp(m_adjustment, other->m_adjustment)) return c;
    if (int c = cmp(m_type, other->m_type)) return c;
    return cmp(static_cast<WORD>(m_id), static_cast<WORD>(other->m_id));
}

// ---- TimeZoneManager ----

TimeZoneManager::~TimeZoneManager() { Clear(); }

// The map and the list hold the same pointers, so entries are deleted through the map alone. The
// map holds plain void pointers, and RemoveAll would drop them without running destructors, which
// is why the loop comes first.
void TimeZoneManager::Clear() {
    POSITION pos = GetStartPosition();
    while (pos) {
        WORD id = 0;
        void* entry = nullptr;
        GetNextAssoc(pos, id, entry);
        delete static_cast<TimeZoneInfo*>(entry);
    }
    m_ordered.RemoveAll();
    RemoveAll();
}

TimeZoneSettingLoader::~TimeZoneSettingLoader() = default;

// ---- loader ----

void AppendTimeZoneError(int line, WORD id, const char* text, CString& messages) {
    if (text == nullptr) return;
    if (id > 0 && line > 0)
        messages.AppendFormat("[ID:%03d]%s(LINE:%d)\n", id, text, line);
    else if (id > 0)
        messages.AppendFormat("[ID:%03d]%s\n", id, text);
    else if (line > 0)
        messages.AppendFormat("%s(LINE:%d)\n", text, line);
    else
        messages.AppendFormat("%s\n", text);
}

bool DecipherTimeZoneFile(BYTE* bytes, int length, const LVKey& key) {
    if (length <= 0) return true;
    if (key.IsEmpty()) return false;
    // RC4 is a stream cipher, so the same operation enciphers and deciphers. The key stream must
    // start at the first byte of the text, hence a new cipher object for each call and a buffer
    // passed whole.
    OpensslRC4 rc4(key.GetData(), key.GetLength());
    return rc4.Transform(bytes, length, bytes);
}

bool SetTimeZoneFileKeys(const CArray<LVKey>* keys) {
    // Copy replaces the former list, so the key index stored in a file is resolved against the
    // list set last.
    if (keys != nullptr) ProcessKeys().Copy(*keys);
    return true;
}

// This is the live list, not a snapshot: a later SetTimeZoneFileKeys changes what the reference
// shows.
const CArray<LVKey>& GetTimeZoneFileKeys() { return ProcessKeys(); }

TimeZoneInfo* FindTimeZoneInfo(TimeZoneManager& manager, int id) {
    // The range is checked before the cast to WORD; otherwise 65538 would wrap to 2 and find the
    // zone with ID 2.
    if (id < 1 || id > 65535) return nullptr;
    void* entry = nullptr;
    return manager.Lookup(static_cast<WORD>(id), entry) ? static_cast<TimeZoneInfo*>(entry) : nullptr;
}

bool SortTimeZones(TimeZoneManager& manager, CString&) {
    TimeZoneInfoList& list = manager.GetOrderedList();
    // The list is rebuilt from the map each time, so sorting again after adding zones is fine. It
    // only borrows the pointers; the entries are deleted through the map.
    list.RemoveAll();
    POSITION pos = manager.GetStartPosition();
    while (pos) {
        WORD id = 0;
        void* entry = nullptr;
        manager.GetNextAssoc(pos, id, entry);
        auto* info = static_cast<TimeZoneInfo*>(entry);
        POSITION at = list.GetHeadPosition();
        // Insertion sort: the walk stops at the first entry that does not order before the new
        // one. With totals 0 and 32400 in the list, 3600 stops at 32400 and goes in before it.
        while (at && info->Compare(list.GetAt(at)) > 0)
            list.GetNext(at);
        if (at)
            list.InsertBefore(at, info);
        else
            list.AddTail(info);
    }
    return true;
}

// SortTimeZones must have run first, because the duplicate check reads the ordered list. Only the
// two required zones can make the result false; the later checks append warnings and leave it
// alone.
bool ValidateTimeZones(TimeZoneManager& manager, CString& messages, const TimeZoneReadOptions& options) {
    bool ok = true;
    struct Fixed {
        int id;
        const char* abbreviation;
        int offset;
        const char* missing;
        const char* badAbbreviation;
        const char* badOffset;
        const char* badAdjustment;
        const char* badType;
    } fixed[] = {
        {2, "JST", 32400, "JST(ID:2)が設定されていません。", "JSTの略称が不正です。", "JSTのオフセットが不正です。",
         "JSTの調整値オフセットが不正です。", "JSTの種別が不正です。"},
        {1, "UTC", 0, "UTC(ID:1)が設定されていません。", "UTCの略称が不正です。", "UTCのオフセットが不正です。",
         "UTCの調整値オフセットが不正です。", "UTCの種別が不正です。"},
    };
    // A missing zone gives a single message, and the loop goes on so that the other one is checked
    // too.
    for (const Fixed& f : fixed) {
        TimeZoneInfo* z = FindTimeZoneInfo(manager, f.id);
        if (z == nullptr) {
            AppendTimeZoneError(0, 0, f.missing, messages);
            ok = false;
            continue;
        }
        auto id = static_cast<WORD>(z->GetId());
        // Records a failing field without stopping, so one zone can produce up to four messages.
        auto check = [&](bool good, const char* text) {
            if (!good) {
                AppendTimeZoneError(z->GetLine(), id, text, messages);
                ok = false;
            }
        };
        check(z->GetAbbreviation() == f.abbreviation, f.badAbbreviation);
        check(z->GetOffset() == f.offset, f.badOffset);
        check(z->GetAdjustment() == 0, f.badAdjustment);
        check(z->GetType() == 0, f.badType);
    }

    // Duplicate abbreviations, in offset order.
    std::vector<const TimeZoneInfo*> seen;
    // Each zone is compared with those before it in the sorted list, so the warning goes to the
    // later one and names the first match. With three equal abbreviations, the second and third
    // both point to the first.
    for (POSITION pos = manager.GetOrderedList().GetHeadPosition(); pos;) {
        const TimeZoneInfo* z = manager.GetOrderedList().GetNext(pos);
        if (!z->GetAbbreviation().IsEmpty()) {
            for (const TimeZoneInfo* earlier : seen) {
                if (earlier->GetAbbreviation() == z->GetAbbreviation()) {
                    AppendTimeZoneError(z->GetLine(), static_cast<WORD>(z->GetId()),
                                        Formatted("WARNING!! 略称が重複しています。(対象ID:%d)", earlier->GetId()),
                                        messages);
                    break;
                }
            }
        }
        seen.push_back(z);
    }

    // ID order (the map iterates in ascending ID order).
    const TimeZoneInfo* previous = nullptr;
    POSITION pos = manager.GetStartPosition();
    while (pos) {
        WORD id = 0;
        void* entry = nullptr;
        manager.GetNextAssoc(pos, id, entry);
        const auto* z = static_cast<const TimeZoneInfo*>(entry);
        if (previous != nullptr) {
            // IDs 5 and then 7 give a warning at 7.
            if (options.checkIdContinuity && z->GetId() != previous->GetId() + 1)
                AppendTimeZoneError(z->GetLine(), id, "WARNING!! IDが連続していません。", messages);
            // The order check starts at ID 4, so the lowest IDs, among them UTC at 1 and JST at 2,
            // may stand outside the ascending order.
            if (z->GetId() >= 4 && z->GetTotalOffset() < previous->GetTotalOffset())
                AppendTimeZoneError(z->GetLine(), id,
                                    "WARNING!! オフセットの昇順（調整値加算後の値）になっていません。", messages);
        }
        previous = z;
    }
    return ok;
}

// The manager is expected to be empty on entry. It is not cleared first, so an ID left from an
// earlier load is reported as a duplicate, which fails the load and empties the table.
bool ReadTimeZoneFile(const char* path, bool decipher, TimeZoneManager* manager, CString& messages,
                      const TimeZoneReadOptions& options, const CArray<LVKey>* keys) {
    if (manager == nullptr) return false;
    if (keys == nullptr) keys = &ProcessKeys();
    std::vector<BYTE> bytes;
    bool openFailed = false;
    if (!ReadAll(path ? path : "", bytes, messages, openFailed)) {
        if (openFailed) return false;
        // After a read failure the manager's present content is still validated, so missing UTC
        // and JST entries can follow the read error in the messages.
        SortTimeZones(*manager, messages);
        ValidateTimeZones(*manager, messages, options);
        manager->Clear();
        return false;
    }
    std::size_t textLength = bytes.size();
    if (decipher) {
        if (bytes.size() < 2) {
            // Too short to hold the key index: a damaged file.
            AppendTimeZoneError(0, 0, "タイムゾーン定義ファイルの読み込み中に異常が発生しました。", messages);
            manager->Clear();
            return false;
        }
        textLength = bytes.size() - 2;
        // The low byte comes first: a tail of 02 00 gives index 2, which selects the second key,
        // GetAt(1).
        unsigned index = bytes[textLength] | (static_cast<unsigned>(bytes[textLength + 1]) << 8);
        // Index 0 must be refused here, because index - 1 would wrap to a huge unsigned value.
        if (index == 0 || index > static_cast<unsigned>(keys->GetSize())) {
            AppendTimeZoneError(0, 0, "指定された鍵は存在しません。", messages);
            manager->Clear();
            return false;
        }
        // Works in place on the text alone; the two index bytes are not enciphered and stay
        // outside textLength.
        if (!DecipherTimeZoneFile(bytes.data(), static_cast<int>(textLength), keys->GetAt(index - 1))) {
            AppendTimeZoneError(0, 0, "復号に失敗しました。", messages);
            manager->Clear();
            return false;
        }
    }

    bool allAccepted = true;
    try {
        // The memory file reads straight from the vector's storage, so bytes must stay alive and
        // keep its size while the archive is in use.
        CMemFile file(bytes.data(), static_cast<UINT>(textLength));
        CArchive archive(&file, CArchive::load, 4096);
        CString line;
        int lineNo = 0;
        while (archive.ReadString(line)) {
            // Blank and comment lines are counted too, so the numbers in messages match the lines
            // of the deciphered text.
            ++lineNo;
            line.Trim();
            if (line.IsEmpty() || line.Left(2) == "//") continue;
            CExStringArray fields;
            fields.SplitCsvLine(line);
            RowReport report(lineNo, messages);
            // CheckRow reads fields 0 to 5 without testing the count, so short rows must not get
            // past this point.
            if (fields.GetSize() < kColumns) {
                report.Add(Formatted("列数が%d未満です。", kColumns));
                allAccepted = false;
                if (!options.continueAfterErrors) break;
                continue; // fewer than six fields cannot make a zone
            }
            if (fields.GetSize() > kColumns) report.Add(Formatted("WARNING!! 列数が%d以上です。", kColumns + 1));
            RowValues v;
            CheckRow(fields, *manager, report, v);
            if (report.failed) allAccepted = false;
            // The check comes after the whole row was examined, so even a load that stops here can
            // report several faults of that row.
            if (report.failed && !options.continueAfterErrors) break;
            // A row without a usable, unused ID cannot go into the table.
            void* existing = nullptr;
            if (v.id < 1 || v.id > 65535 || manager->Lookup(static_cast<WORD>(v.id), existing)) continue;
            try {
                auto* info = new TimeZoneInfo(lineNo, static_cast<int>(v.id), v.type, v.abbreviation, v.name,
                                              static_cast<int>(v.offset), static_cast<int>(v.adjustment));
                // The manager now owns the zone and Clear will delete it. Later rows are tested
                // for duplicate IDs against it.
                manager->SetAt(static_cast<WORD>(v.id), info);
            } catch (const std::bad_alloc&) {
                AppendTimeZoneError(lineNo, report.id, "メモリ不足", messages);
                allAccepted = false;
                break;
            }
        }
    } catch (const CException&) {
        AppendTimeZoneError(0, 0, "タイムゾーン定義ファイルの読み込み中に異常が発生しました。", messages);
        allAccepted = false;
    }

    // Runs even when a row failed. After an early stop, a message that UTC or JST is missing may
    // only mean that its row was not reached.
    SortTimeZones(*manager, messages);
    bool valid = ValidateTimeZones(*manager, messages, options);
    if (!allAccepted || !valid) {
        manager->Clear();
        return false;
    }
    return true;
}

bool LoadTimeZoneFile(TimeZoneManager& manager, const char* path, CString& messages) {
    // The defaults stop at the first failing row and leave out the check for consecutive IDs.
    TimeZoneReadOptions options;
    return ReadTimeZoneFile(path, true, &manager, messages, options, &ProcessKeys());
}

LVKey GetTimeZoneFileKeySetting() {
    // The variable is read on each call. Two hexadecimal digits make one byte, so 32 characters
    // are needed for a 16-byte key. An unset variable or one of another length falls through to
    // the default, and the caller is not told which key it received.
    if (const char* text = std::getenv("LV_TZFILE_KEY"); text != nullptr && std::strlen(text) == 32) {
        try {
            std::vector<std::uint8_t> key = lvhex::Decode(text);
            if (key.size() == 16) return LVKey(key.data(), static_cast<int>(key.size()));
        } catch (...) {
            // An unreadable setting falls back to the default key.
        }
    }
    return LVKey(kDefaultZoneFileKey, sizeof kDefaultZoneFileKey);
}
