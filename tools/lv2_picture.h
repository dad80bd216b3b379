// The LV2 bundle's binary loaded as a mixer strip's host loads it, for pictures of its inline
// display: dlopen, the descriptor, an instance with a URID map and the queue-draw feature, its
// ports connected (controls, the bypass switch on, silent audio, latency), switched on and run, and
// render() asked through the extension data, exactly as the host calls it. The picture tool and the
// render benchmark use it. [one thread] throws std::runtime_error on any failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lv2/inline_display.h"
#include "lv2/lv2_bundle.h"

namespace render {

class Lv2Picture {
  public:
    // Loads `binary` (the bundle's orvane.so) and makes one instance at `sampleRate`.
    Lv2Picture(const std::string& binary, double sampleRate);
    ~Lv2Picture();
    Lv2Picture(const Lv2Picture&) = delete;
    Lv2Picture& operator=(const Lv2Picture&) = delete;

    // The control ports set to `plainValues` (one per parameter, in registration order), then
    // switched on (again) and one block of silence run: the reset designs the settings, and
    // they play when it returns.
    void play(const std::vector<float>& plainValues);
    // render() as the host calls it: null when the plug-in answers null.
    const lv2::InlineDisplayImage* render(std::uint32_t width, std::uint32_t maxHeight);
    // The draws the plug-in asked for so far.
    int queuedDraws() const { return draws; }

  private:
    struct Library;
    std::unique_ptr<Library> library;
    void* instance = nullptr;
    lv2::PortLayout layout;
    std::vector<std::int32_t> parameterOf;  // the parameter behind each control port
    std::vector<float> controls;
    float enable = 1.0f;
    std::vector<float> silence;
    std::vector<float> outputs[2];
    float latency = 0.0f;
    bool active = false;
    int draws = 0;
};

}  // namespace render
