// Windows functions that product code calls, over POSIX.
//
// Paths use "/"; the per-user application-data folder is ${XDG_CONFIG_HOME:-$HOME/.config}.
// A library name ending in ".dll" is looked up as the same name ending in ".so" and, for a bare
// name, also as "lib<name>.so". Module handles carry their resource tables, so a handle may be
// passed to another module and used there.
#ifndef PLATFORM_WIN32_WIN32API_H
#define PLATFORM_WIN32_WIN32API_H

#include "ResourceTable.h"
#include "Win32Types.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- errors ----
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- private-profile (ini) files ----
// Sections and keys match without regard to case; blanks around keys and values are ignored and
// a value in matching quotes loses them. An absent key answers the default; a present value is
// read as an optional sign and the decimal digits that follow (none: 0), wrapping at 32 bits.
// An empty value counts as absent.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file);
// A null section lists the section names, a null key the keys of the section (each NUL-ended,
// the list ended by a second NUL). Answers the characters copied without the final NUL; a cut
// value answers size - 1, a cut list size - 2.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size, LPCSTR file);
// A null key removes the section, a null value removes the key. The file is created when missing
// (its folder is not: ERROR_PATH_NOT_FOUND); a read-only file gives ERROR_ACCESS_DENIED. A file
// that exists but cannot be read is not written (ERROR_ACCESS_DENIED, or ERROR_READ_FAULT; the
// readers answer the default with the same error). The file is replaced as a whole, keeping its
// mode and its line ends (new lines get those of its first line; CR LF in a new file), so a failed
// write leaves the old file. A result larger than the readers take (16 MiB) is not written
// (ERROR_FILE_TOO_LARGE).
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// ---- folders and files ----
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL CreateDirectoryExA(LPCSTR templateDirectory, LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR path);
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);
BOOL DeleteFileA(LPCSTR path);
BOOL MoveFileA(LPCSTR existing, LPCSTR target);
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
DWORD GetFileAttributesA(LPCSTR path);
// Creates every missing folder of the path up to its last "/" (a final part without "/" is taken
// as a file name and not created). FALSE when a folder cannot be made.
BOOL MakeSureDirectoryPathExists(LPCSTR path);
// The temporary folder ($TMPDIR or /tmp) with a trailing "/".
DWORD GetTempPathA(DWORD size, LPSTR buffer);
// "<path>/<prefix up to 3 chars><hex>.tmp"; with unique 0 the file is created (exclusively) and
// the number chosen; otherwise only the name is made. Answers the number, 0 on failure.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);

// ---- modules and resources ----
HMODULE LoadLibraryA(LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// Null: the program's own module. A name: an already loaded module (no reference is added).
HMODULE GetModuleHandleA(LPCSTR name);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);
// Copies string id into buffer (cut to size - 1 bytes, NUL-ended) and answers its length; 0 when
// the string is missing. With size 0, stores a read-only pointer to the text in *buffer.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);

// ---- windows ----
// Through the UI broker: answered as scripted or with the default button, recorded in its
// transcript.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// There is no window system: these answer the headless dialog layer's windows (platform/mfc)
// when it is in use, else null.
HWND GetFocus();
HWND GetActiveWindow();
HWND GetDesktopWindow();
// TRUE for a live window of the dialog layer.
BOOL IsWindow(HWND window);

// ---- shell ----
// There is no desktop shell: the request (verb, file, parameters) is recorded in the UI broker's
// transcript as kind "Shell" and nothing is started. Answers a value above 32 (success).
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

namespace lvwin32 {

// ${XDG_CONFIG_HOME:-$HOME/.config} without a trailing "/"; empty when neither is set.
std::string AppDataFolder();

// The one way a file is replaced: a new file made with mkstemp beside the target (never a fixed
// name, never through a link), every write and the close checked, synced, checked by `verify`
// when one is given, renamed over the target (a link there is replaced, not followed), and the
// folder synced. The new file gets `mode`. A device node or FIFO at `path` is written through
// instead (see IsWriteThroughTarget; `verify` then checks a work file in the temporary folder
// first). Any failure leaves the old file as it was, removes the temporary file and answers false
// with *error set to the errno (0 when `verify` said no).
bool ReplaceFileContents(const std::string& path, const std::string& content, unsigned mode, int* error = nullptr);
bool ReplaceFileContents(const std::string& path, const void* data, std::size_t size, unsigned mode, int* error,
                         const std::function<bool(const std::string& temporaryPath)>& verify = {});

// An existing `path` that is neither a regular file, a folder nor a link (a device node, a FIFO,
// a socket): an output there is written through it, never renamed over it. A link keeps the rule
// of ReplaceFileContents (the link is replaced).
bool IsWriteThroughTarget(const std::string& path);
// Writes the bytes into such a target without creating, truncating or renaming anything. A FIFO
// nobody reads (and a socket) is refused with ENXIO instead of waiting for a reader, and a target
// that became a regular file or a folder meanwhile with EEXIST. False with *error set to the errno.
bool WriteThrough(const std::string& path, const void* data, std::size_t size, int* error = nullptr);
// The same with the bytes of the file `from` (read from its start).
bool CopyThrough(const std::string& from, const std::string& path, int* error = nullptr);

// Work files a signal must not leave behind, in a fixed table a signal handler may read: a maker of
// a work file lists it as soon as it exists and forgets it once it is gone or published.
// RemoveListedWorkFiles is async-signal-safe: it only unlinks what is listed, then removes the
// listed folders (a work folder listed with its files goes once they are gone). Each module that links
// this library holds its own table. A path longer than the table takes (4095 bytes) or a full table
// answers -1 (the file is then not removed by a signal).
int ListWorkFile(const char* path);
void ForgetWorkFile(const char* path);
void RemoveListedWorkFiles();
// Holds back the signals that end a process (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE) for a scope:
// made around the creation of a work file and its listing, so that no signal falls between the two
// and leaves the file behind. The signals held back are delivered when the scope ends.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t m_saved;
};

// The permission bits a replacement of `path` gets: an existing file's own (0777 part), else those
// a newly created file gets under the process umask (0666 less the mask).
unsigned OutputFileMode(const std::string& path);

// Reads a whole file of outside input, at most `limit` bytes: a longer file (or an endless one such
// as a device) is refused with EFBIG before more than limit + 1 bytes are read. False with *error
// set to the errno on failure; `out` then holds nothing.
bool ReadFileBounded(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out, int* error = nullptr);

// The folder part of a "/" path ("." when there is none, "/" for the root) and its last part.
std::string FolderOfPath(const std::string& path);
std::string NameOfPath(const std::string& path);

// Writes all bytes to the descriptor, going on after EINTR and short writes; false with errno set.
bool WriteAll(int fd, const void* data, std::size_t size);

// The module that holds this copy of the library: the program, or the plug-in or library that
// links it in.
HMODULE OwnModule();
// Adds a compiled-in resource table to OwnModule(); tables registered first are searched first.
bool RegisterOwnResources(const LVResourceTable* table);

// The module whose resources LoadString and friends use when no module is named (the module
// state's resource handle); OwnModule() until set. Null resets it.
HMODULE CurrentResourceModule();
void SetCurrentResourceModule(HMODULE module);

// The text of string id from the module (null: CurrentResourceModule()); false when missing.
bool LoadStringText(HMODULE module, UINT id, std::string& out);

// The window layer that answers GetFocus and GetActiveWindow (null: none).
struct WindowQueries {
    HWND (*focus)();
    HWND (*active)();
    BOOL (*isWindow)(HWND);
};
void SetWindowQueries(const WindowQueries* queries);

} // namespace lvwin32

#endif
