// The handshake's line from a launcher with the full half of the split token (every process under
// Wine): the window goes through the desktop shell stand-in, and the line is written as the
// signed-in user, with the launcher's own elevation in it.
#include <gtest/gtest.h>

#include "core/diagnostics/error_text.h"
#include "core/i18n/catalog.h"
#include "core/win/text.h"
#include "tests/entry/entry_support.h"
#include "tests/support/desktop_shell.h"
#include "tests/support/programs.h"

using namespace kavri;
using namespace kavri::test;

TEST(ElevatedHandshake, FailedActivationLineSaysTheLauncherIsElevated) {
    ASSERT_EQ(display_problem(), "");  // the shell stand-in needs a window
    ASSERT_EQ(shell_pid(), 0u) << "a desktop shell is already set";
    ShellStandIn shell(TokenKind::Limited);
    ASSERT_TRUE(shell.ready()) << shell.state();
    PrivilegedSetup setup;
    setup.install_window("exit 7");
    LogWatch log;

    const auto run = run_program(trusted_bin_dir() + L"\\kavri-taskmgr-launcher.exe",
                                 {L"--probe-ui", win::widen(setup.image()), win::widen(own_user_sid())});
    ASSERT_TRUE(run.started) << run.start_error;
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(setup.received().fields["elevated"], "0") << "the window was not started through the shell";

    const std::string message = localized_format("taskManager.uiExited", {arg("code", "0x00000007")});
    const auto lines = log.new_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(without_stamp(lines[0]).rfind("interface activation failed: stage=wait for interface ready; "
                                            "reason=" + classify_error_text(message) +
                                                "; probe=true; launcher_elevated=true; "
                                                "child=(running=false, exit_code=0x00000007); elapsed_ms=",
                                            0),
              0u)
        << lines[0];
    EXPECT_EQ(without_stamp(lines[1]), "enable check failed: " + classify_error_text(message));
}
