// The posted-message queue and the timers of the virtual clock (see UiBroker.h).
#include "UiBroker.h"

#include <deque>
#include <map>
#include <utility>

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
    std::deque<Message> posted;
    std::map<std::pair<void*, unsigned long>, Timer> timers;
    unsigned long long now = 0;
};
Queue& TheQueue() {
    static Queue q;
    return q;
}

constexpr unsigned kTimerMessage = 0x0113;

} // namespace

void LVUISetDispatcher(LVUIDispatchProc proc) { TheQueue().dispatch = proc; }

void LVUIPostMessage(void* window, unsigned message, unsigned long wParam, long lParam) {
    TheQueue().posted.push_back(Message{window, message, wParam, lParam});
}

void LVUISetTimer(void* window, unsigned long id, unsigned periodMs) {
    Queue& q = TheQueue();
    unsigned period = periodMs == 0 ? 1 : periodMs;
    q.timers[{window, id}] = Timer{period, q.now + period};
}

int LVUIKillTimer(void* window, unsigned long id) { return TheQueue().timers.erase({window, id}) != 0 ? 1 : 0; }

std::size_t LVUIPumpMessages(void) {
    Queue& q = TheQueue();
    std::size_t n = 0;
    while (!q.posted.empty()) {
        Message m = q.posted.front();
        q.posted.pop_front();
        ++n;
        if (q.dispatch) q.dispatch(m.window, m.message, m.wParam, m.lParam);
    }
    return n;
}

void LVUIAdvanceClock(unsigned long long ms) {
    Queue& q = TheQueue();
    unsigned long long end = q.now + ms;
    LVUIPumpMessages();
    for (;;) {
        auto next = q.timers.end();
        for (auto it = q.timers.begin(); it != q.timers.end(); ++it)
            if (it->second.due <= end && (next == q.timers.end() || it->second.due < next->second.due)) next = it;
        if (next == q.timers.end()) break;
        auto key = next->first;
        q.now = next->second.due;
        next->second.due += next->second.period;
        if (q.dispatch) q.dispatch(key.first, kTimerMessage, key.second, 0);
        LVUIPumpMessages();
    }
    q.now = end;
}

unsigned long long LVUIClockNow(void) { return TheQueue().now; }
