#!/usr/bin/env bash
# The README's first-start lines name the user name and the initial password a new installation
# really has: the user name the login starts with and the build setting's default.
# Usage: test_readme_signin.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2

password=$(sed -nE 's/^set\(KORVANE_INITIAL_PASSWORD "([^"]*)".*/\1/p' login/CMakeLists.txt)
user=$(sed -nE 's/.*m_username = QStringLiteral\("([^"]*)"\).*/\1/p' login/authaccount.h)
[ -n "$password" ] && [ -n "$user" ] || { echo "cannot read the initial account from the build"; exit 2; }
section=$(sed -n '/^### The first sign-in/,/^#/p' README.md)
fail=0
grep -qF "\`$user\`" <<<"$section" || { echo "README's first sign-in does not name the user name $user"; fail=1; }
grep -qF "\`$password\`" <<<"$section" || { echo "README's first sign-in does not name the initial password $password"; fail=1; }
grep -qF "KORVANE_INITIAL_PASSWORD" <<<"$section" || { echo "README's first sign-in does not name the build setting"; fail=1; }
[ $fail -eq 0 ] && echo "the README names the first sign-in as the build makes it"
exit $fail
