#include "component/board_factory.h"
#include "window/display_guard.h"
#include "window/form1.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    auto guard = std::make_unique<DisplayGuard>();
    QApplication app(argc, argv);
    guard.reset();
    QApplication::setApplicationName(QStringLiteral("bina"));
    Form1 form(createBoard());
    form.show();
    return app.exec();
}
