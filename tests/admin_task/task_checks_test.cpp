// The checks of the scheduled administrator task, driven with values built here: Wine's Task
// Scheduler cannot read a task's principal or actions, nor run one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/admin_task.h"

namespace kavri::launcher {
namespace {

// Tests the checks that stand between a scheduled task and running it: its facts, its one action
// and the caller's session must pass in a fixed order before run is called. The verify helper
// passes the facts to the code under test with a scripted FakeTask and FakeLookup, which log what
// they were asked. Tests spoil values of a sound set, then look at the returned code and at how
// far the logs got. Account names, path comparison and the task name are also tested directly.
const std::string kSid = "S-1-5-21-1111111111-2222222222-3333333333-1001";
const std::wstring kCopy =
    L"C:\\Program Files\\Kavri Runtime\\abc\\S-1-5-21-1111111111-2222222222-3333333333-1001\\"
    L"kavri-admin-0123abcd-89ab-cdef-0123-456789abcdef.exe";
const std::string kRequest = "7b7d";

// The baseline that passes every check, filled by position: user, logon type, run level, action
// count, enabled. Tests change fields of a fresh one, so a refusal can be traced to that change.
TaskFacts good_facts() {
    return TaskFacts{std::wstring(kSid.begin(), kSid.end()), kLogonInteractiveToken,
                     kRunLevelHighest, 1, true};
}

// Records what the checks asked of the Task Scheduler.
class FakeTask : public AdminTaskAccess {
public:
    // The three answers default to success, so a test sets only those it is about. Task Scheduler
    // replaces $(Arg0) with the first parameter given when the task is run.
    Result<ExecActionFacts, FailureCode> action = ExecActionFacts{kCopy, L"--kavri-admin-run $(Arg0)"};
    Result<uint32_t, FailureCode> session = uint32_t{1};
    Result<void, FailureCode> run_result;

    // Names in call order, so one comparison shows both the order and the point at which the
    // checks stopped.
    std::vector<std::string> calls;
    // Copied out of the view that run receives, whose text need not outlive the call. It stays
    // empty, and the session 0, until run is reached.
    std::wstring run_request;
    uint32_t run_session = 0;

    Result<ExecActionFacts, FailureCode> exec_action() override {
        calls.push_back("exec_action");
        return action;
    }
    void finish_reading() override { calls.push_back("finish_reading"); }
    Result<uint32_t, FailureCode> session_id() override {
        calls.push_back("session_id");
        return session;
    }
    // Logs the call before giving the scripted result, so ran() is also true for a run that
    // failed.
    Result<void, FailureCode> run(std::wstring_view request, uint32_t s) override {
        calls.push_back("run");
        run_request = request;
        run_session = s;
        return run_result;
    }
    bool ran() const {
        for (const auto& c : calls) {
            if (c == "run") return true;
        }
        return false;
    }
};

// A lookup that answers from a table and records every name it was asked.
struct FakeLookup {
    std::vector<std::pair<std::string, Result<AccountLookup, FailureCode>>> answers;
    std::vector<std::string> asked;

    // The returned function holds a pointer to this object, so the FakeLookup must stay in place
    // for as long as the function is used. Names are matched exactly, case included, and the first
    // match in the table wins.
    AccountLookupFn fn() {
        return [this](std::string_view name) -> Result<AccountLookup, FailureCode> {
            asked.emplace_back(name);
            for (const auto& [n, a] : answers) {
                if (n == name) return a;
            }
            return err(FailureCode{1332});  // ERROR_NONE_MAPPED
        };
    }
};

// Fixes the expected SID, copy and request. The fakes are taken by reference so that the caller
// can read their logs afterwards.
Result<void, FailureCode> verify(const TaskFacts& facts, FakeTask& task, FakeLookup& lookup) {
    return verify_and_run_task(facts, task, kSid, kCopy, kRequest, lookup.fn());
}

TEST(AdminTaskChecks, SoundTaskRunsInTheCallersSessionWithTheRequest) {
    FakeTask task;
    // Differs from the fake's default of 1, so a session number that was fixed rather than asked
    // for would show.
    task.session = uint32_t{3};
    FakeLookup lookup;
    ASSERT_TRUE(verify(good_facts(), task, lookup).ok());
    EXPECT_EQ(task.calls, (std::vector<std::string>{"exec_action", "finish_reading", "session_id", "run"}));
    EXPECT_EQ(task.run_request, L"7b7d");
    EXPECT_EQ(task.run_session, 3u);
    EXPECT_TRUE(lookup.asked.empty()) << "a SID text needs no lookup";
}

TEST(AdminTaskChecks, EachMismatchRefusesWithoutRunning) {
    struct Case {
        const char* what;
        void (*change)(TaskFacts&);
    };
    // Each entry spoils one fact. The other user is still a SID text, differing only in its last
    // digit, so it fails the comparison with 13 and not a lookup with 1332.
    const Case cases[] = {
        {"disabled", [](TaskFacts& f) { f.enabled = false; }},
        {"another user", [](TaskFacts& f) { f.user_id = L"S-1-5-21-1111111111-2222222222-3333333333-1002"; }},
        {"password logon", [](TaskFacts& f) { f.logon_type = 1; }},
        {"group logon", [](TaskFacts& f) { f.logon_type = 4; }},
        {"limited run level", [](TaskFacts& f) { f.run_level = 0; }},
        {"no action", [](TaskFacts& f) { f.action_count = 0; }},
        {"two actions", [](TaskFacts& f) { f.action_count = 2; }},
    };
    for (const auto& c : cases) {
        TaskFacts facts = good_facts();
        c.change(facts);
        FakeTask task;
        FakeLookup lookup;
        auto result = verify(facts, task, lookup);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), 13u) << c.what;
        EXPECT_TRUE(task.calls.empty()) << c.what << ": the action is not even read";
    }
}

TEST(AdminTaskChecks, ActionPathFoldsOnlyAsciiLetters) {
    struct Case {
        std::wstring path;
        bool accepted;
    };
    const std::wstring upper =
        L"c:\\PROGRAM FILES\\kavri runtime\\ABC\\s-1-5-21-1111111111-2222222222-3333333333-1001\\"
        L"KAVRI-ADMIN-0123ABCD-89AB-CDEF-0123-456789ABCDEF.EXE";
    // The path is compared as text, with nothing trimmed, unquoted or expanded. Only the first two
    // pass: the exact path and the one that differs in ASCII case alone. The last one has lost its
    // ".exe".
    const Case cases[] = {
        {kCopy, true},
        {upper, true},
        {L"\"" + kCopy + L"\"", false},
        {kCopy + L" ", false},
        {L"%ProgramFiles%\\Kavri Runtime\\abc\\S-1-5-21-1111111111-2222222222-3333333333-1001\\"
         L"kavri-admin-0123abcd-89ab-cdef-0123-456789abcdef.exe",
         false},
        {kCopy.substr(0, kCopy.size() - 4), false},
    };
    for (const auto& c : cases) {
        FakeTask task;
        // The arguments stay correct, so a refusal here can only come from the path.
        task.action = ExecActionFacts{c.path, std::wstring(kAdminRunArguments)};
        FakeLookup lookup;
        auto result = verify(good_facts(), task, lookup);
        EXPECT_EQ(result.ok(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(result.error(), 13u);
            EXPECT_FALSE(task.ran());
        }
    }
    // Letters outside A-Z are compared as they are.
    EXPECT_TRUE(same_action_path(L"C:\\\u00c9t\u00e9\\a.exe", L"c:\\\u00c9t\u00e9\\A.EXE"));
    // The fourth characters, U+00C9 and U+00E9, are the two cases of one letter and lie 0x20 apart
    // just as A and a do, but they are outside A-Z and so count as different.
    EXPECT_FALSE(same_action_path(L"C:\\\u00c9t\u00e9\\a.exe", L"C:\\\u00e9t\u00e9\\a.exe"));
}

TEST(AdminTaskChecks, ArgumentsMustMatchExactly) {
    // Unlike the path, the arguments get no case folding: $(arg0) is refused for one letter, and a
    // doubled or trailing space is enough as well.
    for (const wchar_t* args : {L"--kavri-admin-run  $(Arg0)", L"--kavri-admin-run $(Arg0) ",
                                L"--KAVRI-ADMIN-RUN $(Arg0)", L"--kavri-admin-run $(arg0)",
                                L"--kavri-admin-run", L""}) {
        FakeTask task;
        task.action = ExecActionFacts{kCopy, args};
        FakeLookup lookup;
        auto result = verify(good_facts(), task, lookup);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), 13u);
        EXPECT_FALSE(task.ran());
    }
}

TEST(AdminTaskChecks, FailuresPassTheirCodesOn) {
    {
        FakeTask task;
        task.action = err(FailureCode{0x80004002});  // the one action is no exec action
        FakeLookup lookup;
        auto result = verify(good_facts(), task, lookup);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), 0x80004002u);
        EXPECT_FALSE(task.ran());
    }
    {
        FakeTask task;
        // A session that cannot be read passes on its own code, here 6, which keeps it apart from
        // session 0, refused with 5.
        task.session = err(FailureCode{6});
        FakeLookup lookup;
        auto result = verify(good_facts(), task, lookup);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), 6u);
        EXPECT_FALSE(task.ran());
    }
    {
        FakeTask task;
        task.run_result = err(FailureCode{0x80041326});  // SCHED_E_TASK_DISABLED
        FakeLookup lookup;
        auto result = verify(good_facts(), task, lookup);
        ASSERT_FALSE(result.ok());
        // The checks have all passed by this point, so the code comes from run itself and is
        // returned unchanged.
        EXPECT_EQ(result.error(), 0x80041326u);
    }
}

// Session 0 is the one Windows keeps for services, with no desktop for a signed-in user. The
// action has already been read and accepted when it is refused, and run is the only call left out.
TEST(AdminTaskChecks, SessionZeroIsRefusedAfterEveryCheck) {
    FakeTask task;
    task.session = uint32_t{0};
    FakeLookup lookup;
    auto result = verify(good_facts(), task, lookup);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), 5u);
    EXPECT_EQ(task.calls, (std::vector<std::string>{"exec_action", "finish_reading", "session_id"}));
}

// Each block plants more than one fault, so the code or the logs show which check came first. A
// change in the order of the checks would show up here even if each check still worked alone.
TEST(AdminTaskChecks, ChecksComeInTheirOrder) {
    {   // disabled before the user: no lookup is made
        TaskFacts facts = good_facts();
        facts.enabled = false;
        facts.user_id = L"nobody";
        FakeTask task;
        FakeLookup lookup;
        auto result = verify(facts, task, lookup);
        EXPECT_EQ(result.error(), 13u);
        EXPECT_TRUE(lookup.asked.empty());
    }
    {   // the user before the logon type: the lookup's code wins
        TaskFacts facts = good_facts();
        facts.user_id = L"nobody";
        facts.logon_type = 1;
        FakeTask task;
        FakeLookup lookup;
        auto result = verify(facts, task, lookup);
        EXPECT_EQ(result.error(), 1332u);
    }
    {   // the action count before the action itself
        TaskFacts facts = good_facts();
        facts.action_count = 2;
        FakeTask task;
        // If the action were read before the count was checked, this code would come back in place
        // of 13.
        task.action = err(FailureCode{0x80004002});
        FakeLookup lookup;
        auto result = verify(facts, task, lookup);
        EXPECT_EQ(result.error(), 13u);
        EXPECT_TRUE(task.calls.empty());
    }
    {   // the path before the arguments, both 13; the session is never asked
        FakeTask task;
        task.action = ExecActionFacts{L"C:\\other.exe", L"wrong"};
        task.session = err(FailureCode{6});
        FakeLookup lookup;
        auto result = verify(good_facts(), task, lookup);
        EXPECT_EQ(result.error(), 13u);
        // A mismatch in the action returns before finish_reading, so the log ends after one entry.
        EXPECT_EQ(task.calls, (std::vector<std::string>{"exec_action"}));
    }
}

TEST(AdminTaskChecks, TaskUserByAccountNameIsResolved) {
    TaskFacts facts = good_facts();
    facts.user_id = L"alice";
    FakeTask task;
    FakeLookup lookup;
    // The name is accepted because its answer is of the user type and carries kSid, the SID the
    // task is expected to have.
    lookup.answers.push_back({"alice", AccountLookup{kSid, "HOST", kSidTypeUser}});
    EXPECT_TRUE(verify(facts, task, lookup).ok());
    EXPECT_EQ(lookup.asked, (std::vector<std::string>{"alice"}));
}

TEST(ResolveAccountSid, SidTextNeedsNoLookup) {
    FakeLookup lookup;
    auto sid = resolve_account_sid(kSid, lookup.fn());
    ASSERT_TRUE(sid.ok());
    EXPECT_EQ(*sid, kSid);
    EXPECT_TRUE(lookup.asked.empty());
}

// A bare name can match a domain in place of an account. The domain from that answer is then put
// in front and asked once more: "alice" gives CORP, and "CORP\alice" gives the user's SID.
TEST(ResolveAccountSid, DomainAnswerIsFollowedByOneQualifiedLookup) {
    FakeLookup lookup;
    lookup.answers.push_back({"alice", AccountLookup{"S-1-5-21-9-9-9", "CORP", kSidTypeDomain}});
    lookup.answers.push_back({"CORP\\alice", AccountLookup{kSid, "CORP", kSidTypeUser}});
    auto sid = resolve_account_sid("alice", lookup.fn());
    ASSERT_TRUE(sid.ok());
    EXPECT_EQ(*sid, kSid);
    EXPECT_EQ(lookup.asked, (std::vector<std::string>{"alice", "CORP\\alice"}));
}

TEST(ResolveAccountSid, RefusalsGive13OrTheLookupsCode) {
    struct Case {
        const char* account;
        std::vector<std::pair<std::string, Result<AccountLookup, FailureCode>>> answers;
        FailureCode code;
        size_t lookups;
    };
    const AccountLookup domain{"S-1-5-21-9-9-9", "CORP", kSidTypeDomain};
    // A name that already has "@" or a backslash is not qualified again, and an empty domain
    // leaves nothing to put in front, so these stop after one lookup. A second domain answer ends
    // the search with 13, so no more than two lookups are made. An answer that is neither user nor
    // domain, as for "admins", is refused at once.
    const std::vector<Case> cases = {
        {"alice@corp", {{"alice@corp", domain}}, 13, 1},
        {"CORP\\alice", {{"CORP\\alice", domain}}, 13, 1},
        {"alice", {{"alice", AccountLookup{"S-1-5-21-9-9-9", "", kSidTypeDomain}}}, 13, 1},
        {"admins", {{"admins", AccountLookup{"S-1-5-32-544", "BUILTIN", 4}}}, 13, 1},
        {"alice", {{"alice", domain}, {"CORP\\alice", domain}}, 13, 2},
        {"alice", {{"alice", domain}}, 1332, 2},  // the second lookup's own failure
        {"ghost", {}, 1332, 1},
    };
    for (const auto& c : cases) {
        FakeLookup lookup;
        lookup.answers = c.answers;
        auto sid = resolve_account_sid(c.account, lookup.fn());
        ASSERT_FALSE(sid.ok()) << c.account;
        EXPECT_EQ(sid.error(), c.code) << c.account;
        EXPECT_EQ(lookup.asked.size(), c.lookups) << c.account;
    }
}

TEST(AdminTaskName, LaunchIdThenUserSid) {
    // The launch id goes in unchanged, even with dots of its own. A SID text has no dots, so the
    // last dot still marks where the SID begins.
    EXPECT_EQ(admin_task_name("a.b-c", kSid), L"Kavri.a.b-c." + std::wstring(kSid.begin(), kSid.end()));
}

}  // namespace
}  // namespace kavri::launcher
