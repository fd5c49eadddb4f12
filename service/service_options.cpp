#include "service/service_options.h"

#include "cli/cli_args.h"
#include "component/softboard/board_settings.h"

namespace bina::service {

std::string serviceUsage()
{
    return "Uso: bina-board [--settings ARQUIVO] [--speed N]\n"
           "Roda a placa de software sem janela: lê o arquivo de configurações (o mesmo softboard.ini\n"
           "da janela), inicia a placa, aplica a cada porta as configurações de detecção da sua seção\n"
           "e monitora as portas. Cada evento (toque, número identificado) sai numa linha do log, com\n"
           "hora, na saída de erro. Com [mqtt] url= configurado, publica as chamadas no broker.\n"
           "Com [ncid] listen= ou gateway=, fala NCID (bina em rede): é um servidor para os clientes\n"
           "NCID e alimenta um servidor NCID existente (veja Leiame.txt). Com [web] listen=, serve o\n"
           "painel de chamadas no navegador (padrão da porta: 8433); os usuários vêm de\n"
           "bina-history users add.\n"
           "\n"
           "  --settings ARQUIVO  o arquivo de configurações, que precisa existir (padrão:\n"
           "                      $XDG_CONFIG_HOME/bina/softboard.ini; sem ele, os padrões da placa)\n"
           "  --speed N           linhas simuladas e gravações N vezes mais rápidas que o tempo real\n"
           "                      (testes e medições; padrão 1)\n"
           "  --help              este texto\n"
           "\n"
           "Por porta, em [portN]: twist1= e twist2= (0 a 30 dB; padrão 10 e 0), threshold= (-60 a 0\n"
           "dBm0; padrão -30), signalling=dtmf|mfp (padrão dtmf), fsk=true|false (padrão false),\n"
           "monitor=true|false (padrão true).\n"
           "\n"
           "Sinais: SIGTERM e SIGINT finalizam a placa (o registro é gravado e o broker recebe\n"
           "\"offline\"); SIGHUP relê o arquivo: só as portas cujas configurações mudaram são\n"
           "reaplicadas; outra mudança (portas, fontes, registro, MQTT) reinicia a placa.\n"
           "\n"
           "Saída: 0 ao finalizar por sinal; 1 quando as configurações estão erradas ou a placa não\n"
           "inicia (uma linha diz por quê); 2 argumentos inválidos.\n";
}

ServiceArgs parseServiceArgs(const std::vector<std::string>& args, ServiceOptions* options, std::string* error)
{
    options->settingsPath = softboard::defaultSettingsPath();
    std::string path;
    const std::vector<cli::OptionSpec> specs = {
        {"--settings", true,
         [&](const std::string& v) {
             path = v;
             return v.empty() ? std::string("--settings: falta o arquivo") : std::string();
         }},
        {"--speed", true,
         [&](const std::string& v) {
             const std::string bad = cli::setNumber("--speed", v, 0.01, 10000, options->speed);
             return bad.empty() ? bad : "--speed: use um número de 0.01 a 10000";
         }},
    };
    std::string scanError;
    const cli::ParseStatus status = cli::scanArgs(args, specs, nullptr, scanError);
    if (status == cli::ParseStatus::Help)
        return ServiceArgs::Help;
    if (status == cli::ParseStatus::Error) {
        *error = "argumento inválido: " + scanError;
        return ServiceArgs::Error;
    }
    if (!path.empty()) {
        options->settingsPath = QString::fromStdString(path);
        options->settingsNamed = true;
    }
    return ServiceArgs::Run;
}

}  // namespace bina::service
