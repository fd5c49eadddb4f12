#include "event_format.h"

#include "text_escape.h"

#include <cstdio>

namespace bina::tools {

namespace {

std::string seconds(std::int64_t samplePosition)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(samplePosition) / dsp::kSampleRate);
    return buf;
}

// bina-decode's own word for no reason is "none".
std::string reasonWord(dsp::AbsenceReason reason)
{
    const std::string_view word = dsp::absenceWord(reason);
    return word.empty() ? std::string("none") : std::string(word);
}

}  // namespace

std::string formatEventText(const std::string& file, const dsp::PortEvent& event)
{
    std::string line = escapedField(file) + '\t' + seconds(event.samplePosition) + '\t';
    if (event.kind == dsp::PortEvent::Kind::Ring)
        return line + "ring";
    const dsp::CallerId& id = event.callerId;
    const bool withheld = id.number.empty() && id.reason != dsp::AbsenceReason::None;
    return line + "callerid\t" + (withheld ? reasonWord(id.reason) : escapedField(id.number)) + '\t' +
           escapedField(id.name);
}

std::string formatEventJson(const std::string& file, const dsp::PortEvent& event)
{
    std::string json = "{\"file\":" + jsonString(file) + ",\"seconds\":" + seconds(event.samplePosition);
    if (event.kind == dsp::PortEvent::Kind::Ring)
        return json + ",\"event\":\"ring\"}";
    const dsp::CallerId& id = event.callerId;
    json += ",\"event\":\"callerid\",\"number\":" + jsonString(id.number) + ",\"name\":" + jsonString(id.name) +
            ",\"reason\":\"" + reasonWord(id.reason) + '"';
    if (!id.dialled.empty())
        json += ",\"dialled\":" + jsonString(id.dialled);
    return json + '}';
}

}  // namespace bina::tools
