// Test-only: a program that starts one thread and waits for it, to show that the thread log sees it.
#include <thread>

int main() {
    std::thread thread([] {});
    thread.join();
    return 0;
}
