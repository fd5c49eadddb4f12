#include "window/display_guard.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct Held {
    QtMsgType type;
    QString file;
    int line;
    QString function;
    QString category;
    QString text;
};

QtMessageHandler previous = nullptr;
std::mutex heldMutex;
std::vector<Held> held;

void sayNoDisplayAndExit()
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty() && wayland.isEmpty())
        std::fputs("bina: não há tela gráfica (nem DISPLAY nem WAYLAND_DISPLAY estão definidos).\n", stderr);
    else
        std::fprintf(stderr, "bina: não foi possível abrir a tela gráfica %s.\n",
                     (display.isEmpty() ? wayland : display).constData());
    std::fputs("Abra o programa numa sessão gráfica ou, numa máquina sem área de trabalho, numa tela virtual:"
               " xvfb-run -a bina\n",
               stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg)
        sayNoDisplayAndExit();
    const std::lock_guard lock(heldMutex);
    held.push_back({type, QString::fromUtf8(context.file), context.line, QString::fromUtf8(context.function),
                    QString::fromUtf8(context.category), text});
}

}  // namespace

DisplayGuard::DisplayGuard()
{
    previous = qInstallMessageHandler(handler);
}

DisplayGuard::~DisplayGuard()
{
    qInstallMessageHandler(previous);
    std::vector<Held> messages;
    {
        const std::lock_guard lock(heldMutex);
        messages.swap(held);
    }
    for (const Held& m : messages) {
        const QByteArray file = m.file.toUtf8();
        const QByteArray function = m.function.toUtf8();
        const QByteArray category = m.category.toUtf8();
        const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), m.line,
                                         function.isEmpty() ? nullptr : function.constData(),
                                         category.isEmpty() ? nullptr : category.constData());
        qt_message_output(m.type, context, m.text);
    }
}
