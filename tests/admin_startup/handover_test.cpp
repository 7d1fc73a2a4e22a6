// The hand-over to the elevated copy, with the stand-in started in place of the scheduled task
// by the driver program (on the limited token, as the signed-in user runs the launcher).
#include "tests/admin_startup/startup_fixture.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include "tests/support/object_security.h"

namespace kavri::test {
namespace {

std::string hex_decode(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

uint64_t creation_time(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    ::GetProcessTimes(process, &created, &exited, &kernel, &user);
    // Joins the halves into one count of 100 ns units: high 1 and low 5 give 4294967301.
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

class AdminHandOver : public AdminStartup {
protected:
    struct Outcome {
        RunResult run;
        DWORD pid = 0;
        uint64_t created = 0;
    };
    Outcome hand_over(const std::vector<std::wstring>& args, const RunOptions& options = {}) {
        Outcome o;
        StartedProgram p = start_program(bin_path(L"admin-handover-driver.exe"), args,
                                         TokenKind::Limited, options);
        EXPECT_TRUE(p.process.valid()) << p.start_error;
        o.pid = p.pid;
        // Read through the handle from the start itself, which keeps the process object readable
        // even if the driver has already exited.
        o.created = creation_time(p.process.get());
        o.run = wait_program(p, 60000);
        return o;
    }
    void grant_current_copy() {
        place_copy(L"0.4.1.0");
        const std::wstring source = place_source(L"0.4.1.0");
        write_launch(source);
        write_grant(source);
    }
};

TEST_F(AdminHandOver, ReadyCopyIsCommittedAndNothingElseStarts) {
    grant_current_copy();
    const Outcome o = hand_over({widen_ascii(rt.id()), L"--updated"});
    EXPECT_EQ(o.run.exit_code, 0u);

    const Lines run = wait_record(copy(), L".run.args");
    ASSERT_EQ(run.size(), 4u);
    EXPECT_EQ(run[0], "--kavri-admin-run");
    const std::string& hex = run[1];
    EXPECT_EQ(hex.substr(0, 2), "7b");
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string json = hex_decode(hex);
    EXPECT_EQ(run[2], "request=" + json);
    EXPECT_EQ(run[3], "commit=yes");

    const auto request = nlohmann::json::parse(json);
    const std::string nonce = request["nonce"].get<std::string>();
    // 32 hex digits and four hyphens, with no braces around them.
    EXPECT_EQ(nonce.size(), 36u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef-"), std::string::npos);
    // Compact, in its order, "created" as one exact 64-bit number.
    EXPECT_EQ(json, "{\"nonce\":\"" + nonce + "\",\"pid\":" + std::to_string(o.pid) +
                        ",\"created\":" + std::to_string(o.created) +
                        ",\"hidden\":false,\"updated\":true,\"task_manager\":null}");
    EXPECT_FALSE(has_record(copy())) << "no standard-rights start after a hand-over";
}

TEST_F(AdminHandOver, CopyThatNeverGetsReadyIsFollowedByTheFallback) {
    grant_current_copy();
    RunOptions options;
    options.env = {L"KAVRI_STANDIN_READY=never"};
    const Outcome o = hand_over({widen_ascii(rt.id()), L"--hidden"}, options);
    EXPECT_EQ(o.run.exit_code, 0u);
    EXPECT_EQ(wait_record(copy()), (Lines{"--kavri-admin-fallback", "--hidden"}));
    const Lines run = wait_record(copy(), L".run.args");
    ASSERT_EQ(run.size(), 4u);
    EXPECT_EQ(run[3], "commit=no");
}

TEST_F(AdminHandOver, OutdatedCopyIsNeverRunElevated) {
    place_copy(L"0.3.9.0");
    const std::wstring source = place_source(L"0.4.1.0");
    write_launch(source);
    write_grant(source);
    const Outcome o = hand_over({widen_ascii(rt.id())});
    EXPECT_EQ(o.run.exit_code, 0u);
    // The older copy has a valid grant, yet the source is what starts. Waiting for the source's
    // record first means the start-up has made its choice before the copy is checked for a missing
    // record.
    EXPECT_EQ(wait_record(source), (Lines{"--kavri-admin-fallback"}));
    EXPECT_FALSE(has_record(copy(), L".run.args"));
}

TEST_F(AdminHandOver, OptionsReachTheRequest) {
    grant_current_copy();
    struct Case {
        std::vector<std::wstring> options;
        bool hidden;
        bool updated;
    };
    const Case cases[] = {
        {{}, false, false},
        {{L"--hidden"}, true, false},
        {{L"--updated", L"--hidden"}, true, true},
        {{L"--hidden", L"--updated"}, true, true},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> args{widen_ascii(rt.id())};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string trace;
        for (const auto& a : args) trace += " " + narrow_ascii(a);
        SCOPED_TRACE(trace);
        ::DeleteFileW((copy() + L".run.args").c_str());
        EXPECT_EQ(hand_over(args).run.exit_code, 0u);
        const Lines run = wait_record(copy(), L".run.args");
        ASSERT_EQ(run.size(), 4u);
        EXPECT_EQ(run[3], "commit=yes");
        const auto request = nlohmann::json::parse(run[2].substr(std::string("request=").size()));
        EXPECT_EQ(request["hidden"], c.hidden);
        EXPECT_EQ(request["updated"], c.updated);
    }
    EXPECT_FALSE(has_record(copy())) << "no standard-rights start after a hand-over";
}

// Late but within the launcher's 15 s, and later than any shorter wait would allow: handed over.
TEST_F(AdminHandOver, LateReadyWithinTheLimitIsCommitted) {
    grant_current_copy();
    RunOptions options;
    options.env = {L"KAVRI_STANDIN_READY=after:11000"};
    const auto t0 = std::chrono::steady_clock::now();
    const Outcome o = hand_over({widen_ascii(rt.id())}, options);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_FALSE(o.run.timed_out);
    EXPECT_EQ(o.run.exit_code, 0u);
    const Lines run = wait_record(copy(), L".run.args", 60000);
    ASSERT_EQ(run.size(), 4u);
    EXPECT_EQ(run[3], "commit=yes");
    EXPECT_FALSE(has_record(copy())) << "no standard-rights start after a hand-over";
}

// Each event as the elevated copy finds it: the handshake's protected access list for the user
// and the medium no-write-up label.
TEST_F(AdminHandOver, EventsCarryTheUsersAccessList) {
    grant_current_copy();
    EXPECT_EQ(hand_over({widen_ascii(rt.id())}).run.exit_code, 0u);
    const std::string expected = sddl_security(L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100083;;;" +
                                               widen_ascii(rt.sid()) + L")S:(ML;;NW;;;ME)");
    EXPECT_EQ(wait_record(copy(), L".run.security"),
              (Lines{"ready=" + expected, "commit=" + expected, "done=" + expected}));
}

}  // namespace
}  // namespace kavri::test
