// The inspection's judgement of owners, DACLs and attributes, on descriptors built here. Linked
// with the shipped trust: Administrators, SYSTEM and TrustedInstaller (when it can be looked up).
#include <gtest/gtest.h>

#include <string>

#include "core/path_safety.h"
#include "core/path_safety_decision.h"
#include "tests/path_safety/descriptors.h"

using namespace kavri;
using kavri::test::Subject;
namespace ids = kavri::test;

namespace {

// Stands for success, so that a case table can hold either outcome in one FailureCode field.
constexpr FailureCode kAccepted = 0;

// Turns the result into a single code; error() is read only when the check has failed.
FailureCode judge(const Subject& s) {
    auto r = path_safety::check_owner_and_dacl(s.owner(), s.dacl());
    return r ? kAccepted : r.error();
}

// False when the account could not be looked up. It is then not among the trusted ones, and the
// cases that depend on it expect a refusal.
bool trusted_installer_known() { return trusted_installer_sid() == std::string(ids::kTrustedInstallerSid); }

// What a folder created under Program Files inherits.
std::string program_files_dacl(bool with_trusted_installer) {
    const std::string ti(ids::kTrustedInstallerSid);
    std::string d = "D:AI";
    // As with the accounts below, one entry is in force on the folder itself and a second, marked
    // IO, is only passed on to its children.
    if (with_trusted_installer) d += "(A;ID;FA;;;" + ti + ")(A;CIIOID;GA;;;" + ti + ")";
    // Users and the application packages get read and execute in force. The full control for the
    // creator owner (CO) is inherit-only, so it does not count against the folder.
    d += "(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)"
         "(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)"
         "(A;ID;0x1200a9;;;S-1-15-2-1)(A;OICIIOID;GXGR;;;S-1-15-2-1)"
         "(A;ID;0x1200a9;;;S-1-15-2-2)(A;OICIIOID;GXGR;;;S-1-15-2-2)";
    return d;
}

}  // namespace

struct SddlCase {
    const char* name;
    std::string sddl;
    FailureCode expected;
};

TEST(PathSafetyDecision, JudgesOwnersAndEntries) {
    // Expected wherever TrustedInstaller is the owner or holds write access; the other cases do
    // not depend on the lookup.
    const FailureCode ti = trusted_installer_known() ? kAccepted : kUnsafePath;
    const std::string member(ids::kMemberUserSid);
    // Entries are judged one by one and not as an access check would combine them, so an allow
    // entry is refused even after a deny that covers it. An empty DACL grants nobody anything and
    // is accepted; no DACL at all grants everyone everything and is refused.
    const SddlCase cases[] = {
        {"program files folder", "O:BA" + program_files_dacl(false), kAccepted},
        {"program files folder with TrustedInstaller", "O:BA" + program_files_dacl(true), ti},
        {"owned by SYSTEM", "O:SY" + program_files_dacl(false), kAccepted},
        {"owned by TrustedInstaller", "O:" + std::string(ids::kTrustedInstallerSid) + "D:(A;;FA;;;SY)", ti},
        {"owned by a member user", "O:" + member + program_files_dacl(false), kUnsafePath},
        {"owned by Users", "O:BUD:(A;;FA;;;SY)", kUnsafePath},
        {"Users may modify", "O:BAD:(A;;FA;;;SY)(A;;0x1301bf;;;BU)", kUnsafePath},
        {"Authenticated Users may write", "O:BAD:(A;;FW;;;AU)", kUnsafePath},
        {"Everyone all, inherit-only", "O:BAD:(A;;FA;;;SY)(A;OICIIO;GA;;;WD)(A;OICIIO;FA;;;WD)", kAccepted},
        {"Everyone all, denied", "O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", kAccepted},
        {"deny does not cancel a later grant", "O:BAD:(D;;FA;;;BU)(A;;FW;;;BU)", kUnsafePath},
        {"untrusted grant after trusted ones", "O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + member + ")", kUnsafePath},
        {"the member user may read", "O:BAD:(A;;FA;;;BA)(A;;FR;;;" + member + ")(A;;FX;;;WD)", kAccepted},
        {"TrustedInstaller may write", "O:BAD:(A;;FA;;;" + std::string(ids::kTrustedInstallerSid) + ")", ti},
        {"empty DACL", "O:BAD:", kAccepted},
        {"no DACL", "O:BA", kUnsafePath},
    };
    for (const auto& c : cases) {
        Subject s = Subject::from_sddl(c.sddl);
        // A descriptor that failed to build could be refused for that reason alone and make a
        // kUnsafePath case pass wrongly.
        ASSERT_TRUE(s.built()) << c.name << ": " << c.sddl;
        EXPECT_EQ(judge(s), c.expected) << c.name;
    }
}

// Every single bit of an allow entry for an untrusted account: refused exactly for the
// write-class bits, whether the account is Users or Authenticated Users.
TEST(PathSafetyDecision, EachWriteClassBitAloneRefuses) {
    for (auto who : {ids::kUsersSid, ids::kAuthenticatedUsersSid}) {
        for (int bit = 0; bit < 32; ++bit) {
            const DWORD mask = 1u << bit;
            // Eleven of the 32 bits are in this set. Bit 1 gives mask 0x2, which is in it and must
            // be refused; bit 0 gives 0x1, which is not and must be accepted.
            const bool write_class = (mask & 0x520D0156u) != 0;
            // The owner and the first entry are trusted, so a refusal can come only from the entry
            // with the single bit.
            Subject s = Subject::with_owner(path_safety::kAdministratorsSid)
                            .allow(FILE_ALL_ACCESS, path_safety::kLocalSystemSid)
                            .allow(mask, who);
            ASSERT_TRUE(s.built());
            EXPECT_EQ(judge(s), write_class ? kUnsafePath : kAccepted) << who << " mask 0x" << std::hex << mask;

            // The same right in an entry that is only passed on to children, or in a deny entry,
            // gives the account nothing on this object, so all 32 masks are accepted.
            Subject inherit_only = Subject::with_owner(path_safety::kAdministratorsSid)
                                       .allow(mask, who, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE);
            Subject denied = Subject::with_owner(path_safety::kAdministratorsSid).deny(mask, who);
            EXPECT_EQ(judge(inherit_only), kAccepted) << who << " inherit-only 0x" << std::hex << mask;
            EXPECT_EQ(judge(denied), kAccepted) << who << " denied 0x" << std::hex << mask;
        }
    }
}

// One entry type with the mask it carries; the test builds it once in force and once inherit-only.
struct EntryTypeCase {
    const char* name;
    BYTE type;
    DWORD mask;
};

// Only plain allow and deny entries are understood; any other type in force refuses the object,
// even one that grants nothing or names a trusted account. Inherit-only, it is skipped.
TEST(PathSafetyDecision, RefusesEveryOtherEntryTypeInForce) {
    const EntryTypeCase cases[] = {
        {"allowed callback", ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_GENERIC_READ},
        {"denied callback", ACCESS_DENIED_CALLBACK_ACE_TYPE, FILE_ALL_ACCESS},
        {"allowed compound", ACCESS_ALLOWED_COMPOUND_ACE_TYPE, FILE_GENERIC_READ},
        {"audit in a DACL", SYSTEM_AUDIT_ACE_TYPE, FILE_GENERIC_READ},
        {"mandatory label in a DACL", SYSTEM_MANDATORY_LABEL_ACE_TYPE, 1},
        {"allowed callback, no rights", ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0},
    };
    for (const auto& c : cases) {
        // Running a trusted and an untrusted account through the same cases shows that the type
        // alone decides.
        for (auto who : {path_safety::kAdministratorsSid, ids::kUsersSid}) {
            Subject in_force = Subject::with_owner(path_safety::kAdministratorsSid).raw(c.type, c.mask, who);
            Subject inherit_only = Subject::with_owner(path_safety::kAdministratorsSid)
                                       .raw(c.type, c.mask, who, CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE);
            ASSERT_TRUE(in_force.built() && inherit_only.built()) << c.name;
            EXPECT_EQ(judge(in_force), kUnsafePath) << c.name << " for " << who;
            EXPECT_EQ(judge(inherit_only), kAccepted) << c.name << " inherit-only for " << who;
        }
    }

    // Object entries have a layout of their own, with flags and optional GUIDs ahead of the SID,
    // so they are built apart from the table. The outcome is the same: refused in force, skipped
    // when inherit-only.
    Subject object = Subject::with_owner(path_safety::kAdministratorsSid).allow_object(FILE_GENERIC_READ, ids::kUsersSid);
    Subject object_inherit_only = Subject::with_owner(path_safety::kAdministratorsSid)
                                      .allow_object(FILE_ALL_ACCESS, ids::kEveryoneSid, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE);
    ASSERT_TRUE(object.built() && object_inherit_only.built());
    EXPECT_EQ(judge(object), kUnsafePath);
    EXPECT_EQ(judge(object_inherit_only), kAccepted);
}

// Here a DACL is set but null, unlike the SDDL case that has none. Windows reads a null DACL as
// full access for everyone, so trusted ownership must not save the object.
TEST(PathSafetyDecision, RefusesNullDaclSetThroughTheApi) {
    Subject s = Subject::with_null_dacl(path_safety::kAdministratorsSid);
    ASSERT_TRUE(s.built());
    // Confirms that the descriptor really hands over a null pointer and not an empty list, which
    // would be accepted.
    EXPECT_EQ(s.dacl(), nullptr);
    EXPECT_EQ(judge(s), kUnsafePath);
}

TEST(PathSafetyDecision, RefusesMissingOwner) {
    // Its DACL would pass with a proper owner, which leaves the null owner as the only cause of
    // refusal.
    Subject s = Subject::with_owner(path_safety::kAdministratorsSid).allow(FILE_ALL_ACCESS, path_safety::kLocalSystemSid);
    ASSERT_TRUE(s.built());
    EXPECT_EQ(path_safety::check_owner_and_dacl(nullptr, s.dacl()).error(), kUnsafePath);
}

// Wine cannot make a link that opens, so the refusal is shown on the attributes a link reports.
TEST(PathSafetyDecision, RefusesReparsePoints) {
    // Directory and archive attributes appear with and without the reparse flag, so the flag must
    // be what changes the answer.
    struct {
        DWORD attributes;
        FailureCode expected;
    } const cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, kAccepted},
        {FILE_ATTRIBUTE_NORMAL, kAccepted},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, kAccepted},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, kUnsafePath},  // junction, mount point
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, kUnsafePath},    // file symbolic link
    };
    for (const auto& c : cases) {
        auto r = path_safety::check_attributes(c.attributes);
        EXPECT_EQ(r ? kAccepted : r.error(), c.expected) << std::hex << c.attributes;
    }
}
