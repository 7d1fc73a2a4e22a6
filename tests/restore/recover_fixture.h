#pragma once
// What the recovery program's tests share: the real privileged folder and taskmgr.exe IFEO key of
// the test prefix, put back as found; recovery records written as the product leaves them; the
// recovery program's two builds.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "service/taskmgr/journal.h"
#include "tests/support/programs.h"

namespace kavri::test {

std::wstring privileged();  // the privileged folder
std::wstring in_privileged(const std::wstring& name);

// Creates the privileged folder when missing; removes what this test put there afterwards, and
// the folder too when it made it.
class PrivilegedFolder {
public:
    PrivilegedFolder();
    ~PrivilegedFolder();
    void write(const std::wstring& name, const std::string& bytes);  // tracked for removal
    bool exists(const std::wstring& name) const;
    std::optional<std::string> read(const std::wstring& name) const;
    // Removes the folder when it is empty now; false if it still holds something.
    bool remove_if_empty();

private:
    bool created_ = false;
    std::vector<std::wstring> files_;
};

// The taskmgr.exe IFEO key as found: its "Debugger" and "UseFilter" values and whether it
// existed; given back on destruction (with the test's subkey and ACL removed).
class TaskmgrKeyGuard {
public:
    TaskmgrKeyGuard();
    ~TaskmgrKeyGuard();
    void set_debugger(const std::optional<taskmgr::Value>& value);
    void set_use_filter();
    void add_subkey();
    // A deny entry for everyone on setting values: opens for writing then fail with 5.
    void deny_writes(bool deny);
    taskmgr::Observation observe() const;

private:
    bool existed_ = false;
    std::optional<taskmgr::Value> debugger_;
    std::optional<taskmgr::Value> use_filter_;
};

// The replacement value of the privileged folder's launcher.
taskmgr::Value launcher_value();
// A record as the product writes it, in object shape.
taskmgr::Journal product_record(taskmgr::Phase phase, const std::string& image);
std::string record_json(const taskmgr::Journal& journal);
// A window copy name whose 36 middle characters are `middle` repeated.
std::string ui_copy_name(char middle);

std::wstring shipped_recover();
std::wstring trusted_recover();

// The catalog text of a key in en-US (the tests run the programs with KAVRI_LOCALE=en-US).
std::string en_text(const char* key);

}  // namespace kavri::test
