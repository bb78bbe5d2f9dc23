#include "TokenCheckPool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace keldorpdf {
namespace {

// A token check costs about as much as the verifying thread's own work on its stamp, and each
// thread's first check waits for what the run fetches once (certificates, revocation lists): up
// to eight threads keep the verifying thread from waiting on a long chain.
constexpr unsigned kMaxThreads = 8;
std::atomic<unsigned> g_limit{0};

} // namespace

TokenCheckPool::TokenCheckPool(unsigned threads) {
    m_threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break; // fewer threads, or none: the caller checks Threads()
        }
    }
}

TokenCheckPool::~TokenCheckPool() {
    std::deque<std::packaged_task<int()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        dropped.swap(m_jobs);
    }
    m_ready.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

std::future<int> TokenCheckPool::Submit(std::packaged_task<int()> job) {
    std::future<int> answer = job.get_future();
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_one();
    return answer;
}

void TokenCheckPool::Work() {
    for (;;) {
        std::packaged_task<int()> job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_closing || !m_jobs.empty(); });
            if (m_closing) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(); // a job's exception goes into its future
    }
}

unsigned TokenCheckPool::ThreadCount() {
    const unsigned limit = g_limit.load();
    if (limit != 0) return limit;
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

unsigned TokenCheckPool::SetThreadLimit(unsigned limit) { return g_limit.exchange(limit); }

} // namespace keldorpdf
