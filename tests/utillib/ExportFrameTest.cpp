/*
 * Checks the frame that exported calls run in: an exception ends as a return code, the words of
 * the last failure stay available for a later query, and the library's module state is current
 * during the call while the caller's returns afterwards. The failure detail outlives a single
 * call, so the steps of its test build on one another and must keep their order. The work buffers
 * are checked last, on an application object of the test's own.
 */
#include "CTovrinutilApp.h"
#include "ExportFrame.h"
#include "FailureDetail.h"
#include "KELDORException.h"
#include "LVException.h"
#include "keldorutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <stdexcept>

using lv::RunExport;
using lv::RunExportValue;

TEST(LibVer, WritesWhicheverPointersAreGiven) {
    int major = 0;
    int minor = 0;
    int build = 0;
    EXPECT_EQ(KELDORUGetLibVer(&major, &minor, &build), 1);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 21);
    EXPECT_EQ(build, 105);
    int only = -7;
    // The start value -7 is no part of the version, so reading 21 proves that the middle number
    // was written although both neighbours are null.
    EXPECT_EQ(KELDORUGetLibVer(nullptr, &only, nullptr), 1);
    EXPECT_EQ(only, 21);
    EXPECT_EQ(KELDORUGetLibVer(nullptr, nullptr, nullptr), 1);
}

TEST(ExportFrame, NoExceptionLeavesAnExport) {
    EXPECT_EQ(RunExport([] { return 1401; }), 1401);
    // Without a second argument these exceptions all end as 1004; the 2008 carried by the
    // library's own exception is not passed on.
    EXPECT_EQ(RunExport([]() -> int { ThrowLVException(2008); }), 1004);
    EXPECT_EQ(RunExport([]() -> int { throw std::bad_alloc(); }), 1004);
    EXPECT_EQ(RunExport([]() -> int { throw 17; }), 1004);
    EXPECT_EQ(RunExport([]() -> int { throw std::runtime_error("x"); }, 2530), 2530) << "the oldest verification";
    // RunExportValue takes its failure value first and otherwise hands back the body's result
    // unchanged.
    EXPECT_EQ(RunExportValue<long long>(-1, []() -> long long { throw 1; }), -1);
    EXPECT_EQ(RunExportValue<long long>(-1, [] { return 1704110400LL; }), 1704110400LL);
}

// The failure detail describes the last export that failed: the engine's first reason for a
// malformed file, else what the call noted; an export that succeeds afterwards (a Free) keeps it,
// the next failure replaces it, and inner frames do not empty it.
TEST(ExportFrame, FailureDetailIsTheLastFailingExportsOwn) {
    auto detail = [] {
        char text[64];
        // The length goes in as the capacity, 64 here, and comes back as the length of the text,
        // which is what bounds the string built from it.
        std::uint32_t length = sizeof text;
        EXPECT_EQ(KELDORUPRVGetFailureDetail(text, &length), 1);
        return std::string(text, length);
    };
    // RunCodedExport takes the code from the exception, 3400 for this type, where RunExport would
    // answer 1004. The closing full stop of the message is dropped from the detail.
    EXPECT_EQ(lv::RunCodedExport([]() -> int { throw KELDORPDFException("bad hex char."); }), 3400);
    EXPECT_EQ(detail(), "bad hex char");
    EXPECT_EQ(KELDORUGetLibVer(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(detail(), "bad hex char") << "a success after the failure keeps its detail";
    EXPECT_EQ(lv::RunCodedExport([]() -> int {
                  KELDORPDFException wrapped("object is not closed: -1 -1 obj");
                  wrapped.m_detailText = "too deep nesting";
                  throw wrapped;
              }),
              3400);
    EXPECT_EQ(detail(), "too deep nesting") << "the inner reason, not the wrapper's";
    EXPECT_EQ(lv::RunCodedExport([] {
                  lv::NoteFailureDetail("issuer not in CA or ROOT: Mid");
                  EXPECT_EQ(KELDORUGetLibVer(nullptr, nullptr, nullptr), 1); // an inner frame
                  return 2507;
              }),
              2507);
    EXPECT_EQ(detail(), "issuer not in CA or ROOT: Mid");
    // The exception's own code 3160 comes through, but its message does not become the detail.
    EXPECT_EQ(lv::RunCodedExport([]() -> int { throw KELDORException("fail to verify", 3160); }), 3160);
    EXPECT_EQ(detail(), "") << "a failure without words leaves none of the earlier one";

    // 100 characters do not fit into 8 bytes: the call answers 1002 and sets the length to 100, so
    // a caller learns the size it needs.
    lv::NoteFailureDetail(std::string(100, 'x'));
    char small[8];
    std::uint32_t length = sizeof small;
    EXPECT_EQ(KELDORUPRVGetFailureDetail(small, &length), 1002);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(KELDORUPRVGetFailureDetail(nullptr, &length), 1006);
    // The detail would otherwise outlast this test.
    lv::ClearFailureDetail();
}

TEST(ExportFrame, RunsInTheLibrarysModuleStateAndRestoresTheCallers) {
    AFX_MODULE_STATE caller;
    caller.m_lpszCurrentAppName = "caller";
    // This holds until the end of the scope. The assertion after it secures the premise: the later
    // comparisons with the caller's state mean nothing unless that state was current to begin
    // with.
    AFX_MANAGE_STATE(&caller);
    ASSERT_EQ(AfxGetModuleState(), &caller);
    AFX_MODULE_STATE* inside = nullptr;
    EXPECT_EQ(RunExport([&] {
                  inside = AfxGetModuleState();
                  // An export calling another export nests.
                  return RunExport([&] { return AfxGetModuleState() == inside ? 1 : 0; });
              }),
              1);
    EXPECT_EQ(inside, AfxGetStaticModuleState());
    EXPECT_STREQ(inside->m_lpszCurrentAppName, "keldorutilnd") << "set when the library loaded";
    EXPECT_EQ(AfxGetModuleState(), &caller);
    EXPECT_EQ(RunExport([]() -> int { throw 1; }), 1004);
    EXPECT_EQ(AfxGetModuleState(), &caller) << "also after an exception";
}

TEST(WorkBuffers, StartAtTenThousandAndOnlyGrow) {
    // A separate object, so that growing and releasing buffers here leaves the library's own
    // object alone.
    CTovrinutilApp app;
    for (int slot : {0, 1}) {
        EXPECT_EQ(app.Buffer(slot).size, 10000u);
        EXPECT_NE(app.Buffer(slot).data, nullptr);
    }
    // One growth adds 10000 bytes to the given slot and leaves the other as it was.
    EXPECT_TRUE(app.GrowBuffer(1));
    EXPECT_EQ(app.Buffer(1).size, 20000u);
    EXPECT_EQ(app.Buffer(0).size, 10000u);
    app.ExitInstance();
    EXPECT_EQ(app.Buffer(0).data, nullptr);
    EXPECT_EQ(app.Buffer(1).data, nullptr);
    // At least 10000 rather than exactly, because other calls in the same process may have grown
    // this shared slot.
    EXPECT_GE(TheApp().Buffer(0).size, 10000u) << "the library's own object exists once loaded";
}
