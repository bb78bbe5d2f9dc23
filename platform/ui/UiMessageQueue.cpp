// The posted-message queue and the timers of the virtual clock (see UiBroker.h).
#include "UiBroker.h"

#include <deque>
#include <map>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Message {
    void* window;
    unsigned message;
    unsigned long wParam;
    long lParam;
};
struct Timer {
    unsigned period;
    unsigned long long due;
};

struct Queue {
    LVUIDispatchProc dispatch = nullptr;
    std::vector<LVUIWindowProc> layers; // newest last
    std::deque<Message> posted;
    // Keyed by window and id, so two windows can use the same id. Timers with equal due times fire
    // in this key order.
    std::map<std::pair<void*, unsigned long>, Timer> timers;
    unsigned long long now = 0;
};
// Never destroyed: window layers of plug-ins unload (and drop their windows) during exit too.
Queue& TheQueue() {
    static Queue* q = new Queue;
    return *q;
}

constexpr unsigned kTimerMessage = 0x0113;

// Offers the message to the layers from newest to oldest and stops at the first that returns
// nonzero; the dispatcher gets only what no layer took. Posted messages and timer ticks both come
// through here.
void Deliver(Queue& q, void* window, unsigned message, unsigned long wParam, long lParam) {
    std::vector<LVUIWindowProc> layers = q.layers; // a layer may remove itself while handling
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if ((*it)(window, message, wParam, lParam) != 0) return;
    if (q.dispatch) q.dispatch(window, message, wParam, lParam);
}

} // namespace

void LVUISetDispatcher(LVUIDispatchProc proc) { TheQueue().dispatch = proc; }

void LVUIAddWindowProc(LVUIWindowProc proc) {
    Queue& q = TheQueue();
    if (proc != nullptr && std::find(q.layers.begin(), q.layers.end(), proc) == q.layers.end())
        q.layers.push_back(proc);
}
void LVUIRemoveWindowProc(LVUIWindowProc proc) {
    Queue& q = TheQueue();
    q.layers.erase(std::remove(q.layers.begin(), q.layers.end(), proc), q.layers.end());
}
void LVUIForgetIf(LVUIAddressTest test, const void* data) {
    if (test == nullptr) return;
    // Clears queued messages and timers by window address, and layers by function address. The
    // dispatcher is not tested and stays set.
    Queue& q = TheQueue();
    q.posted.erase(
        std::remove_if(q.posted.begin(), q.posted.end(), [&](const Message& m) { return test(m.window, data) != 0; }),
        q.posted.end());
    for (auto it = q.timers.begin(); it != q.timers.end();)
        it = test(it->first.first, data) != 0 ? q.timers.erase(it) : std::next(it);
    q.layers.erase(std::remove_if(q.layers.begin(), q.layers.end(),
                                  [&](LVUIWindowProc p) { return test(reinterpret_cast<const void*>(p), data) != 0; }),
                   q.layers.end());
}

void LVUIDropWindow(void* window) {
    Queue& q = TheQueue();
    q.posted.erase(
        std::remove_if(q.posted.begin(), q.posted.end(), [&](const Message& m) { return m.window == window; }),
        q.posted.end());
    for (auto it = q.timers.begin(); it != q.timers.end();)
        it = it->first.first == window ? q.timers.erase(it) : std::next(it);
}

void LVUIPostMessage(void* window, unsigned message, unsigned long wParam, long lParam) {
    TheQueue().posted.push_back(Message{window, message, wParam, lParam});
}

void LVUISetTimer(void* window, unsigned long id, unsigned periodMs) {
    Queue& q = TheQueue();
    // A zero period would keep LVUIAdvanceClock firing at the same instant forever, so it becomes
    // 1.
    unsigned period = periodMs == 0 ? 1 : periodMs;
    // Setting an existing window and id replaces the timer and restarts its period from now.
    q.timers[{window, id}] = Timer{period, q.now + period};
}

int LVUIKillTimer(void* window, unsigned long id) { return TheQueue().timers.erase({window, id}) != 0 ? 1 : 0; }

std::size_t LVUIPumpMessages(void) {
    Queue& q = TheQueue();
    std::size_t n = 0;
    while (!q.posted.empty()) {
        // Copied and popped before delivery, since the handler may post or drop messages. What it
        // posts is delivered and counted in this same run.
        Message m = q.posted.front();
        q.posted.pop_front();
        ++n;
        Deliver(q, m.window, m.message, m.wParam, m.lParam);
    }
    return n;
}

void LVUIAdvanceClock(unsigned long long ms) {
    Queue& q = TheQueue();
    // With now at 0 and one timer of period 30, advancing by 100 fires at 30, 60 and 90, then
    // leaves now at 100 and the timer due at 120.
    unsigned long long end = q.now + ms;
    LVUIPumpMessages();
    for (;;) {
        auto next = q.timers.end();
        // The search starts over each round because handlers can add or kill timers.
        for (auto it = q.timers.begin(); it != q.timers.end(); ++it)
            if (it->second.due <= end && (next == q.timers.end() || it->second.due < next->second.due)) next = it;
        if (next == q.timers.end()) break;
        // The key is copied and the due time moved on before delivery, because the handler may
        // kill this timer and invalidate the iterator.
        auto key = next->first;
        q.now = next->second.due;
        next->second.due += next->second.period;
        Deliver(q, key.first, kTimerMessage, key.second, 0);
        LVUIPumpMessages();
    }
    q.now = end;
}

unsigned long long LVUIClockNow(void) { return TheQueue().now; }
