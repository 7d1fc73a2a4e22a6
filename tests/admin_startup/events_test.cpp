// The administrator events and the start request's text.
#include <gtest/gtest.h>

#include <windows.h>

#include "launcher/admin_launch.h"
#include "tests/admin_standin/admin_files.h"

namespace kavri::launcher {
namespace {

// Checks that the named events of the administrator hand-over start out fresh and unsignalled,
// that a commit sets just its own event, and that the request text has one exact form. Each event
// test draws a new nonce, so runs cannot meet each other's names, and reaches the same kernel
// objects by name through Win32, as another process would. The name built here must match the one
// create_admin_event uses, or those opens find nothing.
std::wstring event_name(const std::string& nonce, const char* suffix) {
    return L"Local\\Kavri.Admin." + test::widen_ascii(nonce) + L"." + test::widen_ascii(suffix);
}

TEST(AdminEvents, FreshNameGivesAManualResetEventNotSignalled) {
    const std::string nonce = test::narrow_ascii(test::fresh_guid());
    auto event = create_admin_event(nonce, "ready");
    ASSERT_TRUE(event.ok()) << event.error();
    HANDLE other = ::OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE,
                                event_name(nonce, "ready").c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(::WaitForSingleObject(event->get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::SetEvent(other);
    EXPECT_EQ(::WaitForSingleObject(event->get(), 0), WAIT_OBJECT_0);
    // A satisfied wait would reset an auto-reset event, so this second poll is what tells a
    // manual-reset event apart.
    EXPECT_EQ(::WaitForSingleObject(event->get(), 0), WAIT_OBJECT_0) << "stays signalled";
    ::CloseHandle(other);
}

TEST(AdminEvents, ExistingNameIsRefusedWith183) {
    const std::string nonce = test::narrow_ascii(test::fresh_guid());
    // CreateEventW also succeeds on a name that exists and then reports 183 (ERROR_ALREADY_EXISTS)
    // only as the last error. This handle has to stay open until the check, because the name goes
    // away with its last handle.
    HANDLE first = ::CreateEventW(nullptr, TRUE, FALSE, event_name(nonce, "ready").c_str());
    ASSERT_NE(first, nullptr);
    auto event = create_admin_event(nonce, "ready");
    ASSERT_FALSE(event.ok());
    EXPECT_EQ(event.error(), 183u);
    ::CloseHandle(first);
}

TEST(AdminEvents, CommitSignalsCommitOnly) {
    const std::string nonce = test::narrow_ascii(test::fresh_guid());
    AdminEvents events;
    events.ready = std::move(create_admin_event(nonce, "ready").value());
    events.commit = std::move(create_admin_event(nonce, "commit").value());
    events.done = std::move(create_admin_event(nonce, "done").value());
    // Opened before the commit, because the events are moved into that call and a named event ends
    // with its last handle.
    HANDLE commit = ::OpenEventW(SYNCHRONIZE, FALSE, event_name(nonce, "commit").c_str());
    HANDLE done = ::OpenEventW(SYNCHRONIZE, FALSE, event_name(nonce, "done").c_str());
    ASSERT_NE(commit, nullptr);
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(commit_admin_launch(std::move(events)).ok());
    EXPECT_EQ(::WaitForSingleObject(commit, 0), WAIT_OBJECT_0);
    EXPECT_EQ(::WaitForSingleObject(done, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::CloseHandle(commit);
    ::CloseHandle(done);
}

TEST(AdminRequest, CompactJsonInItsOrderAndLowerCaseHex) {
    AdminLaunchRequest request;
    request.nonce = "0123abcd-89ab-cdef-0123-456789abcdef";
    request.pid = 4294967295u;
    request.created = 18446744073709551615ull;  // beyond what a double holds exactly
    request.hidden = true;
    request.updated = false;
    // The largest values show that no number is narrowed or rounded: through a double, "created"
    // would come out as 18446744073709551616.
    EXPECT_EQ(admin_request_json(request),
              "{\"nonce\":\"0123abcd-89ab-cdef-0123-456789abcdef\",\"pid\":4294967295,"
              "\"created\":18446744073709551615,\"hidden\":true,\"updated\":false,"
              "\"task_manager\":null}");
    EXPECT_EQ(hex_encode("{\"n"), "7b226e");
    // The length of 3 keeps the leading zero byte, which would otherwise end the string at once.
    EXPECT_EQ(hex_encode(std::string("\x00\xff\x0a", 3)), "00ff0a");
}

}  // namespace
}  // namespace kavri::launcher
