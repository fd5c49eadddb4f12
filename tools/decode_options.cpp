#include "decode_options.h"

namespace bina::tools {

std::string decodeUsage()
{
    return "Usage: bina-decode [options] FILE...\n"
           "       bina-decode [options] --capture DEVICE\n"
           "       bina-decode --list-devices\n"
           "Decodes sound files (WAV, FLAC and whatever else libsndfile opens; 16/24-bit or float)\n"
           "with the port receivers and the window's settings, reading each a block at a time, so\n"
           "memory stays the same whatever the length. Files at other rates are resampled to 8 kHz;\n"
           "of several channels the first is decoded. A FILE may be a pipe or a file still being\n"
           "written: it is read to the end it has, and the seconds decoded are told on stderr.\n"
           "\n"
           "  --capture DEV    decode a capture device live until interrupted (Ctrl+C); DEV is a\n"
           "                   name from --list-devices, or default. FILE is then capture:DEV\n"
           "  --list-devices   list the capture devices: NAME, a tab, the description; the\n"
           "                   default device is marked with * before its name\n"
           "  --signalling S   dtmf (default) or mfp caller ID, or none: no DTMF or MFP receiver\n"
           "                   (rings, and FSK with --fsk, only)\n"
           "  --fsk [MODEM]    also run the FSK receivers: bell202, v23 or both (the default);\n"
           "                   only the word that follows is taken as MODEM (a file named v23:\n"
           "                   ./v23). Each modem's receiver still hears clean calls of the other\n"
           "                   one: choosing one saves time, it is no filter\n"
           "  --twist1 DB      normal twist limit, dB (default 10)\n"
           "  --twist2 DB      reverse twist limit, dB (default 0)\n"
           "  --threshold DB   weakest level detected, dBm0 (default -30)\n"
           "  --json           one JSON object per event instead of text\n"
           "  --help           this text\n"
           "\n"
           "Text output, one line per event, fields separated by tabs:\n"
           "  FILE  SECONDS  ring\n"
           "  FILE  SECONDS  callerid  NUMBER  NAME\n"
           "SECONDS is where the event was recognised, from the start of the file (3 decimals).\n"
           "NUMBER is the word private or unavailable when the line withheld the number; NAME is\n"
           "empty when the line sent none. In every field TAB, LF, CR and \\ are written \\t \\n \\r \\\\,\n"
           "other control characters and bytes that are not UTF-8 as \\xHH, so no name can start a line.\n"
           "JSON: {\"file\":..,\"seconds\":..,\"event\":\"ring\"} or {..,\"event\":\"callerid\",\"number\":..,\n"
           "\"name\":..,\"reason\":\"none\"|\"private\"|\"unavailable\"}; always valid UTF-8 (bytes of a file\n"
           "name that are not UTF-8 become U+FFFD).\n"
           "\n"
           "Exit status: 0 every file decoded whole; 1 a file and its header disagreed on its\n"
           "length (cut off, or still being written), it broke off with a read error, or it held no\n"
           "audio: what it had was decoded and stderr says how many seconds; 2 bad arguments or a\n"
           "file could not be opened (not a sound file, a header cut short). Every other file is\n"
           "still decoded, and the highest status wins. With a device: 0 when interrupted, 2 when it\n"
           "could not be opened or listed, or went away.\n";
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
             return setChoice<dsp::Signalling>("--signalling", v,
                                               {{"dtmf", dsp::Signalling::Dtmf},
                                                {"mfp", dsp::Signalling::Mfp},
                                                {"none", dsp::Signalling::None}},
                                               s.signalling);
         }},
        {"--fsk", false,
         [&](const std::string& v) {
             s.fsk = true;
             return setChoice<dsp::FskModems>("--fsk", v.empty() ? "both" : v,
                                              {{"both", dsp::FskModems::Both},
                                               {"bell202", dsp::FskModems::Bell202},
                                               {"v23", dsp::FskModems::V23}},
                                              s.fskModems);
         },
         {"bell202", "v23", "both"}},
        {"--twist1", true, [&](const std::string& v) { return setInt("--twist1", v, kLo, kHi, s.twist1Db); }},
        {"--twist2", true, [&](const std::string& v) { return setInt("--twist2", v, kLo, kHi, s.twist2Db); }},
        {"--threshold", true, [&](const std::string& v) { return setInt("--threshold", v, kLo, kHi, s.thresholdDbm0); }},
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
        result.error = modes == 0 ? "no WAV file given" : "give WAV files, --capture or --list-devices, only one of them";
    }
    return result;
}

}  // namespace bina::tools
