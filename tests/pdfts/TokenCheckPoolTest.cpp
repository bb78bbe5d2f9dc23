// The pool that checks tokens ahead: every job's answer or exception reaches the one who asks for
// it, whatever order the threads finish in, and no job runs once the pool is gone.
#include "KELDORException.h"
#include "TokenCheckPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <new>
#include <vector>

namespace {

using keldorpdf::TokenCheckPool;

TEST(TokenCheckPool, AnswersAndExceptionsReachTheirOwnFuture) {
    TokenCheckPool pool(4);
    ASSERT_EQ(pool.Threads(), 4u);
    // The first job waits until the last one has run: the answers still come back by job.
    std::promise<void> lastRan;
    std::shared_future<void> gate = lastRan.get_future().share();
    std::vector<std::future<int>> answers;
    answers.push_back(pool.Submit(std::packaged_task<int()>([gate] {
        gate.wait();
        return 100;
    })));
    answers.push_back(pool.Submit(std::packaged_task<int()>([]() -> int { throw KELDORException("bad", 2508); })));
    answers.push_back(pool.Submit(std::packaged_task<int()>([]() -> int { throw std::bad_alloc(); })));
    for (int i = 3; i < 40; ++i)
        answers.push_back(pool.Submit(std::packaged_task<int()>([i] { return 100 + i; })));
    answers.push_back(pool.Submit(std::packaged_task<int()>([&lastRan] {
        lastRan.set_value();
        return 140;
    })));

    EXPECT_EQ(answers[0].get(), 100);
    try {
        answers[1].get();
        ADD_FAILURE() << "no exception";
    } catch (const KELDORException& e) {
        EXPECT_EQ(e.GetCode(), 2508);
    }
    EXPECT_THROW(answers[2].get(), std::bad_alloc);
    for (int i = 3; i <= 40; ++i)
        EXPECT_EQ(answers[static_cast<std::size_t>(i)].get(), 100 + i);
}

TEST(TokenCheckPool, NoJobRunsAfterThePoolIsGone) {
    std::atomic<int> ran{0};
    std::vector<std::future<int>> answers;
    {
        TokenCheckPool pool(2);
        for (int i = 0; i < 200; ++i)
            answers.push_back(pool.Submit(std::packaged_task<int()>([&ran] { return ++ran; })));
    }
    const int atClose = ran.load();
    int answered = 0;
    for (auto& answer : answers) {
        try {
            answer.get();
            ++answered;
        } catch (const std::future_error& e) {
            EXPECT_EQ(e.code(), std::future_errc::broken_promise); // dropped before it started
        }
    }
    EXPECT_EQ(answered, atClose);
    EXPECT_EQ(ran.load(), atClose);
}

TEST(TokenCheckPool, ThreadLimitOverridesTheMachinesCount) {
    const unsigned previous = TokenCheckPool::SetThreadLimit(3);
    EXPECT_EQ(TokenCheckPool::ThreadCount(), 3u);
    TokenCheckPool::SetThreadLimit(0);
    EXPECT_GE(TokenCheckPool::ThreadCount(), 1u);
    EXPECT_LE(TokenCheckPool::ThreadCount(), 8u);
    TokenCheckPool::SetThreadLimit(previous);
}

} // namespace
