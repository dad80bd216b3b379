/*
 * Runs audio through a hosted plug-in and obtains frequency responses, written as CSV and drawn as
 * pictures. renderThrough is the core: it feeds blocks and drops the reported latency, so that
 * output lines up with input. measureResponse sends an impulse through it and hands the result to
 * analyzeAudio, while designedResponse computes the same grid of points from an effect of the
 * library's own, set to the host's state. plotResponse draws from a CSV file that must already
 * exist, in the column order writeResponseCsv uses.
 */
#include "tools/render.h"

#include <fftw3.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include "eq/eq_parameters.h"
#include "plugin/plugin.h"
#include "tools/output_file.h"
#include "tools/resample.h"

extern char** environ;

namespace render {

// Returns as many frames as the input has, with the latency cut from the front. With 1000 frames,
// a latency of 64 and blocks of 512, total is 1064: the host gets 512, 512 and 40 frames, the
// first 64 output frames are dropped and 1000 remain. Outputs beyond the input's channel count are
// rendered but not kept.
Audio renderThrough(PluginHost& host, const Audio& input, const RenderOptions& options) {
    if (options.blockSize < 1) throw HostError("the block size must be at least 1 frame");
    const std::size_t channels = input.channels.size();
    if (channels == 0) throw AudioError("the input has no audio channels");
    const int numIn = host.numInputs();
    const int numOut = host.numOutputs();
    if (numOut < 1) throw HostError("the plug-in has no audio outputs");
    if (static_cast<std::size_t>(numOut) < channels) {
        throw HostError("the plug-in has " + std::to_string(numOut) +
                        " output(s) but the input has " + std::to_string(channels) +
                        " channels; render a mono file instead");
    }

    host.start(input.sampleRate, options.blockSize);
    // Plug-ins may settle their latency only once switched on, so read it now.
    const std::size_t latency = static_cast<std::size_t>(std::max(0, host.latency()));
    const std::size_t frames = input.frames();
    const std::size_t total = frames + latency;
    const std::size_t block = static_cast<std::size_t>(options.blockSize);

    // One input buffer exists even for a plug-in without inputs, so inPtr is not empty. The
    // buffers must not be resized from here on, since inPtr and outPtr point into them.
    std::vector<std::vector<float>> in(static_cast<std::size_t>(std::max(numIn, 1)),
                                       std::vector<float>(block, 0.0f));
    std::vector<std::vector<float>> out(static_cast<std::size_t>(numOut),
                                        std::vector<float>(block, 0.0f));
    std::vector<float*> inPtr, outPtr;
    for (auto& b : in) inPtr.push_back(b.data());
    for (auto& b : out) outPtr.push_back(b.data());

    Audio result;
    result.sampleRate = input.sampleRate;
    result.channels.assign(channels, {});
    for (auto& c : result.channels) c.reserve(frames);

    std::size_t lastReport = 0;
    for (std::size_t pos = 0; pos < total; pos += block) {
        const std::size_t n = std::min(block, total - pos);
        for (std::size_t c = 0; c < in.size(); ++c) {
            // Channels repeat when the plug-in has more inputs than the audio: a mono file feeds
            // both sides of a stereo plug-in. Past the last input frame zeros are fed, which push
            // the delayed end of the output out.
            const std::vector<float>& src = input.channels[c % channels];
            for (std::size_t i = 0; i < n; ++i) in[c][i] = pos + i < frames ? src[pos + i] : 0.0f;
        }
        // Clearing first means that an output the plug-in leaves unwritten is silent instead of
        // repeating the last block.
        for (auto& b : out) std::fill(b.begin(), b.end(), 0.0f);
        host.run(inPtr.data(), outPtr.data(), static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i) {
            if (pos + i < latency) continue;
            for (std::size_t c = 0; c < channels; ++c) result.channels[c].push_back(out[c][i]);
        }
        if (options.progress && pos - lastReport >= total / 100 + 1) {
            lastReport = pos;
            options.progress(static_cast<double>(pos + n) / static_cast<double>(total));
        }
    }
    if (options.progress) options.progress(1.0);
    host.stop();
    return result;
}

// Equal rates skip both conversions. Otherwise the latency is already removed at the plug-in's
// rate before converting back, and the input's own frame count is passed on, so that rounding in
// two conversions does not change the length.
Audio renderAtRate(PluginHost& host, const Audio& input, const RenderOptions& options,
                   double rate) {
    if (input.sampleRate == rate) return renderThrough(host, input, options);
    Audio converted =
        resampleAudio(input, rate, framesAtRate(input.frames(), input.sampleRate, rate));
    Audio rendered = renderThrough(host, converted, options);
    return resampleAudio(rendered, input.sampleRate, input.frames());
}

// Takes the nearest point without interpolating; of two equally near, the earlier wins. No points,
// or a channel out of range, gives NaN.
double Response::magnitudeAt(double frequency, std::size_t channel) const {
    const ResponsePoint* best = nullptr;
    for (const ResponsePoint& p : points) {
        if (best == nullptr ||
            std::fabs(p.frequency - frequency) < std::fabs(best->frequency - frequency)) {
            best = &p;
        }
    }
    if (best == nullptr || channel >= best->magnitudeDb.size()) return NAN;
    return best->magnitudeDb[channel];
}

Response measureResponse(PluginHost& host, double sampleRate, int length, int blockSize,
                         int channels) {
    if (length < 16) throw HostError("the impulse length must be at least 16 frames");
    // The impulse comes after a tenth of a second of silence: a plug-in's reported latency
    // need not cover all of its response (a filter with taps on both sides of its delay rings a
    // little before the compensated impulse), so the window opens `lead` frames early and the
    // phase is turned back by that much afterwards.
    const auto preRoll = static_cast<std::size_t>(sampleRate / 10.0);
    // At 48000 Hz preRoll is 4800 and lead 2400, so the impulse sits 2400 frames, or 50 ms, into
    // the window.
    const std::size_t lead = preRoll / 2;
    const auto frames = static_cast<std::size_t>(length);
    Audio impulse =
        makeImpulse(sampleRate, preRoll + frames, preRoll, static_cast<std::size_t>(channels));
    RenderOptions options;
    options.blockSize = blockSize;
    Audio ir = renderThrough(host, impulse, options);
    for (auto& c : ir.channels) {
        c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(preRoll - lead));
        c.resize(frames);
    }
    Response response = analyzeAudio(ir);
    for (ResponsePoint& p : response.points) {
        // A delay of `lead` frames lowers the phase by this many degrees, so adding it refers the
        // phase to the impulse again. With 2400 frames at 48000 Hz, a 10 Hz component turns by 180
        // degrees. remainder brings the sum back to between -180 and 180.
        const double turn = 360.0 * p.frequency * static_cast<double>(lead) / sampleRate;
        for (double& phase : p.phaseDeg) {
            phase = std::remainder(phase + turn, 360.0);
        }
    }
    return response;
}

plugin::EffectFactory ownEdition(std::int32_t uniqueId) {
    for (std::int32_t k = 0; plugin::libraryEffect(k).identity != nullptr; ++k) {
        if (plugin::libraryEffect(k).identity->uniqueId == uniqueId) {
            return plugin::libraryEffect(k).create;
        }
    }
    return nullptr;
}

// Copies the host's state into an effect created here and asks that for its response, without
// rendering through the host. Returns false, with `out` untouched, when the id is not one of this
// library's, there is no response view, the state is empty or refused, or the view returns 0.
bool designedResponse(PluginHost& host, double sampleRate, int length, Response& out) {
    if (length < 16) throw HostError("the impulse length must be at least 16 frames");
    const plugin::EffectFactory create = ownEdition(host.uniqueId());
    if (create == nullptr) return false;
    const std::vector<std::uint8_t> chunk = host.chunk(true);
    const std::unique_ptr<plugin::Plugin> effect(create());
    const plugin::ResponseView* view = effect->responseView();
    if (view == nullptr || chunk.empty() || !effect->setState(chunk.data(), chunk.size())) {
        return false;
    }
    // Switched on at the rate the response is read at, as the loaded plug-in would be.
    effect->setSampleRate(sampleRate);
    effect->switchOn();
    const std::size_t bins = static_cast<std::size_t>(length) / 2;
    std::vector<double> hz(bins), gains(bins), phases(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        // Bin 0 is left out and the last is length / 2, the same frequencies analyzeAudio gives,
        // so designed and measured curves can be compared point by point.
        hz[k] = sampleRate * static_cast<double>(k + 1) / static_cast<double>(length);
    }
    if (view->readResponse(hz.data(), static_cast<std::int32_t>(bins), sampleRate, gains.data(),
                           phases.data()) == 0) {
        return false;
    }
    // The input trim is a level ahead of the filter, which the filter's response leaves out;
    // the plug-in's output carries it, and so does the response measured from it.
    const double trimDb = static_cast<double>(effect->plainValue(eq::kTrim));
    for (double& gain : gains) gain += trimDb;
    const std::size_t channels = static_cast<std::size_t>(std::min(2, host.numOutputs()));
    out = Response{};
    out.sampleRate = sampleRate;
    out.points.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        out.points[k].frequency = hz[k];
        out.points[k].magnitudeDb.assign(channels, gains[k]);
        out.points[k].phaseDeg.assign(channels, phases[k]);
    }
    return true;
}

// Transforms each channel unscaled, so a lone unit sample reads 0 dB at every frequency. No
// channel may be longer than frames(), or the copy into `time` would run past its end.
Response analyzeAudio(const Audio& audio) {
    const std::size_t length = audio.frames();
    if (length < 16) throw AudioError("an impulse response needs at least 16 frames");
    Response response;
    response.sampleRate = audio.sampleRate;
    const std::size_t bins = length / 2 + 1;
    response.points.resize(bins - 1);
    std::vector<double> time(length);
    fftw_complex* spectrum = fftw_alloc_complex(bins);
    // The plan is tied to these two buffers, so each channel is copied into the same `time` array,
    // which must not be resized while the plan is in use.
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(static_cast<int>(length), time.data(), spectrum, FFTW_ESTIMATE);
    for (const std::vector<float>& channel : audio.channels) {
        std::copy(channel.begin(), channel.end(), time.begin());
        fftw_execute(plan);
        for (std::size_t k = 1; k < bins; ++k) {
            ResponsePoint& p = response.points[k - 1];
            p.frequency = audio.sampleRate * static_cast<double>(k) / static_cast<double>(length);
            const double re = spectrum[k][0];
            const double im = spectrum[k][1];
            // Floor far below any audible level so a null reads as a number, not -inf.
            p.magnitudeDb.push_back(10.0 * std::log10(std::max(re * re + im * im, 1e-30)));
            p.phaseDeg.push_back(std::atan2(im, re) * 180.0 / M_PI);
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(spectrum);
    return response;
}

void writeResponseCsv(const std::string& path, const Response& response) {
    const std::string partial = partialPath(path);
    std::ofstream out(partial);
    if (!out) throw HostError("cannot write '" + path + "'");
    const std::size_t channels =
        response.points.empty() ? 0 : response.points[0].magnitudeDb.size();
    out << "frequency_hz";
    for (std::size_t c = 0; c < channels; ++c) {
        // Channels are pairs of columns: 2 and 3 for the first, 4 and 5 for the second.
        // plotResponse reads them by these numbers and skips this one header line.
        out << ",magnitude_db_ch" << c + 1 << ",phase_deg_ch" << c + 1;
    }
    out << '\n';
    char line[64];
    for (const ResponsePoint& p : response.points) {
        std::snprintf(line, sizeof line, "%.4f", p.frequency);
        out << line;
        for (std::size_t c = 0; c < channels; ++c) {
            std::snprintf(line, sizeof line, ",%.6f,%.4f", p.magnitudeDb[c], p.phaseDeg[c]);
            out << line;
        }
        out << '\n';
    }
    // Buffered output may fail only when it is flushed, so the stream is closed before its state
    // is tested. On failure a file already at `path` stays as it was.
    out.close();
    if (!out || !commitPartial(partial, path)) {
        std::remove(partial.c_str());
        throw HostError("error while writing '" + path + "'");
    }
}

namespace {

// gnuplot's terminal for the image name.
std::string plotTerminal(const std::string& imagePath) {
    // The ending is matched in lower case only, and a bare ".png" is refused, since a name must
    // come before it.
    const std::string ext = imagePath.size() > 4 ? imagePath.substr(imagePath.size() - 4) : "";
    if (ext == ".png") return "pngcairo size 1000,700 font ',10'";
    if (ext == ".svg") return "svg size 1000,700 dynamic font ',10'";
    throw HostError("the plot name '" + imagePath + "' must end in .png or .svg");
}

}  // namespace

void checkPlotName(const std::string& imagePath) { plotTerminal(imagePath); }

void plotResponse(const std::string& csvPath, const std::string& imagePath,
                  const std::string& title, const Response& response) {
    const std::size_t channels =
        response.points.empty() ? 0 : response.points[0].magnitudeDb.size();
    // At least +-12 dB so small boosts look small; wider when the curve needs it.
    double lowest = -12.0;
    double highest = 12.0;
    for (const ResponsePoint& p : response.points) {
        if (p.frequency < 20.0 || p.frequency > 20000.0) continue;
        for (double m : p.magnitudeDb) {
            // The limits move out in steps of 6 dB: a peak of 13.2 raises the top to 18, a dip of
            // -50 lowers the bottom to -54. Stopping at -120 keeps a null, which analyzeAudio
            // floors at -300, from flattening the rest of the curve.
            lowest = std::min(lowest, std::max(-120.0, std::floor(m / 6.0) * 6.0));
            highest = std::max(highest, std::ceil(m / 6.0) * 6.0);
        }
    }
    const std::string terminal = plotTerminal(imagePath);
    std::string script = imagePath + ".gp";
    const std::string partial = partialPath(imagePath);
    {
        auto quoted = [](std::string s) {
            std::string q;
            for (char c : s) {
                if (c == '"' || c == '\\') q += '\\';
                q += c;
            }
            return "\"" + q + "\"";
        };
        // The stream goes out of scope at the end of this block, and so is flushed and closed
        // before gnuplot starts to read the script.
        std::ofstream gp(script);
        gp << "set terminal " << terminal << "\n"
           << "set output " << quoted(partial) << "\n"
           << "set datafile separator ','\n"
           << "set multiplot layout 2,1 title " << quoted(title) << "\n"
           << "set logscale x\nset xrange [20:20000]\nset grid xtics mxtics ytics\n"
           << "set format x '%g'\nset xlabel 'Frequency (Hz)'\n"
           << "set ylabel 'Magnitude (dB)'\nset yrange [" << lowest << ":" << highest << "]\n"
           << "plot " << quoted(csvPath) << " using 1:2 skip 1 with lines lw 2 title 'left'";
        if (channels > 1) gp << ", '' using 1:4 skip 1 with lines lw 1 dt 2 title 'right'";
        gp << "\nset ylabel 'Phase (degrees)'\nset yrange [-180:180]\nset ytics 90\n"
           << "plot " << quoted(csvPath) << " using 1:3 skip 1 with lines lw 2 title 'left'";
        if (channels > 1) gp << ", '' using 1:5 skip 1 with lines lw 1 dt 2 title 'right'";
        gp << "\nunset multiplot\n";
        if (!gp) throw HostError("cannot write '" + script + "'");
    }
    pid_t pid = 0;
    char program[] = "gnuplot";
    // argv takes writable strings ending in zero, hence the copy. No shell lies between, so spaces
    // in the path need no quoting.
    std::vector<char> scriptArg(script.begin(), script.end());
    scriptArg.push_back('\0');
    char* argv[] = {program, scriptArg.data(), nullptr};
    if (posix_spawnp(&pid, "gnuplot", nullptr, nullptr, argv, environ) != 0) {
        std::remove(script.c_str());
        throw HostError("cannot run gnuplot to draw '" + imagePath + "' (install gnuplot-nox)");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::remove(script.c_str());
    // The picture takes its final name only after gnuplot has exited normally with status 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !commitPartial(partial, imagePath)) {
        std::remove(partial.c_str());
        throw HostError("gnuplot failed to draw '" + imagePath + "'");
    }
}

Audio makeImpulse(double sampleRate, std::size_t frames, std::size_t position,
                  std::size_t channels) {
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(channels, std::vector<float>(frames, 0.0f));
    if (position < frames) {
        for (auto& c : audio.channels) c[position] = 1.0f;
    }
    return audio;
}

Audio makeTestSignal(double sampleRate, double seconds) {
    const auto frames = static_cast<std::size_t>(std::max(0.0, seconds * sampleRate));
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(2, std::vector<float>(frames, 0.0f));
    // A fixed seed keeps every run and every machine on the same signal.
    std::mt19937 random(20240501u);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    // Pink noise: white noise through a sum of first-order low-passes spaced about two octaves
    // apart, which approximates the -3 dB per octave slope across the audio band.
    const double corners[] = {20.0, 80.0, 320.0, 1280.0, 5120.0, 20480.0};
    const double weights[] = {1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125};
    // A major triad with its root an octave below: A2, A3, C#4, E4.
    const double notes[] = {110.0, 220.0, 277.18, 329.63};
    // Both channels draw on one generator, the second going on where the first stopped, so their
    // noise differs; their chords differ by a phase of 0.3 radians.
    for (std::size_t ch = 0; ch < 2; ++ch) {
        double state[6] = {};
        double coeff[6];
        // Each low-pass has its pole at exp(-2 pi f / rate). Corners are held to 0.45 of the rate:
        // at 44100 Hz the top one drops from 20480 to 19845.
        for (int k = 0; k < 6; ++k)
            coeff[k] = std::exp(-2.0 * M_PI * std::min(corners[k], sampleRate * 0.45) / sampleRate);
        for (std::size_t i = 0; i < frames; ++i) {
            const double w = white(random);
            double pink = 0.0;
            for (int k = 0; k < 6; ++k) {
                state[k] = coeff[k] * state[k] + (1.0 - coeff[k]) * w;
                // The square root cancels the falling weights: for 320 Hz it is 4 against 0.25, so
                // each state enters the sum with a gain of 1.
                pink += weights[k] * state[k] * std::sqrt(corners[k] / 20.0);
            }
            const double t = static_cast<double>(i) / sampleRate;
            // Soft attack and release so the chord does not click.
            const double envelope = std::min({1.0, t / 0.05, (seconds - t) / 0.3});
            double chord = 0.0;
            for (double f : notes) chord += std::sin(2.0 * M_PI * f * t + (ch ? 0.3 : 0.0));
            // The envelope shapes the chord alone, rising over 50 ms and falling over the last 300
            // ms; the noise has no fade.
            audio.channels[ch][i] =
                static_cast<float>(0.12 * pink + 0.08 * std::max(0.0, envelope) * chord);
        }
    }
    return audio;
}

}  // namespace render
