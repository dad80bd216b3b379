/*
 * Exercises the preset table in its two stages: parseTable turns text rows into named lists of
 * settings, and applyPreset writes such a list into an effect and returns the resulting plain
 * values. Parsing tests look only at the settings or at the error text. Applying tests run parsed
 * rows against a small effect with one parameter of each of three kinds, so parser and effect are
 * checked together.
 */
#include "tools/preset_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/plugin.h"

namespace {

using presets::parseTable;
using presets::PresetTableError;

// An effect with a gain (-24..0 dB, default 0), a step count (0..10, default 2) and a choice
// ("50", "100", default 0).
class TableEffect : public plugin::Plugin {
  public:
    // The order of registration fixes the indexes the tests use: gain 0, steps 1, mode 2.
    TableEffect() {
        params::ParameterDescriptor gain;
        gain.id = "gain";
        gain.name = "gain";
        gain.minValue = -24.0f;
        gain.maxValue = 0.0f;
        addParameter(gain);
        params::ParameterDescriptor steps;
        steps.kind = params::ParameterKind::Integer;
        steps.id = "steps";
        steps.name = "steps";
        steps.maxValue = 10.0f;
        steps.defaultValue = 2.0f;
        addParameter(steps);
        addParameter(params::makeChoiceDescriptor("mode", "mode", {"50", "100"}, 0));
    }
    void process(const plugin::AudioBlock&) override {}
};

TEST(PresetTable, RowsExpandEarlierPresetsInPlace) {
    // The second row names base, so its two settings come first, then gain=-1 and steps=4; the
    // empty entry between semicolons adds nothing. The repeated gain stays in the list rather than
    // replacing the earlier one, which makes four settings.
    const auto table = parseTable(
        "# comment\n"
        "\n"
        " base | all flat |  gain=-3 ; mode=100 \n"
        "lift|more|base;gain=-1;;steps=4\n");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].name, "base");
    EXPECT_EQ(table[0].description, "all flat");
    ASSERT_EQ(table[1].settings.size(), 4u);
    EXPECT_EQ(table[1].settings[0].parameter, "gain");
    EXPECT_EQ(table[1].settings[1].text, "100");
    EXPECT_EQ(table[1].settings[2].text, "-1");
    EXPECT_EQ(table[1].settings[3].parameter, "steps");
}

TEST(PresetTable, MalformedRowsNameTheirLine) {
    // Comment lines count towards the reported line number, and a preset may refer only to rows
    // above it.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"a|b\n", "line 1: expected"},
        {"a|b|c|d\n", "line 1: expected"},
        {"# x\nBad|b|gain=0\n", "line 2: the name \"Bad\""},
        {"a b|b|gain=0\n", "not lower-case"},
        {"a|b|gain=0\na|c|gain=1\n", "line 2: the name \"a\" is used twice"},
        {"a|b|gain\n", "neither NAME=VALUE nor an earlier preset"},
        {"a|b|later\nlater|c|gain=0\n", "line 1: \"later\""},
    };
    for (const auto& c : cases) {
        try {
            parseTable(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const PresetTableError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Settings go through the effect's own parser as plain writes; what each row sets is returned
// as the parsed plain value, defaults elsewhere; names, texts and ranges the effect refuses fail.
TEST(PresetTable, ApplyingWritesParsedPlainValues) {
    TableEffect effect;
    // Gain appears twice, and the later -6.5 must win.
    const auto table = parseTable("p|d|gain=-7.25;mode=100;gain=-6.5\n");
    const std::vector<float> plain = presets::applyPreset(effect, table[0]);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0], -6.5f);
    EXPECT_EQ(plain[1], 2.0f);  // the default
    EXPECT_EQ(plain[2], 1.0f);  // the index of "100"
    EXPECT_EQ(effect.plainValue(0), -6.5f);
    // With two choices, index 1 is the top of the range, hence normalized 1.
    EXPECT_EQ(effect.normalizedValue(2), 1.0f);
    // A gain of 3 lies above the maximum of 0 and must be refused, not clamped. NaN compares false
    // with both limits, so it needs a case of its own.
    for (const char* row : {"p|d|nothing=1\n", "p|d|mode=75\n", "p|d|gain=loud\n", "p|d|gain=3\n",
                            "p|d|gain=nan\n"}) {
        TableEffect fresh;
        EXPECT_THROW(presets::applyPreset(fresh, parseTable(row)[0]), PresetTableError) << row;
    }
}

}  // namespace
