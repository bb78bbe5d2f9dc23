/*
 * Exercises the host layer through direct calls: strings interned as atoms, errors raised inside a
 * HOST_DURING frame, a file read by position, and function tables looked up by name and version.
 * The tests share no fixture, so each makes what it needs. The file test depends on the order of
 * its reads, as each one moves the position the next starts from.
 */
#include "HostApi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

TEST(HostAtoms, InternAndGetBack) {
    host::Atom a = host::AtomFromString("ByteRange");
    host::Atom b = host::AtomFromString("ByteRange");
    host::Atom c = host::AtomFromString("Contents");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_STREQ(host::AtomGetString(a), "ByteRange");
    host::Atom found = 0;
    EXPECT_TRUE(host::AtomExistsForString("Contents", &found));
    EXPECT_EQ(found, c);
    EXPECT_FALSE(host::AtomExistsForString("NeverInterned-xyz", nullptr));
}

TEST(HostFrames, HostErrorIsCaughtByTheFrameOnly) {
    host::ErrorCode seen = 0;
    // A raise jumps from the body to HOST_HANDLER, so ADD_FAILURE is reached only if the open
    // returned.
    HOST_DURING
    host::FileOpen("/nonexistent/dir/file.pdf", "r");
    ADD_FAILURE() << "open should raise";
    HOST_HANDLER
    seen = HOST_ERRORCODE;
    HOST_END_HANDLER
    EXPECT_EQ(seen, host::kErrFileOpen);
    EXPECT_FALSE(host::GetErrorString(seen).empty());

    // A product exception passes a frame untouched (and the frame is still popped).
    EXPECT_THROW(
        {
            HOST_DURING
            throw std::runtime_error("product");
            HOST_HANDLER
            HOST_END_HANDLER
        },
        std::runtime_error);
}

TEST(HostFiles, ReadSeekSize) {
    char path[] = "/tmp/hostapiXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The 14 bytes are 8 for "%PDF-1.7", 1 for the newline and 5 for "hello". Position 9 is
    // therefore the "h", and a read of 32 from there gets 14 - 9 = 5 bytes.
    ASSERT_EQ(write(fd, "%PDF-1.7\nhello", 14), 14);
    close(fd);

    host::FileHandle f = host::FileOpen(path, "r");
    EXPECT_EQ(host::FileGetSize(f), 14);
    char buf[32] = {};
    EXPECT_EQ(host::FileRead(f, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "%PDF-");
    EXPECT_EQ(host::FileGetPos(f), 5);
    host::FileSetPos(f, 9);
    EXPECT_EQ(host::FileRead(f, buf, 32), 5); // short read at the end answers the count
    EXPECT_EQ(host::FileRead(f, buf, 32), 0);
    host::FileClose(f);
    unlink(path);
}

TEST(HostTables, FoundByNameAndVersion) {
    const host::Table* core = host::FindTable("Core", 1);
    ASSERT_NE(core, nullptr);
    EXPECT_GE(core->slotCount, 8u);
    EXPECT_NE(core->slots[host::core::kPushFrame], nullptr);
    // The version has to match too: "Core" exists, yet asking for 99 finds nothing.
    EXPECT_EQ(host::FindTable("Core", 99), nullptr);
    EXPECT_EQ(host::FindTable("NoSuchTable", 1), nullptr);
}
