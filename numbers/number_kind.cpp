#include "numbers/number_kind.h"

#include <array>

namespace bina::numbers {

namespace {

struct KindText {
    Kind kind;
    const char16_t* word;
    const char16_t* label;
};

constexpr std::array kKinds{
    KindText{Kind::None, u"", u""},
    KindText{Kind::Fixed, u"fixo", u"Fixo"},
    KindText{Kind::Mobile, u"celular", u"Celular"},
    KindText{Kind::TollFree, u"gratuito", u"Gratuito (0800)"},
    KindText{Kind::Telemarketing, u"telemarketing", u"Telemarketing (0303)"},
    KindText{Kind::Collection, u"cobranca", u"Cobrança (0304)"},
    KindText{Kind::SharedCost, u"tarifa_compartilhada", u"Tarifa compartilhada"},
    KindText{Kind::Service, u"servico", u"Serviço"},
    KindText{Kind::International, u"internacional", u"Internacional"},
    KindText{Kind::Unknown, u"desconhecido", u"Desconhecido"},
};

const KindText& textOf(Kind kind)
{
    for (const KindText& text : kKinds) {
        if (text.kind == kind)
            return text;
    }
    return kKinds.front();
}

}  // namespace

QString kindWord(Kind kind)
{
    return QString::fromUtf16(textOf(kind).word);
}

std::optional<Kind> kindFromWord(const QString& word)
{
    for (const KindText& text : kKinds) {
        if (word == QStringView(text.word))
            return text.kind;
    }
    return std::nullopt;
}

QString kindLabel(Kind kind)
{
    return QString::fromUtf16(textOf(kind).label);
}

bool isOrdinaryKind(Kind kind)
{
    return kind == Kind::Fixed || kind == Kind::Mobile;
}

}  // namespace bina::numbers
