// The equalizer effect: registers its fifteen parameters and gives the low-shelf frequency
// its text. Processing arrives with the filter engine.
#pragma once

#include "host/plugin.h"

class Orvane : public Plugin {
public:
    Orvane();
    void prepare(std::int32_t maxBlockSize, double sampleRate) override;
    void reset() override;
    void process(const AudioBlock& block) override;
    bool parameterText(std::int32_t index, std::string& text) override;
};
