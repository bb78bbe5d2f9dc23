// A few threads that check stamps' tokens while the verifying thread goes on with the stamps
// before them.
//
// Use: make a pool, Submit jobs, and take each job's answer from its future where the answer is
// needed (get() rethrows what the job threw, on the thread that asks). Jobs run in the order they
// were submitted, several at once; a job must own or outlive everything it reads.
//
// The destructor drops the jobs no thread has started (their futures then hold a broken promise)
// and waits for the running ones: once it returns, no job of the pool runs any more. Making a pool
// never throws for lack of threads: a pool that could start none has Threads() 0 and must not be
// given jobs.
#ifndef PDFTS_TOKENCHECKPOOL_H
#define PDFTS_TOKENCHECKPOOL_H

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace keldorpdf {

class TokenCheckPool {
public:
    explicit TokenCheckPool(unsigned threads);
    ~TokenCheckPool();
    TokenCheckPool(const TokenCheckPool&) = delete;
    TokenCheckPool& operator=(const TokenCheckPool&) = delete;

    unsigned Threads() const { return static_cast<unsigned>(m_threads.size()); }
    std::future<int> Submit(std::packaged_task<int()> job);

    // How many threads a run uses: the machine's hardware threads, at most 8; 1 means no pool.
    // SetThreadLimit overrides it for the process (0 goes back to the machine's count) and
    // answers the previous override.
    static unsigned ThreadCount();
    static unsigned SetThreadLimit(unsigned limit);

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::packaged_task<int()>> m_jobs;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

} // namespace keldorpdf

#endif
