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
    return "Uso: bina-linesim --signalling dtmf|mfp|bell202|v23 (--number DÍGITOS | --reason R) -o ARQUIVO [opções]\n"
           "Grava uma chamada simulada (toques e bina) num arquivo WAV mono de 8 kHz e 16 bits.\n"
           "\n"
           "  --signalling S     dtmf, mfp (mandados antes do primeiro toque), bell202 ou v23 (FSK,\n"
           "                     depois dele)\n"
           "  --number N         o número de quem liga (DTMF e MFP: só algarismos)\n"
           "  --name S           o nome de quem liga (só FSK MDMF; ignorado nos outros)\n"
           "  --reason R         private | unavailable: manda a ausência do número no lugar dele\n"
           "  --format F         mensagem FSK: mdmf (padrão) ou sdmf (só o número)\n"
           "  --rings-before N   toques antes do bina (padrão 0 para dtmf/mfp, 1 para FSK)\n"
           "  --rings-after N    toques depois do bina (padrão 2)\n"
           "  --level DBM0       nível do bina em dBm0 (padrão -10; DTMF/MFP: o tom mais baixo)\n"
           "  --twist DB         DTMF/MFP: tom alto menos tom baixo, dB (padrão 0)\n"
           "  --offset PORCENTO  desvio do relógio do transmissor: toda frequência do bina deslocada\n"
           "                     (padrão 0)\n"
           "  --snr DB           soma ruído branco nesta relação sinal-ruído sobre a potência do bina\n"
           "                     (padrão: nenhum)\n"
           "  --seed N           semente do ruído (padrão 1); a mesma semente dá o mesmo arquivo\n"
           "  -o ARQUIVO         o arquivo WAV a gravar\n"
           "  --help             este texto\n"
           "\n"
           "Saída: 0 gravado, 2 argumentos errados ou o arquivo não pôde ser gravado.\n";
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
             std::map<std::string, AbsenceReason> reasons;
             for (const dsp::AbsenceWords& words : dsp::kAbsenceWords) {
                 if (!words.word.empty())
                     reasons.emplace(words.word, words.reason);
             }
             return setChoice<AbsenceReason>("--reason", v, reasons, call.reason);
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
        {"--rings-after", true,
         [&](const std::string& v) { return setInt("--rings-after", v, 0, kMaxRings, call.ringsAfter); }},
        {"--level", true,
         [&](const std::string& v) { return setNumber("--level", v, kMinLevel, kMaxLevel, imp.levelDbm0); }},
        {"--twist", true,
         [&](const std::string& v) { return setNumber("--twist", v, -kMaxTwist, kMaxTwist, imp.twistDb); }},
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
        return fail("falta --signalling");
    if (result.options.output.empty())
        return fail("falta -o ARQUIVO");
    if (call.reason == AbsenceReason::None && (!haveNumber || call.number.empty()))
        return fail("falta --number ou --reason");
    const bool fsk = call.signalling == SimSignalling::Bell202 || call.signalling == SimSignalling::V23;
    call.ringsBefore = ringsBefore.value_or(fsk ? 1 : 0);
    return result;
}

}  // namespace bina::tools
