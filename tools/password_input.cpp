#include "password_input.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace bina::tools {

namespace {

std::optional<QByteArray> readLine()
{
    std::string line;
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QByteArray::fromStdString(line);
}

// Typed without echo; the terminal is put back as it was.
std::optional<QByteArray> askHidden(const char* prompt)
{
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool canHide = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::optional<QByteArray> line = readLine();
    if (canHide)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
    return line;
}

}  // namespace

std::optional<QByteArray> readNewPassword()
{
    if (!isatty(STDIN_FILENO))
        return readLine();
    const std::optional<QByteArray> first = askHidden("Senha: ");
    if (!first)
        return std::nullopt;
    const std::optional<QByteArray> second = askHidden("Repita a senha: ");
    if (!second || *second != *first) {
        std::cerr << "As senhas não conferem.\n";
        return std::nullopt;
    }
    return first;
}

}  // namespace bina::tools
