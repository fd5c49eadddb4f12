#pragma once

#include "numbers/phone_number.h"
#include "record/call_rules.h"

#include <QString>

#include <vector>

namespace bina::tools {

struct RuleFile {
    QString error;  // not empty: nothing in the file is taken ("linha N: ...", or why it was unreadable)
    std::vector<record::CallRule> rules;
};

// Rules from CSV text with ';' between the columns tipo;valor;motivo;horario;dias (a first row
// naming them is skipped). tipo is bloquear or permitir (empty: `list`); the rest as makeRule
// reads them. One bad line refuses the whole file.
RuleFile rulesFromCsv(const QString& text, record::RuleList list, const numbers::LocalArea& area);
RuleFile readRuleFile(const QString& path, record::RuleList list, const numbers::LocalArea& area);

}  // namespace bina::tools
