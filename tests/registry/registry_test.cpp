/*
 * Checks how the Debugger value of an Image File Execution Options key is read, compared and
 * written, and how a refused registry call is explained. Most tests take a ScratchKey, prepare it
 * through the helpers in kavri::test, call the function under test and compare the result with
 * what was stored. The keys are real ones under HKEY_LOCAL_MACHINE, so the process needs the right
 * to create them and to change their access lists. Each ScratchKey has its own path and deletes
 * its tree at the end of its scope, which keeps the tests independent of each other. The purely
 * table-driven tests touch no key.
 */
#include "recover/registry.h"

#include <gtest/gtest.h>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "tests/registry/test_key.h"

namespace kavri::recover {
namespace {

using test::ScratchKey;

// Gives the bytes of a terminated string value, low byte of each unit first: "d" becomes 0x64, 0,
// 0, 0.
std::vector<BYTE> utf16z(const std::wstring& text) {
    std::vector<BYTE> out;
    for (wchar_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// An error without a failed call fails the expectation and yields an empty OsError, so the
// caller's comparison goes on instead of following a null pointer. The fallback is static because
// a reference to it is returned.
const OsError& call_of(const RegistryError& e) {
    static const OsError none{};
    const OsError* call = e.failed_call();
    EXPECT_NE(call, nullptr);
    return call ? *call : none;
}

// ---- Reads ----

TEST(ReadIfeoEntry, MissingKeyIsAnEmptyObservation) {
    // ScratchKey only picks a path, so there is no key to open here. That has to come back as a
    // successful, empty result and not as an error.
    ScratchKey key;
    auto o = read_ifeo_entry(key.path());
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->debugger);
    EXPECT_FALSE(o->filtered);
}

// An existing key without values has to look the same as a missing one: equal to a default
// Observation.
TEST(ReadIfeoEntry, EmptyKeyIsAnEmptyObservation) {
    ScratchKey key;
    ASSERT_EQ(test::create_key(key.path()), ERROR_SUCCESS);
    auto o = read_ifeo_entry(key.path());
    ASSERT_TRUE(o);
    EXPECT_EQ(*o, Observation{});
}

// The reader must hand back type and bytes without interpreting them. The last row is a value of
// length zero, which still counts as present.
TEST(ReadIfeoEntry, DebuggerIsKeptByteForByte) {
    struct Case {
        DWORD type;
        std::vector<BYTE> bytes;
    };
    const Case cases[] = {
        {REG_SZ, utf16z(L"\"C:\\x\\kavri-taskmgr-launcher.exe\" --task-manager")},
        // Wine's RegQueryValueExW adds a NUL to a string value stored without one, so an
        // unterminated text stands here as a binary value.
        {REG_BINARY, {'a', 0, 'b', 0}},
        {REG_EXPAND_SZ, utf16z(L"x")},
        {REG_BINARY, {0, 1, 2, 255}},
        {REG_SZ, {}},
    };
    for (const Case& c : cases) {
        // A new key for each row, so nothing stored by the row before can satisfy the checks.
        ScratchKey key;
        ASSERT_EQ(test::set_value(key.path(), L"Debugger", c.type, c.bytes), ERROR_SUCCESS);
        auto o = read_ifeo_entry(key.path());
        ASSERT_TRUE(o);
        ASSERT_TRUE(o->debugger);
        EXPECT_EQ(o->debugger->kind, c.type);
        EXPECT_EQ(o->debugger->bytes, c.bytes);
        EXPECT_FALSE(o->filtered);
    }
}

// The presence of UseFilter decides, not its content: an empty value and a DWORD of 0 filter just
// as a DWORD of 1 does.
TEST(ReadIfeoEntry, UseFilterOfAnyTypeOrSizeFilters) {
    const std::pair<DWORD, std::vector<BYTE>> cases[] = {
        {REG_BINARY, {}}, {REG_SZ, {}}, {REG_DWORD, {1, 0, 0, 0}}, {REG_DWORD, {0, 0, 0, 0}}};
    for (const auto& [type, bytes] : cases) {
        ScratchKey key;
        ASSERT_EQ(test::set_value(key.path(), L"UseFilter", type, bytes), ERROR_SUCCESS);
        auto o = read_ifeo_entry(key.path());
        ASSERT_TRUE(o);
        EXPECT_TRUE(o->filtered) << type;
        EXPECT_FALSE(o->debugger);
    }
}

// A single subkey, whatever its name, is enough to filter without any UseFilter value. The
// Debugger value beside it must still be reported.
TEST(ReadIfeoEntry, OneSubkeyFilters) {
    ScratchKey key;
    ASSERT_EQ(test::set_value(key.path(), L"Debugger", REG_SZ, utf16z(L"d")), ERROR_SUCCESS);
    ASSERT_EQ(test::create_key(key.child(L"0")), ERROR_SUCCESS);
    auto o = read_ifeo_entry(key.path());
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->filtered);
    ASSERT_TRUE(o->debugger);
}

// The limit is inclusive: 16384 bytes are read back whole, 16385 are refused.
TEST(ReadIfeoEntry, ValueSizeLimit) {
    ScratchKey key;
    const std::vector<BYTE> at_limit(16384, 0x41);
    ASSERT_EQ(test::set_value(key.path(), L"Debugger", REG_BINARY, at_limit), ERROR_SUCCESS);
    auto o = read_ifeo_entry(key.path());
    ASSERT_TRUE(o);
    ASSERT_TRUE(o->debugger);
    EXPECT_EQ(o->debugger->bytes, at_limit);

    ASSERT_EQ(test::set_value(key.path(), L"Debugger", REG_BINARY, std::vector<BYTE>(16385, 1)),
              ERROR_SUCCESS);
    auto too_long = read_ifeo_entry(key.path());
    ASSERT_FALSE(too_long);
    // The registry call itself worked, so the error carries a message of its own and no failed
    // call.
    EXPECT_EQ(too_long.error().failed_call(), nullptr);
    EXPECT_EQ(registry_error_text(too_long.error()), localized_text("taskManager.valueTooLong"));

    // A long UseFilter is refused too, although only its presence counts.
    ASSERT_EQ(test::set_value(key.path(), L"Debugger", REG_SZ, utf16z(L"d")), ERROR_SUCCESS);
    // Debugger is short again by now, so only UseFilter can cause the refusal.
    ASSERT_EQ(test::set_value(key.path(), L"UseFilter", REG_BINARY, std::vector<BYTE>(16385, 1)),
              ERROR_SUCCESS);
    EXPECT_FALSE(read_ifeo_entry(key.path()));
}

TEST(ReadIfeoEntry, RefusedOpenIsTheOpenCallWithReadAccess) {
    ScratchKey key;
    ASSERT_EQ(test::create_key(key.path()), ERROR_SUCCESS);
    // Denies 0x8, the right to enumerate subkeys. The reader opens with 0x9, which is 0x1 (query
    // values) plus 0x8, so the open fails as a whole with error 5 before any value is read.
    ASSERT_EQ(test::set_key_dacl(key.path(), L"D:P(D;;0x8;;;WD)(A;;KA;;;WD)"), ERROR_SUCCESS);
    auto o = read_ifeo_entry(key.path());
    ASSERT_FALSE(o);
    EXPECT_EQ(call_of(o.error()), (OsError{RegistryCall::open(0x9), 5}));
}

// Two levels are kept apart: the result succeeds, and the optional inside it is empty. A failed
// read would make the result itself false.
TEST(ReadRegistryValue, AbsentValue) {
    ScratchKey key;
    ASSERT_EQ(test::create_key(key.path()), ERROR_SUCCESS);
    HKEY h = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.path().c_str(), 0, KEY_QUERY_VALUE, &h),
              ERROR_SUCCESS);
    auto v = read_registry_value(h, L"Debugger");
    ::RegCloseKey(h);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->has_value());
}

// ---- Comparison ----

TEST(SameObservation, ComparesKindLengthBytesAndFilter) {
    // The row entries below start from this value and change one thing at a time: the filter flag,
    // presence, the kind (1 to 2), the length (4 to 2 bytes) or the first byte.
    const Value a{1, {'a', 0, 0, 0}};
    struct Case {
        Observation x, y;
        bool same;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{a, false}, {a, false}, true},
        {{a, true}, {a, true}, true},
        {{a, false}, {a, true}, false},
        {{std::nullopt, false}, {std::nullopt, true}, false},
        {{a, false}, {std::nullopt, false}, false},
        {{a, false}, {Value{2, a.bytes}, false}, false},
        {{a, false}, {Value{1, {'a', 0}}, false}, false},
        {{a, false}, {Value{1, {'b', 0, 0, 0}}, false}, false},
        {{Value{1, {}}, false}, {Value{1, {}}, false}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_observation(c.x, c.y), c.same);
        // Swapped arguments must give the same answer.
        EXPECT_EQ(same_observation(c.y, c.x), c.same);
    }
}

// ---- Writes ----

TEST(WriteDebuggerValue, SetsTheValueAsStored) {
    ScratchKey key;
    ASSERT_EQ(test::create_key(key.path()), ERROR_SUCCESS);
    // The first value is "%x" with its terminator, which must be stored unexpanded. All three go
    // into the same key, so each write also replaces a longer value: 6 bytes, then 3, then 0.
    const Value values[] = {{REG_EXPAND_SZ, {'%', 0, 'x', 0, 0, 0}}, {REG_BINARY, {1, 2, 3}},
                            {REG_SZ, {}}};
    for (const Value& v : values) {
        ASSERT_TRUE(write_debugger_value(key.path(), v));
        auto o = read_ifeo_entry(key.path());
        ASSERT_TRUE(o);
        EXPECT_EQ(o->debugger, v);
    }
}

// Writing a value creates the key on the way, here a child of a scratch key that doesn't exist yet
// either.
TEST(WriteDebuggerValue, CreatesAMissingKeyForAValue) {
    ScratchKey key;
    const Value v{REG_SZ, utf16z(L"d")};
    ASSERT_TRUE(write_debugger_value(key.child(L"a"), v));
    EXPECT_TRUE(test::key_exists(key.child(L"a")));
    auto o = read_ifeo_entry(key.child(L"a"));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->debugger, v);
}

// An empty optional means delete. The second call finds nothing to delete and must still succeed,
// so a repeated restore isn't an error.
TEST(WriteDebuggerValue, DeletesAndDeletingAgainSucceeds) {
    ScratchKey key;
    ASSERT_EQ(test::set_value(key.path(), L"Debugger", REG_SZ, utf16z(L"d")), ERROR_SUCCESS);
    ASSERT_EQ(test::set_value(key.path(), L"Other", REG_SZ, utf16z(L"o")), ERROR_SUCCESS);
    ASSERT_TRUE(write_debugger_value(key.path(), std::nullopt));
    ASSERT_TRUE(write_debugger_value(key.path(), std::nullopt));
    auto o = read_ifeo_entry(key.path());
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->debugger);
    HKEY h = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.path().c_str(), 0, KEY_QUERY_VALUE, &h),
              ERROR_SUCCESS);
    // Queried directly, since the reader reports only Debugger and the filter state. The delete
    // must leave other values in place.
    EXPECT_EQ(::RegQueryValueExW(h, L"Other", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    ::RegCloseKey(h);
}

// Unlike a write with a value, a delete must not create the key just to find it empty.
TEST(WriteDebuggerValue, DeletingFromAMissingKeyCreatesNothing) {
    ScratchKey key;
    ASSERT_TRUE(write_debugger_value(key.path(), std::nullopt));
    EXPECT_FALSE(test::key_exists(key.path()));
}

// ---- Refusals ----

TEST(Refusal, DenyEntryMeansMissingPermissions) {
    ScratchKey key;
    ASSERT_EQ(test::set_value(key.path(), L"Debugger", REG_SZ, utf16z(L"d")), ERROR_SUCCESS);
    // Denies 0x2, the right to set values. The write opens with 0x3, which includes that right, so
    // it already fails at the open and never reaches the delete.
    ASSERT_EQ(test::set_key_dacl(key.path(), L"D:P(D;;0x2;;;WD)(A;;KA;;;WD)"), ERROR_SUCCESS);

    auto w = write_debugger_value(key.path(), std::nullopt);
    ASSERT_FALSE(w);
    EXPECT_EQ(call_of(w.error()), (OsError{RegistryCall::open(0x3), 5}));
    EXPECT_EQ(diagnose_refusal(w.error(), key.path()), RefusalCause::Permissions);

    auto changed = change_debugger_value(key.path(), std::nullopt);
    ASSERT_FALSE(changed);
    // The expected text is built from the inside out: the failed call with its system message,
    // then the text for the failed change, then the wrapper that adds the cause.
    const Message inner = localized_format(
        "taskManager.entryChangeFailed",
        {arg("error", localized_format("taskManager.registryCallFailed",
                                       {arg("api", "RegOpenKeyExW"), arg("error", error_message(5))}))});
    EXPECT_EQ(changed.error(),
              localized_format("taskManager.refused.withCause",
                               {arg("error", inner),
                                arg("cause", localized_text("taskManager.refused.permissions"))}));

    // The refused write left the value alone.
    auto o = read_ifeo_entry(key.path());
    // The read works while the deny entry is still there, because 0x9 doesn't include the denied
    // 0x2.
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->debugger);
}

// The errors are built by hand with code 5 while the key's access list grants the rights. Since
// the list can't explain the refusal, the answer must be Blocked.
TEST(Refusal, GrantingDescriptorMeansBlocked) {
    ScratchKey key;
    ASSERT_EQ(test::create_key(key.path()), ERROR_SUCCESS);
    const RegistryFunction functions[] = {
        RegistryFunction::QueryValue, RegistryFunction::Enumerate, RegistryFunction::SetValue,
        RegistryFunction::DeleteValue, RegistryFunction::Flush, RegistryFunction::DeleteKey};
    for (RegistryFunction f : functions)
        EXPECT_EQ(diagnose_refusal(RegistryError::call_failed(RegistryCall::of(f), 5), key.path()),
                  RefusalCause::Blocked)
            << registry_function_api(f);
    EXPECT_EQ(diagnose_refusal(RegistryError::call_failed(RegistryCall::open(0x3), 5), key.path()),
              RefusalCause::Blocked);
}

// With only 0x2 denied, the cause depends on the right each call needs. Setting, deleting and an
// open with 0x3 include it and give Permissions; an open with 0x9 and a flush, tested on 0x1,
// don't and give Blocked.
TEST(Refusal, DeniedRightOnlyCountsForTheCallThatNeedsIt) {
    ScratchKey key;
    ASSERT_EQ(test::create_key(key.path()), ERROR_SUCCESS);
    ASSERT_EQ(test::set_key_dacl(key.path(), L"D:P(D;;0x2;;;WD)(A;;KA;;;WD)"), ERROR_SUCCESS);
    const auto denied = [&](RegistryCall call) {
        return diagnose_refusal(RegistryError::call_failed(call, 5), key.path());
    };
    EXPECT_EQ(denied(RegistryCall::of(RegistryFunction::SetValue)), RefusalCause::Permissions);
    EXPECT_EQ(denied(RegistryCall::of(RegistryFunction::DeleteValue)), RefusalCause::Permissions);
    EXPECT_EQ(denied(RegistryCall::open(0x3)), RefusalCause::Permissions);
    EXPECT_EQ(denied(RegistryCall::open(0x9)), RefusalCause::Blocked);
    EXPECT_EQ(denied(RegistryCall::of(RegistryFunction::Flush)), RefusalCause::Blocked);
}

// Only error 5, access denied, gets a cause. Codes 2 and 6 are other failures, and a plain message
// has no call that could be judged.
TEST(Refusal, NoCauseWithoutAnAccessDeniedCall) {
    ScratchKey key;
    ASSERT_EQ(test::create_key(key.path()), ERROR_SUCCESS);
    EXPECT_FALSE(diagnose_refusal(RegistryError::call_failed(RegistryCall::open(0x3), 2), key.path()));
    EXPECT_FALSE(diagnose_refusal(RegistryError::call_failed(RegistryCall::open(0x3), 6), key.path()));
    EXPECT_FALSE(diagnose_refusal(RegistryError::message("too long"), key.path()));
}

// An open of a missing key can't be judged, as there is no access list to test. A create can be,
// through the parent.
TEST(Refusal, MissingKeyOnlyCountsForACreate) {
    ScratchKey key;
    ASSERT_EQ(test::create_key(key.path()), ERROR_SUCCESS);
    const std::wstring missing = key.child(L"missing");
    EXPECT_FALSE(diagnose_refusal(RegistryError::call_failed(RegistryCall::open(0x3), 5), missing));
    // A refused create of a missing key is judged on the parent's right to create subkeys.
    EXPECT_EQ(diagnose_refusal(RegistryError::call_failed(RegistryCall::create(0x3), 5), missing),
              RefusalCause::Blocked);
    // Denies 0x4, the right to create subkeys, on the parent. The same create error then changes
    // from Blocked to Permissions.
    ASSERT_EQ(test::set_key_dacl(key.path(), L"D:P(D;;0x4;;;WD)(A;;KA;;;WD)"), ERROR_SUCCESS);
    EXPECT_EQ(diagnose_refusal(RegistryError::call_failed(RegistryCall::create(0x3), 5), missing),
              RefusalCause::Permissions);
    // Neither the key nor its parent exists: no cause.
    EXPECT_FALSE(diagnose_refusal(RegistryError::call_failed(RegistryCall::create(0x3), 5),
                                  missing + L"\\deeper"));
}

// The arguments are the outcome of the check, the granted rights and the wanted rights. Blocked
// needs a passed check and every wanted bit granted: 0x1 lacks the 0x2 of 0x3 and gives
// Permissions, while 0xF003F contains 0x2 and gives Blocked.
TEST(Refusal, DecisionOfTheAccessCheck) {
    EXPECT_EQ(refusal_cause_of_check(FALSE, 0x3, 0x3), RefusalCause::Permissions);
    EXPECT_EQ(refusal_cause_of_check(TRUE, 0x1, 0x3), RefusalCause::Permissions);
    EXPECT_EQ(refusal_cause_of_check(TRUE, 0x3, 0x3), RefusalCause::Blocked);
    EXPECT_EQ(refusal_cause_of_check(TRUE, 0xF003F, 0x2), RefusalCause::Blocked);
}

// Open and create are tested on the access they asked for. The other calls have a fixed right,
// such as 0x2 for both setting and deleting a value, or the standard rights 0x10000 (delete) and
// 0x20000 (read the descriptor) for the last two.
TEST(Refusal, RightTestedForEachCall) {
    EXPECT_EQ(right_tested_by(RegistryCall::open(0x9)), 0x9u);
    EXPECT_EQ(right_tested_by(RegistryCall::create(0x3)), 0x3u);
    const std::pair<RegistryFunction, DWORD> cases[] = {
        {RegistryFunction::QueryValue, 0x1},   {RegistryFunction::Enumerate, 0x8},
        {RegistryFunction::QueryInfo, 0x1},    {RegistryFunction::SetValue, 0x2},
        {RegistryFunction::DeleteValue, 0x2},  {RegistryFunction::Flush, 0x1},
        {RegistryFunction::DeleteKey, 0x10000}, {RegistryFunction::ReadSecurity, 0x20000}};
    for (const auto& [f, right] : cases) EXPECT_EQ(right_tested_by(RegistryCall::of(f)), right);
}

// ---- Texts ----

TEST(RegistryErrorText, NamesTheFunctionAndTheError) {
    // An error made from a message passes through without any wrapping.
    EXPECT_EQ(registry_error_text(RegistryError::message("as is")), "as is");
    const std::pair<RegistryCall, const char*> cases[] = {
        {RegistryCall::open(9), "RegOpenKeyExW"},
        {RegistryCall::create(3), "RegCreateKeyExW"},
        {RegistryCall::of(RegistryFunction::QueryValue), "RegQueryValueExW"},
        {RegistryCall::of(RegistryFunction::Enumerate), "RegEnumKeyExW"},
        {RegistryCall::of(RegistryFunction::QueryInfo), "RegQueryInfoKeyW"},
        {RegistryCall::of(RegistryFunction::SetValue), "RegSetValueExW"},
        {RegistryCall::of(RegistryFunction::DeleteValue), "RegDeleteValueW"},
        {RegistryCall::of(RegistryFunction::Flush), "RegFlushKey"},
        {RegistryCall::of(RegistryFunction::DeleteKey), "RegDeleteKeyW"},
        {RegistryCall::of(RegistryFunction::ReadSecurity), "RegGetKeySecurity"}};
    // The system's part of the text comes from error_message on both sides, so the comparison
    // doesn't depend on the language of the system.
    for (const auto& [call, api] : cases)
        EXPECT_EQ(registry_error_text(RegistryError::call_failed(call, 1460)),
                  localized_format("taskManager.registryCallFailed",
                                   {arg("api", api), arg("error", error_message(1460))}));
}

TEST(WithRefusalCause, WrapsTheMessageOnlyWithACause) {
    EXPECT_EQ(with_refusal_cause("m", std::nullopt), "m");
    EXPECT_EQ(with_refusal_cause("m", RefusalCause::Blocked),
              localized_format("taskManager.refused.withCause",
                               {arg("error", "m"),
                                arg("cause", localized_text("taskManager.refused.blocked"))}));
    // Guards against both causes ending up with the same text.
    EXPECT_NE(with_refusal_cause("m", RefusalCause::Blocked),
              with_refusal_cause("m", RefusalCause::Permissions));
}

}  // namespace
}  // namespace kavri::recover
