# Sourced first by the scripts that run Wine: runs the whole script again with the address space
# laid out without randomisation, when the machine allows it. Debian's Wine has no preloader to
# reserve its fixed ranges before the kernel maps anything, so with randomisation a program's start
# now and then fails at once ("failed to map the shared user data", exit code 1, no output), and a
# test fails for nothing. Programs under Wine inherit the layout from this shell.
if [ -z "${KAVRI_WITHOUT_ASLR:-}" ]; then
  export KAVRI_WITHOUT_ASLR=1
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    exec setarch "$(uname -m)" -R "$BASH" "$0" "$@"
  fi
fi
