#include "component/softboard/sim_catalog.h"

namespace bina::softboard {

namespace {

constexpr dsp::SimSignalling kKinds[] = {dsp::SimSignalling::Dtmf, dsp::SimSignalling::Mfp, dsp::SimSignalling::Bell202,
                                         dsp::SimSignalling::V23};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

}  // namespace

const SimCatalog& SimCatalog::instance()
{
    static const SimCatalog catalog;
    return catalog;
}

int SimCatalog::kindIndex(dsp::SimSignalling signalling)
{
    for (int i = 0; i < kKindCount; ++i) {
        if (kKinds[i] == signalling)
            return i;
    }
    return 0;
}

SimCatalog::SimCatalog()
    : callers_{
          {"1133224455", "MARIA SILVA", dsp::AbsenceReason::None},
          {"21987654321", "JOSE SANTOS", dsp::AbsenceReason::None},
          {"", "", dsp::AbsenceReason::Private},
          {"4832221100", "ANA COSTA", dsp::AbsenceReason::None},
          {"11912345678", "PAULO LIMA", dsp::AbsenceReason::None},
      },
      ringBurst_(dsp::synthesizeRingBurst(1.0))
{
    for (const Caller& caller : callers_) {
        for (const dsp::SimSignalling kind : kKinds) {
            dsp::CallSpec spec;
            spec.signalling = kind;
            spec.fskFormat = dsp::FskFormat::Mdmf;
            spec.number = caller.number;
            spec.name = caller.name;
            spec.reason = caller.reason;
            signals_.push_back(dsp::synthesizeCallerId(spec));
        }
    }
}

const std::vector<std::int16_t>& SimCatalog::callerIdSignal(std::size_t index, dsp::SimSignalling signalling) const
{
    return signals_[(index % callers_.size()) * kKindCount + kindIndex(signalling)];
}

}  // namespace bina::softboard
