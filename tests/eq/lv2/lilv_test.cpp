// The bundle read by the lilv library, as hosts read it (natively, where Debian's liblilv-dev is
// installed): the ports it finds are the parameter registry's (order, symbols, names, ranges,
// defaults, units, properties, scale points), the latency port and the state interface are
// declared, the presets it loads restore the .fxp programs' cells, and a state lilv saves to
// Turtle and reads back restores the same bytes into a fresh instance.
#ifdef ORVANE_HAVE_LILV

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/eq/lv2/pair.h"
#include "tools/fxp_file.h"
#include "tools/preset_table.h"

namespace {

using lv2test::Bundle;
using lv2test::EqualizerInstance;

// The first two are prefixes, completed with a term where they are used (kUnits + "db"); kRdfType
// is a whole predicate.
constexpr const char* kUnits = "http://lv2plug.in/ns/extensions/units#";
constexpr const char* kPortProps = "http://lv2plug.in/ns/ext/port-props#";
constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

// Each test gets a world of its own into which only this bundle is loaded, so an LV2 plug-in
// installed on the machine cannot answer in its place. The helpers read one value per predicate
// and turn an absent one into a sentinel or an empty string, which lets a test state an absence as
// an ordinary comparison.
class Lilv : public ::testing::Test {
  protected:
    void SetUp() override {
        world = lilv_world_new();
        // The trailing slash is part of a bundle's URI: relative references in the manifest
        // resolve against it, and without it the last directory would drop out.
        const std::string bundleUri = std::string("file://") + ORVANE_BUNDLE_DIR + "/";
        LilvNode* bundleNode = lilv_new_uri(world, bundleUri.c_str());
        lilv_world_load_bundle(world, bundleNode);
        lilv_node_free(bundleNode);
        LilvNode* uri = node("urn:quillmere:orvane");
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        // A fatal failure here skips the test's body, so the tests use `plugin` unchecked;
        // TearDown() still runs and frees what was made.
        ASSERT_NE(plugin, nullptr);
    }
    void TearDown() override {
        // Nodes go first, because they belong to the world that made them.
        for (LilvNode* n : nodes) lilv_node_free(n);
        lilv_world_free(world);
    }
    // A URI node freed with the world.
    LilvNode* node(const std::string& uri) {
        // Each call makes another node, even for a URI asked for before, and keeps it until
        // TearDown(). The caller must not free the result; growing the vector moves only the
        // pointers, so nodes handed out earlier stay valid.
        nodes.push_back(lilv_new_uri(world, uri.c_str()));
        return nodes.back();
    }
    float number(const LilvPort* port, const char* predicate) {
        LilvNodes* values = lilv_port_get_value(plugin, port, node(predicate));
        // The collection is ours to free but its first node is only borrowed from it, so the value
        // is taken before the free. -12345 marks a predicate the port does not have.
        const float v = values ? lilv_node_as_float(lilv_nodes_get_first(values)) : -12345.0f;
        lilv_nodes_free(values);
        return v;
    }
    // A literal's text, or empty.
    std::string text(const LilvPort* port, const std::string& predicate) {
        LilvNodes* values = lilv_port_get_value(plugin, port, node(predicate));
        // Copied into a string before the collection is freed, since the characters belong to its
        // node.
        std::string v = values ? lilv_node_as_string(lilv_nodes_get_first(values)) : "";
        lilv_nodes_free(values);
        return v;
    }
    // The plug-in's value of a property, as text (a URI or a literal), or empty.
    std::string pluginValue(const std::string& predicate) {
        LilvNodes* values = lilv_plugin_get_value(plugin, node(predicate));
        std::string v = values ? lilv_node_as_string(lilv_nodes_get_first(values)) : "";
        lilv_nodes_free(values);
        return v;
    }
    // For predicates whose object is a resource, such as a unit or a designation. Empty means that
    // the port does not have the predicate, which is how a test checks that no group is declared.
    std::string uriValue(const LilvPort* port, const std::string& predicate) {
        LilvNodes* values = lilv_port_get_value(plugin, port, node(predicate));
        std::string v = values ? lilv_node_as_uri(lilv_nodes_get_first(values)) : "";
        lilv_nodes_free(values);
        return v;
    }
    bool has(const LilvPort* port, const std::string& property) {
        return lilv_port_has_property(plugin, port, node(property));
    }

    LilvWorld* world = nullptr;
    // Borrowed from the world, so TearDown() does not free it.
    const LilvPlugin* plugin = nullptr;
    std::vector<LilvNode*> nodes;
};

// Port k of the bundle is the k-th parameter that is not reserved, with its readable symbol,
// name, range, default, unit, properties, scale points (labels with their unit) and comment,
// in no port group; then the bypass, the audio ports and the latency output.
TEST_F(Lilv, PortsAreTheParameterRegistry) {
    std::unique_ptr<plugin::Plugin> effect(plugin::createEffect());
    // Maps a port index to a parameter index. The two drift apart after a reserved parameter,
    // which has no port: Mid Bell Gain is parameter 7 but port 6.
    const std::vector<std::int32_t> parameterOf = lv2::controlParameters(*effect);
    ASSERT_EQ(parameterOf.size(), 13u);
    // 13 parameter ports at 0 to 12, the bypass at 13, audio at 14 to 17 and the latency at 18.
    // Fatal, because the code below fetches ports by these indexes without checking for null.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), 19u);
    const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
    for (std::uint32_t k = 0; k < parameterOf.size(); ++k) {
        const params::ParameterDescriptor& param = effect->parameter(parameterOf[k]);
        SCOPED_TRACE(param.name);
        EXPECT_FALSE(param.reserved);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, k);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, node(lv2 + "ControlPort")));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, node(lv2 + "InputPort")));
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), param.symbol.c_str());
        // The name is a new node that the caller frees; the symbol above belongs to the port and
        // must not be freed.
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_EQ(std::string(lilv_node_as_string(name)), param.name);
        lilv_node_free(name);
        // Compared exactly: the decimal text in the Turtle has to read back as the very float the
        // registry holds, not one close to it.
        EXPECT_EQ(number(port, LV2_CORE__default), param.defaultValue);
        EXPECT_EQ(number(port, LV2_CORE__minimum), param.minValue);
        EXPECT_EQ(number(port, LV2_CORE__maximum), param.maxValue);
        EXPECT_EQ(text(port, "http://www.w3.org/2000/01/rdf-schema#comment"), param.description);
        // No group: GStreamer would take the port for an audio channel.
        EXPECT_EQ(uriValue(port, "http://lv2plug.in/ns/ext/port-groups#group"), "");
        const std::string unit = uriValue(port, std::string(kUnits) + "unit");
        // A unit other than dB or Hz expects the empty string, so a port that declares a unit its
        // parameter does not have fails as well.
        EXPECT_EQ(unit, param.unit == "dB"   ? std::string(kUnits) + "db"
                        : param.unit == "Hz" ? std::string(kUnits) + "hz"
                                             : "");
        // Equality rather than a one-way check: a property declared without need fails just as a
        // missing one does.
        EXPECT_EQ(has(port, std::string(kPortProps) + "logarithmic"), param.logarithmic);
        EXPECT_EQ(has(port, lv2 + "enumeration"), param.kind == params::ParameterKind::Choice);
        EXPECT_FALSE(has(port, std::string(kPortProps) + "notOnGUI"));
        if (param.kind == params::ParameterKind::Choice) {
            LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
            ASSERT_EQ(lilv_scale_points_size(points), param.choices.size());
            // Turtle gives the points no order, so each is matched by its value instead of its
            // position: the point with value 1 must be labelled with choices[1] and " Hz". The
            // bound is asserted before the value serves as an index.
            LILV_FOREACH(scale_points, i, points) {
                const LilvScalePoint* point = lilv_scale_points_get(points, i);
                const auto index =
                    static_cast<std::size_t>(lilv_node_as_float(lilv_scale_point_get_value(point)));
                ASSERT_LT(index, param.choices.size());
                EXPECT_EQ(lilv_node_as_string(lilv_scale_point_get_label(point)),
                          param.choices[index] + " Hz");
            }
            lilv_scale_points_free(points);
        }
    }
    const LilvPort* enable = lilv_plugin_get_port_by_index(plugin, 13);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, enable)), "enable");
    EXPECT_EQ(uriValue(enable, LV2_CORE__designation), LV2_CORE__enabled);
    EXPECT_TRUE(has(enable, LV2_CORE__toggled));
    // On by default, so a host that never touches the port gets the effect and not the bypass.
    EXPECT_EQ(number(enable, LV2_CORE__default), 1.0f);
    const LilvPort* latency = lilv_plugin_get_port_by_index(plugin, 18);
    EXPECT_TRUE(lilv_port_is_a(plugin, latency, node(lv2 + "OutputPort")));
    EXPECT_TRUE(lilv_plugin_has_latency(plugin));
    // lilv finds this port by what the Turtle declares about it, so this ties the declaration to
    // the port at index 18.
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), 18u);
    EXPECT_TRUE(lilv_plugin_has_extension_data(plugin, node(LV2_STATE__interface)));
    // A host must refuse a plug-in whose required features it lacks; with none required, each host
    // can load this one. What it can make use of is declared optional.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    // Declaring it would forbid hosts to pass one buffer as both input and output, which the
    // equivalence test does in about half of its blocks.
    EXPECT_FALSE(lilv_plugin_has_feature(plugin, node(lv2 + "inPlaceBroken")));
}

// What LV2 linters check of a bundle: a name, a class beyond lv2:Plugin, a licence, a release
// version (an even minor: a release, not a development build), short MOD texts, the hard real-
// time property; on every port a unique symbol, a name and a comment, minimum <= default <=
// maximum, and integer values on integer ports; every port group the ports name declared.
TEST_F(Lilv, BundleMeetsTheLintersChecks) {
    LilvNode* name = lilv_plugin_get_name(plugin);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(lilv_node_as_string(name), "ORVANE");
    lilv_node_free(name);
    LilvNodes* types = lilv_plugin_get_value(plugin, node(kRdfType));
    EXPECT_TRUE(lilv_nodes_contains(types, node(LV2_CORE__EQPlugin)));
    lilv_nodes_free(types);
    EXPECT_EQ(pluginValue("http://usefulinc.com/ns/doap#license"),
              "http://spdx.org/licenses/GPL-3.0-or-later");
    const std::string minor = pluginValue(LV2_CORE__minorVersion);
    const std::string micro = pluginValue(LV2_CORE__microVersion);
    // std::stoi below throws on an empty string, so a missing version has to stop the test here.
    ASSERT_FALSE(minor.empty());
    ASSERT_FALSE(micro.empty());
    EXPECT_EQ(std::to_string(ORVANE_VERSION_MINOR), minor);
    EXPECT_EQ(std::to_string(ORVANE_VERSION_PATCH), micro);
    // Minor 2 passes; 0 and 3 do not.
    EXPECT_TRUE(std::stoi(minor) > 0 && std::stoi(minor) % 2 == 0) << minor;
    EXPECT_FALSE(pluginValue("http://usefulinc.com/ns/doap#shortdesc").empty());
    EXPECT_FALSE(pluginValue("http://www.w3.org/2000/01/rdf-schema#comment").empty());
    const std::string brand = pluginValue("http://moddevices.com/ns/mod#brand");
    const std::string label = pluginValue("http://moddevices.com/ns/mod#label");
    // The check for emptiness is needed beside the length: a missing text reads as empty and would
    // pass the limit.
    EXPECT_TRUE(!brand.empty() && brand.size() <= 10) << brand;
    EXPECT_TRUE(!label.empty() && label.size() <= 16) << label;
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    EXPECT_TRUE(lilv_nodes_contains(optional, node(LV2_CORE__hardRTCapable)));
    EXPECT_TRUE(lilv_nodes_contains(optional, node(LV2_URID__map)));
    // restore() may come while run() goes on on another thread.
    EXPECT_TRUE(lilv_nodes_contains(optional, node(LV2_STATE__threadSafeRestore)));
    lilv_nodes_free(optional);

    std::vector<std::string> symbols;
    for (std::uint32_t k = 0; k < lilv_plugin_get_num_ports(plugin); ++k) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, k);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        SCOPED_TRACE(symbol);
        // Counted before it is added, so a repeated symbol is reported at its second port. Presets
        // and saved states address ports by symbol, and a duplicate would make them ambiguous.
        EXPECT_EQ(std::count(symbols.begin(), symbols.end(), symbol), 0);
        symbols.push_back(symbol);
        LilvNode* portName = lilv_port_get_name(plugin, port);
        EXPECT_NE(portName, nullptr);
        lilv_node_free(portName);
        // Audio ports are done here, having no range. The latency output is a control port too, so
        // it goes on and needs a comment and a range like the inputs.
        if (!lilv_port_is_a(plugin, port, node(LV2_CORE__ControlPort))) continue;
        EXPECT_FALSE(text(port, "http://www.w3.org/2000/01/rdf-schema#comment").empty());
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // Hands out new nodes, freed below, and leaves null for a bound that is not declared;
        // hence the assertion before they are read.
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        EXPECT_LE(lilv_node_as_float(min), lilv_node_as_float(def));
        EXPECT_LE(lilv_node_as_float(def), lilv_node_as_float(max));
        // Strict, because the two checks above would accept a range of a single value.
        EXPECT_LT(lilv_node_as_float(min), lilv_node_as_float(max));
        if (has(port, LV2_CORE__integer) || has(port, LV2_CORE__toggled)) {
            // This looks at how the literal is written, not only at its value: 1 is an integer in
            // Turtle, 1.0 is not.
            for (LilvNode* value : {def, min, max}) EXPECT_TRUE(lilv_node_is_int(value));
        }
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        const std::string group = uriValue(port, "http://lv2plug.in/ns/ext/port-groups#group");
        if (!group.empty()) {
            // A declared group has an rdf:type somewhere in the loaded data. A URI that is only
            // referred to has none, and the search returns null.
            LilvNodes* kind = lilv_world_find_nodes(world, node(group), node(kRdfType), nullptr);
            EXPECT_NE(kind, nullptr) << group;
            lilv_nodes_free(kind);
        }
    }
}

TEST_F(Lilv, PresetsRestoreTheFxpProgramsCells) {
    Bundle bundle;
    const auto table = presets::readTable(ORVANE_PRESET_TABLE);
    LilvNodes* related = lilv_plugin_get_related(plugin, node(LV2_PRESETS__Preset));
    EXPECT_EQ(lilv_nodes_size(related), table.size());
    lilv_nodes_free(related);
    for (const presets::PresetDefinition& definition : table) {
        SCOPED_TRACE(definition.name);
        // The world knows a preset at first only from the manifest; its port values are in the
        // file the manifest points to and have to be loaded before a state can be made from them.
        lilv_world_load_resource(world, node("urn:quillmere:orvane:preset:" + definition.name));
        lv2test::UridMap urids;
        LilvState* state = lilv_state_new_from_world(
            world, &urids.mapFeature, node("urn:quillmere:orvane:preset:" + definition.name));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(std::string(lilv_state_get_label(state)), definition.name);
        EqualizerInstance eq(bundle.descriptor());
        // lilv takes a plain function pointer, so the lambda below cannot capture; this carries
        // what it needs through the user pointer.
        struct Target {
            EqualizerInstance* eq;
            const plugin::Plugin* registry;
        };
        std::unique_ptr<plugin::Plugin> effect(plugin::createEffect());
        Target target{&eq, effect.get()};
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* user, const void* value, std::uint32_t size,
               std::uint32_t) {
                auto* t = static_cast<Target*>(user);
                for (std::int32_t k = 0; k < t->registry->parameterCount(); ++k) {
                    // `control` is indexed by parameter, not by port, so the symbol is looked up
                    // in the registry. A symbol that matches nothing, or a value that is not the
                    // size of a float, is passed over and that control keeps its default; the
                    // chunk comparison below shows it if it matters.
                    if (lv2::portSymbol(t->registry->parameter(k)) == symbol &&
                        size == sizeof(float)) {
                        std::memcpy(&t->eq->control[k], value, sizeof(float));
                    }
                }
            },
            &target);
        lilv_state_free(state);
        eq.activate();
        eq.run(16);
        const render::Preset program = render::decodePreset(
            render::readFile(std::string(ORVANE_PRESET_DIR) + "/" + definition.name + ".fxp"));
        // Byte for byte, so a preset value that lost precision on its way through Turtle fails
        // here.
        EXPECT_EQ(eq.savedChunk(), program.chunk);
    }
}

// Driven through lilv's own instances, because its state functions take a LilvInstance. The bytes
// go from the plug-in's save() into a LilvState, to Turtle text, back into a second LilvState and
// through restore() into another instance. One URID map serves all of it, so that a number stands
// for the same URI at each step.
TEST_F(Lilv, StateSurvivesLilvsTurtle) {
    lv2test::UridMap urids;
    const LV2_Feature mapFeature = {LV2_URID__map, &urids.mapFeature};
    const LV2_Feature unmapFeature = {LV2_URID__unmap, &urids.unmapFeature};
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, nullptr};
    LilvInstance* original = lilv_plugin_instantiate(plugin, 44100.0, features);
    ASSERT_NE(original, nullptr);
    // Ports: 13 controls, the bypass, four audio ports and the latency.
    float controls[19] = {};
    std::unique_ptr<plugin::Plugin> effect(plugin::createEffect());
    const std::vector<std::int32_t> parameterOf = lv2::controlParameters(*effect);
    // Filled by port index, unlike EqualizerInstance's `control`; so are the three settings below.
    for (std::uint32_t k = 0; k < 13; ++k) {
        controls[k] = effect->parameter(parameterOf[k]).defaultValue;
    }
    controls[13] = 1.0f;
    controls[6] = -5.5f;      // Mid Bell Gain
    controls[10] = 12345.0f;  // High Bell Freq
    controls[3] = 0.0f;       // Low Shelf Freq
    float audio[4][64] = {};
    for (std::uint32_t k = 0; k < 19; ++k) {
        // Ports 14 to 17 get audio[0] to audio[3]; the others get their own float, and at 18 that
        // is where the latency is written. The audio buffers hold 64 frames, the most that run()
        // may be asked for here.
        lilv_instance_connect_port(original, k, k >= 14 && k < 18 ? audio[k - 14] : &controls[k]);
    }
    lilv_instance_activate(original);
    lilv_instance_run(original, 64);
    LilvState* saved = lilv_state_new_from_instance(
        plugin, original, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
        [](const char*, void*, std::uint32_t* size, std::uint32_t* type) -> const void* {
            *size = 0;
            *type = 0;
            return nullptr;
        },
        nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    ASSERT_NE(saved, nullptr);
    char* text = lilv_state_to_string(world, &urids.mapFeature, &urids.unmapFeature, saved,
                                      "urn:test:saved", nullptr);
    ASSERT_NE(text, nullptr);
    // Read from the text alone, so whatever the Turtle fails to carry is lost here and shows in
    // the comparison at the end.
    LilvState* read = lilv_state_new_from_string(world, &urids.mapFeature, text);
    ASSERT_NE(read, nullptr);
    LilvInstance* fresh = lilv_plugin_instantiate(plugin, 44100.0, features);
    // No function for setting ports is given, and the fresh instance is never connected, activated
    // or run. Its values can therefore come only from the plug-in's restore().
    lilv_state_restore(read, fresh, nullptr, nullptr, 0, features);

    // Both instances' chunks, through the test host's own store.
    auto chunkOf = [&](LilvInstance* instance) {
        const auto* state = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
        std::vector<std::uint8_t> bytes;
        state->save(
            lilv_instance_get_handle(instance),
            [](LV2_State_Handle handle, std::uint32_t, const void* value, std::size_t size,
               std::uint32_t, std::uint32_t) {
                auto* out = static_cast<std::vector<std::uint8_t>*>(handle);
                out->assign(static_cast<const std::uint8_t*>(value),
                            static_cast<const std::uint8_t*>(value) + size);
                return LV2_STATE_SUCCESS;
            },
            &bytes, 0, features);
        return bytes;
    };
    const std::vector<std::uint8_t> before = chunkOf(original);
    // Without this, two saves that stored nothing would compare as equal.
    EXPECT_EQ(before.size(), 192u);
    EXPECT_EQ(chunkOf(fresh), before);
    lilv_free(text);
    lilv_state_free(read);
    lilv_state_free(saved);
    // Only the original was activated, so only it is deactivated before it is freed.
    lilv_instance_deactivate(original);
    lilv_instance_free(original);
    lilv_instance_free(fresh);
}

}  // namespace

#endif  // ORVANE_HAVE_LILV
