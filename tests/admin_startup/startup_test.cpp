// "--kavri-launch" through the launcher of the test build: the argument rules, the steps that end
// the run with their codes, and the standard-rights starts. Wine's Task Scheduler has no such
// task, so a grant's hand-over fails and the fallback start follows.
#include "tests/admin_startup/startup_fixture.h"

namespace kavri::test {
namespace {

TEST_F(AdminStartup, ArgumentsOutsideTheRulesGive87) {
    const std::vector<std::vector<std::wstring>> refused = {
        {},
        {L"abc", L"--Hidden"},
        {L"abc", L"--hidden=1"},
        {L".abc"},
        {L"a..b"},
        {L"abc", L"--updated", L"extra"},
        {L"abc_1"},
    };
    for (const auto& args : refused) {
        const RunResult r = launch(args);
        ASSERT_TRUE(r.started) << "start error " << r.start_error;
        EXPECT_EQ(r.exit_code, 87u) << (args.empty() ? "" : narrow_ascii(args.back()));
    }
}

TEST_F(AdminStartup, StepsEndTheRunWithTheirCodes) {
    // No launch.json in the per-user runtime folder: the read's code.
    EXPECT_EQ(launch({widen_ascii(rt.id())}).exit_code, 2u);
    // No per-user runtime folder at all: its inspection's code.
    EXPECT_EQ(launch({fresh_guid()}).exit_code, 3u);
    // A launch.json not in the record's form.
    ASSERT_TRUE(write_file(rt / L"launch.json", "{\"image\":\"kavri-admin-x.exe\",\"source\":\"\"}"));
    EXPECT_EQ(launch({widen_ascii(rt.id())}).exit_code, 13u);
    // A sound record whose administrator copy is not there.
    write_launch(L"C:\\nowhere\\kavri.exe");
    EXPECT_EQ(launch({widen_ascii(rt.id())}).exit_code, 2u);
}

TEST_F(AdminStartup, WithoutGrantTheCopyStartsOnceWithTheOptionsInOrder) {
    place_copy(L"0.4.1.0");
    write_launch(place_source(L"0.4.1.0"));
    const RunResult r = launch({widen_ascii(rt.id()), L"--hidden", L"--hidden", L"--updated"});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(wait_record(copy()),
              (Lines{"--kavri-standard-once", "--hidden", "--hidden", "--updated"}));
}

TEST_F(AdminStartup, OutdatedCopyGivesWayToAnExistingSource) {
    place_copy(L"0.3.9.0");
    const std::wstring source = place_source(L"0.4.1.0");
    write_launch(source);
    EXPECT_EQ(launch({widen_ascii(rt.id()), L"--updated"}).exit_code, 0u);
    EXPECT_EQ(wait_record(source), (Lines{"--kavri-standard-once", "--updated"}));
    EXPECT_FALSE(has_record(copy()));
}

TEST_F(AdminStartup, OutdatedCopyStartsItselfWhenTheSourceIsNoFile) {
    place_copy(L"0.3.9.0");
    for (const std::wstring& source : {elsewhere / L"absent.exe", elsewhere.path()}) {
        ::DeleteFileW((copy() + L".args").c_str());
        write_launch(source);
        EXPECT_EQ(launch({widen_ascii(rt.id())}).exit_code, 0u);
        EXPECT_EQ(wait_record(copy()), (Lines{"--kavri-standard-once"}));
    }
}

TEST_F(AdminStartup, FailedHandOverFallsBackToTheCopy) {
    place_copy(L"0.4.1.0");
    const std::wstring source = place_source(L"0.4.1.0");
    write_launch(source);
    write_grant(source);
    EXPECT_EQ(launch({widen_ascii(rt.id()), L"--updated", L"--hidden"}).exit_code, 0u);
    EXPECT_EQ(wait_record(copy()), (Lines{"--kavri-admin-fallback", "--updated", "--hidden"}));
}

TEST_F(AdminStartup, GrantedButOutdatedCopyFallsBackToTheSource) {
    place_copy(L"0.3.9.0");
    const std::wstring source = place_source(L"0.4.1.0");
    write_launch(source);
    write_grant(source);
    EXPECT_EQ(launch({widen_ascii(rt.id())}).exit_code, 0u);
    EXPECT_EQ(wait_record(source), (Lines{"--kavri-admin-fallback"}));
    EXPECT_FALSE(has_record(copy()));
}

TEST_F(AdminStartup, InvalidGrantCountsAsNoGrant) {
    place_copy(L"0.4.1.0");
    write_launch(place_source(L"0.4.1.0"));
    ASSERT_TRUE(write_file(rt / L"grant.json", "{\"image\":\"x\"}"));
    EXPECT_EQ(launch({widen_ascii(rt.id())}).exit_code, 0u);
    EXPECT_EQ(wait_record(copy()), (Lines{"--kavri-standard-once"}));
}

TEST_F(AdminStartup, FailedStandardStartGives31) {
    ASSERT_TRUE(write_file(copy(), "not a program"));
    write_launch(elsewhere / L"absent.exe");
    EXPECT_EQ(launch({widen_ascii(rt.id())}).exit_code, 31u);
}

}  // namespace
}  // namespace kavri::test
