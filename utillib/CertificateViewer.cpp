#include "CertificateViewer.h"

#include "UiBroker.h"
#include "Win32Api.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

extern char** environ;

namespace keldorutil {

namespace {

constexpr const char* kViewerSetting = "LV_CERT_VIEWER";

bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Starts the viewer on the file and waits for it to end; false when it could not be started.
bool RunViewer(const std::string& program, const std::string& file) {
    std::string arg0 = program, arg1 = file;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace

bool CertificateViewer::Open(const std::uint8_t* data, std::size_t length, ViewerContent content, HWND) {
    const char* what = content == ViewerContent::Certificate ? "certificate" : "certificate revocation list";
    LVUIShow("CertificateViewer", "", what, 1);
    const char* configured = std::getenv(kViewerSetting);
    if (configured == nullptr || configured[0] == '\0' || data == nullptr || length == 0) return false;

    char temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) return false;
    std::string folder = std::string(temp) + "keldorutil-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return false;  // mode 0700
    const char* suffix = content == ViewerContent::Certificate ? ".cer" : ".crl";
    std::string file = folder + "/keldorutilXXXXXX" + suffix;
    bool shown = false;
    const int fd = ::mkstemps(file.data(), 4);
    if (fd >= 0) {
        const bool written = WriteAll(fd, data, length);
        if (::close(fd) == 0 && written) shown = RunViewer(configured, file);
        ::unlink(file.c_str());
    }
    ::rmdir(folder.c_str());
    return shown;
}

CertificateViewer::Rect CertificateViewer::CenterOver(const Rect& owner, const Rect& window) {
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    const int left = owner.left + ((owner.right - owner.left) - width) / 2;
    const int top = owner.top + ((owner.bottom - owner.top) - height) / 2;
    return {left, top, left + width, top + height};
}

} // namespace keldorutil
