// Test-only: loaded with LD_PRELOAD into a program under test, it lets every pthread_create through
// and appends one line (the calling program's path) to the file LV_THREAD_LOG names. A run that
// leaves the file absent or empty started no thread of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

void Note() {
    const char* log = ::getenv("LV_THREAD_LOG");
    if (log == nullptr || *log == '\0') return;
    char line[4096];
    const ssize_t got = ::readlink("/proc/self/exe", line, sizeof line - 1);
    std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
    line[length++] = '\n';
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line, length);
    ::close(fd);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                                     void* (*start)(void*), void* arg) {
    static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    Note();
    return next != nullptr ? next(thread, attr, start, arg) : EAGAIN;
}
