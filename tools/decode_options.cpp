#include "decode_options.h"

namespace bina::tools {

std::string decodeUsage()
{
    return "Uso: bina-decode [opções] ARQUIVO...\n"
           "       bina-decode [opções] --capture DISPOSITIVO\n"
           "       bina-decode --list-devices\n"
           "Decodifica arquivos de som (WAV, FLAC e o mais que a libsndfile abrir; 16/24 bits ou\n"
           "ponto flutuante) com os receptores das portas e os ajustes da janela, lendo cada um um\n"
           "bloco por vez, então a memória não cresce com a duração. Arquivos em outras taxas são\n"
           "reamostrados para 8 kHz; de vários canais, decodifica-se o primeiro. ARQUIVO pode ser um\n"
           "pipe ou um arquivo ainda sendo gravado: é lido até o fim que tiver, e os segundos\n"
           "decodificados são ditos no stderr.\n"
           "\n"
           "  --capture DISP   decodifica ao vivo um dispositivo de captura até ser interrompido\n"
           "                   (Ctrl+C); DISP é um nome de --list-devices, ou default. ARQUIVO\n"
           "                   passa a ser capture:DISP\n"
           "  --list-devices   lista os dispositivos de captura: NOME, uma tabulação, a descrição;\n"
           "                   o dispositivo padrão leva * antes do nome\n"
           "  --signalling S   bina em dtmf (padrão) ou mfp, ou none: sem receptor DTMF nem MFP\n"
           "                   (só toques, e FSK com --fsk)\n"
           "  --fsk [MODEM]    roda também os receptores FSK: bell202, v23, jclip (o bina\n"
           "                   japonês, em V.23) ou both, todos eles (o padrão); só a palavra\n"
           "                   seguinte é tomada como MODEM (um arquivo chamado v23: ./v23). O\n"
           "                   receptor de cada modem ainda ouve chamadas limpas do outro:\n"
           "                   escolher um poupa tempo, não é filtro\n"
           "  --twist1 DB      limite de twist normal, dB (padrão 10)\n"
           "  --twist2 DB      limite de twist reverso, dB (padrão 0)\n"
           "  --threshold DB   nível mais fraco detectado, dBm0 (padrão -30)\n"
           "  --json           um objeto JSON por evento em vez de texto\n"
           "  --help           este texto\n"
           "\n"
           "Saída em texto: uma linha por evento, com os campos separados por tabulação: ARQUIVO,\n"
           "SEGUNDOS e ring num toque; ARQUIVO, SEGUNDOS, callerid, NÚMERO e NOME numa identificação.\n"
           "SEGUNDOS é onde o evento foi reconhecido, desde o início do arquivo (3 decimais).\n"
           "NÚMERO é a palavra private ou unavailable quando a linha reteve o número; NOME fica\n"
           "vazio quando a linha não mandou nenhum. Em todo campo TAB, LF, CR e \\ saem \\t \\n \\r \\\\,\n"
           "outros caracteres de controle e bytes que não são UTF-8 como \\xHH, então nenhum nome\n"
           "começa uma linha.\n"
           "JSON: {\"file\":..,\"seconds\":..,\"event\":\"ring\"} ou {..,\"event\":\"callerid\",\"number\":..,\n"
           "\"name\":..,\"reason\":\"none\"|\"private\"|\"unavailable\"}, mais \"dialled\" (o número discado)\n"
           "quando a linha o manda (bina japonês); sempre UTF-8 válido (bytes de um nome de arquivo\n"
           "que não são UTF-8 viram U+FFFD).\n"
           "\n"
           "Saída: 0 todo arquivo decodificado inteiro; 1 um arquivo e seu cabeçalho discordaram do\n"
           "tamanho (cortado, ou ainda sendo gravado), ele parou num erro de leitura, ou não tinha\n"
           "áudio: o que tinha foi decodificado e o stderr diz quantos segundos; 2 argumentos errados\n"
           "ou um arquivo que não pôde ser aberto (não é de som, cabeçalho cortado). Os outros\n"
           "arquivos são decodificados mesmo assim, e vale o maior código. Com um dispositivo: 0\n"
           "quando interrompido, 2 quando não pôde ser aberto ou listado, ou sumiu.\n";
}

ParseResult<DecodeOptions> parseDecodeArgs(const std::vector<std::string>& args)
{
    ParseResult<DecodeOptions> result;
    dsp::ReceiverSettings& s = result.options.settings;
    // Limits of the window's numeric fields (a 16-bit integer).
    constexpr int kLo = -32768, kHi = 32767;

    const std::vector<OptionSpec> specs = {
        {"--signalling", true,
         [&](const std::string& v) {
             return setChoice<dsp::Signalling>(
                 "--signalling", v,
                 {{"dtmf", dsp::Signalling::Dtmf}, {"mfp", dsp::Signalling::Mfp}, {"none", dsp::Signalling::None}},
                 s.signalling);
         }},
        {"--fsk",
         false,
         [&](const std::string& v) {
             s.fsk = true;
             return setChoice<dsp::FskModems>(
                 "--fsk", v.empty() ? "both" : v,
                 {{"both", dsp::FskModems::All},
                  {"bell202", dsp::FskModems::Bell202},
                  {"v23", dsp::FskModems::V23},
                  {"jclip", dsp::FskModems::Jclip}},
                 s.fskModems);
         },
         {"bell202", "v23", "jclip", "both"}},
        {"--twist1", true, [&](const std::string& v) { return setInt("--twist1", v, kLo, kHi, s.twist1Db); }},
        {"--twist2", true, [&](const std::string& v) { return setInt("--twist2", v, kLo, kHi, s.twist2Db); }},
        {"--threshold", true,
         [&](const std::string& v) { return setInt("--threshold", v, kLo, kHi, s.thresholdDbm0); }},
        {"--capture", true,
         [&](const std::string& v) {
             result.options.captureDevice = v;
             return v.empty() ? std::string("--capture: dê o nome de um dispositivo ou default") : std::string();
         }},
        {"--list-devices", false,
         [&](const std::string&) {
             result.options.listDevices = true;
             return std::string();
         }},
        {"--json", false,
         [&](const std::string&) {
             result.options.json = true;
             return std::string();
         }},
    };
    result.status = scanArgs(args, specs, &result.options.files, result.error);
    if (result.status != ParseStatus::Run)
        return result;
    const DecodeOptions& o = result.options;
    const int modes = (o.files.empty() ? 0 : 1) + (o.captureDevice.empty() ? 0 : 1) + (o.listDevices ? 1 : 0);
    if (modes != 1) {
        result.status = ParseStatus::Error;
        result.error =
            modes == 0 ? "nenhum arquivo WAV dado" : "dê arquivos WAV, --capture ou --list-devices, só um deles";
    }
    return result;
}

}  // namespace bina::tools
