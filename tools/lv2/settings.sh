# Sourced by the scripts that set the equalizer up the same way in two hosts (an LV2 host and
# the VST build through our renderer) and compare the two. Bash.
#
# lv2_test_settings: a spread of the controls, as "SYMBOL|PLAIN|NAME=TEXT": the LV2 control
# symbol with its plain value, and the same setting as typed into the VST build.
lv2_test_settings=(
    "trim|-2.5|Input=-2.5"
    "low_shelf_gain|3|Low Shelf Gain=3"
    "low_shelf_freq|0|Low Shelf Freq=50"
    "low_gain|-4|Low Bell Gain=-4"
    "low_freq|250|Low Bell Freq=250"
    "mid_gain|2|Mid Bell Gain=2"
    "mid_shape|0.7|Mid Bell Shape=0.7"
    "high_freq|9000|High Bell Freq=9000"
    "high_shelf_gain|-1.5|High Shelf Gain=-1.5"
)

# split_settings FORM SETTING...: the host's arguments and the renderer's for the given
# "KEY|PLAIN|NAME=TEXT" settings, into the arrays `controls` and `texts` (--set NAME=TEXT).
# FORM is how the host takes a control: -c (lv2apply: -c KEY PLAIN), -p (lv2file: -p KEY:PLAIN)
# or = (KEY=PLAIN, as our Ardour scripts take a port index).
split_settings() {
    local form=$1 s key plain text
    shift
    controls=()
    texts=()
    for s in "$@"; do
        IFS='|' read -r key plain text <<<"$s"
        case "$form" in
        -c) controls+=(-c "$key" "$plain") ;;
        -p) controls+=(-p "$key:$plain") ;;
        =) controls+=("$key=$plain") ;;
        esac
        texts+=(--set "$text")
    done
}
