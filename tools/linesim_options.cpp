#include "linesim_options.h"

#include <optional>

namespace bina::tools {

namespace {

// Level, twist and offset stay within what the receivers are ever asked to cope with; beyond them
// the tones clip or leave the band.
constexpr double kMinLevel = -70.0, kMaxLevel = 0.0;
constexpr double kMaxTwist = 20.0;
constexpr double kMaxOffset = 10.0;
constexpr double kMinSnr = -20.0, kMaxSnr = 100.0;
constexpr int kMaxRings = 50;

}  // namespace

std::string linesimUsage()
{
    return "Usage: bina-linesim --signalling dtmf|mfp|bell202|v23 (--number DIGITS | --reason R) -o FILE [options]\n"
           "Writes one simulated call (rings and caller ID) to an 8 kHz mono 16-bit WAV file.\n"
           "\n"
           "  --signalling S     dtmf, mfp (sent before the first ring), bell202 or v23 (FSK, after it)\n"
           "  --number N         the caller's number (DTMF and MFP: digits only)\n"
           "  --name S           the caller's name (FSK MDMF only; ignored otherwise)\n"
           "  --reason R         private | unavailable: send the absence of the number instead\n"
           "  --format F         FSK message: mdmf (default) or sdmf (number only)\n"
           "  --rings-before N   rings before the caller ID (default 0 for dtmf/mfp, 1 for FSK)\n"
           "  --rings-after N    rings after the caller ID (default 2)\n"
           "  --level DBM0       caller-ID level in dBm0 (default -10; DTMF/MFP: the lower tone)\n"
           "  --twist DB         DTMF/MFP: upper tone minus lower tone, dB (default 0)\n"
           "  --offset PERCENT   transmitter clock offset: every caller-ID frequency shifted (default 0)\n"
           "  --snr DB           add white noise at this SNR to the caller-ID power (default: none)\n"
           "  --seed N           noise seed (default 1); the same seed gives the same file\n"
           "  -o FILE            the WAV file to write\n"
           "  --help             this text\n"
           "\n"
           "Exit status: 0 written, 2 bad arguments or the file could not be written.\n";
}

ParseResult<LinesimOptions> parseLinesimArgs(const std::vector<std::string>& args)
{
    using dsp::AbsenceReason;
    using dsp::FskFormat;
    using dsp::SimSignalling;

    ParseResult<LinesimOptions> result;
    dsp::CallSpec& call = result.options.call;
    dsp::Impairments& imp = call.impairments;
    bool haveSignalling = false;
    bool haveNumber = false;
    std::optional<int> ringsBefore;
    double snr = 0.0;

    const std::vector<OptionSpec> specs = {
        {"--signalling", true,
         [&](const std::string& v) {
             haveSignalling = true;
             return setChoice<SimSignalling>("--signalling", v,
                                             {{"dtmf", SimSignalling::Dtmf},
                                              {"mfp", SimSignalling::Mfp},
                                              {"bell202", SimSignalling::Bell202},
                                              {"v23", SimSignalling::V23}},
                                             call.signalling);
         }},
        {"--number", true,
         [&](const std::string& v) {
             haveNumber = true;
             call.number = v;
             return std::string();
         }},
        {"--name", true,
         [&](const std::string& v) {
             call.name = v;
             return std::string();
         }},
        {"--reason", true,
         [&](const std::string& v) {
             return setChoice<AbsenceReason>(
                 "--reason", v, {{"private", AbsenceReason::Private}, {"unavailable", AbsenceReason::Unavailable}},
                 call.reason);
         }},
        {"--format", true,
         [&](const std::string& v) {
             return setChoice<FskFormat>("--format", v, {{"sdmf", FskFormat::Sdmf}, {"mdmf", FskFormat::Mdmf}},
                                         call.fskFormat);
         }},
        {"--rings-before", true,
         [&](const std::string& v) {
             int n = 0;
             std::string e = setInt("--rings-before", v, 0, kMaxRings, n);
             ringsBefore = n;
             return e;
         }},
        {"--rings-after", true, [&](const std::string& v) { return setInt("--rings-after", v, 0, kMaxRings, call.ringsAfter); }},
        {"--level", true, [&](const std::string& v) { return setNumber("--level", v, kMinLevel, kMaxLevel, imp.levelDbm0); }},
        {"--twist", true, [&](const std::string& v) { return setNumber("--twist", v, -kMaxTwist, kMaxTwist, imp.twistDb); }},
        {"--offset", true,
         [&](const std::string& v) { return setNumber("--offset", v, -kMaxOffset, kMaxOffset, imp.offsetPercent); }},
        {"--snr", true,
         [&](const std::string& v) {
             std::string e = setNumber("--snr", v, kMinSnr, kMaxSnr, snr);
             imp.snrDb = snr;
             return e;
         }},
        {"--seed", true,
         [&](const std::string& v) {
             unsigned seed = 0;
             std::string e = setUnsigned("--seed", v, seed);
             imp.seed = seed;
             return e;
         }},
        {"-o", true,
         [&](const std::string& v) {
             result.options.output = v;
             return v.empty() ? std::string("-o: nome de arquivo vazio") : std::string();
         }},
    };

    result.status = scanArgs(args, specs, nullptr, result.error);
    if (result.status != ParseStatus::Run)
        return result;

    const auto fail = [&](std::string message) {
        result.status = ParseStatus::Error;
        result.error = std::move(message);
        return result;
    };
    if (!haveSignalling)
        return fail("--signalling is required");
    if (result.options.output.empty())
        return fail("-o FILE is required");
    if (call.reason == AbsenceReason::None && (!haveNumber || call.number.empty()))
        return fail("--number or --reason is required");
    const bool fsk = call.signalling == SimSignalling::Bell202 || call.signalling == SimSignalling::V23;
    call.ringsBefore = ringsBefore.value_or(fsk ? 1 : 0);
    return result;
}

}  // namespace bina::tools
