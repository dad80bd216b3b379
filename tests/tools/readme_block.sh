# Sourced by the tests that run the README's commands (readme_commands.sh beside this file,
# tests/install/user_install.sh). readme_block README NAME prints the lines of the indented block
# that follows the README's mark "<!-- test: NAME -->", without their indent, continuation lines
# joined.
readme_block() {
    awk -v mark="<!-- test: $2 -->" '
        $0 == mark { found = 1; next }
        found && /^    / { sub(/^    /, ""); print; started = 1; next }
        found && started { exit }
    ' "$1" | sed -e ':a' -e '/\\$/N; s/\\\n *//; ta'
}
